/*
 * Checks the two stored pet records against fixed inputs. Settings text is parsed by overlaying
 * the defaults, written back with unknown members kept, and turned into a scale, a speed and a
 * window side. Vitals text is loaded with decay for the time since its stamp, changed by minute
 * ticks and petting, and written in a fixed member order. Each table case streams its name or
 * input into the failure message so a failing row can be found.
 */
#include <gtest/gtest.h>

#include "base/js_json.h"
#include "config/app_config.h"
#include "pet/pet_settings.h"
#include "pet/pet_vitals.h"

namespace tuffle {
namespace {

// Absent, malformed, non-object or wrongly typed stored text leaves each affected member at its
// default (scale 3, speed 1, sound on, always on top); only members of the right type replace
// defaults.
TEST(PetSettingsRecord, LoadsByOverlayingTheDefaults) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        double scale;
        double speed;
        bool sound;
        bool onTop;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, 3, 1, true, true},
        {"only a scale", R"({"scale":2})", 2, 1, true, true},
        {"every member", R"({"alwaysOnTop":false,"soundEnabled":false,"speed":1.3,"scale":4})", 4,
         1.3, false, false},
        {"invalid JSON", "{scale:", 3, 1, true, true},
        {"a number", "5", 3, 1, true, true},
        {"null", "null", 3, 1, true, true},
        {"empty text", "", 3, 1, true, true},
        {"members of the wrong type", R"({"scale":"big","speed":null,"alwaysOnTop":1})", 3, 1, true,
         true},
    };
    for (const Case& c : cases) {
        const PetSettings s = parseSettings(c.stored);
        EXPECT_EQ(s.scale, c.scale) << c.name;
        EXPECT_EQ(s.speed, c.speed) << c.name;
        EXPECT_EQ(s.soundEnabled, c.sound) << c.name;
        EXPECT_EQ(s.alwaysOnTop, c.onTop) << c.name;
    }
}

// Output lists the four known members in a fixed order and then the members it does not know
// (theme, zoom) in their stored order, so a load and save keeps them.
TEST(PetSettingsRecord, WritesTheMembersInOrderAndKeepsExtraOnes) {
    EXPECT_EQ(writeJsJson(settingsToJson(PetSettings{})),
              R"({"scale":3,"speed":1,"soundEnabled":true,"alwaysOnTop":true})");
    const PetSettings s =
        parseSettings(R"({"theme":"dark","speed":1.3,"scale":2,"zoom":[1,2],"alwaysOnTop":false})");
    EXPECT_EQ(writeJsJson(settingsToJson(s)),
              R"({"scale":2,"speed":1.3,"soundEnabled":true,"alwaysOnTop":false,)"
              R"("theme":"dark","zoom":[1,2]})");
}

// The sides fit 64 × petScale + 28, e.g. 64 × 2.5 + 28 = 188, and the capped scale 16 gives 1052.
// A scale or speed of zero or below falls back to 3 or 1, scale is capped at 16, and a speed of 50
// passes through.
TEST(PetSettingsRecord, AppliesStoredValuesAndMendsOnlyThoseThatBreakTheWindow) {
    struct Case {
        double scale;
        double speed;
        double petScale;
        double walkSpeed;
        int side;
    };
    const Case cases[] = {
        // The settings view's own values.
        {2, 0.5, 2, 0.5, 156},
        {3, 1, 3, 1, 220},
        {4, 2, 4, 2, 284},
        // Other stored values are applied as they are.
        {2.5, 1.7, 2.5, 1.7, 188},
        {5, 3, 5, 3, 348},
        {1, 0.1, 1, 0.1, 92},
        // Mended: no window without a size, no walk without a speed, no
        // window larger than a monitor.
        {0, 0, 3, 1, 220},
        {-3, -1, 3, 1, 220},
        {1e9, 50, 16, 50, 1052},
    };
    for (const Case& c : cases) {
        PetSettings s;
        s.scale = c.scale;
        s.speed = c.speed;
        EXPECT_EQ(s.petScale(), c.petScale) << c.scale;
        EXPECT_EQ(s.walkSpeed(), c.walkSpeed) << c.speed;
        EXPECT_EQ(s.windowSide(), c.side) << c.scale;
    }
}

TEST(PetSettingsRecord, ThePetWindowOpensAtTheDefaultSettingsSide) {
    // The window is created at its configured size before the stored
    // settings are read; the default settings must not resize it at once.
    EXPECT_EQ(config::kMainWindow.width, PetSettings{}.windowSide());
    EXPECT_EQ(config::kMainWindow.height, PetSettings{}.windowSide());
}

// A fixed clock in milliseconds, so the decay and the stamps in the cases below come out exact.
constexpr std::int64_t kNow = 1'700'000'000'000;

// Per minute of age, mood loses 0.005, energy 0.012 and satiety 0.02, and intimacy does not decay;
// two hours is 120 minutes, so energy becomes 82 - 1.44. Three days decays like one day of 1440
// minutes (mood -7.2). A future stamp decays nothing, results stay within 0 to 100, and every
// case's updatedAt becomes the load time.
TEST(PetVitalsRecord, LoadsWithOfflineDecay) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        double mood;
        double energy;
        double satiety;
        double intimacy;
    };
    const std::string twoHoursAgo = std::to_string(kNow - 2 * 3600 * 1000);
    const std::string threeDaysAgo = std::to_string(kNow - 3LL * 24 * 3600 * 1000);
    const std::string tomorrow = std::to_string(kNow + 24LL * 3600 * 1000);
    const Case cases[] = {
        {"nothing stored", std::nullopt, 76, 82, 74, 12},
        {"two hours old",
         R"({"mood":76,"energy":82,"satiety":74,"intimacy":12,"updatedAt":)" + twoHoursAgo + "}",
         76 - 0.005 * 120, 82 - 0.012 * 120, 74 - 0.02 * 120, 12},
        {"three days old: one day's decay",
         R"({"mood":50,"energy":50,"satiety":50,"intimacy":30,"updatedAt":)" + threeDaysAgo + "}",
         50 - 7.2, 50 - 17.28, 50 - 28.8, 30},
        {"a time in the future", R"({"mood":50,"energy":50,"updatedAt":)" + tomorrow + "}", 50, 50,
         74, 12},
        {"decay stops at zero",
         R"({"mood":1,"energy":1,"satiety":1,"intimacy":0,"updatedAt":)" + threeDaysAgo + "}", 0, 0,
         0, 0},
        {"no time: no decay", R"({"mood":40})", 40, 82, 74, 12},
        {"invalid JSON", "{{", 76, 82, 74, 12},
        {"not an object", "[1,2]", 76, 82, 74, 12},
        {"wrong types keep defaults", R"({"mood":"x","energy":null,"updatedAt":"y"})", 76, 82, 74,
         12},
        {"out of range is limited", R"({"mood":150,"intimacy":-4})", 100, 82, 74, 0},
    };
    for (const Case& c : cases) {
        const PetVitals v = loadVitals(c.stored, kNow);
        EXPECT_DOUBLE_EQ(v.mood, c.mood) << c.name;
        EXPECT_DOUBLE_EQ(v.energy, c.energy) << c.name;
        EXPECT_DOUBLE_EQ(v.satiety, c.satiety) << c.name;
        EXPECT_DOUBLE_EQ(v.intimacy, c.intimacy) << c.name;
        EXPECT_EQ(v.updatedAt, kNow) << c.name;
    }
}

// Asleep, one tick adds 0.35 energy and takes 0.015 mood; awake, it takes 0.03 energy. Satiety
// 0.03 falls to 0 and stays there. Petting lifts mood from 98 and intimacy from 99.5 to the cap of
// 100, leaves energy and satiety alone, and stamps the given time.
TEST(PetVitalsRecord, ChangesByTickAndPettingWithinLimits) {
    PetVitals v;
    v.satiety = 0.03;
    v.mood = 98;
    v.intimacy = 99.5;
    const PetVitals asleep = minuteTick(v, true, kNow);
    EXPECT_DOUBLE_EQ(asleep.energy, 82.35);
    EXPECT_DOUBLE_EQ(asleep.mood, 98 - 0.015);
    EXPECT_EQ(asleep.satiety, 0);
    EXPECT_EQ(asleep.updatedAt, kNow);
    EXPECT_EQ(minuteTick(asleep, false, kNow).satiety, 0);
    EXPECT_DOUBLE_EQ(minuteTick(asleep, false, kNow).energy, 82.35 - 0.03);

    const PetVitals petted = pettingBonus(v, kNow + 5);
    EXPECT_EQ(petted.mood, 100);
    EXPECT_EQ(petted.intimacy, 100);
    EXPECT_EQ(petted.energy, v.energy);
    EXPECT_EQ(petted.satiety, v.satiety);
    EXPECT_EQ(petted.updatedAt, kNow + 5);
}

// Default vitals are 76, 82, 74 and 12; a fractional value such as 75.985 is written as that short
// decimal.
TEST(PetVitalsRecord, WritesTheFiveMembersInOrder) {
    PetVitals v;
    v.updatedAt = kNow;
    EXPECT_EQ(writeJsJson(vitalsToJson(v)),
              R"({"mood":76,"energy":82,"satiety":74,"intimacy":12,"updatedAt":1700000000000})");
    v.mood = 75.985;
    EXPECT_EQ(writeJsJson(vitalsToJson(v)).substr(0, 15), R"({"mood":75.985,)");
}

}  // namespace
}  // namespace tuffle
