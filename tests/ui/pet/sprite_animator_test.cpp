/*
 * Checks the built-in frame table and the SpriteAnimator that steps through it. It covers frame
 * paths, mode names and per-mode frame counts and rates, and their match with the art's manifest
 * file. The animator's frame timing runs on a virtual scheduler, where the frame follows from the
 * time since the mode last changed. The animator calls its change callback only when something
 * shown changes, and keeps one timer while running.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pet/sprite_animator.h"
#include "support/virtual_scheduler.h"

namespace tuffle {
namespace {

TEST(FramePath, NamesEveryFrameOfTheTable) {
    EXPECT_EQ(framePath(PetMode::Walk, 3), "/pets/tuffle/frames/walk/tuffle_pixel_walk_03.png");
    EXPECT_EQ(framePath(PetMode::Pickup, 0),
              "/pets/tuffle/frames/pickup/tuffle_pixel_pickup_00.png");
    int total = 0;
    for (PetMode mode : kAllPetModes) {
        total += FrameTable::row(mode).frames;
        EXPECT_EQ(petModeFromName(petModeName(mode)), mode);
    }
    // Frame counts summed over every mode.
    EXPECT_EQ(total, 42);
    // One pass lasts frames / fps; pickup's 4 frames at 12 fps give 1000 / 3 ms.
    EXPECT_NEAR(FrameTable::row(PetMode::Pickup).passMs(), 1000.0 / 3, 1e-9);
    // Names match only as written, so a capitalised name finds no mode.
    EXPECT_EQ(petModeFromName("Idle"), std::nullopt);
}

TEST(FrameTable, MatchesTheAnimationTableFile) {
    // ui/pet_art/tuffle/pet.json decides which frames are drawn and embedded;
    // the compiled table must name the same modes, counts and rates in the
    // same order.
    std::ifstream file(TUFFLE_SOURCE_DIR "/ui/pet_art/tuffle/pet.json");
    ASSERT_TRUE(file) << "pet.json not found";
    std::stringstream text;
    text << file.rdbuf();
    const auto manifest = pets::parseManifest(text.str());
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    std::vector<std::string> listed;
    // Walks the manifest's modes in kModeNames order, so the m-th manifest mode is compared with
    // the table row of the same name.
    for (std::size_t m = 0; m < pets::kModeNames.size(); ++m) {
        const std::string name(pets::kModeNames[m]);
        const auto mode = petModeFromName(name);
        ASSERT_TRUE(mode.has_value()) << "no such mode: " << name;
        EXPECT_EQ(FrameTable::row(*mode).frames, manifest.value().modes[m].frameCount()) << name;
        EXPECT_EQ(FrameTable::row(*mode).fps, manifest.value().modes[m].fps) << name;
        listed.push_back(name);
    }
    std::vector<std::string> modes;
    for (PetMode mode : kAllPetModes) {
        modes.emplace_back(petModeName(mode));
    }
    EXPECT_EQ(listed, modes);
    // The table built from the file must equal the compiled one.
    EXPECT_EQ(AnimationTable::of(manifest.value()), AnimationTable::builtIn());
}

class SpriteAnimatorTest : public ::testing::Test {
protected:
    // start() runs in the constructor, so every test begins in Idle at frame 0 with the clock at
    // zero.
    SpriteAnimatorTest() : m_animator(m_scheduler, [this] { ++m_changes; }) { m_animator.start(); }

    test::VirtualScheduler m_scheduler;
    int m_changes = 0;
    SpriteAnimator m_animator;
};

TEST_F(SpriteAnimatorTest, LoopsTheModesFramesAtItsRate) {
    EXPECT_EQ(m_animator.frame(), 0);
    // Idle frames last 125 ms, so 124.9 ms still shows frame 0.
    m_scheduler.advance(124.9);
    EXPECT_EQ(m_animator.frame(), 0);
    m_scheduler.advance(0.1);
    EXPECT_EQ(m_animator.frame(), 1);
    // 125 + 875 = 1000 ms, which is eight frames, so the loop is back at 00.
    m_scheduler.advance(125 * 7);
    EXPECT_EQ(m_animator.frame(), 0);  // eight frames, then from 00 again
    m_scheduler.advance(125 * 3);
    EXPECT_EQ(m_animator.frame(), 3);
}

TEST_F(SpriteAnimatorTest, OnlyAChangeOfModeRestartsTheClock) {
    // 310 ms is frame 2, 60 ms into its 125.
    m_scheduler.advance(125 * 2 + 60);  // frame 2, 60 ms into it
    m_animator.setMode(PetMode::Idle);  // same mode: no restart
    m_animator.setScale(4);
    m_animator.setDirection(-1);
    EXPECT_EQ(m_animator.frame(), 2);
    m_scheduler.advance(65);
    // 310 + 65 = 375 = 3 × 125, so reaching frame 3 proves the phase was kept.
    EXPECT_EQ(m_animator.frame(), 3);  // phase kept
    EXPECT_EQ(m_animator.scale(), 4);
    EXPECT_EQ(m_animator.direction(), -1);
    EXPECT_EQ(m_scheduler.liveTimerCount(), 1u);
}

TEST_F(SpriteAnimatorTest, ModeChangeStartsAtFrameZeroWithinTheNewCount) {
    m_animator.setMode(PetMode::Walk);
    // Walk frames last 100 ms, so 700 ms reaches frame 7.
    m_scheduler.advance(100 * 7);
    ASSERT_EQ(m_animator.frame(), 7);
    m_animator.setMode(PetMode::Pickup);
    EXPECT_EQ(m_animator.frame(), 0);
    // One pass of pickup shows 00..03 within 333 1/3 ms, never beyond 03.
    int highest = 0;
    for (int i = 0; i < 3; ++i) {
        m_scheduler.advance(1000.0 / 12);
        highest = std::max(highest, m_animator.frame());
    }
    EXPECT_EQ(highest, 3);
    // The fourth step ends the pass at 333 1/3 ms and wraps to frame 0.
    m_scheduler.advance(1000.0 / 12);
    EXPECT_EQ(m_animator.frame(), 0);
    EXPECT_EQ(m_scheduler.liveTimerCount(), 1u);
}

TEST_F(SpriteAnimatorTest, TellsTheWindowOnlyWhenSomethingShownChanged) {
    const int before = m_changes;
    m_animator.setScale(3);
    m_animator.setDirection(1);
    m_animator.setMode(PetMode::Idle);
    EXPECT_EQ(m_changes, before);
    // Any negative direction is stored as −1, and the change is reported once.
    m_animator.setDirection(-5);
    EXPECT_EQ(m_animator.direction(), -1);
    EXPECT_EQ(m_changes, before + 1);
    m_animator.stop();
    // stop() leaves no timer running.
    EXPECT_EQ(m_scheduler.liveTimerCount(), 0u);
}

}  // namespace
}  // namespace tuffle
