// Records nested far deeper than any writer makes them (a damaged store, a
// broken or hostile update server): every reader answers without
// exhausting the stack, and text nested beyond the readers' limit of 128
// levels is refused as unreadable.

#include <gtest/gtest.h>

#include "base/js_json.h"
#include "pet/pet_settings.h"
#include "pet/pet_vitals.h"
#include "update/release_manifest.h"
#include "update/update_error.h"
#include "window_state/window_state_json.h"

namespace tuffle {
namespace {

// A manifest and a settings record in one, with a member holding `levels`
// arrays one inside the other (the object itself is one more level) and
// members after it, so that the object grows once the deep value is in it.
std::string recordWithNesting(std::size_t levels) {
    return R"({"version":"1.0.1","extra":)" + std::string(levels, '[') + std::string(levels, ']') +
           R"(,"url":"https://dl.example/a.tar.gz","signature":"s","scale":2,"mood":10})";
}

// The manifest reader's failure, or "" when the text reads as a manifest.
std::string manifestFailure(const std::string& text) {
    try {
        update::readReleaseManifest(update::parseManifestJson(text));
    } catch (const update::UpdateError& error) {
        return error.what();
    }
    return "";
}

TEST(DeepJsonTest, EveryReaderSurvivesAHundredThousandLevels) {
    // About 200 KB, below the manifest's size limit.
    const std::string deep = recordWithNesting(100000);
    EXPECT_EQ(manifestFailure(deep),
              "the release manifest nests arrays and objects more than 128 levels deep");
    EXPECT_TRUE(parseRecordJson(deep).is_discarded());
    EXPECT_EQ(parseSettings(deep).scale, PetSettings{}.scale);
    EXPECT_EQ(loadVitals(deep, 1000).mood, PetVitals{}.mood);
    EXPECT_FALSE(parseWindowStates(deep));
}

TEST(DeepJsonTest, ReadersAcceptUpTo128Levels) {
    const std::string deepest = recordWithNesting(127);
    const std::string tooDeep = recordWithNesting(128);

    EXPECT_EQ(manifestFailure(deepest), "");
    EXPECT_NE(manifestFailure(tooDeep), "");

    const PetSettings kept = parseSettings(deepest);
    EXPECT_EQ(kept.scale, 2);
    EXPECT_TRUE(kept.extra.contains("extra"));
    EXPECT_EQ(writeJsJson(settingsToJson(parseSettings(writeJsJson(settingsToJson(kept))))),
              writeJsJson(settingsToJson(kept)));
    const PetSettings refused = parseSettings(tooDeep);
    EXPECT_EQ(refused.scale, PetSettings{}.scale);
    EXPECT_TRUE(refused.extra.empty());

    EXPECT_EQ(loadVitals(deepest, 1000).mood, 10);
    EXPECT_EQ(loadVitals(tooDeep, 1000).mood, PetVitals{}.mood);
}

}  // namespace
}  // namespace tuffle
