#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "update/update_error.h"

namespace tuffle::update {

// An entry refused by the extraction rules: which one and why. Its message
// is the update's own English text.
class ArchiveRefusal : public UpdateError {
public:
    enum class Reason {
        AbsolutePath,
        ClimbsOut,     // ".." or a link that leads outside the folder
        Link,          // a link where none may be
        SpecialFile,   // a device, FIFO or socket
        TopNotFolder,  // the stripped top is not a folder
        TooLarge,      // the entries unpack to more than allowed
    };
    ArchiveRefusal(const std::string& message, std::string entry, Reason reason)
        : UpdateError(message), m_entry(std::move(entry)), m_reason(reason) {}

    const std::string& entry() const { return m_entry; }
    Reason reason() const { return m_reason; }

private:
    std::string m_entry;
    Reason m_reason;
};

// What an archive may hold and how it maps to the folder.
struct ExtractionRules {
    std::uint64_t maxTotalBytes = 0;
    // Updates: the archive's top folder is the bundle and maps to `folder`.
    // Otherwise every entry keeps its whole path below `folder`.
    bool stripTopFolder = true;
    // Symbolic and hard links inside the folder (a bundle has them); off,
    // any link is refused.
    bool links = true;
    // Also read zip archives, besides gzip-compressed tar.
    bool zip = false;
};

// Unpacks an archive into `folder` by `rules`, with the safety rules of
// extractUpdateArchive below. Refused entries throw ArchiveRefusal; reader
// and writer failures throw UpdateError.
void extractArchive(std::span<const std::uint8_t> archive, const std::filesystem::path& folder,
                    const ExtractionRules& rules);

// Unpacks a gzip-compressed tar of an application bundle into `folder`.
//
// The first component of every entry's path is dropped, so the archive's
// top folder maps to `folder` itself whatever its name. Folders, regular
// files, symbolic links and hard links are written with their permission
// bits limited to 0777 (set-id and sticky bits dropped) and their
// modification times; owners and extended attributes are not restored.
//
// Entries that could write outside `folder` are refused: absolute paths,
// ".." components, symbolic links that are absolute or climb above the
// folder, hard links out of the archive's own tree, devices, FIFOs and
// sockets. The sum of the entries' sizes is limited to `maxTotalBytes`.
// Refusals throw ArchiveRefusal.
// Throws UpdateError with the reader's, the writer's or its own message.
void extractUpdateArchive(std::span<const std::uint8_t> archive,
                          const std::filesystem::path& folder, std::uint64_t maxTotalBytes);

}  // namespace tuffle::update
