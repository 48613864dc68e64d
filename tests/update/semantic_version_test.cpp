/*
 * Tests parseSemanticVersion, parseReleaseVersion and compareVersions. Every ordering case is
 * checked in both directions, so the comparison must be antisymmetric. The parsers must write back
 * a canonical text or refuse malformed input with an UpdateError. Only parseReleaseVersion accepts
 * a leading lowercase v.
 */
#include "update/semantic_version.h"

#include <gtest/gtest.h>

#include "update/update_error.h"

namespace tuffle::update {
namespace {

struct OrderCase {
    const char* release;
    const char* current;
    int expected;  // sign of compareVersions(release, current)
};

TEST(SemanticVersionTest, OrdersReleasesAgainstTheCurrentVersion) {
    // Numeric pre-release identifiers longer than 64 bits still compare by value, so the 23-digit
    // number ranks above 100.
    const OrderCase cases[] = {
        {"1.0.1", "1.0.0", 1},
        {"1.0.0", "1.0.0", 0},
        {"0.9.9", "1.0.0", -1},
        {"1.10.0", "1.9.0", 1},
        {"2.0.0", "1.99.99", 1},
        // Pre-release ranks below the release.
        {"1.0.0-beta", "1.0.0", -1},
        {"1.0.0", "1.0.0-rc.1", 1},
        // Pre-release identifiers: numeric by value, numeric below others,
        // a prefix list is smaller.
        {"1.0.0-alpha.10", "1.0.0-alpha.9", 1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
        {"1.0.0-alpha.beta", "1.0.0-alpha", 1},
        {"1.0.0-beta", "1.0.0-alpha", 1},
        {"1.0.0-alpha.99999999999999999999999", "1.0.0-alpha.100", 1},
        // Build metadata breaks the tie: none is the smallest.
        {"1.0.0+1", "1.0.0", 1},
        {"1.0.0", "1.0.0+1", -1},
        {"1.0.0+2", "1.0.0+10", -1},
        {"1.0.0+build", "1.0.0+9", 1},
        {"1.0.0+b", "1.0.0+a", 1},
        {"1.0.0+1.1", "1.0.0+1", 1},
        // Leading zeros: equal value, fewer digits first.
        {"1.0.0+01", "1.0.0+1", 1},
        {"1.0.0+001", "1.0.0+01", 1},
        {"1.0.0+01", "1.0.0+2", -1},
        // Build metadata only matters after the pre-release.
        {"1.0.0-beta+9", "1.0.0", -1},
        {"1.0.0-beta+2", "1.0.0-beta+1", 1},
    };
    for (const OrderCase& c : cases) {
        int result =
            compareVersions(parseSemanticVersion(c.release), parseSemanticVersion(c.current));
        // compareVersions may return any magnitude, so only its sign is compared.
        int sign = (result > 0) - (result < 0);
        EXPECT_EQ(sign, c.expected) << c.release << " vs " << c.current;
        // Swapping the arguments must flip the sign, which catches a comparison that favours one
        // side.
        int reverse =
            compareVersions(parseSemanticVersion(c.current), parseSemanticVersion(c.release));
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.expected) << c.current << " vs " << c.release;
    }
}

TEST(SemanticVersionTest, WritesTheCanonicalForm) {
    // Every leading v is dropped, so vv2.0.0 gives 2.0.0, and build metadata such as +01 is kept
    // as written.
    const std::pair<const char*, const char*> cases[] = {
        {"1.2.3", "1.2.3"},       {"v1.2.0", "1.2.0"},
        {"vv2.0.0", "2.0.0"},     {"1.0.0-beta.1+exp.sha.5114f85", "1.0.0-beta.1+exp.sha.5114f85"},
        {"1.0.0+01", "1.0.0+01"},
    };
    for (const auto& [text, canonical] : cases) {
        EXPECT_EQ(parseReleaseVersion(text).toString(), canonical) << text;
    }
}

TEST(SemanticVersionTest, RejectsTextsThatAreNotSemanticVersions) {
    // These cover leading zeros in numeric parts, empty identifiers, trailing space, non-ASCII
    // identifiers, an uppercase V and a major of 2^64.
    const char* cases[] = {
        "",         "1",       "1.0",       "1.0.0.0",
        "01.0.0",   "1.00.0",  "1.0.0-",    "1.0.0-a..b",
        "1.0.0-01", "1.0.0+",  "1.0.0+a+b", "1.0.0 ",
        "a.b.c",    "1.0.0-ä", "v",         "18446744073709551616.0.0",
        "V1.0.0",
    };
    for (const char* text : cases) {
        EXPECT_THROW(parseReleaseVersion(text), UpdateError) << '"' << text << '"';
    }
    // The current version itself takes no "v".
    EXPECT_THROW(parseSemanticVersion("v1.0.0"), UpdateError);
    // The largest major that fits in 64 bits is accepted.
    EXPECT_EQ(parseSemanticVersion("18446744073709551615.0.0").major, UINT64_MAX);
}

}  // namespace
}  // namespace tuffle::update
