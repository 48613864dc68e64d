#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <system_error>

namespace tuffle::update {

// Replaces an installed bundle by the contents of a verified update archive.
//
// The archive is unpacked into a new temporary folder X, the bundle B is
// moved aside into a second one K (one rename), and X is renamed to B. When
// B's folder may not be written, the privileged step replaces B by X after
// the user has granted administrator rights. "touch B" then tells the
// system that the bundle changed. K and X are removed whatever the outcome,
// except that the old bundle is never deleted unless the new one is in
// place: a failed final rename puts the old bundle back first.
class BundleInstaller {
public:
    // Renames a folder; returns the system's error.
    using RenameFn =
        std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;
    // Replaces the bundle (second argument) by the extracted folder (first)
    // with administrator rights; returns false when refused or failed.
    using PrivilegedReplaceFn =
        std::function<bool(const std::filesystem::path&, const std::filesystem::path&)>;

    struct Options {
        // Where the temporary folders go; empty for the system's temporary
        // folder.
        std::filesystem::path tempRoot;
        std::uint64_t maxExtractedBytes = 2ull << 30;
        RenameFn rename;
    };

    BundleInstaller(PrivilegedReplaceFn privilegedReplace, Options options);

    // Installs the archive over `bundle`. Throws UpdateError with the
    // system's or the reader's message, or "Failed to move the new app into
    // place" (kind PermissionDenied) when the privileged step was refused.
    void install(std::span<const std::uint8_t> archive, const std::filesystem::path& bundle);

private:
    PrivilegedReplaceFn m_privilegedReplace;
    Options m_options;
};

}  // namespace tuffle::update
