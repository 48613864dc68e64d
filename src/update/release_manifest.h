#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "update/semantic_version.h"

namespace tuffle::update {

// Where one platform's update archive lives and its signature text.
struct PlatformAsset {
    std::string url;
    std::string signature;
};

// The release manifest as the update endpoint returns it, read and checked.
struct ReleaseManifest {
    SemanticVersion version;
    std::optional<std::string> notes;
    // `pub_date` in canonical RFC 3339 form.
    std::optional<std::string> pubDate;
    // The `platforms` map in the manifest's order, when present and not null.
    std::optional<std::vector<std::pair<std::string, PlatformAsset>>> platforms;
    // Single-platform form: set when `platforms` is absent or null.
    std::optional<PlatformAsset> asset;
    // The whole manifest as received.
    nlohmann::ordered_json raw;
};

// Arrays and objects nested deeper than this are refused in a manifest.
inline constexpr int kMaxManifestNesting = 128;

// Parses the text of a release manifest. Throws nlohmann's parse error for
// text that is not JSON, and UpdateError when arrays and objects nest more
// than kMaxManifestNesting deep: parsing stops there, so no deeper value is
// ever built (copying and writing JSON recurse once per level).
nlohmann::ordered_json parseManifestJson(std::string_view text);

// Reads a parsed JSON value as a release manifest. Throws UpdateError with
// the fixed messages for a missing `url` or `signature`, "invalid value for
// `pub_date`: ..." for a bad date, "duplicate field `version`" when both
// `version` and `name` are given, and the reader's or parser's message for
// other faults.
ReleaseManifest readReleaseManifest(const nlohmann::ordered_json& json);

// Picks the download for this machine: the single-platform asset, or the
// first of `keys` present in `platforms`. `callerKey` tells whether `keys`
// is a caller's own key, which changes the failure message.
PlatformAsset selectPlatformAsset(const ReleaseManifest& manifest,
                                  const std::vector<std::string>& keys, bool callerKey);

}  // namespace tuffle::update
