/*
 * Tests the one-off update check after the pet starts, wired as the pet window wires it. The
 * PetController runs checkForUpdateAfterStart 4500 ms after start on the fake host's virtual
 * clock. The fake update service records each check, and the test replies by hand. Only an answer
 * describing an installable newer release opens the update window, or shows and focuses one
 * already open. Closing the pet before the delay, or before the answer, leaves nothing to happen.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pet/pet_controller.h"
#include "pet/update_check_after_start.h"
#include "support/fake_host.h"
#include "support/fake_updates.h"
#include "support/memory_key_value_store.h"

namespace tuffle {
namespace {

using test::FakeUpdates;

constexpr double kDelayMs = 4500;

// The pet view with its check after start wired as the pet window wires it,
// on the virtual clock, with the update service answered by hand.
class UpdateCheckAfterStartTest : public ::testing::Test {
protected:
    UpdateCheckAfterStartTest() {
        host.desktop.screenList = {test::FakeDesktop::display(1920, 1080)};
        host.desktop.addWindow("main", {400, 500, 220, 220});
        host.services.setUpdates(&updates);
    }

    void startPet() {
        // Assigning a new controller destroys the previous one, so each table case runs with one
        // live pet.
        pet = std::make_unique<PetController>(host.bridgeFor("main"), store);
        pet->setUpdateCheck([this] { checkForUpdateAfterStart(pet->bridge()); });
        pet->start();
        // Runs what start() queued at once; the check itself waits on a kDelayMs timer.
        host.scheduler.runPending();
    }
    void answer(const Result<Json>& result) {
        // Exactly one check must be outstanding; after its reply, runPending lets follow-up work
        // such as opening a window run.
        ASSERT_EQ(updates.checks.size(), 1U);
        updates.checks[0].reply(result);
        host.scheduler.runPending();
    }

    test::FakeHost host;
    FakeUpdates updates;
    test::MemoryKeyValueStore store;
    std::unique_ptr<PetController> pet;
};

TEST_F(UpdateCheckAfterStartTest, ChecksOnce4500MsAfterStart) {
    startPet();
    // At 4499 ms nothing has happened; the check fires at exactly 4500.
    host.scheduler.advance(kDelayMs - 1);
    EXPECT_TRUE(updates.checks.empty());
    host.scheduler.advance(1);
    ASSERT_EQ(updates.checks.size(), 1U);
    EXPECT_EQ(updates.checks[0].window, "main");
    answer(Json(nullptr));
    // No later check, however long the pet runs.
    host.scheduler.advance(3 * 3600 * 1000.0);
    EXPECT_EQ(updates.checks.size(), 1U);
}

TEST_F(UpdateCheckAfterStartTest, OpensTheUpdateWindowOnlyForANewerRelease) {
    struct Case {
        const char* name;
        Result<Json> answer;
        bool opens;
    };
    // Only the first answer opens a window; a null answer, a failure of any text, a bare string
    // and an object carrying cannotInstall all leave the desktop without a new one.
    const std::vector<Case> cases = {
        {"newer release", FakeUpdates::updateInfo(1, "0.1.3", "说明"), true},
        {"no update", Json(nullptr), false},
        {"server unreachable", Result<Json>::failure("Could not resolve host"), false},
        {"no entry for this machine",
         Result<Json>::failure("None of the fallback platforms `[\"linux-x86_64-folder\", "
                               "\"linux-x86_64\"]` were found in the response `platforms` object"),
         false},
        {"answer of another shape", Json("0.1.3"), false},
        // The package manager updates this install; the manual check says so.
        {"installed by the package manager",
         Json::object({{"cannotInstall", "package-manager"},
                       {"currentVersion", "0.1.2"},
                       {"version", "0.1.3"}}),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no update window, no created list and no recorded checks, so
        // answer() sees exactly one check again.
        host.desktop.windows.erase("update");
        host.desktop.created.clear();
        updates.checks.clear();
        startPet();
        host.scheduler.advance(kDelayMs);
        answer(c.answer);
        if (!c.opens) {
            EXPECT_TRUE(host.desktop.created.empty());
            continue;
        }
        ASSERT_EQ(host.desktop.created, std::vector<std::string>{"update"});
        const WindowOptions& options = host.desktop.windows.at("update").options;
        EXPECT_EQ(options.address, "/?view=update");
        EXPECT_EQ(options.title, "Tuffle 更新");
        EXPECT_EQ(options.width, 420);
        EXPECT_EQ(options.height, 380);
        EXPECT_TRUE(options.centred);
        EXPECT_FALSE(options.resizable);
        EXPECT_FALSE(options.maximizable);
        EXPECT_FALSE(options.minimizable);
    }
}

TEST_F(UpdateCheckAfterStartTest, AnOpenUpdateWindowIsShownAndFocused) {
    // The existing window is hidden, so being visible afterwards shows the answer raised it
    // instead of creating a second one.
    auto& open = host.desktop.addWindow("update", {750, 350, 420, 380});
    open.visible = false;
    startPet();
    host.scheduler.advance(kDelayMs);
    answer(FakeUpdates::updateInfo(1, "0.1.3", nullptr));
    EXPECT_TRUE(host.desktop.created.empty());
    EXPECT_TRUE(host.desktop.windows.at("update").visible);
    EXPECT_TRUE(host.desktop.windows.at("update").focused);
}

TEST_F(UpdateCheckAfterStartTest, NoCheckWhenThePetClosesWithinTheDelay) {
    startPet();
    host.scheduler.advance(kDelayMs - 100);
    // Destroying the pet 100 ms before the delay must drop its timer, so a further 1000 ms brings
    // no check.
    pet.reset();
    host.scheduler.advance(1000);
    EXPECT_TRUE(updates.checks.empty());
}

TEST_F(UpdateCheckAfterStartTest, AnAnswerAfterThePetClosedIsDropped) {
    startPet();
    host.scheduler.advance(kDelayMs);
    ASSERT_EQ(updates.checks.size(), 1U);
    // The check is out but the pet is gone, so its reply must find nothing to act on.
    pet.reset();
    updates.checks[0].reply(FakeUpdates::updateInfo(1, "0.1.3", nullptr));
    host.scheduler.runPending();
    EXPECT_TRUE(host.desktop.created.empty());
}

}  // namespace
}  // namespace tuffle
