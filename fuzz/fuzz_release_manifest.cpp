// The release manifest as the update check reads it: JSON text from the
// server (parsed with its nesting limit), then the manifest reader and the choice of the platform
// entry. Anything but UpdateError escaping the reader is a fault. Text that does not start with "{"
// is read as a `pub_date` value instead.

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "update/release_manifest.h"
#include "update/rfc3339.h"
#include "update/update_error.h"

using namespace tuffle::update;

namespace {

void checkDate(std::string_view text) {
    std::string canonical;
    try {
        canonical = normalizeRfc3339(text);
    } catch (const UpdateError&) {
        return;
    }
    // The canonical form reads back as itself.
    FUZZ_CHECK(normalizeRfc3339(canonical) == canonical);
}

void checkManifest(std::string_view text) {
    nlohmann::ordered_json json;
    try {
        json = parseManifestJson(text);
    } catch (const nlohmann::ordered_json::exception&) {
        return;
    } catch (const UpdateError&) {
        return;  // nested too deep
    }
    ReleaseManifest manifest;
    try {
        manifest = readReleaseManifest(json);
    } catch (const UpdateError&) {
        return;
    }
    FUZZ_CHECK(manifest.platforms.has_value() != manifest.asset.has_value());
    FUZZ_CHECK(parseSemanticVersion(manifest.version.toString()) == manifest.version);
    if (manifest.pubDate) {
        FUZZ_CHECK(normalizeRfc3339(*manifest.pubDate) == *manifest.pubDate);
    }
    for (const bool callerKey : {false, true}) {
        try {
            const PlatformAsset asset =
                selectPlatformAsset(manifest, {"darwin-aarch64-app", "darwin-aarch64"}, callerKey);
            FUZZ_CHECK(!asset.url.empty());
        } catch (const UpdateError&) {
            FUZZ_CHECK(manifest.platforms.has_value());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = tuffle::fuzz::textOf(data, size);
    if (text.starts_with('{')) {
        checkManifest(text);
    } else {
        checkDate(text);
    }
    return 0;
}
