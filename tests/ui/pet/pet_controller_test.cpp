/*
 * Drives PetController against a fake host: a virtual scheduler, a fake desktop with windows,
 * screens and a cursor, and an in-memory key-value store. Each test sets up the desktop, calls
 * startPet to build a Bridge and the controller, start it and run the pending host answers. It
 * then advances virtual time, sends host events such as tray commands and settings records, or
 * calls the pointer methods directly. Assertions cover mode, direction, window geometry, stored
 * vitals and live timers. Subclasses change the desktop, and SlowScheduler delays host answers to
 * model a slow host.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/js_json.h"
#include "pet/pet_controller.h"
#include "support/fake_host.h"
#include "support/memory_key_value_store.h"

namespace tuffle {
namespace {

using test::FakeDesktop;

// Delivers every host answer `delayMs` after the request: a slow host. Timers
// pass straight through to the virtual clock.
class SlowScheduler final : public Scheduler {
public:
    // inner must outlive this scheduler; the fixture owns both, and slow is destroyed before host.
    SlowScheduler(test::VirtualScheduler& inner, double delayMs)
        : m_inner(inner), m_delayMs(delayMs) {}

    TimerId startOneShot(double delayMs, std::function<void()> callback) override {
        return m_inner.startOneShot(delayMs, std::move(callback));
    }
    TimerId startRepeating(double periodMs, std::function<void()> callback) override {
        return m_inner.startRepeating(periodMs, std::move(callback));
    }
    void cancel(TimerId id) override { m_inner.cancel(id); }
    // Only posted work is delayed: it becomes a one-shot timer, so an answer requested at t
    // arrives at t + m_delayMs and counts as a live timer; its id is dropped, so it cannot be
    // cancelled.
    void post(std::function<void()> callback) override {
        m_inner.startOneShot(m_delayMs, std::move(callback));
    }
    double monotonicMs() const override { return m_inner.monotonicMs(); }
    std::int64_t wallClockMs() const override { return m_inner.wallClockMs(); }
    double random() override { return m_inner.random(); }
    std::size_t liveTimerCount() const override { return m_inner.liveTimerCount(); }

private:
    test::VirtualScheduler& m_inner;
    double m_delayMs;
};

class PetControllerTest : public ::testing::Test {
protected:
    // One 1920 by 1080 display, the main window at 400,500 and 220 square, and the cursor at x 510
    // = 400 + 220 / 2, the window's centre line that the facing tests measure from.
    PetControllerTest() {
        host.desktop.screenList = {FakeDesktop::display(1920, 1080)};
        host.desktop.addWindow("main", {400, 500, 220, 220});
        host.desktop.cursorAt = {510, 300};  // on the window's centre line
    }

    // A delay above 0 builds the Bridge by hand on a SlowScheduler; otherwise the fake host's own
    // bridge for "main" is used. A test that starts again resets pet first, so no controller
    // outlives the SlowScheduler replaced here.
    void startPet(double hostDelayMs = 0) {
        std::unique_ptr<Bridge> bridge;
        if (hostDelayMs > 0) {
            slow = std::make_unique<SlowScheduler>(host.scheduler, hostDelayMs);
            bridge = std::make_unique<Bridge>(
                host.services, *slow,
                Caller{"main", std::string(kLocalOrigin), test::FakeHost::kKey});
        } else {
            bridge = host.bridgeFor("main");
        }
        pet = std::make_unique<PetController>(std::move(bridge), store);
        // Records the animator's mode at every change, so tests can see modes that came and went
        // between two checks.
        pet->setOnChanged([this] { modesSeen.push_back(pet->animator().mode()); });
        pet->start();
        // Delivers the host answers that start() requested, so the tests see the state after
        // start-up.
        host.scheduler.runPending();
    }

    // updatedAt lies ageMs before the virtual wall clock, so start treats the record as that old
    // and applies the offline decay to it.
    void storeVitals(double mood, double energy, double satiety, double intimacy,
                     std::int64_t ageMs = 0) {
        Json v = Json::object();
        v["mood"] = mood;
        v["energy"] = energy;
        v["satiety"] = satiety;
        v["intimacy"] = intimacy;
        v["updatedAt"] = host.scheduler.wallClockMs() - ageMs;
        store.values[std::string(kVitalsKey)] = v.dump();
    }

    // Runs pending work after the event, so its handler has finished before the next assertion.
    void send(const std::string& event, const Json& payload) {
        host.services.events().send(event, "main", payload);
        host.scheduler.runPending();
    }
    void tray(const std::string& command) { send("tray-command", command); }
    void advance(double ms) { host.scheduler.advance(ms); }

    FakeDesktop::Window& window() { return host.desktop.windows.at("main"); }
    LogicalRect& content() { return window().content; }
    Json storedVitals() { return Json::parse(store.values.at(std::string(kVitalsKey))); }

    // Strokes right 12, left 12, right 12, left 3 at y 100, 50 ms apart.
    void stroke() {
        // The last argument false means no button is held; HeldButtonsAndDragsNeverPet repeats
        // these moves with true.
        for (double x : {100.0, 112.0, 100.0, 112.0, 109.0}) {
            pet->pointerMoved(x, 100, 220, 220, false);
            advance(50);
        }
    }

    // Members are destroyed in reverse order: modesSeen, then pet before slow and slow before
    // host, so the controller never outlives the scheduler its bridge uses.
    test::FakeHost host;
    test::MemoryKeyValueStore store;
    std::unique_ptr<SlowScheduler> slow;
    std::unique_ptr<PetController> pet;
    std::vector<PetMode> modesSeen;
};

// --- Start, settings and vitals ------------------------------------------------

TEST_F(PetControllerTest, FirstStartStoresDefaultVitalsAndSizesTheWindow) {
    // The window starts at 300 so the test can show start resizing it to 220, the side for the
    // default scale 3 (64 × 3 + 28).
    content().width = 300;
    content().height = 300;
    startPet();
    // The exact serialisation: default vitals in this key order, stamped with the current virtual
    // time.
    EXPECT_EQ(store.values.at(std::string(kVitalsKey)),
              R"({"mood":76,"energy":82,"satiety":74,"intimacy":12,"updatedAt":)" +
                  std::to_string(host.scheduler.wallClockMs()) + "}");
    EXPECT_EQ(content().width, 220);
    EXPECT_EQ(content().height, 220);
    EXPECT_TRUE(window().onTop);
    EXPECT_EQ(pet->mode(), PetMode::Idle);
    EXPECT_EQ(pet->direction(), 1);
    EXPECT_EQ(store.values.count(std::string(kSettingsKey)), 0u) << "the pet never writes them";
}

TEST_F(PetControllerTest, StartWritesBackTheOfflineDecay) {
    // Two hours are 120 minutes; mood loses 0.005, energy 0.012 and satiety 0.02 per minute, so 76
    // − 0.6 = 75.4, 82 − 1.44 and 74 − 2.4 = 71.6.
    storeVitals(76, 82, 74, 12, 2 * 3600 * 1000);
    startPet();
    const Json v = storedVitals();
    EXPECT_DOUBLE_EQ(v["mood"].get<double>(), 75.4);
    EXPECT_DOUBLE_EQ(v["energy"].get<double>(), 82 - 1.44);
    EXPECT_DOUBLE_EQ(v["satiety"].get<double>(), 71.6);
    EXPECT_EQ(v["updatedAt"].get<std::int64_t>(), host.scheduler.wallClockMs());
}

// Stored vitals that cannot be read (a locked or unreadable store) are never
// overwritten by the defaults that the pet runs on meanwhile. The first save
// after they read again adopts them, decayed as at start, and from then on
// every change is saved.
TEST_F(PetControllerTest, VitalsThatCannotBeReadAreAdoptedOnceTheyRead) {
    // The stored record is two hours old but cannot be read, so the pet runs on the defaults,
    // which show in intimacy 12 against the stored 99.
    storeVitals(80, 70, 60, 99, 2 * 3600 * 1000);
    const std::string stored = store.values.at(std::string(kVitalsKey));
    store.failReads = true;
    startPet();
    EXPECT_EQ(pet->vitals().intimacy, 12) << "the defaults, in memory";
    tray("sleep");
    // One sleeping minute adds 0.35 energy in memory (82.35), but the save does not happen while
    // reads fail: no write, and the stored text is unchanged.
    advance(60000);  // a tick: a save that still cannot read
    EXPECT_DOUBLE_EQ(pet->vitals().energy, 82.35);
    EXPECT_EQ(store.values.at(std::string(kVitalsKey)), stored);
    EXPECT_EQ(store.writes, 0);

    store.failReads = false;
    advance(60000);
    // At the first save that reads again, the stored record is adopted and decayed over 122
    // minutes, the 120 offline plus the two virtual minutes since start, replacing the in-memory
    // values that include the sleep gain.
    const double minutes = 120 + 2;
    EXPECT_EQ(pet->vitals().intimacy, 99);
    EXPECT_DOUBLE_EQ(pet->vitals().mood, 80 - 0.005 * minutes);
    EXPECT_DOUBLE_EQ(pet->vitals().energy, 70 - 0.012 * minutes);
    EXPECT_EQ(storedVitals(), vitalsToJson(pet->vitals()));
    EXPECT_EQ(storedVitals()["updatedAt"].get<std::int64_t>(), host.scheduler.wallClockMs());

    advance(60000);
    // The next tick adds 0.35 to the adopted energy and is saved too, making the second write.
    EXPECT_DOUBLE_EQ(pet->vitals().energy, 70 - 0.012 * minutes + 0.35);
    EXPECT_EQ(storedVitals(), vitalsToJson(pet->vitals()));
    EXPECT_EQ(store.writes, 2);
}

// Nothing was stored after all: the pet's own record is saved as it is.
TEST_F(PetControllerTest, VitalsFoundAbsentOnceReadableAreSavedAsThePetHasThem) {
    store.failReads = true;
    startPet();
    tray("sleep");
    advance(60000);
    EXPECT_EQ(store.values.count(std::string(kVitalsKey)), 0u);
    store.failReads = false;
    advance(60000);
    // 82 + 2 × 0.35: both sleeping minutes count, since the pet's own record is kept.
    EXPECT_DOUBLE_EQ(pet->vitals().energy, 82.7);
    EXPECT_EQ(storedVitals(), vitalsToJson(pet->vitals()));
}

TEST_F(PetControllerTest, SizesTheWindowFromTheStoredSettings) {
    struct Case {
        const char* name;
        const char* stored;
        double side;
        bool onTop;
    };
    // Side = 64 × scale + 28, so scale 2 gives 156 and scale 4 gives 284; unparsable or non-object
    // settings fall back to scale 3 (220) on top.
    const Case cases[] = {{"scale 2", R"({"scale":2})", 156, true},
                          {"scale 4, not on top", R"({"scale":4,"alwaysOnTop":false})", 284, false},
                          {"invalid JSON", "{", 220, true},
                          {"not an object", "true", 220, true}};
    for (const Case& c : cases) {
        store.values[std::string(kSettingsKey)] = c.stored;
        startPet();
        EXPECT_EQ(content().width, c.side) << c.name;
        EXPECT_EQ(content().height, c.side) << c.name;
        EXPECT_EQ(window().onTop, c.onTop) << c.name;
        // (side − 28) / 64 recovers the scale: (220 − 28) / 64 = 3.
        EXPECT_EQ(pet->animator().scale(), static_cast<int>((c.side - 28) / 64)) << c.name;
        // Reset between cases so each start reads its own settings afresh.
        pet.reset();
    }
}

TEST_F(PetControllerTest, AppliesEveryReceivedSettingsRecord) {
    startPet();
    const Json record =
        Json::parse(R"({"scale":3,"speed":1,"soundEnabled":true,"alwaysOnTop":false})");
    send("settings-changed", record);
    EXPECT_FALSE(window().onTop);
    // Re-sending an identical record still resizes the window, so a record is applied in full, not
    // compared with the last one.
    content().width = 100;  // resized behind the pet's back
    send("settings-changed", record);
    EXPECT_EQ(content().width, 220) << "the same values are applied again";
    send("settings-changed",
         Json::parse(R"({"scale":4,"speed":1,"soundEnabled":true,"alwaysOnTop":true})"));
    EXPECT_EQ(content().width, 284);
    EXPECT_TRUE(window().onTop);
    EXPECT_EQ(pet->animator().scale(), 4);
    send("settings-changed", "not a record");
    EXPECT_EQ(pet->settings().scale, 4) << "a payload that is no record is ignored";
}

TEST_F(PetControllerTest, ASleepingPetGainsEnergyEachFullMinute) {
    // Satiety starts at 0.03 so that the first tick takes it to 0; it never goes below 0.
    storeVitals(50, 50, 0.03, 10);
    startPet();
    tray("sleep");
    // The energy changes only on a full minute: nothing at 59999 ms, +0.35 at 60000 ms, saved with
    // the current time.
    advance(59999);
    EXPECT_DOUBLE_EQ(pet->vitals().energy, 50);
    advance(1);
    EXPECT_DOUBLE_EQ(pet->vitals().energy, 50.35);
    EXPECT_EQ(pet->vitals().satiety, 0);
    EXPECT_DOUBLE_EQ(storedVitals()["energy"].get<double>(), 50.35);
    EXPECT_EQ(storedVitals()["updatedAt"].get<std::int64_t>(), host.scheduler.wallClockMs());
    advance(60000);
    EXPECT_EQ(pet->vitals().satiety, 0);
    tray("idle");
    advance(60000);
    // Two sleeping minutes give 50.7; an idle minute then costs 0.03.
    EXPECT_DOUBLE_EQ(pet->vitals().energy, 50.7 - 0.03);
}

// 100 s pass in all, yet no tick comes, because each mode change restarts the minute count and
// neither 50 s mode reaches a full minute.
TEST_F(PetControllerTest, AModeShorterThanAMinuteGetsNoTick) {
    startPet();
    tray("idle");
    advance(50000);
    tray("happy");
    advance(50000);
    EXPECT_EQ(pet->vitals().energy, 82);
}

// --- Roaming and the tray --------------------------------------------------------

TEST_F(PetControllerTest, RoamingAlternatesIdleAndWalk) {
    // The first random value, 0, makes the idle delay exactly 2400 ms; the second, just below 1,
    // makes the walk last 5600 + 2200 × r ms, just under 7800.
    host.scheduler.queueRandom({0, 1.0 - 1e-9});
    startPet();
    advance(2399);
    EXPECT_EQ(pet->mode(), PetMode::Idle);
    advance(1);
    EXPECT_EQ(pet->mode(), PetMode::Walk);
    advance(5600 + 2200 * (1.0 - 1e-9) - 1);
    EXPECT_EQ(pet->mode(), PetMode::Walk);
    advance(1);
    EXPECT_EQ(pet->mode(), PetMode::Idle);
}

TEST_F(PetControllerTest, EnergyDecidesBetweenWalkingAndSleeping) {
    struct Case {
        double energy;
        PetMode next;
    };
    // Energy 20 is still enough to walk; 19.99 sends the pet to sleep at the roaming decision.
    for (const Case c : {Case{20, PetMode::Walk}, Case{19.99, PetMode::Sleep}}) {
        storeVitals(50, c.energy, 50, 10);
        startPet();
        advance(4200);
        EXPECT_EQ(pet->mode(), c.next) << c.energy;
        pet.reset();
    }
}

// At energy 10 the first decision (3300 ms) puts the pet to sleep, and the next one re-evaluates
// without re-arming a roaming timer.
TEST_F(PetControllerTest, ASleepingPetIsReevaluatedOnlyAfterItsEnergyChanges) {
    storeVitals(50, 10, 50, 10);
    startPet();
    advance(3300);  // idle → sleep
    ASSERT_EQ(pet->mode(), PetMode::Sleep);
    advance(3300);  // re-evaluated: still asleep, nothing re-armed
    EXPECT_EQ(pet->mode(), PetMode::Sleep);
    advance(10000);
    EXPECT_EQ(host.scheduler.liveTimerCount(), 2u) << "only the frame clock and the minute tick";
    // The frame clock ticks every 125 ms from the start of the sleep at 3300; at 16600, 13300 mod
    // 125 is 50, so the next tick is due in 75 ms.
    EXPECT_EQ(host.scheduler.nextDueInMs(), 125 - std::fmod(16600.0 - 3300, 125));
    // The minute tick changes the energy: a new roaming delay starts.
    advance(3300 + 60000 - 16600);
    EXPECT_DOUBLE_EQ(pet->vitals().energy, 10.35);
    EXPECT_EQ(host.scheduler.liveTimerCount(), 3u);
    advance(3300);
    EXPECT_EQ(pet->mode(), PetMode::Sleep);
    EXPECT_EQ(host.scheduler.liveTimerCount(), 2u);
}

// 19.99 + 128 × 0.35 = 64.79 is still below 65; the 129th minute gives 65.14, and the next roaming
// decision, 4200 ms later, wakes the pet to Idle.
TEST_F(PetControllerTest, ASleepingPetWakesOnceItsEnergyReaches65) {
    storeVitals(50, 19.99, 50, 10);
    startPet();
    advance(3300);
    ASSERT_EQ(pet->mode(), PetMode::Sleep);
    int minutes = 0;
    while (pet->vitals().energy < 65) {
        advance(60000);
        ++minutes;
        ASSERT_EQ(pet->mode(), PetMode::Sleep) << minutes;
        ASSERT_LT(minutes, 200);
    }
    EXPECT_EQ(minutes, 129);  // 19.99 + 129 × 0.35 ≥ 65
    advance(4200);
    EXPECT_EQ(pet->mode(), PetMode::Idle);
}

// auto_roam while already roaming keeps the pending idle timer, so the walk still comes at 3300 ms
// in all (1000 + 2299 + 1).
TEST_F(PetControllerTest, TrayCommandsForceModesAndRoaming) {
    startPet();
    advance(1000);
    tray("auto_roam");  // already roaming in idle: the pending timer runs on
    advance(2299);
    EXPECT_EQ(pet->mode(), PetMode::Idle);
    advance(1);
    EXPECT_EQ(pet->mode(), PetMode::Walk);

    // Unknown or differently cased commands and an empty string leave both the mode and
    // auto-roaming unchanged, and so does a payload that is not a string.
    for (const char* ignored : {"dragged", "pickup", "Walk", "", "exit"}) {
        tray(ignored);
        EXPECT_EQ(pet->mode(), PetMode::Walk) << ignored;
        EXPECT_TRUE(pet->autoRoam()) << ignored;
    }
    send("tray-command", 42);
    EXPECT_EQ(pet->mode(), PetMode::Walk);

    // sleep and happy stop roaming, so each forced mode lasts until the next command; auto_roam
    // resumes from Idle, and the walk comes 4200 ms later.
    tray("sleep");
    EXPECT_EQ(pet->mode(), PetMode::Sleep);
    EXPECT_FALSE(pet->autoRoam());
    advance(600000);
    EXPECT_EQ(pet->mode(), PetMode::Sleep) << "asleep until the next command";

    tray("happy");
    advance(600000);
    EXPECT_EQ(pet->mode(), PetMode::Happy);
    EXPECT_FALSE(pet->petting()) << "no heart for a forced happy";

    tray("auto_roam");
    EXPECT_EQ(pet->mode(), PetMode::Idle);
    EXPECT_TRUE(pet->autoRoam());
    advance(4200);
    EXPECT_EQ(pet->mode(), PetMode::Walk);
}

TEST_F(PetControllerTest, TraySettingsOpensOrFocusesTheSettingsWindow) {
    startPet();
    tray("settings");
    // The second command creates no new window; it shows and focuses the hidden one.
    ASSERT_EQ(host.desktop.created, std::vector<std::string>{"settings"});
    host.desktop.windows.at("settings").visible = false;
    tray("settings");
    EXPECT_EQ(host.desktop.created.size(), 1u);
    EXPECT_TRUE(host.desktop.windows.at("settings").visible);
    EXPECT_TRUE(host.desktop.windows.at("settings").focused);
}

TEST_F(PetControllerTest, TrayCommandsEndThePettingWithoutFallingBackToIdle) {
    startPet();
    advance(2000);
    stroke();
    ASSERT_TRUE(pet->petting());
    // The command ends the petting, and the petting's end, which otherwise returns to Idle, no
    // longer changes the mode.
    tray("walk");
    EXPECT_FALSE(pet->petting());
    advance(5000);
    EXPECT_EQ(pet->mode(), PetMode::Walk);
}

// --- Walking -----------------------------------------------------------------------

class WalkTest : public PetControllerTest {
protected:
    // At factor 2 the display is 960 by 540 logical and 1920 physical pixels wide, and the 220
    // logical window is 440 physical, so the right bound for x is 1920 − 440 = 1480.
    WalkTest() {
        // 1920 physical pixels wide at factor 2; the window is 440 physical.
        host.desktop.screenList = {FakeDesktop::display(960, 540, 2)};
        host.desktop.windows.clear();
        host.desktop.addWindow("main", {800, 200, 220, 220}, 2);
        host.desktop.cursorAt = {910, 100};
    }
    double physicalX() { return content().x * 2; }
};

// The window is moved to 800 logical (1600 physical) only after start; the first walk tick at 33
// ms puts it back at 1480 and turns it left.
TEST_F(WalkTest, StartsInsideTheBoundsAndTurnsAtTheEdges) {
    content().x = 300;
    startPet();
    content().x = 800;  // partly off the screen, where only a start of a walk would see it
    tray("walk");
    EXPECT_EQ(physicalX(), 1600);
    advance(33);
    EXPECT_EQ(physicalX(), 1480) << "put back inside at the first tick";
    EXPECT_EQ(pet->direction(), -1);
    advance(1000);
    // At speed 1 the pet walks 72 physical pixels per second; after the 33 ms spent putting it
    // back, it walks about 0.99 s more.
    EXPECT_NEAR(physicalX(), 1480 - 72 * 0.99, 1);
    EXPECT_EQ(content().y, 200) << "the height never changes";

    // 1480 pixels at 72 per second take about 20.6 s; then it turns right.
    double lowest = physicalX();
    for (int i = 0; i < 22000; i += 33) {
        advance(33);
        lowest = std::min(lowest, physicalX());
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(pet->direction(), 1);
    EXPECT_GT(physicalX(), 0);
    EXPECT_EQ(content().y, 200);
}

TEST_F(WalkTest, WalksOnAMonitorLeftOfTheMainOne) {
    host.desktop.screenList.push_back(FakeDesktop::display(960, 540, 2, -960, 0));
    content().x = -300;  // physical -600
    startPet();
    pet->pointerMoved(0, 0, 220, 220, false);  // nothing: outside the hot zone
    tray("walk");
    advance(33);
    EXPECT_EQ(pet->direction(), 1);
    // -600 + 2.376 = -597.624 → -598; the position goes through the rounding
    // at every tick and never leaves the monitor.
    EXPECT_EQ(physicalX(), -598);
}

// Every host answer is 100 ms late. A step never moves more than ceil(72 × 0.08) = 6 pixels, and
// time beyond 0.08 s per accepted tick is lost, so 2 s covers less than 108 pixels.
TEST_F(WalkTest, ASlowHostSlowsThePetInsteadOfMakingItJump) {
    content().x = 200;  // physical 400, walking right
    startPet(100);
    tray("walk");
    advance(300);
    double last = physicalX();
    double travelled = 0;
    for (int t = 0; t < 2000; ++t) {
        advance(1);
        const double x = physicalX();
        EXPECT_LE(std::abs(x - last), std::ceil(72 * 0.08)) << "at " << t;
        travelled += std::abs(x - last);
        last = x;
    }
    EXPECT_LT(travelled, 72 * 2 * 0.75) << "time beyond 0.08 s per accepted tick is lost";
    EXPECT_GT(travelled, 0);
}

TEST_F(WalkTest, ASpeedChangeContinuesFromWhereThePetIs) {
    content().x = 200;
    startPet();
    tray("walk");
    advance(2000);
    const double before = physicalX();
    send("settings-changed",
         Json::parse(R"({"scale":3,"speed":2,"soundEnabled":true,"alwaysOnTop":true})"));
    // Speed 2 is 144 pixels per second; the new speed takes over from the current position,
    // without moving the window at the change.
    EXPECT_EQ(physicalX(), before);
    advance(33);
    EXPECT_NEAR(physicalX(), before + 144 * 0.033, 1) << "no jump";
    advance(1000);
    EXPECT_NEAR(physicalX(), before + 144 * 1.033, 2);

    // A change of scale alone does not restart the run.
    send("settings-changed",
         Json::parse(R"({"scale":3,"speed":2,"soundEnabled":false,"alwaysOnTop":true})"));
    advance(1000);
    EXPECT_NEAR(physicalX(), before + 144 * 2.033, 3);
}

// y 320 = 540 − 220 puts the window's bottom on the screen's bottom edge; after each resize the y
// changes so that the bottom stays at 540.
TEST_F(WalkTest, ANewSizeKeepsTheWalkingPetOnItsLine) {
    // Standing on the screen's bottom edge: 540 logical, the window 220 high.
    content().x = 200;
    content().y = 320;
    startPet();
    tray("walk");
    advance(1000);
    for (int scale : {4, 2, 3}) {
        SCOPED_TRACE(scale);
        const double before = physicalX();
        send("settings-changed",
             Json{{"scale", scale}, {"speed", 1}, {"soundEnabled", true}, {"alwaysOnTop", true}});
        advance(1000);
        const double side = 64 * scale + 28;
        EXPECT_EQ(content().width, side);
        EXPECT_EQ(content().y + content().height, 540) << "the bottom edge stays";
        EXPECT_NEAR(physicalX(), before + 72, 6) << "it walks on";
        EXPECT_EQ(pet->mode(), PetMode::Walk);
    }
}

// A new size under a walk: the pet walks on from where it is, on the new
// bottom line, never further than a step per tick, and turns only at an
// edge (an enlarged pet beyond the right one walks back in).
TEST_F(WalkTest, ANewScaleKeepsTheWalkGoingWithoutAJumpOrATurn) {
    // The cursor's side at start sets the first direction; direction is the one expected after the
    // resize.
    const struct {
        const char* name;
        double x;        // logical
        double cursorX;  // sets the direction the walk starts in
        int scale;
        int direction;  // after the change
    } cases[] = {
        {"mid-screen, walking left, larger", 500, 100, 4, -1},
        {"mid-screen, walking right, smaller", 200, 900, 2, 1},
        {"at the right edge, walking left, larger", 735, 100, 4, -1},
        {"near the right edge, walking right, larger", 700, 959, 4, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the bottom edge, 540 − 220 = 320.
        content() = {c.x, 320, 220, 220};  // on the screen's bottom edge
        host.desktop.cursorAt = {c.cursorX, 100};
        startPet();
        advance(200);
        tray("walk");
        advance(330);
        const int startDirection = pet->direction();
        send("settings-changed",
             Json{{"scale", c.scale}, {"speed", 1}, {"soundEnabled", true}, {"alwaysOnTop", true}});
        double last = physicalX();
        for (int t = 0; t < 1500; ++t) {
            advance(1);
            EXPECT_LE(std::abs(physicalX() - last), std::ceil(72 * 0.08)) << "at " << t;
            EXPECT_EQ(content().y + content().height, 540) << "the bottom line, at " << t;
            EXPECT_TRUE(pet->direction() == startDirection || pet->direction() == c.direction)
                << "at " << t;
            last = physicalX();
        }
        EXPECT_EQ(content().width, 64 * c.scale + 28);
        EXPECT_EQ(pet->direction(), c.direction);
        // Physical x plus twice the logical width must fit the 1920 physical pixels; in the last
        // case 700 + 284 = 984 logical passes 960, so the pet walks back in, facing left.
        EXPECT_LE(physicalX() + content().width * 2, 1920) << "inside the monitor again";
        EXPECT_EQ(pet->mode(), PetMode::Walk);
        pet.reset();
        store.values.erase(std::string(kSettingsKey));
    }
}

// Without any monitor there are no bounds to walk within, so the mode is Walk but x stays at 800.
TEST_F(WalkTest, WithoutAMonitorThePetWalksInPlace) {
    host.desktop.screenList.clear();
    startPet();
    tray("walk");
    advance(5000);
    EXPECT_EQ(pet->mode(), PetMode::Walk);
    EXPECT_EQ(content().x, 800);
}

// The roaming walk has begun by 3300 ms; the tray walk continues from the current position and,
// being forced, no longer ends after the roaming walk's length.
TEST_F(WalkTest, TrayWalkDuringARoamingWalkGoesOnWithoutAJump) {
    content().x = 200;
    startPet();
    advance(3300);
    ASSERT_EQ(pet->mode(), PetMode::Walk);
    advance(1000);
    const double before = physicalX();
    tray("walk");
    advance(33);
    EXPECT_NEAR(physicalX(), before + 72 * 0.033, 1);
    advance(60000);
    EXPECT_EQ(pet->mode(), PetMode::Walk) << "no longer ends by itself";
}

// --- Drag and drop --------------------------------------------------------------

TEST_F(PetControllerTest, TheGrabbedPointStaysUnderTheCursor) {
    // The cursor grabs the window 30 right and 50 below its corner, and that offset is kept: the
    // cursor at 1000,600 puts the window at 970,550.
    content().x = 400;
    content().y = 500;
    host.desktop.cursorAt = {430, 550};
    startPet();
    EXPECT_TRUE(pet->pointerPressed(1, true));
    EXPECT_TRUE(pet->dragging());
    EXPECT_EQ(pet->mode(), PetMode::Pickup);
    // The pick-up lasts one third of a second before Dragged.
    advance(1000.0 / 3 - 0.01);
    EXPECT_EQ(pet->mode(), PetMode::Pickup);
    advance(0.02);
    EXPECT_EQ(pet->mode(), PetMode::Dragged);
    host.desktop.cursorAt = {1000, 600};
    advance(20);
    EXPECT_EQ(content().x, 970);
    EXPECT_EQ(content().y, 550);
    host.desktop.cursorAt = {1800, 1070};  // carried partly off the screen
    advance(20);
    EXPECT_EQ(content().x, 1770);
    pet->pointerReleased(1);
    EXPECT_EQ(pet->mode(), PetMode::Idle);
    EXPECT_FALSE(pet->dragging());
    // The drop clamp comes 50 ms after the release and puts the window inside the screen: 1920 −
    // 220 = 1700 and 1080 − 220 = 860.
    advance(49);
    EXPECT_EQ(content().x, 1770);
    advance(1);
    EXPECT_EQ(content().x, 1920 - 220);
    EXPECT_EQ(content().y, 1080 - 220);
}

TEST_F(PetControllerTest, AClickNeverShowsTheHangingPet) {
    // A 300 ms press ends before the third-of-a-second pick-up does, so Dragged is never reached
    // and the window never moves.
    startPet();
    pet->pointerPressed(1, true);
    advance(300);
    pet->pointerReleased(1);
    advance(1000);
    EXPECT_EQ(pet->mode(), PetMode::Idle);
    EXPECT_EQ(std::count(modesSeen.begin(), modesSeen.end(), PetMode::Dragged), 0);
    EXPECT_GT(std::count(modesSeen.begin(), modesSeen.end(), PetMode::Pickup), 0);
    EXPECT_EQ(content().x, 400);
    EXPECT_EQ(content().y, 500);
}

TEST_F(PetControllerTest, OnlyThePressingPointerAndThePrimaryButtonCount) {
    startPet();
    // A press with the secondary button, or by a second pointer while one is held, is refused;
    // only the pressing pointer's release, lost capture or cancel ends the drag.
    EXPECT_FALSE(pet->pointerPressed(1, false)) << "secondary button";
    EXPECT_FALSE(pet->dragging());
    EXPECT_TRUE(pet->pointerPressed(1, true));
    EXPECT_FALSE(pet->pointerPressed(2, true)) << "a second pointer";
    pet->pointerReleased(2);
    pet->pointerCaptureLost(2);
    EXPECT_TRUE(pet->dragging());
    pet->pointerCaptureLost(1);
    EXPECT_FALSE(pet->dragging());
    EXPECT_EQ(pet->mode(), PetMode::Idle);
    EXPECT_TRUE(pet->pointerPressed(3, true));
    pet->pointerCancelled(3);
    EXPECT_FALSE(pet->dragging());
}

TEST_F(PetControllerTest, APressThatCannotReadTheWindowLetsGoAtOnce) {
    startPet();
    // With the window gone the press still starts a drag, but the failing window read ends it once
    // the pending answers run.
    host.desktop.windows.erase("main");
    pet->pointerPressed(1, true);
    EXPECT_TRUE(pet->dragging());
    host.scheduler.runPending();
    EXPECT_FALSE(pet->dragging());
    EXPECT_EQ(pet->mode(), PetMode::Idle);
    advance(1000);  // the drop clamp fails quietly too
    EXPECT_EQ(pet->mode(), PetMode::Idle);
}

TEST_F(PetControllerTest, DropsAreClampedIntoTheWorkAreaAtTheCursor) {
    struct Case {
        const char* name;
        std::vector<Screen> screens;
        LogicalPosition window;
        LogicalPosition cursor;
        LogicalPosition expected;
    };
    const Screen withDock{"main", 1, {0, 0, 1920, 1080}, {0, 0, 1920, 1020}};
    const Screen withMenuBar{"main", 1, {0, 0, 1920, 1080}, {0, 28, 1920, 1052}};
    const Screen second{"second", 1, {1920, 0, 1280, 1024}, {1920, 0, 1280, 984}};
    const Screen tiny{"tiny", 1, {0, 0, 200, 150}, {0, 0, 200, 150}};
    // The clamp uses the work area at the cursor, or the window's monitor when the cursor is off
    // every monitor: the bottom of 1020 gives y 800, the menu bar y 28, the second monitor 3200 −
    // 220 = 2980 and 984 − 220 = 764, and a work area smaller than the window puts it at the
    // area's corner.
    const Case cases[] = {
        {"half below the bottom", {withDock}, {300, 970}, {400, 1050}, {300, 800}},
        {"over the menu bar", {withMenuBar}, {300, 10}, {400, 20}, {300, 28}},
        {"on a second monitor", {withDock, second}, {3100, 900}, {3150, 950}, {2980, 764}},
        {"a cursor off every monitor uses the window's",
         {withDock, second},
         {1800, 900},
         {-50, -50},
         {1700, 800}},
        {"larger than the work area", {tiny}, {50, 60}, {100, 100}, {0, 0}},
        {"inside: not moved", {withDock}, {300, 300}, {400, 400}, {300, 300}},
    };
    for (const Case& c : cases) {
        host.desktop.screenList = c.screens;
        host.desktop.cursorAt = c.cursor;
        startPet();
        content().x = c.window.x;  // where the drag left it
        content().y = c.window.y;
        pet->pointerPressed(1, true);
        pet->pointerReleased(1);
        // 60 ms passes the 50 ms delay of the drop clamp.
        advance(60);
        EXPECT_EQ(content().x, c.expected.x) << c.name;
        EXPECT_EQ(content().y, c.expected.y) << c.name;
        pet.reset();
    }
}

TEST_F(PetControllerTest, ANewPressCancelsThePendingDropClamp) {
    startPet();
    content().y = 970;  // where a drag left it
    pet->pointerPressed(1, true);
    pet->pointerReleased(1);
    advance(30);
    // A press 30 ms into the 50 ms delay cancels the pending clamp, and a new one starts at the
    // next release, giving 1080 − 220 = 860.
    pet->pointerPressed(1, true);
    advance(40);
    EXPECT_EQ(content().y, 970) << "held: nothing limits the window";
    pet->pointerReleased(1);
    advance(50);
    EXPECT_EQ(content().y, 860);
}

// Every answer takes 10 ms, so the follow step's answer comes after the release; it must not move
// the window.
TEST_F(PetControllerTest, ALateAnswerFromAFinishedDragNeverMovesTheWindow) {
    host.desktop.cursorAt = {430, 550};
    startPet(10);  // every answer takes 10 ms
    pet->pointerPressed(1, true);
    advance(20);  // offsets known at 10; the first follow step at 26
    host.desktop.cursorAt = {1000, 600};
    advance(8);  // the step has read this cursor; its answer comes at 36
    pet->pointerReleased(1);
    advance(200);
    EXPECT_EQ(content().x, 400);
    EXPECT_EQ(content().y, 500);
}

TEST_F(WalkTest, StepsKeepTheBoundsTheWalkStartedWith) {
    content().x = 200;
    startPet();
    tray("walk");
    // The walk reads the monitors once at its start; the steps then use those bounds.
    const int reads = host.desktop.screenReads;
    advance(2000);
    EXPECT_GT(physicalX(), 400 + 100);
    EXPECT_EQ(host.desktop.screenReads, reads) << "no step asks for the monitors";
}

TEST_F(PetControllerTest, ADragStopsWalkingRoamingAndFacing) {
    startPet();
    tray("walk");
    advance(100);
    const double x = content().x;
    pet->pointerPressed(1, true);
    // While held, a tray walk changes only the sprite's mode; the window stays put and the pick-up
    // timer still ends in Dragged.
    tray("walk");  // while held: the sprite walks, the window does not
    EXPECT_EQ(pet->mode(), PetMode::Walk);
    advance(1000);
    EXPECT_EQ(content().x, x);
    EXPECT_EQ(pet->mode(), PetMode::Dragged) << "the pick-up timer still ends in dragged";
    host.desktop.cursorAt = {0, 300};
    advance(500);
    // Facing stops while the pet is held and returns after the drop, turning towards the cursor at
    // x 0.
    EXPECT_EQ(pet->direction(), 1) << "no facing while held";
    pet->pointerReleased(1);
    EXPECT_EQ(pet->mode(), PetMode::Idle);
    advance(100);
    EXPECT_EQ(pet->direction(), -1) << "facing again after the drop";
}

// --- Petting and facing ------------------------------------------------------------

TEST_F(PetControllerTest, StrokingMakesThePetHappyWithAHeart) {
    storeVitals(50, 50, 50, 10);
    startPet();
    advance(2000);
    stroke();
    EXPECT_TRUE(pet->petting());
    EXPECT_EQ(pet->mode(), PetMode::Happy);
    // One petting adds 4 mood and 1 intimacy and saves them at once.
    EXPECT_DOUBLE_EQ(pet->vitals().mood, 54);
    EXPECT_DOUBLE_EQ(pet->vitals().intimacy, 11);
    EXPECT_DOUBLE_EQ(storedVitals()["mood"].get<double>(), 54);
    // The petting ends exactly 1800 ms after the fifth move, which started it: stroke had already
    // waited 50 ms after that move.
    advance(1800 - 50 - 1);
    EXPECT_TRUE(pet->petting());
    advance(1);
    EXPECT_FALSE(pet->petting());
    EXPECT_EQ(pet->mode(), PetMode::Idle);
}

TEST_F(PetControllerTest, HeldButtonsAndDragsNeverPet) {
    startPet();
    advance(2000);
    for (double x : {100.0, 112.0, 100.0, 112.0, 109.0}) {
        pet->pointerMoved(x, 100, 220, 220, true);
        advance(50);
    }
    EXPECT_FALSE(pet->petting());
    pet->pointerPressed(1, true);
    stroke();
    EXPECT_FALSE(pet->petting());
    EXPECT_DOUBLE_EQ(pet->vitals().mood, 76);
}

TEST_F(PetControllerTest, ContinuousStrokingPetsEvery1600MsUpTo100) {
    storeVitals(90, 50, 50, 99.5);
    startPet();
    advance(2000);
    double x = 100;
    int direction = 1;
    std::vector<double> moods;
    for (int i = 0; i < 100; ++i) {  // 5 s of stroking
        pet->pointerMoved(x, 100, 220, 220, false);
        // Moods are recorded only when they change, so each new entry is one petting.
        if (moods.empty() || pet->vitals().mood != moods.back()) {
            moods.push_back(pet->vitals().mood);
        }
        x += 12 * direction;
        direction = -direction;
        advance(50);
        EXPECT_TRUE(pet->petting() || i < 5) << i;
    }
    // Continuous stroking pets every 1600 ms, so 5 s give three pettings: 90 → 94 → 98 → 100,
    // clamped at 100, as is intimacy (99.5 → 100).
    EXPECT_EQ(moods, (std::vector<double>{90, 94, 98, 100}));
    EXPECT_EQ(pet->vitals().intimacy, 100);
}

// The final command, sent directly, is auto_roam, so after the petting ends in Idle the pet roams
// on and walks 4200 ms later.
TEST_F(PetControllerTest, APettedSleepingPetRoamsOnFromIdle) {
    storeVitals(50, 50, 50, 10);
    startPet();
    tray("sleep");
    tray("auto_roam");
    advance(100);
    tray("sleep");
    send("tray-command", "auto_roam");
    advance(2000);
    stroke();
    EXPECT_EQ(pet->mode(), PetMode::Happy);
    advance(1800);
    EXPECT_EQ(pet->mode(), PetMode::Idle);
    advance(4200);
    EXPECT_EQ(pet->mode(), PetMode::Walk);
}

TEST_F(PetControllerTest, PickingThePetUpEndsThePetting) {
    startPet();
    advance(2000);
    stroke();
    ASSERT_TRUE(pet->petting());
    // The press ends the petting at once; the pet then goes on to Dragged.
    pet->pointerPressed(1, true);
    EXPECT_FALSE(pet->petting());
    advance(3000);
    EXPECT_EQ(pet->mode(), PetMode::Dragged);
}

TEST_F(PetControllerTest, FacesTheCursorOutsideTheDeadZone) {
    startPet();  // window 400..620, centre 510
    struct Step {
        double cursorX;
        int direction;
    };
    // The dead zone around the centre 510 keeps the direction for cursors within 27 pixels and
    // turns for 28 or more.
    const Step steps[] = {{510 - 28, -1}, {510 + 27, -1}, {510 + 28, 1}, {510 - 27, 1},
                          {510, 1},       {510 - 28, -1}, {510, -1}};
    for (const Step& s : steps) {
        host.desktop.cursorAt.x = s.cursorX;
        advance(100);
        EXPECT_EQ(pet->direction(), s.direction) << s.cursorX;
    }
}

TEST_F(PetControllerTest, SleepingAndWalkingPetsDoNotTurn) {
    startPet();
    // A sleeping pet ignores the cursor at x 0, while a forced happy turns towards it.
    tray("sleep");
    host.desktop.cursorAt.x = 0;
    advance(1000);
    EXPECT_EQ(pet->direction(), 1);
    tray("happy");
    advance(100);
    EXPECT_EQ(pet->direction(), -1) << "a forced happy follows the cursor";
}

// Where the host reports the pointer's motion, facing follows it instead of
// asking every 100 ms.
class FollowingTest : public PetControllerTest {
protected:
    // With motion reported, facing follows the pointer's movements instead of asking for the
    // cursor every 100 ms.
    FollowingTest() { host.desktop.motionReported = true; }
};

TEST_F(FollowingTest, ARestingPointerCostsNothingAndOnlyAFacingPetWatchesIt) {
    startPet();
    tray("idle");
    // The pointer is watched only while the pet faces it: Idle or a forced happy, not Walk or
    // Sleep.
    EXPECT_TRUE(host.desktop.pointerWatched);
    const int reads = host.desktop.cursorReads;
    advance(10000);
    EXPECT_EQ(host.desktop.cursorReads, reads) << "nothing asked while the pointer rests";

    host.desktop.movePointer({0, 300});
    advance(1);
    EXPECT_EQ(pet->direction(), -1) << "a movement long after the last round: looked at now";
    for (const char* mode : {"walk", "sleep"}) {
        tray(mode);
        EXPECT_FALSE(host.desktop.pointerWatched) << mode;
    }
    host.desktop.movePointer({1000, 300});
    tray("happy");
    EXPECT_TRUE(host.desktop.pointerWatched);
    advance(1);
    EXPECT_EQ(pet->direction(), 1) << "a forced happy looks at once";
}

TEST_F(FollowingTest, ABurstOfMotionGetsARoundAtMostEvery100MsAndOneAfterItsEnd) {
    for (const double hostDelayMs : {0.0, 150.0}) {
        SCOPED_TRACE(hostDelayMs);
        startPet(hostDelayMs);
        tray("idle");
        advance(1000);
        // From side to side every 7 ms for 0.7 s, ending on the left.
        std::vector<int> rounds;
        int reads = host.desktop.cursorReads;
        // The pointer jumps sides every 7 ms up to 700 ms; each change in the read count is one
        // round, and the count must rise by one at a time.
        for (int t = 0; t < 1500; ++t) {
            if (t <= 700 && t % 7 == 0) {
                host.desktop.movePointer({(t / 7) % 2 == 0 ? 0.0 : 1000.0, 300});
                host.scheduler.runPending();
            }
            if (host.desktop.cursorReads != reads) {
                EXPECT_EQ(host.desktop.cursorReads, reads + 1) << "one round at a time, at " << t;
                reads = host.desktop.cursorReads;
                rounds.push_back(t);
            }
            advance(1);
        }
        ASSERT_GE(rounds.size(), 5u);
        for (std::size_t i = 1; i < rounds.size(); ++i) {
            // Rounds are at least 100 ms apart, or the host delay when it is longer, and none
            // starts after 1000 ms, once the pointer has rested.
            EXPECT_GE(rounds[i] - rounds[i - 1], std::max(100.0, hostDelayMs)) << rounds[i];
        }
        EXPECT_LE(rounds.back(), 1000) << "and none once the pointer rests";
        EXPECT_EQ(pet->direction(), -1) << "the last position counts";
        pet.reset();
    }
}

TEST_F(FollowingTest, AStopDropsTheRoundDueAndTheAnswersUnderWay) {
    startPet(50);  // every answer and event arrives 50 ms late
    tray("idle");
    advance(1000);
    const int reads = host.desktop.cursorReads;
    host.desktop.movePointer({0, 300});  // a round at 50 ms, answered at 100 ms
    advance(10);
    tray("sleep");  // stops at 60 ms
    advance(1000);
    EXPECT_EQ(host.desktop.cursorReads, reads + 1);
    EXPECT_EQ(pet->direction(), 1) << "the answers under way were dropped";
    EXPECT_FALSE(host.desktop.pointerWatched);

    tray("idle");  // a round at once (50 ms) finds the pointer on the left
    advance(60);
    host.desktop.movePointer({1000, 300});  // heard at 110 ms: the next round is due at 150
    advance(20);
    tray("sleep");  // stops at 130 ms
    advance(1000);
    EXPECT_EQ(pet->direction(), -1) << "turned by the first round; the one due was dropped";
}

// The program's own moves of the window (the drop clamp, a new size) can
// put a resting cursor on the window's other side: the pet looks again.
TEST_F(FollowingTest, ThePetLooksAgainAfterTheProgramMovesItsWindow) {
    // Dropped half off the right edge, the cursor resting 60 pixels left of
    // the window's centre line; the clamp puts the centre 40 pixels left of
    // the cursor.
    host.desktop.cursorAt = {1850, 300};
    // The window spans 1800..2020 with centre 1910, the cursor 60 left of it; the clamp moves it
    // to 1700 with centre 1810, 40 left of the cursor, so the pet turns right.
    startPet();
    content().x = 1800;
    pet->pointerPressed(1, true);
    pet->pointerReleased(1);
    advance(1);
    EXPECT_EQ(pet->direction(), -1) << "the round at the release";
    advance(100);
    ASSERT_EQ(content().x, 1700) << "the drop clamp";
    EXPECT_EQ(pet->direction(), 1) << "looked again after the clamp";
    pet.reset();

    // A pet of scale 4 (284 wide, centre at 542) shrinks to scale 2 (156
    // wide, centre at 478) under a resting cursor at 510.
    store.values[std::string(kSettingsKey)] = R"({"scale":4})";
    content() = {400, 500, 284, 284};
    host.desktop.cursorAt = {510, 300};
    startPet();
    advance(200);
    ASSERT_EQ(pet->direction(), -1);
    send("settings-changed",
         Json::parse(R"({"scale":2,"speed":1,"soundEnabled":true,"alwaysOnTop":true})"));
    advance(200);
    ASSERT_EQ(content().width, 156);
    EXPECT_EQ(pet->direction(), 1) << "looked again after the new size";
}

// A pack of 3 pickup frames at 6 per second (a 500 ms pick-up) and 5 idle
// frames at 2 per second.
pets::PetManifest slowPack() {
    // Every mode gets two frames at 10 per second, then Idle and Pickup are replaced by the slower
    // rows the tests time.
    pets::PetManifest manifest;
    manifest.id = "ginger";
    manifest.name = "小橘";
    for (auto& mode : manifest.modes) {
        mode.fps = 10;
        mode.files = {"a.png", "b.png"};
    }
    manifest.modes[static_cast<std::size_t>(PetMode::Idle)] = {
        2, {"1.png", "2.png", "3.png", "4.png", "5.png"}, 0, {}};
    manifest.modes[static_cast<std::size_t>(PetMode::Pickup)] = {
        6, {"1.png", "2.png", "3.png"}, 0, {}};
    return manifest;
}

TEST_F(PetControllerTest, TheChosenPackSetsTheAnimationAndThePickUp) {
    host.pets.installed["ginger"] = slowPack();
    store.values[std::string(kSettingsKey)] = R"({"scale":3,"pet":"ginger"})";
    int petChanges = 0;
    startPet();
    ASSERT_TRUE(pet->pet().has_value());
    EXPECT_EQ(pet->pet()->manifest.name, "小橘");
    EXPECT_FALSE(pet->choosingPet());
    EXPECT_EQ(pet->animator().animation().row(PetMode::Idle).frames, 5);
    // Idle frames of 500 ms: the third comes after a second.
    advance(1000);
    // Idle at 2 frames per second shows each frame 500 ms, so after 1000 ms frame 2 is showing.
    EXPECT_EQ(pet->animator().frame(), 2);

    pet->setOnPetChanged([&] { ++petChanges; });
    pet->pointerPressed(1, true);
    host.scheduler.runPending();
    advance(400);
    EXPECT_EQ(pet->mode(), PetMode::Pickup) << "one pass of this pack's pickup is 500 ms";
    advance(100);
    EXPECT_EQ(pet->mode(), PetMode::Dragged);
    pet->pointerReleased(1);
    host.scheduler.runPending();

    // Back to the cat: its own table and pick-up at once.
    send("settings-changed", Json::parse(R"({"scale":3,"pet":"tuffle"})"));
    EXPECT_FALSE(pet->pet().has_value());
    // Only the switch back to the built-in cat calls the pet-changed callback, set after start, so
    // the count is 1.
    EXPECT_EQ(petChanges, 1);
    EXPECT_EQ(pet->animator().animation(), AnimationTable::builtIn());
}

TEST_F(PetControllerTest, AVanishedPackLeavesTheBuiltInCat) {
    store.values[std::string(kSettingsKey)] = R"({"pet":"gone"})";
    startPet();
    EXPECT_FALSE(pet->choosingPet());
    EXPECT_FALSE(pet->pet().has_value());
    EXPECT_EQ(pet->animator().animation(), AnimationTable::builtIn());
    // The missing pack leaves the built-in table, but the settings record keeps its id unchanged.
    EXPECT_EQ(pet->settings().petId(), "gone") << "the record is the settings window's";
}

TEST_F(PetControllerTest, ClosingTheViewStopsEverything) {
    startPet();
    tray("walk");
    advance(100);
    pet->pointerPressed(1, true);
    advance(50);
    // Destroying the controller cancels every timer and event subscription; the later advance must
    // find nothing left to call.
    pet.reset();
    EXPECT_EQ(host.scheduler.liveTimerCount(), 0u);
    EXPECT_EQ(host.services.events().subscriptionCount(), 0u);
    advance(10000);
}

TEST_F(PetControllerTest, TheUpdateCheckRunsOnce4500MsAfterStart) {
    int checks = 0;
    // Built without startPet so the update check is set before start().
    pet = std::make_unique<PetController>(host.bridgeFor("main"), store);
    pet->setUpdateCheck([&checks] { ++checks; });
    pet->start();
    advance(4499);
    EXPECT_EQ(checks, 0);
    advance(1);
    EXPECT_EQ(checks, 1);
    advance(600000);
    // The check runs once, at 4500 ms, and never again.
    EXPECT_EQ(checks, 1);
}

// --- Monitors coming and going ------------------------------------------------

class MonitorChangeTest : public PetControllerTest {
protected:
    MonitorChangeTest() {
        // The main monitor's task bar leaves a work area 1040 high; the second monitor lies to the
        // right, and the window stands on its bottom edge at 2600,860.
        host.desktop.screenList = {main, second};
        // Standing on the second monitor's bottom edge.
        content() = {2600, 860, 220, 220};
        host.desktop.cursorAt = {2710, 300};
    }
    double bottom() { return content().y + content().height; }

    const Screen main{"main", 1, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}};  // task bar
    const Screen second{"second", 1, {1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
};

TEST_F(MonitorChangeTest, AnUnpluggedMonitorsPetComesBackOnItsLineOnceTheBurstSettles) {
    content().y = 700;
    startPet();
    // The screens change at 0 ms and are reported again at 50 and 100; the window stays until 190
    // ms and moves by 210, about 100 ms after the last report.
    host.desktop.changeScreens({main});
    advance(50);
    host.desktop.reportScreensChanged();
    advance(50);
    host.desktop.reportScreensChanged();
    advance(90);
    EXPECT_EQ(content().x, 2600) << "still inside the burst";
    advance(20);
    // The window comes back onto the remaining monitor, 1920 − 220 = 1700, keeping its y of 700,
    // which still fits.
    EXPECT_EQ(content().x, 1920 - 220);
    EXPECT_EQ(content().y, 700) << "the same line";

    // Pushed just inside the edge by the window manager, or left beyond the
    // bottom of a monitor that shrank: back inside, as low as it fits.
    content().x = 1910;
    host.desktop.changeScreens({main});
    advance(200);
    EXPECT_EQ(content().x, 1700);
    content().x = 1200;
    content().y = 860;
    host.desktop.changeScreens({{"main", 1, {0, 0, 1280, 720}, {0, 0, 1280, 720}}});
    advance(200);
    // On a monitor shrunk to 1280 by 720 it is put back at 1280 − 220 = 1060, with its bottom at
    // 720.
    EXPECT_EQ(content().x, 1280 - 220);
    EXPECT_EQ(bottom(), 720);

    // A pet wholly inside a work area stays where it is.
    content().x = 300;
    content().y = 200;
    host.desktop.changeScreens({main, second});
    advance(200);
    EXPECT_EQ(content().x, 300);
    EXPECT_EQ(content().y, 200);
}

TEST_F(MonitorChangeTest, AWalkOnAnUnpluggedMonitorGoesOnWithinTheRemainingOne) {
    startPet();
    tray("walk");
    advance(1000);
    ASSERT_GT(content().x, 2600) << "walking right on the second monitor";
    host.desktop.changeScreens({main});
    advance(150);
    EXPECT_LE(content().x + content().width, 1920);
    // The walk continues on the remaining monitor, lifted to the task bar's top at 1040, and turns
    // at 1700.
    EXPECT_EQ(bottom(), 1040) << "lifted onto the task bar's top edge, no further";

    double lowest = content().x;
    double highest = content().x;
    for (int t = 0; t < 5000; t += 33) {
        advance(33);
        lowest = std::min(lowest, content().x);
        highest = std::max(highest, content().x);
    }
    EXPECT_EQ(pet->mode(), PetMode::Walk);
    EXPECT_EQ(highest, 1700) << "turns at the remaining monitor's edge";
    EXPECT_LT(lowest, 1700 - 300) << "and walks on";
    EXPECT_EQ(bottom(), 1040);
}

TEST_F(MonitorChangeTest, AWalkOnAShrunkMonitorTakesItsNewBounds) {
    host.desktop.screenList = {main};
    content() = {500, 300, 220, 220};
    startPet();
    tray("walk");
    advance(1000);
    const LogicalRect before = content();
    host.desktop.changeScreens({{"main", 1, {0, 0, 1280, 720}, {0, 0, 1280, 720}}});
    advance(100);
    // Still inside the shrunk monitor, the walk continues from its place and takes the new right
    // bound, 1280 − 220 = 1060.
    EXPECT_NEAR(content().x, before.x, 8) << "inside: not moved, the walk goes on";
    EXPECT_EQ(content().y, 300);
    double highest = 0;
    for (int t = 0; t < 10000; t += 33) {
        advance(33);
        highest = std::max(highest, content().x);
    }
    EXPECT_EQ(highest, 1280 - 220);
    EXPECT_EQ(pet->mode(), PetMode::Walk);
}

TEST_F(MonitorChangeTest, ARememberedPlaceMostlyOffScreenIsLeftAtStart) {
    struct Case {
        const char* name;
        LogicalPosition restored;
        LogicalPosition expected;
    };
    // A restored window mostly off screen is moved into the work area where its corner lies: 3840
    // − 220 = 3620 and 1080 − 220 = 860, or 0 and 1040 − 220 = 820 by the task bar.
    const Case cases[] = {
        {"one corner on the second monitor", {3800, 1000}, {3620, 860}},
        {"one corner on the main monitor, by the task bar", {-200, 1000}, {0, 820}},
        {"wholly on the main monitor", {500, 600}, {500, 600}},
    };
    for (const Case& c : cases) {
        content().x = c.restored.x;
        content().y = c.restored.y;
        startPet();
        EXPECT_EQ(content().x, c.expected.x) << c.name;
        EXPECT_EQ(content().y, c.expected.y) << c.name;
        pet.reset();
    }
    // After the last reset no controller listens, so this report must reach nobody.
    host.desktop.reportScreensChanged();  // nobody watches any more
    advance(200);
}

TEST_F(MonitorChangeTest, APetFollowingThePointerLooksAgainWhenTheChangeMovesIt) {
    host.desktop.motionReported = true;
    host.desktop.cursorAt = {2000, 300};  // left of the pet's centre line (2710)
    startPet();
    tray("idle");
    advance(100);
    ASSERT_EQ(pet->direction(), -1);
    host.desktop.changeScreens({main});
    advance(200);
    EXPECT_EQ(content().x, 1920 - 220);
    // The move to 1700 puts the centre at 1810, left of the resting pointer at 2000, so the pet
    // turns right.
    EXPECT_EQ(pet->direction(), 1) << "the pointer, at rest, now lies right of the centre (1810)";
}

TEST_F(MonitorChangeTest, AHeldPetIsPlacedByItsDropNotByTheChange) {
    startPet();
    pet->pointerPressed(1, true);
    advance(100);
    host.desktop.changeScreens({main});
    advance(200);
    // A held pet hangs from the cursor through the change; only the drop clamp places it, at 1700.
    EXPECT_EQ(content().x, 2600) << "it hangs from the cursor";
    host.desktop.cursorAt = {1000, 500};
    pet->pointerReleased(1);
    advance(60);
    EXPECT_EQ(content().x, 1700) << "the drop clamp";
}

}  // namespace
}  // namespace tuffle
