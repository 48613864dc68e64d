/*
 * Turns the update endpoint's JSON text into a checked ReleaseManifest and picks one download from
 * it. parseManifestJson parses with a nesting limit. readReleaseManifest checks fields in a fixed
 * order: version, notes, pub_date, then either the platforms map or the top-level url and
 * signature. selectPlatformAsset reads the result. Faults found here are raised as UpdateError
 * naming the field, and no partly filled manifest is returned.
 */
#include "update/release_manifest.h"

#include "update/endpoint_url.h"
#include "update/rfc3339.h"
#include "update/update_error.h"

namespace tuffle::update {

namespace {

using nlohmann::ordered_json;

std::string typeName(const ordered_json& value) {
    return value.type_name();
}

[[noreturn]] void invalidType(const std::string& field, const ordered_json& value,
                              const char* expected) {
    throw UpdateError("invalid type: " + typeName(value) + ", expected " + expected +
                      " for field `" + field + "`");
}

// Points into `object`, so it is valid only while that value lives unchanged; nullptr means
// absent, which callers keep apart from a present null.
const ordered_json* member(const ordered_json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// An optional string member: absent and null both read as nothing.
std::optional<std::string> optionalString(const ordered_json& object, const char* key) {
    const ordered_json* value = member(object, key);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        invalidType(key, *value, "a string");
    }
    return value->get<std::string>();
}

// parseAbsoluteUrl only checks the text: its result is dropped, the URL is kept as written, and
// anything it throws reaches the caller.
std::string checkedUrl(const std::string& text) {
    parseAbsoluteUrl(text);
    return text;
}

// Inside platforms a null url or signature is a type error ("invalid type: null, expected a string
// for field `url`"), not the top-level "not set" message.
PlatformAsset readPlatformAsset(const std::string& key, const ordered_json& value) {
    if (!value.is_object()) {
        invalidType("platforms." + key, value, "an object");
    }
    const ordered_json* url = member(value, "url");
    const ordered_json* signature = member(value, "signature");
    if (url == nullptr) {
        throw UpdateError("missing field `url` in `platforms." + key + "`");
    }
    if (!url->is_string()) {
        invalidType("url", *url, "a string");
    }
    if (signature == nullptr) {
        throw UpdateError("missing field `signature` in `platforms." + key + "`");
    }
    if (!signature->is_string()) {
        invalidType("signature", *signature, "a string");
    }
    return PlatformAsset{checkedUrl(url->get<std::string>()), signature->get<std::string>()};
}

std::string quotedList(const std::vector<std::string>& keys) {
    std::string text = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += "\"" + keys[i] + "\"";
    }
    return text + "]";
}

}  // namespace

ordered_json parseManifestJson(std::string_view text) {
    // Returning true keeps every value, so the callback only stops parsing. The outermost
    // container has depth 0, so with a limit of 128, 128 nested levels pass and the 129th opening
    // bracket throws before its value is built.
    const auto limitDepth = [](int depth, ordered_json::parse_event_t event, ordered_json&) {
        const bool opens = event == ordered_json::parse_event_t::object_start ||
                           event == ordered_json::parse_event_t::array_start;
        // `depth` counts the arrays and objects around the one that opens.
        if (opens && depth >= kMaxManifestNesting) {
            throw UpdateError("the release manifest nests arrays and objects more than " +
                              std::to_string(kMaxManifestNesting) + " levels deep");
        }
        return true;
    };
    return ordered_json::parse(text, limitDepth);
}

ReleaseManifest readReleaseManifest(const ordered_json& json) {
    if (!json.is_object()) {
        throw UpdateError("invalid type: " + typeName(json) +
                          ", expected a release manifest object");
    }
    ReleaseManifest manifest;
    manifest.raw = json;

    // `name` stands in for `version` when only it is present; both present is refused, neither is
    // a missing version, and a present null fails as a type error.
    const ordered_json* version = member(json, "version");
    const ordered_json* name = member(json, "name");
    if (version != nullptr && name != nullptr) {
        throw UpdateError("duplicate field `version`");
    }
    if (version == nullptr) {
        version = name;
    }
    if (version == nullptr) {
        throw UpdateError("missing field `version`");
    }
    if (!version->is_string()) {
        invalidType("version", *version, "a string");
    }
    manifest.version = parseReleaseVersion(version->get<std::string>());

    manifest.notes = optionalString(json, "notes");
    // An absent or null pub_date leaves pubDate unset; a bad one keeps the parser's message after
    // a prefix, e.g. "invalid value for `pub_date`: expected the separator 'T'".
    if (std::optional<std::string> date = optionalString(json, "pub_date")) {
        try {
            manifest.pubDate = normalizeRfc3339(*date);
        } catch (const UpdateError& error) {
            throw UpdateError(std::string("invalid value for `pub_date`: ") + error.what());
        }
    }

    // A non-null platforms object chooses the multi-platform form: asset stays unset and the
    // top-level url and signature are never read. An empty object gives an empty list, and items()
    // keeps the received order.
    const ordered_json* platforms = member(json, "platforms");
    if (platforms != nullptr && !platforms->is_null()) {
        if (!platforms->is_object()) {
            invalidType("platforms", *platforms, "an object");
        }
        manifest.platforms.emplace();
        for (const auto& [key, value] : platforms->items()) {
            manifest.platforms->emplace_back(key, readPlatformAsset(key, value));
        }
        return manifest;
    }

    // Here absent and null both give the fixed "not set" messages; a non-string gives the type
    // error instead.
    std::optional<std::string> url = optionalString(json, "url");
    if (!url) {
        throw UpdateError("the `url` field was not set on the updater response");
    }
    std::optional<std::string> signature = optionalString(json, "signature");
    if (!signature) {
        throw UpdateError("the `signature` field was not set on the updater response");
    }
    manifest.asset = PlatformAsset{checkedUrl(*url), *signature};
    return manifest;
}

// Keys are tried in the caller's order, each against the whole map, so key order wins: with keys
// {"a", "b"} and platforms listing b first, a is returned. Unset platforms means the
// single-platform form, where readReleaseManifest always sets asset.
PlatformAsset selectPlatformAsset(const ReleaseManifest& manifest,
                                  const std::vector<std::string>& keys, bool callerKey) {
    if (!manifest.platforms) {
        return *manifest.asset;
    }
    for (const std::string& key : keys) {
        for (const auto& [name, asset] : *manifest.platforms) {
            if (name == key) {
                return asset;
            }
        }
    }
    if (callerKey) {
        throw UpdateError("the platform `" + keys.front() +
                          "` was not found in the response `platforms` object");
    }
    throw UpdateError("None of the fallback platforms `" + quotedList(keys) +
                      "` were found in the response `platforms` object");
}

}  // namespace tuffle::update
