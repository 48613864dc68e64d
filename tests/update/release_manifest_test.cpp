/*
 * Tests the parsing steps of the update check. readReleaseManifest reads a release JSON with
 * either one top-level asset or a platforms map. normalizeRfc3339 checks the publication date and
 * writes it in canonical form. platformKeys and selectPlatformAsset choose the platform entry,
 * fillEndpointPlaceholders and checkEndpoints build and vet endpoint URLs, and parseContentLength
 * reads a header value. Faults surface as UpdateError with fixed English messages that are
 * compared exactly.
 */
#include "update/release_manifest.h"

#include <gtest/gtest.h>

#include "update/build_identity.h"
#include "update/endpoint_url.h"
#include "update/http_client.h"
#include "update/rfc3339.h"
#include "update/update_error.h"
#include "update/update_settings.h"

namespace tuffle::update {
namespace {

using nlohmann::ordered_json;

// Returns the error text, or <no failure>, so a missing throw shows up as a mismatch in the
// comparison.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const UpdateError& error) {
        return error.what();
    }
    return "<no failure>";
}

// Target, architecture and bundle type, in the order that the {{target}}, {{arch}} and
// {{bundle_type}} placeholders fill them below.
const BuildIdentity kMac{"darwin", "aarch64", "app"};

TEST(ReleaseManifestTest, ReadsBothForms) {
    // In the single form, url and signature at the top make the asset and a leading v is dropped
    // from the version. Unknown fields such as extra are kept in raw.
    ReleaseManifest single = readReleaseManifest(ordered_json::parse(R"({
        "version": "v1.2.0", "notes": "line one\nline two", "pub_date": "2024-05-01T12:00:00Z",
        "url": "https://example.com/a.tar.gz", "signature": "c2ln", "extra": [1, 2]})"));
    EXPECT_EQ(single.version.toString(), "1.2.0");
    EXPECT_EQ(single.notes, "line one\nline two");
    EXPECT_EQ(single.pubDate, "2024-05-01T12:00:00Z");
    ASSERT_TRUE(single.asset);
    EXPECT_EQ(single.asset->url, "https://example.com/a.tar.gz");
    EXPECT_EQ(single.raw["extra"], ordered_json::parse("[1, 2]"));

    // In the multi form, name is read as the version and null notes and pub_date leave them empty.
    // Platforms keep their written order, so entry 0 is linux-x86_64.
    ReleaseManifest multi = readReleaseManifest(ordered_json::parse(R"({
        "name": "1.0.1", "notes": null, "pub_date": null,
        "platforms": {"linux-x86_64": {"url": "https://example.com/l", "signature": "bA=="},
                      "darwin-aarch64": {"url": "https://example.com/d", "signature": "ZA=="}}})"));
    EXPECT_EQ(multi.version.toString(), "1.0.1");
    EXPECT_FALSE(multi.notes);
    EXPECT_FALSE(multi.pubDate);
    ASSERT_TRUE(multi.platforms);
    EXPECT_EQ(multi.platforms->size(), 2u);
    EXPECT_EQ(multi.platforms->at(0).first, "linux-x86_64");
}

TEST(ReleaseManifestTest, RejectsFaultyManifestsWithTheirMessages) {
    // A null signature counts as unset. Giving both version and name is a duplicate, so name is
    // read as the same field. Date faults name the first component that fails: yesterday has no
    // year, and February 30 fails at the day.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"version": "1.0.1", "signature": "s"})",
         "the `url` field was not set on the updater response"},
        {R"({"version": "1.0.1", "url": "https://e.com/a"})",
         "the `signature` field was not set on the updater response"},
        {R"({"version": "1.0.1", "url": "https://e.com/a", "signature": null})",
         "the `signature` field was not set on the updater response"},
        {R"({"version": "1.0.1", "name": "1.0.1", "url": "https://e.com/a", "signature": "s"})",
         "duplicate field `version`"},
        {R"({"url": "https://e.com/a", "signature": "s"})", "missing field `version`"},
        {R"({"version": "1.0.1", "pub_date": "yesterday", "url": "https://e.com/a",
             "signature": "s"})",
         "invalid value for `pub_date`: the 'year' component could not be parsed"},
        {R"({"version": "1.0.1", "pub_date": "2024-02-30T00:00:00Z", "url": "https://e.com/a",
             "signature": "s"})",
         "invalid value for `pub_date`: the 'day' component could not be parsed"},
    };
    for (const auto& [json, message] : cases) {
        EXPECT_EQ(failureOf([&] { readReleaseManifest(ordered_json::parse(json)); }), message)
            << json;
    }
    // Other faults carry the reader's or parser's own message.
    const char* others[] = {
        R"([])",
        R"({"version": 1, "url": "https://e.com/a", "signature": "s"})",
        R"({"version": "1.0", "url": "https://e.com/a", "signature": "s"})",
        R"({"version": "1.0.1", "notes": 5, "url": "https://e.com/a", "signature": "s"})",
        R"({"version": "1.0.1", "platforms": [], "url": "https://e.com/a", "signature": "s"})",
        R"({"version": "1.0.1", "platforms": {"darwin-aarch64": {"url": "https://e.com/a"}}})",
        R"({"version": "1.0.1", "url": "not a url", "signature": "s"})",
    };
    // These cover a non-object, a numeric version, a version of two parts, notes that are not a
    // text, platforms that are not an object, a platform entry without a signature and a URL that
    // does not parse. Only the exception type is checked.
    for (const char* json : others) {
        EXPECT_THROW(readReleaseManifest(ordered_json::parse(json)), UpdateError) << json;
    }
}

TEST(ReleaseManifestTest, NormalisesPublicationDates) {
    // Lowercase t and z are raised, a zero offset becomes Z, and other offsets stay. Trailing
    // zeros of the fraction go, so .2500 gives .25. The year 2000 has a February 29 because it
    // divides by 400. For the leap seconds, 15:59 at -08:00 is 23:59 UTC, and 05:29 at +05:30 is
    // 23:59 UTC the day before.
    const std::pair<const char*, const char*> valid[] = {
        {"2024-05-01T12:00:00Z", "2024-05-01T12:00:00Z"},
        {"2024-05-01t12:00:00z", "2024-05-01T12:00:00Z"},
        {"2024-05-01T12:00:00+00:00", "2024-05-01T12:00:00Z"},
        {"2024-05-01T14:00:00.2500+02:00", "2024-05-01T14:00:00.25+02:00"},
        {"2024-02-29T23:59:59-05:30", "2024-02-29T23:59:59-05:30"},
        {"2000-02-29T00:00:00Z", "2000-02-29T00:00:00Z"},
        // Leap seconds, kept as written: at 23:59 UTC, in any zone.
        {"2026-12-31T23:59:60Z", "2026-12-31T23:59:60Z"},
        {"2016-12-31T23:59:60.5Z", "2016-12-31T23:59:60.5Z"},
        {"1990-12-31T15:59:60-08:00", "1990-12-31T15:59:60-08:00"},
        {"2017-01-01T05:29:60+05:30", "2017-01-01T05:29:60+05:30"},
        // Digits beyond nanoseconds are truncated.
        {"2024-05-01T10:00:00.123456789Z", "2024-05-01T10:00:00.123456789Z"},
        {"2024-05-01T10:00:00.1234567891Z", "2024-05-01T10:00:00.123456789Z"},
        {"2024-05-01T10:00:00.99999999999999Z", "2024-05-01T10:00:00.999999999Z"},
        {"2024-05-01T10:00:00.1000000009Z", "2024-05-01T10:00:00.1Z"},
        {"2024-05-01T10:00:00.0000000001Z", "2024-05-01T10:00:00Z"},
    };
    // Truncation keeps nine fraction digits, then trims zeros. .1000000009 keeps 100000000 and
    // becomes .1, while .0000000001 keeps only zeros, so its fraction disappears.
    for (const auto& [text, canonical] : valid) {
        try {
            EXPECT_EQ(normalizeRfc3339(text), canonical) << text;
        } catch (const UpdateError& error) {
            ADD_FAILURE() << text << " was refused: " << error.what();
        }
    }
    // 2023 has no February 29. 23:59:60+01:00 is 22:59 UTC, so its leap second is out of place. An
    // offset of 24 hours is out of range, and text after the zone is not ignored.
    const char* const invalid[] = {
        "2024-05-01",
        "2024-05-01 12:00:00Z",
        "2024-05-01T12:00:00",  // no zone
        "2024-05-01T12:00:00.5",
        "2023-02-29T00:00:00Z",
        "2024-02-30T00:00:00Z",
        "2024-04-31T00:00:00Z",
        "2024-13-01T00:00:00Z",
        "2024-00-01T00:00:00Z",
        "2024-05-00T00:00:00Z",
        "2024-05-01T24:00:00Z",
        "2024-05-01T12:60:00Z",
        "2024-05-01T12:00:61Z",
        "2024-05-01T23:59:61Z",
        "2024-05-01T12:00:60Z",       // a leap second away from 23:59 UTC
        "2024-05-01T23:59:60+01:00",  // 22:59 UTC
        "2024-05-01T12:00:00.Z",      // a point without digits
        "2024-05-01T12:00:00+24:00",
        "2024-05-01T12:00:00Zjunk",
    };
    for (const char* bad : invalid) {
        EXPECT_THROW(normalizeRfc3339(bad), UpdateError) << bad;
    }
}

TEST(ReleaseManifestTest, PicksThePlatformEntryInKeyOrder) {
    auto manifest = [](const char* platforms) {
        return readReleaseManifest(ordered_json::parse(
            std::string(R"({"version": "1.0.1", "platforms": )") + platforms + "}"));
    };
    // With no target given, the keys are target-arch-bundle first, then target-arch.
    const std::vector<std::string> keys = platformKeys(kMac, std::nullopt);
    ASSERT_EQ(keys, (std::vector<std::string>{"darwin-aarch64-app", "darwin-aarch64"}));

    EXPECT_EQ(selectPlatformAsset(manifest(R"({"darwin-aarch64": {"url": "https://e.com/2",
        "signature": "s"}})"),
                                  keys, false)
                  .url,
              "https://e.com/2");
    // Both keys exist here, and the app key wins although it is written second, because keys are
    // tried in their own order, not the document's.
    EXPECT_EQ(selectPlatformAsset(manifest(R"({"darwin-aarch64": {"url": "https://e.com/2",
        "signature": "s"}, "darwin-aarch64-app": {"url": "https://e.com/1", "signature": "s"}})"),
                                  keys, false)
                  .url,
              "https://e.com/1");
    // Keys match case-sensitively, so Darwin finds nothing and the message lists every key tried.
    EXPECT_EQ(failureOf([&] {
                  selectPlatformAsset(manifest(R"({"Darwin-aarch64": {"url": "https://e.com/2",
                      "signature": "s"}})"),
                                      keys, false);
              }),
              "None of the fallback platforms `[\"darwin-aarch64-app\", \"darwin-aarch64\"]` "
              "were found in the response `platforms` object");
    // With the target given as windows-x86_64 and the last argument true, the message names that
    // one platform instead of a fallback list.
    EXPECT_EQ(failureOf([&] {
                  selectPlatformAsset(manifest(R"({"darwin-aarch64": {"url": "https://e.com/2",
                      "signature": "s"}})"),
                                      platformKeys(kMac, "windows-x86_64"), true);
              }),
              "the platform `windows-x86_64` was not found in the response `platforms` object");
}

TEST(EndpointUrlTest, FillsPlaceholdersAndEncodesTheVersion) {
    EXPECT_EQ(percentEncodeVersion("1.0.0+build.5"), "1.0.0%2Bbuild.5");
    // Control bytes, DEL and both bytes of the two-byte UTF-8 character are escaped in uppercase
    // hex, while letters, digits, - and ~ stay.
    EXPECT_EQ(percentEncodeVersion(std::string("1\x01\x7f\xc3\xa4-a~", 8)), "1%01%7F%C3%A4-a~");

    // Placeholders are found in plain and in percent-encoded braces alike, and every occurrence is
    // filled. The version goes in encoded, as 1.0.0%2Bb.
    const std::pair<const char*, const char*> cases[] = {
        {"https://u.example/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}",
         "https://u.example/darwin/aarch64/app/1.0.0%2Bb"},
        {"https://u.example/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D?v={{current_version}}&t={{target}}",
         "https://u.example/darwin-aarch64?v=1.0.0%2Bb&t=darwin"},
        {"https://u.example/pet/latest.json", "https://u.example/pet/latest.json"},
    };
    for (const auto& [endpoint, expected] : cases) {
        EXPECT_EQ(fillEndpointPlaceholders(endpoint, "1.0.0+b", kMac, std::nullopt), expected);
    }
    // A given target replaces the built one in {{target}}.
    EXPECT_EQ(fillEndpointPlaceholders("https://u/{{target}}", "1.0.0", kMac, "custom"),
              "https://u/custom");
}

TEST(EndpointUrlTest, StartUpRequiresHttpsEndpoints) {
    const std::string insecure =
        "The configured updater endpoint must use a secure protocol like `https`.";
    // One endpoint that is not https fails the whole list. Setting the second argument to true
    // lets plain http through, but text that is no URL still fails.
    EXPECT_TRUE(checkEndpoints({"https://u.example/pet/latest.json"}).ok());
    EXPECT_EQ(checkEndpoints({"http://u.example/pet/latest.json"}).error(), insecure);
    EXPECT_EQ(checkEndpoints({"https://a/x", "ftp://b/x"}).error(), insecure);
    EXPECT_TRUE(checkEndpoints({"http://u.example/x"}, true).ok());
    EXPECT_FALSE(checkEndpoints({"not a url"}).ok());
    // The compiled-in configuration passes its own check.
    EXPECT_TRUE(checkConfiguration(configuredSettings()).ok());
    // The compiled-in list holds exactly one endpoint.
    EXPECT_EQ(configuredSettings().endpoints.size(), 1u);
}

TEST(HttpClientTest, ReadsContentLengthAndReasonPhrases) {
    // A leading plus is allowed, and the full unsigned 64-bit range is read: 18446744073709551615
    // is UINT64_MAX, and one more overflows to nullopt. A minus sign, stray characters, empty
    // text, a bare plus and inner spaces also give nullopt.
    const std::pair<const char*, std::optional<std::uint64_t>> lengths[] = {
        {"0", 0},
        {"1234", 1234},
        {"+17", 17},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt},
        {"12a", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const auto& [text, expected] : lengths) {
        EXPECT_EQ(parseContentLength(text), expected) << '"' << text << '"';
    }
    EXPECT_EQ(httpReasonPhrase(404), "Not Found");
    // Codes without a known phrase give nullopt.
    EXPECT_EQ(httpReasonPhrase(599), std::nullopt);
}

}  // namespace
}  // namespace tuffle::update
