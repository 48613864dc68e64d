#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tuffle::update {

// A Semantic Versioning 2.0.0 version. The pre-release and build parts are
// kept as their dot-separated text, without the leading "-" or "+".
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string preRelease;
    std::string build;

    // Canonical text: "1.2.3", "1.2.3-beta.1", "1.2.3+build.5".
    std::string toString() const;

    bool operator==(const SemanticVersion&) const = default;
};

// Parses a strict semantic version (no leading "v", no leading zeros in the
// numbers or numeric pre-release identifiers). Throws UpdateError with the
// parser's message.
SemanticVersion parseSemanticVersion(std::string_view text);

// Parses a release's version text: any leading "v" characters are dropped
// first ("v1.2.0" reads as 1.2.0).
SemanticVersion parseReleaseVersion(std::string_view text);

// Total order used to decide whether a release is an update: major, minor,
// patch, then pre-release precedence, then build metadata as a tie-break
// (no build metadata is lowest; numeric identifiers below non-numeric ones;
// numeric ones by value, then fewer digits first; a prefix list is smaller).
// Returns <0, 0 or >0.
int compareVersions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace tuffle::update
