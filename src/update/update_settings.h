#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "update/build_identity.h"

#include "base/result.h"

namespace tuffle::update {

// Largest update archive the updater downloads (it is held in memory).
// A bundle of this program is a few MiB; the limit leaves wide room.
inline constexpr std::uint64_t kDefaultMaxDownloadBytes = 256ull << 20;
// Largest release manifest the updater reads.
inline constexpr std::uint64_t kDefaultMaxManifestBytes = 1ull << 20;
// Largest total size of the files an update archive may unpack to.
inline constexpr std::uint64_t kDefaultMaxExtractedBytes = 2ull << 30;

// Everything the updater is configured with. The program uses
// configuredSettings(); tests build their own with loopback endpoints.
struct UpdateSettings {
    // Tried in order; may hold placeholders ({{current_version}}, {{target}},
    // {{arch}}, {{bundle_type}}).
    std::vector<std::string> endpoints;
    // Base64 of the minisign public-key file that signs releases.
    std::string publicKey;
    // This program's version (a semantic version).
    std::string currentVersion;
    BuildIdentity identity = currentBuildIdentity();

    // Off in this program.
    bool allowInsecureEndpoints = false;
    bool acceptInvalidCertificates = false;
    bool acceptInvalidHostnames = false;

    // A PEM file of certificate authorities to trust instead of the system
    // trust store. Only tests set it.
    std::string caFile;
    // The executable whose bundle is updated and restarted; empty for the
    // running program's own.
    std::filesystem::path executablePath;
    // The program the administrator runs for the install step
    // (`<program> --install-update ...`); empty for the executable above.
    std::filesystem::path installStepProgram;
    // Where the archive is handed to the administrator's install step;
    // empty for the system's temporary folder.
    std::filesystem::path tempRoot;
    // The program was installed by the system's package manager, which
    // updates it: a check says whether a newer release exists, and nothing
    // is ever installed.
    bool packageInstall = false;

    std::uint64_t maxDownloadBytes = kDefaultMaxDownloadBytes;
    std::uint64_t maxManifestBytes = kDefaultMaxManifestBytes;
    std::uint64_t maxExtractedBytes = kDefaultMaxExtractedBytes;
};

// The compiled-in configuration: the configured endpoint, public key and
// version.
UpdateSettings configuredSettings();

// The start-up check of the configuration: fine, or the message that
// start-up fails with ("The configured updater endpoint must use a secure
// protocol like `https`." for an endpoint that is not https).
VoidResult checkConfiguration(const UpdateSettings& settings);

}  // namespace tuffle::update
