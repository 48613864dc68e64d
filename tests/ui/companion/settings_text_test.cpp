/*
 * Checks the text helpers behind the settings page: half-up rounding, one-decimal formatting, the
 * slider labels, and the gauge text and bar fill read from a vitals record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "companion/settings_text.h"

namespace tuffle {
namespace {

TEST(SettingsText, RoundsHalvesUpwards) {
    struct Case {
        double value;
        double rounded;
    };
    // Halves go toward positive infinity, so -2.5 gives -2 and -2.6 gives -3. In double arithmetic
    // 0.49999999999999994 plus 0.5 rounds to 1.0, so expecting 0 shows the result is not floor(x +
    // 0.5).
    const Case cases[] = {
        {62.5, 63},     {62.4, 62}, {75.5, 76}, {75.49, 75}, {0, 0},
        {100, 100},     {-2.5, -2}, {-2.6, -3}, {99.5, 100}, {0.49999999999999994, 0},
        {1e300, 1e300},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(roundHalfUp(c.value), c.rounded) << c.value;
    }
}

TEST(SettingsText, WritesOneDecimalRoundingTiesAwayFromZero) {
    struct Case {
        double value;
        const char* text;
    };
    // Ties are judged on the stored double. 1.25, 0.75 and 2.25 are exact and round away from
    // zero; 0.15 is stored just under and gives 0.1, while 1.35 is stored just over and gives 1.4.
    // The sign of -0.01 survives as -0.0, but -0.0 itself prints 0.0.
    const Case cases[] = {
        {1, "1.0"},
        {0.5, "0.5"},
        {2, "2.0"},
        {0.7, "0.7"},
        {1.3, "1.3"},
        {1.25, "1.3"},
        {0.75, "0.8"},
        {2.25, "2.3"},
        {0.05, "0.1"},
        {0.15, "0.1"},
        {1.35, "1.4"},
        {-1.25, "-1.3"},
        {-0.01, "-0.0"},
        {-0.0, "0.0"},
        {123.96, "124.0"},
        {1e21, "1e+21"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatOneDecimal(c.value), QString::fromUtf8(c.text)) << c.value;
    }
}

TEST(SettingsText, LabelsTheSliders) {
    EXPECT_EQ(scaleText(3), QStringLiteral("3×"));
    EXPECT_EQ(scaleText(2.5), QStringLiteral("2.5×"));
    EXPECT_EQ(speedText(1), QStringLiteral("1.0×"));
    // As a double, 0.1 * 7 is 0.7000000000000001, yet it is still written 0.7×. The size label
    // drops the decimal of a whole number; the speed label always keeps one.
    EXPECT_EQ(speedText(0.1 * 7), QStringLiteral("0.7×"));
}

TEST(SettingsText, ShowsGaugesRoundedAndBarsLimited) {
    struct Case {
        const char* payload;
        const char* text;
        double fill;
    };
    // The text is rounded half up, so -0.2 shows 0. The fill is the unrounded value over 100, kept
    // within 0 to 1. A non-number, a missing member or a non-object record shows a dash and an
    // empty bar.
    const Case cases[] = {
        {R"({"mood":75.5})", "76", 0.755},
        {R"({"mood":75.49})", "75", 0.7549},
        {R"({"mood":62.4})", "62", 0.624},
        {R"({"mood":-3.2})", "-3", 0},
        {R"({"mood":-0.2})", "0", 0},
        {R"({"mood":140})", "140", 1},
        {R"({"mood":"75"})", "–", 0},
        {R"({"mood":null})", "–", 0},
        {R"({})", "–", 0},
        {R"([75])", "–", 0},
    };
    for (const Case& c : cases) {
        const Json vitals = Json::parse(c.payload);
        EXPECT_EQ(gaugeText(vitals, "mood"), QString::fromUtf8(c.text)) << c.payload;
        EXPECT_DOUBLE_EQ(gaugeFill(vitals, "mood"), c.fill) << c.payload;
    }
}

}  // namespace
}  // namespace tuffle
