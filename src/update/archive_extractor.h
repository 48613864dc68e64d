#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace tuffle::update {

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
// Throws UpdateError with the reader's, the writer's or its own message.
void extractUpdateArchive(std::span<const std::uint8_t> archive,
                          const std::filesystem::path& folder, std::uint64_t maxTotalBytes);

}  // namespace tuffle::update
