// The version parser and the order that decides whether a release is an
// update. The input is up to three version texts separated by line breaks.
// What parses must print and read back as itself; the order must be
// reflexive, antisymmetric and transitive, and equal only for equal
// versions.

#include <algorithm>
#include <optional>

#include "fuzz_support.h"
#include "update/semantic_version.h"
#include "update/update_error.h"

using namespace tuffle::update;

namespace {

std::optional<SemanticVersion> parsed(std::string_view text) {
    try {
        return parseReleaseVersion(text);
    } catch (const UpdateError&) {
        return std::nullopt;
    }
}

int sign(int c) {
    return (c > 0) - (c < 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto texts = tuffle::fuzz::splitInput(tuffle::fuzz::textOf(data, size), '\n', 3);
    std::vector<SemanticVersion> versions;
    for (std::string_view text : texts) {
        // The strict parser accepts a subset of the release parser.
        bool strict = false;
        try {
            const SemanticVersion v = parseSemanticVersion(text);
            strict = true;
            FUZZ_CHECK(parsed(text) == v);
        } catch (const UpdateError&) {
        }
        std::optional<SemanticVersion> v = parsed(text);
        if (!v) {
            FUZZ_CHECK(!strict);
            continue;
        }
        FUZZ_CHECK(parseSemanticVersion(v->toString()) == *v);
        FUZZ_CHECK(compareVersions(*v, *v) == 0);
        versions.push_back(std::move(*v));
    }
    for (const SemanticVersion& a : versions) {
        for (const SemanticVersion& b : versions) {
            const int ab = compareVersions(a, b);
            FUZZ_CHECK(sign(ab) == -sign(compareVersions(b, a)));
            FUZZ_CHECK((ab == 0) == (a == b));
            for (const SemanticVersion& c : versions) {
                if (ab <= 0 && compareVersions(b, c) <= 0) {
                    FUZZ_CHECK(compareVersions(a, c) <= 0);
                }
            }
        }
    }
    return 0;
}
