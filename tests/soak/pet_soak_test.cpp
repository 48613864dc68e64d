// A day in the pet's life on the virtual clock: roaming, strokes, drags,
// tray commands and settings changes at random times. Nothing may grow from
// the first hour to the last (timers, subscriptions, pending requests, heap)
// and the state's invariants must hold throughout.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <random>

#include "pet/pet_controller.h"
#include "support/fake_host.h"
#include "support/memory_key_value_store.h"

namespace tuffle {
namespace {

// Counts compared between the first and the last hour: live scheduler timers, event subscriptions,
// posted but not yet run requests, and heap bytes in use as glibc's mallinfo2 reports them.
struct Footprint {
    std::size_t timers;
    std::size_t subscriptions;
    std::size_t posted;
    std::size_t heap;
};

class PetSoak {
public:
    PetSoak() {
        host.desktop.screenList = {test::FakeDesktop::display(1920, 1080)};
        Screen second = test::FakeDesktop::display(1280, 1024, 1, 1920, 0);
        // The second screen sits to the right of the first at x 1920; its work area is 994 pixels
        // high, 30 fewer than the screen.
        second.workArea = {1920, 0, 1280, 994};
        host.desktop.screenList.push_back(second);
        // The pet's 220 × 220 window, whose size the stroke and drag coordinates assume.
        host.desktop.addWindow("main", {400, 800, 220, 220});
        pet = std::make_unique<PetController>(host.bridgeFor("main"), store);
        pet->start();
        // Runs what start posted before any action begins.
        host.scheduler.runPending();
    }

    Footprint footprint() {
        // Pending posts are run first, so only requests still queued after that run are counted.
        host.scheduler.runPending();
        return {host.scheduler.liveTimerCount(), host.services.events().subscriptionCount(),
                host.scheduler.pendingPostCount(), mallinfo2().uordblks};
    }

    // An ASSERT failure here returns only from this function; the soak loop stops by checking
    // HasFatalFailure after each call.
    void checkInvariants() {
        const PetVitals& v = pet->vitals();
        for (double gauge : {v.mood, v.energy, v.satiety, v.intimacy}) {
            ASSERT_GE(gauge, 0);
            ASSERT_LE(gauge, 100);
        }
        if (pet->petting()) {
            ASSERT_EQ(pet->mode(), PetMode::Happy);
        }
        ASSERT_TRUE(pet->direction() == 1 || pet->direction() == -1);
        ASSERT_LT(pet->animator().frame(), FrameTable::row(pet->animator().mode()).frames);
        // Twelve live timers is the ceiling at any moment, apart from the growth check at the end.
        ASSERT_LE(host.scheduler.liveTimerCount(), 12u);
    }

    // One random thing a user (or the tray, or the settings window) does.
    void randomAction() {
        const LogicalRect window = host.desktop.windows["main"].content;
        // Values 4 and 5 both fall to the default, so about a third of the actions are cursor
        // wanders.
        switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
            case 0: {  // a stroke over the pet
                const double y = 130;
                // Twelve moves 40 ms apart alternate between x 70 and x 150 at y 130, a
                // back-and-forth stroke in window coordinates.
                for (int i = 0; i < 12; ++i) {
                    const double x = (i % 2 == 0) ? 70 : 150;
                    pet->pointerMoved(x, y, 220, 220, false);
                    host.scheduler.advance(40);
                }
                break;
            }
            case 1: {  // pick it up, carry it somewhere, drop it
                // Presses at (110, 150) inside the 220 × 220 window and holds for 400 ms before
                // moving.
                host.desktop.cursorAt = {window.x + 110, window.y + 150};
                pet->pointerPressed(1, true);
                host.scheduler.advance(400);
                for (int i = 0; i < 30; ++i) {
                    host.desktop.cursorAt.x += std::uniform_real_distribution<>(-80, 80)(rng);
                    host.desktop.cursorAt.y += std::uniform_real_distribution<>(-60, 60)(rng);
                    host.scheduler.advance(16);
                }
                // One drag in five ends by losing capture instead of a release, covering the path
                // where no release arrives.
                if (std::bernoulli_distribution(0.2)(rng)) {
                    pet->pointerCaptureLost(1);
                } else {
                    pet->pointerReleased(1);
                }
                break;
            }
            case 2: {  // a tray command
                // Includes the settings command and one unknown command.
                static const char* kCommands[] = {"auto_roam", "idle",     "walk", "happy",
                                                  "sleep",     "settings", "bogus"};
                tray->emitTo("main", "tray-command",
                             Json(kCommands[std::uniform_int_distribution<int>(0, 6)(rng)]));
                host.desktop.windows.erase("settings");  // the user closes it again
                break;
            }
            case 3: {  // saved settings
                Json s = Json::object();
                s["scale"] = std::uniform_int_distribution<int>(2, 4)(rng);
                s["speed"] = std::uniform_real_distribution<>(0.5, 2)(rng);
                s["soundEnabled"] = true;
                s["alwaysOnTop"] = std::bernoulli_distribution(0.5)(rng);
                tray->emitTo("main", "settings-changed", s);
                break;
            }
            default:  // the cursor wanders
                host.desktop.cursorAt = {std::uniform_real_distribution<>(0, 3200)(rng),
                                         std::uniform_real_distribution<>(0, 1080)(rng)};
                break;
        }
    }

    test::FakeHost host;
    test::MemoryKeyValueStore store;
    // A second bridge to the main window that sends tray and settings events in; it is built after
    // host, which is declared above it.
    std::unique_ptr<Bridge> tray = host.bridgeFor("main");
    // Declared last, so the controller is destroyed first, before the bridge, store and host.
    std::unique_ptr<PetController> pet;
    // Fixed seed, so every run plays the same day.
    std::mt19937 rng{20261212};
};

TEST(PetSoak, ADayOfLifeLeavesNothingBehind) {
    const char* hoursText = std::getenv("TUFFLE_SOAK_HOURS");
    // TUFFLE_SOAK_HOURS sets the length of the day; when it is unset, the test runs 24 hours.
    const int hours = hoursText != nullptr ? std::atoi(hoursText) : 24;
    PetSoak soak;
    Footprint first{};
    for (int hour = 0; hour < hours; ++hour) {
        double elapsed = 0;
        while (elapsed < 3600'000) {
            // Pauses are exponential with a 90 s mean, about 40 actions an hour.
            const double pause = std::exponential_distribution<>(1.0 / 90'000)(soak.rng);
            soak.host.scheduler.advance(pause);
            elapsed += pause;
            soak.randomAction();
            soak.checkInvariants();
            // Stops at the first broken invariant rather than piling up failures for the rest of
            // the day.
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
        // Let whatever the last action started finish, then compare.
        soak.host.scheduler.advance(5000);
        // The baseline comes after hour 0, so whatever the first hour builds up is part of it.
        if (hour == 0) {
            first = soak.footprint();
        }
    }
    const Footprint last = soak.footprint();
    // Small slack: two timers, four pending requests and 64 KiB of heap may differ between the
    // first and last hour.
    EXPECT_LE(last.timers, first.timers + 2) << "live timers";
    EXPECT_EQ(last.subscriptions, first.subscriptions);
    EXPECT_LE(last.posted, first.posted + 4) << "pending requests";
    EXPECT_LE(last.heap, first.heap + 64 * 1024) << "heap in use";
    // Both heap figures go into the test report.
    RecordProperty("heap_first_hour", static_cast<int>(first.heap));
    RecordProperty("heap_last_hour", static_cast<int>(last.heap));
}

}  // namespace
}  // namespace tuffle
