/*
 * Checks the pet behaviour rules as plain functions: the roaming mode chosen by energy and its
 * delay, pixel rounding, walking bounds and steps, clamping a dropped or stranded window into a
 * work area, facing the cursor, and recognising a petting stroke from pointer moves. Monitors and
 * pointer events are built by hand. A StrokeTracker carries state from one detectStroke call to
 * the next, so each gesture starts on a fresh tracker and its moves are fed in rising time.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pet/pet_rules.h"

namespace tuffle {
namespace {

// From Walk, energy 5 and 90 both lead to Idle. Sleep wakes to Idle at 65 and above. The other
// listed modes walk at 20 and above and sleep below it.
TEST(Roaming, ChoosesTheNextModeByEnergy) {
    struct Case {
        PetMode from;
        double energy;
        PetMode to;
    };
    const Case cases[] = {
        {PetMode::Walk, 5, PetMode::Idle},       {PetMode::Walk, 90, PetMode::Idle},
        {PetMode::Sleep, 65, PetMode::Idle},     {PetMode::Sleep, 64.99, PetMode::Sleep},
        {PetMode::Idle, 20, PetMode::Walk},      {PetMode::Idle, 19.99, PetMode::Sleep},
        {PetMode::Happy, 19.99, PetMode::Sleep}, {PetMode::Pickup, 50, PetMode::Walk},
        {PetMode::Dragged, 0, PetMode::Sleep},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nextRoamingMode(c.from, c.energy), c.to)
            << petModeName(c.from) << " at energy " << c.energy;
    }
}

// The second argument scales the random part: other modes wait 2400 + 1800 × it and Walk waits
// 5600 + 2200 × it, so 0.5 gives 5600 + 1100 = 6700.
TEST(Roaming, DrawsLongerDelaysWhileWalking) {
    EXPECT_DOUBLE_EQ(roamingDelayMs(PetMode::Idle, 0), 2400);
    EXPECT_DOUBLE_EQ(roamingDelayMs(PetMode::Sleep, 0.999999), 2400 + 1800 * 0.999999);
    EXPECT_DOUBLE_EQ(roamingDelayMs(PetMode::Walk, 0), 5600);
    EXPECT_DOUBLE_EQ(roamingDelayMs(PetMode::Walk, 0.5), 6700);
}

// Halves go toward positive infinity, so -2.5 becomes -2 and -0.5 becomes 0, while 2.5 becomes 3.
TEST(Walking, RoundsHalvesUpwards) {
    const std::pair<double, std::int64_t> cases[] = {
        {-2.5, -2}, {2.5, 3}, {-2.51, -3}, {1479.4, 1479}, {1479.5, 1480}, {-0.5, 0}, {0, 0}};
    for (const auto& [value, rounded] : cases) {
        EXPECT_EQ(roundToPixel(value), rounded) << value;
    }
}

// The bounds ignore the work area: right = monitor x + width - window side, so 0 + 1920 - 440 =
// 1480, and a monitor at -1920 gives -1920 to -440.
TEST(Walking, TakesItsBoundsFromTheWholeMonitor) {
    Monitor monitor;
    monitor.size = {1920, 1080};
    monitor.workAreaPosition = {0, 28};
    monitor.workAreaSize = {1800, 1000};
    EXPECT_EQ(walkBounds(monitor, 440).left, 0);
    EXPECT_EQ(walkBounds(monitor, 440).right, 1480);
    monitor.position = {-1920, 0};
    EXPECT_EQ(walkBounds(monitor, 440).left, -1920);
    EXPECT_EQ(walkBounds(monitor, 440).right, -440);
}

// Speed 1 is 72 pixels per second, and elapsed time counts at most 0.08 s, so speed 2 over 0.5 s
// moves 144 × 0.08 = 11.52. A step that reaches or passes an edge ends on it and reverses, and
// from outside the bounds the direction points back inward.
TEST(Walking, StepsByElapsedTimeAndTurnsAtTheEdges) {
    const WalkBounds bounds{0, 1480};
    struct Case {
        const char* name;
        double x;
        int direction;
        double speed;
        double dt;
        double expectedX;
        int expectedDirection;
    };
    const Case cases[] = {
        {"one tick at speed 1", 100, 1, 1, 0.033, 100 + 72 * 0.033, 1},
        {"leftwards at speed 2", 100, -1, 2, 0.033, 100 - 144 * 0.033, -1},
        {"a long pause counts 0.08 s", 100, 1, 2, 0.5, 100 + 11.52, 1},
        {"reaching the right edge turns", 1478, 1, 1, 0.033, 1480, -1},
        {"exactly at the right edge turns", 1480 - 72 * 0.025, 1, 1, 0.025, 1480, -1},
        {"reaching the left edge turns", 1, -1, 1, 0.033, 0, 1},
        {"beyond the right edge walks back in", 1600, 1, 1, 0.033, 1600 - 72 * 0.033, -1},
        {"beyond the left edge walks back in", -50, -1, 2, 0.033, -50 + 144 * 0.033, 1},
        {"just beyond the right edge stops at it", 1481, -1, 1, 0.033, 1480, -1},
    };
    for (const Case& c : cases) {
        const WalkStep step = walkStep(c.x, c.direction, c.speed, c.dt, bounds);
        EXPECT_DOUBLE_EQ(step.x, c.expectedX) << c.name;
        EXPECT_EQ(step.direction, c.expectedDirection) << c.name;
    }
}

// Each axis is limited to the work area less the window size, so the lowest top is 28 + 946 - 220
// = 754.
TEST(Drop, ClampsIntoTheWorkArea) {
    Monitor monitor;
    monitor.position = {1920, 0};
    monitor.size = {1280, 1024};
    monitor.workAreaPosition = {1920, 28};
    monitor.workAreaSize = {1280, 946};
    const PhysicalSize size{220, 220};
    struct Case {
        const char* name;
        PhysicalPosition window;
        PhysicalPosition expected;
    };
    const Case cases[] = {
        {"inside stays", {2000, 300}, {2000, 300}},
        {"below the bottom", {2000, 900}, {2000, 28 + 946 - 220}},
        {"over the menu bar", {2000, 5}, {2000, 28}},
        {"off the right", {3150, 300}, {1920 + 1280 - 220, 300}},
        {"off the left", {1800, 300}, {1920, 300}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clampIntoWorkArea(c.window, size, monitor), c.expected) << c.name;
    }
    EXPECT_EQ(clampIntoWorkArea({2500, 500}, {1400, 1000}, monitor), (PhysicalPosition{1920, 28}))
        << "a window larger than the work area stands at its left and top edges";
}

// The work area keeps the full width and is trimmed by workTop at the top and workBottomGap at the
// bottom.
Monitor monitorAt(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                  std::int32_t workTop = 0, std::uint32_t workBottomGap = 0) {
    Monitor m;
    m.position = {x, y};
    m.size = {width, height};
    m.workAreaPosition = {x, y + workTop};
    m.workAreaSize = {width, height - static_cast<std::uint32_t>(workTop) - workBottomGap};
    return m;
}

// nullopt means the window already lies inside a work area. The monitor holding most of the window
// wins: at x 1800 the 220-wide window has 120 pixels on main and 100 on right, so x becomes 1920 -
// 220 = 1700. With no overlap the closest work area is used, e.g. y 1500 clamps to 1080 - 220 =
// 860.
TEST(KeepingOnScreen, BringsTheWindowBackIntoTheNearestWorkArea) {
    const Monitor main = monitorAt(0, 0, 1920, 1080, 0, 40);  // task bar at the bottom
    const Monitor right = monitorAt(1920, 0, 1920, 1080);
    const Monitor left = monitorAt(-1920, 0, 1920, 1080, 28);  // menu bar at the top
    const Monitor shrunk = monitorAt(0, 0, 1280, 720);
    const PhysicalSize size{220, 220};
    struct Case {
        const char* name;
        std::vector<Monitor> monitors;
        PhysicalPosition window;
        std::optional<PhysicalPosition> expected;
    };
    const Case cases[] = {
        {"inside the main work area", {main, right}, {300, 600}, std::nullopt},
        {"inside the second work area", {main, right}, {3000, 860}, std::nullopt},
        {"on the task bar", {main, right}, {300, 900}, PhysicalPosition{300, 820}},
        {"across two monitors: the one holding most",
         {main, right},
         {1800, 600},
         PhysicalPosition{1700, 600}},
        {"across two monitors, mostly on the second",
         {main, right},
         {1850, 600},
         PhysicalPosition{1920, 600}},
        {"its monitor unplugged: same line on the remaining one",
         {main},
         {2500, 600},
         PhysicalPosition{1700, 600}},
        {"pushed just inside the edge by the window manager",
         {main},
         {1910, 600},
         PhysicalPosition{1700, 600}},
        {"resolution shrunk under it", {shrunk}, {1600, 860}, PhysicalPosition{1060, 500}},
        {"below every monitor: the closest",
         {main, right},
         {2600, 1500},
         PhysicalPosition{2600, 860}},
        {"left monitor, under its menu bar",
         {main, left},
         {-2000, 10},
         PhysicalPosition{-1920, 28}},
        {"larger than the work area, already at its corner",
         {monitorAt(0, 0, 200, 150)},
         {0, 0},
         std::nullopt},
        {"larger than the work area, elsewhere",
         {monitorAt(0, 0, 200, 150)},
         {-30, 40},
         PhysicalPosition{0, 0}},
        {"no monitor", {}, {5000, 5000}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bringBackInside(c.window, size, c.monitors), c.expected) << c.name;
    }
}

// Offsets under 28 pixels from the centre line give no facing; at 28 or more, the sign of the
// offset gives it.
TEST(Facing, IgnoresTheCursorNearTheCentreLine) {
    // Window from 100 to 540: centre line at 320.
    struct Case {
        double cursorX;
        std::optional<int> facing;
    };
    const Case cases[] = {{320 + 27, std::nullopt},
                          {320 + 28, 1},
                          {320 - 27, std::nullopt},
                          {320 - 28, -1},
                          {320, std::nullopt},
                          {2000, 1},
                          {-500, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(facingDirection(c.cursorX, 100, 440), c.facing) << c.cursorX;
    }
}

// Feeds x positions at one y, `stepMs` apart, starting a fresh gesture.
int pettingsFor(const std::vector<double>& xs, double y, double stepMs = 50, bool held = false) {
    // Each call starts a fresh tracker and a clock at 5000 ms with a 220 × 220 window, and returns
    // how many moves detectStroke reported as a petting.
    StrokeTracker tracker;
    double now = 5000;
    int pettings = 0;
    for (double x : xs) {
        pettings += detectStroke(tracker, {x, y, 220, 220, now, held}) ? 1 : 0;
        now += stepMs;
    }
    return pettings;
}

// A petting needs legs of at least 12 pixels and fires on the move after the third leg, and steps
// under 3 pixels add up into a leg. Rows 18 to 214 count. Strokes at x 0 to 11 or 209 to 220 do
// not, while x 196 to 208 does. A held button or a gap over 350 ms gives no petting.
TEST(Stroking, RecognisesThreeTurnsAfterLegsOfTwelvePixels) {
    struct Case {
        const char* name;
        std::vector<double> xs;
        double y;
        int pettings;
    };
    const Case cases[] = {
        {"12/12/12 then 3 back", {100, 112, 100, 112, 109}, 100, 1},
        {"legs of 11", {100, 111, 100, 111, 108, 119, 108}, 100, 0},
        {"the third turn not yet made", {100, 112, 100, 112}, 100, 0},
        {"steps under 3 pixels add up", {100, 102, 104, 106, 112, 100, 112, 109}, 100, 1},
        {"top band (y 17)", {100, 112, 100, 112, 109}, 17, 0},
        {"first row of the zone (y 18)", {100, 112, 100, 112, 109}, 18, 1},
        {"bottom band (y 215)", {100, 112, 100, 112, 109}, 215, 0},
        {"last row of the zone (y 214)", {100, 112, 100, 112, 109}, 214, 1},
        {"left band", {0, 11, 0, 11, 8}, 100, 0},
        {"right band", {209, 220, 209, 220, 217}, 100, 0},
        {"right edge of the zone", {196, 208, 196, 208, 205}, 100, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pettingsFor(c.xs, c.y), c.pettings) << c.name;
    }
    EXPECT_EQ(pettingsFor({100, 112, 100, 112, 109}, 100, 50, true), 0) << "button held";
    EXPECT_EQ(pettingsFor({100, 112, 100, 112, 109}, 100, 351), 0) << "pauses over 350 ms";
    EXPECT_EQ(pettingsFor({100, 112, 100, 112, 109}, 100, 350), 1) << "pauses of 350 ms";
}

// Alternating 12-pixel legs every 50 ms keep stroking for 5 s; consecutive pettings must come
// exactly 1600 ms apart, and there must be at least two.
TEST(Stroking, PetsAgainOnlyAfter1600Ms) {
    StrokeTracker tracker;
    std::vector<double> pettingTimes;
    double x = 100;
    int direction = 1;
    for (double now = 5000; now < 10000; now += 50) {
        if (detectStroke(tracker, {x, 100, 220, 220, now, false})) {
            pettingTimes.push_back(now);
        }
        x += 12 * direction;
        direction = -direction;
    }
    ASSERT_GE(pettingTimes.size(), 2u);
    for (std::size_t i = 1; i < pettingTimes.size(); ++i) {
        EXPECT_EQ(pettingTimes[i] - pettingTimes[i - 1], 1600);
    }
}

}  // namespace
}  // namespace tuffle
