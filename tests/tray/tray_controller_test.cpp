/*
 * Checks how the tray controller handles menu item ids and tray icon clicks against a fake host.
 * It watches three things: the pet window's visibility and focus, the commands that reach a
 * listener on the pet's bridge, and the statuses passed to the exit callback. It also checks
 * opening the settings window and choosing the best picture from the embedded icon file, including
 * broken files.
 */
#include <gtest/gtest.h>

#include "base/content_table.h"
#include "support/fake_host.h"
#include "tray/qt/tray_icon.h"
#include "tray/tray_controller.h"

namespace tuffle {
namespace {

class TrayControllerTest : public ::testing::Test {
protected:
    TrayControllerTest() {
        host.desktop.screenList = {test::FakeDesktop::display(1920, 1080)};
        // The pet window starts hidden, so a show can be told apart from no change.
        host.desktop.addWindow("main", {100, 100, 220, 220}).visible = false;
        pet = host.bridgeFor("main");
        // Logs each tray-command payload together with whether main was visible at that moment; a
        // missing main window counts as not shown.
        pet->listen("tray-command", [this](const Json& payload) {
            commands.push_back(payload);
            const auto main = host.desktop.windows.find("main");
            shownWhenReceived.push_back(main != host.desktop.windows.end() && main->second.visible);
        });
        // Runs queued work so the listener is registered before any test sends.
        host.scheduler.runPending();
    }

    test::FakeHost host;
    // This bridge receives as the pet's view, while the controller gets its own bridge to the same
    // window below.
    std::unique_ptr<Bridge> pet;
    std::vector<Json> commands;
    std::vector<bool> shownWhenReceived;
    std::vector<int> exits;
    TrayController tray{host.bridgeFor("main"), [this](int status) { exits.push_back(status); }};
};

TEST_F(TrayControllerTest, MenuItemsDoWhatTheirTableSays) {
    struct Case {
        const char* id;
        bool showsPet;
        const char* command;  // null: none sent
        bool exits;
    };
    // Ids match exactly, so "Exit" does nothing, like an unknown or empty id. Mode items show the
    // pet and send their id; "settings" sends its id without showing the pet.
    const Case cases[] = {
        {"show", true, nullptr, false},
        {"auto_roam", true, "auto_roam", false},
        {"idle", true, "idle", false},
        {"walk", true, "walk", false},
        {"happy", true, "happy", false},
        {"sleep", true, "sleep", false},
        {"settings", false, "settings", false},
        {"exit", false, nullptr, true},
        {"Exit", false, nullptr, false},
        {"pickup", false, nullptr, false},
        {"", false, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Each case starts from a hidden, unfocused window and empty logs, so one item's effects
        // cannot leak into the next case.
        host.desktop.windows["main"].visible = false;
        host.desktop.windows["main"].focused = false;
        commands.clear();
        shownWhenReceived.clear();
        exits.clear();

        tray.onMenuItem(c.id);
        // Window changes and commands take effect only when the scheduler runs.
        host.scheduler.runPending();

        EXPECT_EQ(host.desktop.windows["main"].visible, c.showsPet);
        EXPECT_EQ(host.desktop.windows["main"].focused, c.showsPet);
        if (c.command != nullptr) {
            ASSERT_EQ(commands.size(), 1u);
            EXPECT_EQ(commands[0], Json(c.command));
            // Mode commands arrive after the pet window was asked to show.
            EXPECT_EQ(shownWhenReceived[0], c.showsPet);
        } else {
            EXPECT_TRUE(commands.empty());
        }
        EXPECT_EQ(exits, c.exits ? std::vector<int>{0} : std::vector<int>{});
    }
}

TEST_F(TrayControllerTest, OnlyAPrimaryClicksReleaseShowsThePet) {
    using E = TrayIconEvent;
    // A press alone leaves the window hidden; the show comes with the release.
    tray.onIconEvent({E::State::Down});
    host.scheduler.runPending();
    EXPECT_FALSE(host.desktop.windows["main"].visible);

    tray.onIconEvent({E::State::Up});
    host.scheduler.runPending();
    EXPECT_TRUE(host.desktop.windows["main"].visible);
    EXPECT_TRUE(host.desktop.windows["main"].focused);
    EXPECT_TRUE(commands.empty());
}

TEST_F(TrayControllerTest, WithThePetWindowClosedNothingHappensQuietly) {
    // With main erased, show creates no window, yet the walk command still reaches the listener
    // that was registered on the pet bridge.
    host.desktop.windows.erase("main");
    tray.onMenuItem("show");
    tray.onMenuItem("walk");  // sent to nobody, without error
    host.scheduler.runPending();
    EXPECT_TRUE(host.desktop.windows.empty());
    EXPECT_EQ(commands.size(), 1u);  // the pet's view here still listens
}

TEST_F(TrayControllerTest, OpenSettingsOpensTheWindowWithoutThePetView) {
    tray.openSettings();
    host.scheduler.runPending();
    EXPECT_EQ(host.desktop.created, std::vector<std::string>{"settings"});
    EXPECT_TRUE(commands.empty());
    // Asked again, the open window comes forward.
    host.desktop.windows["settings"].focused = false;
    tray.openSettings();
    host.scheduler.runPending();
    EXPECT_EQ(host.desktop.created.size(), 1u);
    EXPECT_TRUE(host.desktop.windows["settings"].focused);
}

TEST(TrayIconPicture, TakesTheDeepestLargestEntryOfTheIco) {
    const auto ico = embeddedContent().read("/icons/icon.ico");
    ASSERT_TRUE(ico.has_value());
    const QImage best = decodeBestIcoEntry(*ico);
    EXPECT_EQ(best.size(), QSize(256, 256));

    // The writes follow the ICO layout: a 6-byte header, then 16-byte directory entries whose
    // 4-byte little-endian image offset starts at byte 12. The last two writes raise the fifth
    // entry's offset, with 0x7F in its top byte.
    std::vector<std::uint8_t> broken = *ico;
    broken[6 + 12] = 0xFF;  // first entry's offset far beyond the end
    broken[6 + 16 * 4 + 12] = 0xFF;
    broken[6 + 16 * 4 + 15] = 0x7F;
    EXPECT_TRUE(decodeBestIcoEntry(broken).isNull());
    // A bare header with an entry count of 9 and no directory after it, and empty input, both
    // decode to a null image.
    EXPECT_TRUE(decodeBestIcoEntry(std::vector<std::uint8_t>{0, 0, 1, 0, 9, 0}).isNull());
    EXPECT_TRUE(decodeBestIcoEntry(std::vector<std::uint8_t>{}).isNull());
}

}  // namespace
}  // namespace tuffle
