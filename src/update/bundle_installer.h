#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "update/install_platform.h"
#include "update/update_settings.h"

namespace tuffle::update {

// Replaces an installed bundle B by the contents of a verified update
// archive, so that at every moment a whole bundle stands at B.
//
// The archive is unpacked into a staging folder beside B (same file
// system): S = "<B's folder>/.<B's name>.update-XXXXXX", the new bundle at
// S/new. The new bundle must prove itself: it carries the install marker
// and the executable at the place the restart starts it, and that
// executable reports exactly the expected version. Its files are flushed
// to disk, then S/new and B are swapped in one step (exchangePaths) and
// the old bundle, now at S/new, is removed with S. A failure at any step
// before the swap removes S and leaves B untouched; what a killed update
// leaves behind is removed by the next one, or at the next start
// (removeUpdateLeftovers). Where the file system cannot swap in one step,
// B is moved into S and S/new into B, and B is put back if the second
// rename fails.
class BundleInstaller {
public:
    using ExchangeFn =
        std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;

    struct FileOwner {
        uid_t user = 0;
        gid_t group = 0;
    };

    struct Options {
        std::uint64_t maxExtractedBytes = kDefaultMaxExtractedBytes;
        // Set by the administrator's install step: every file of the new
        // bundle gets this owner and group and loses the write bits of
        // group and others before it is swapped in.
        std::optional<FileOwner> owner;
        // Swaps the new bundle with the old one; tests break it on purpose.
        ExchangeFn exchange = exchangePaths;
        // Asked once the new bundle is whole and proved, just before the
        // swap: the install goes on only when it answers true. The
        // administrator's step asks the helper that started it, so that
        // nothing changes once that helper has stopped waiting.
        std::function<bool()> goAhead;
    };

    BundleInstaller(const InstallPlatform& platform, Options options);

    // Installs the archive over `bundle`, whose executable is at
    // `relativeExecutable` inside it; the new bundle must report
    // `expectedVersion`. Throws UpdateError with the system's or the
    // reader's message, or one of its own; with kind PermissionDenied when
    // the folder that holds the bundle may not be written (the
    // administrator's install step is then needed).
    void install(std::span<const std::uint8_t> archive, const std::filesystem::path& bundle,
                 const std::filesystem::path& relativeExecutable,
                 const std::string& expectedVersion);

private:
    const InstallPlatform& m_platform;
    Options m_options;
};

// Flushes every file and folder of a tree to disk (not following links).
// Returns the first error.
std::error_code syncTree(const std::filesystem::path& root);

}  // namespace tuffle::update
