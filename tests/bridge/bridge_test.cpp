/*
 * Drives Bridge against test::FakeHost, a fake desktop of screens and windows plus a scheduler
 * whose steps run only when runPending is called. The await helper issues a request, checks that
 * the reply did not arrive inside the call, runs pending steps and returns the reply. The tests
 * cover conversion between logical and physical pixels at the display factor, rounding, and the
 * free functions monitorRecord, monitorAtPoint and monitorOfFrame. They also cover resizing that
 * keeps the bottom edge, requests to closed windows, events and subscriptions, monitor and pointer
 * notifications, event-name rules, PermissionTable and openOrFocus placement.
 */
#include <gtest/gtest.h>

#include "base/desktop_geometry.h"
#include "support/fake_host.h"

namespace tuffle {
namespace {

// A permission check as its message: empty when allowed.
std::string refusalOf(const VoidResult& check) {
    // Maps an allowed check to an empty string, so expected refusals, including "" for allowed,
    // can be compared with EXPECT_EQ.
    return check.ok() ? std::string() : check.error();
}

using test::FakeDesktop;

// Runs a request and returns its reply once the loop has delivered it.
template <class T, class Request>
Result<T> await(test::FakeHost& host, Request&& request) {
    // Filled by the reply callback; it stays empty until runPending delivers the reply.
    std::optional<Result<T>> got;
    request([&got](Result<T> r) { got.emplace(std::move(r)); });
    EXPECT_FALSE(got.has_value()) << "a reply must never arrive inside the call";
    host.scheduler.runPending();
    EXPECT_TRUE(got.has_value());
    // Returns a failed result when no reply came, so the caller's checks fail instead of reading
    // an empty optional.
    return got.value_or(Result<T>::failure("no reply"));
}

class BridgeTest : public ::testing::Test {
protected:
    // The main window is 150 x 300 logical at (100, 400), so at factor 2 its outer position is
    // physical (200, 800) and its size is 300 x 600.
    BridgeTest() {
        // A 1440 x 900 logical display at factor 2 (physical 2880 x 1800).
        host.desktop.screenList = {FakeDesktop::display(1440, 900, 2)};
        host.desktop.addWindow("main", {100, 400, 150, 300}, 2);
    }
    test::FakeHost host;
    std::unique_ptr<Bridge> bridge = host.bridgeFor("main");
};

TEST_F(BridgeTest, ConvertsBetweenLogicalAndPhysicalPixels) {
    const auto position =
        await<PhysicalPosition>(host, [&](auto reply) { bridge->outerPosition("main", reply); });
    ASSERT_TRUE(position.ok());
    EXPECT_EQ(position.value(), (PhysicalPosition{200, 800}));

    const auto size =
        await<PhysicalSize>(host, [&](auto reply) { bridge->outerSize("main", reply); });
    EXPECT_EQ(size.value(), (PhysicalSize{300, 600}));

    // Physical (201, 801) divided by 2 gives logical (100.5, 400.5); the fraction is kept, not
    // rounded.
    await<Done>(host, [&](auto reply) { bridge->setPosition("main", 201, 801, reply); });
    EXPECT_EQ(host.desktop.windows["main"].content.x, 100.5);
    EXPECT_EQ(host.desktop.windows["main"].content.y, 400.5);

    // A logical cursor at (700, 600) reads as physical (1400, 1200); 700.3 becomes 1400.6 with no
    // rounding.
    host.desktop.cursorAt = {700, 600};
    const auto cursor =
        await<CursorPosition>(host, [&](auto reply) { bridge->cursorPosition(reply); });
    EXPECT_EQ(cursor.value(), (CursorPosition{1400.0, 1200.0}));
    host.desktop.cursorAt = {700.3, 600.1};
    const auto fractional =
        await<CursorPosition>(host, [&](auto reply) { bridge->cursorPosition(reply); });
    EXPECT_DOUBLE_EQ(fractional.value().x, 1400.6);  // not rounded
}

TEST_F(BridgeTest, RoundsWholeNumbersHalfAwayFromZero) {
    // At factor 2 the position -10.25 becomes -20.5, which rounds to -21, and 0.25 becomes 0.5,
    // which rounds to 1. The size 10.25 x 0.75 becomes 20.5 x 1.5, which rounds to 21 x 2.
    host.desktop.addWindow("odd", {-10.25, 0.25, 10.25, 0.75}, 2);
    const auto position =
        await<PhysicalPosition>(host, [&](auto reply) { bridge->outerPosition("odd", reply); });
    EXPECT_EQ(position.value(), (PhysicalPosition{-21, 1}));
    const auto size =
        await<PhysicalSize>(host, [&](auto reply) { bridge->outerSize("odd", reply); });
    EXPECT_EQ(size.value(), (PhysicalSize{21, 2}));
}

TEST(DesktopGeometry, WorkAreasInPhysicalPixels) {
    struct Case {
        const char* name;
        LogicalRect workArea;
        PhysicalPosition position;
        PhysicalSize size;
    };
    // Each work area is doubled, for example (0, 24) 1440 x 816 becomes (0, 48) 2880 x 1632, while
    // the display itself stays 2880 x 1800 at the origin.
    const Case cases[] = {
        {"dock at the bottom", {0, 24, 1440, 816}, {0, 48}, {2880, 1632}},
        {"dock on the left", {60, 24, 1380, 876}, {120, 48}, {2760, 1752}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen = FakeDesktop::display(1440, 900, 2);
        screen.workArea = c.workArea;
        const Monitor m = monitorRecord(screen);
        EXPECT_EQ(m.position, (PhysicalPosition{0, 0}));
        EXPECT_EQ(m.size, (PhysicalSize{2880, 1800}));
        EXPECT_EQ(m.workAreaPosition, c.position);
        EXPECT_EQ(m.workAreaSize, c.size);
    }
}

TEST(DesktopGeometry, MonitorAtPointOwnsItsLeftAndTopEdgesOnly) {
    // A 1920 x 1080 primary with a smaller 1280 x 720 display to its right.
    const std::vector<Screen> screens = {FakeDesktop::display(1920, 1080),
                                         FakeDesktop::display(1280, 720, 1, 1920, 0)};
    struct Case {
        double x, y;
        int monitor;  // index, -1 for none
    };
    // The second display spans x 1920 to 3200 and y 0 to 720. Points at x 3200 or y 720 fall on
    // its right or bottom edge and belong to no display, (1920, 800) lies below it, and (0, 1080)
    // lies below the primary.
    const Case cases[] = {
        {0, 0, 0},       {1919.9, 1079.9, 0}, {1920, 0, 1}, {3199, 719, 1}, {3200, 0, -1},
        {1920, 720, -1}, {1920, 800, -1},     {-1, 0, -1},  {0, 1080, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        const auto m = monitorAtPoint(screens, c.x, c.y);
        if (c.monitor < 0) {
            EXPECT_FALSE(m.has_value());
        } else {
            ASSERT_TRUE(m.has_value());
            EXPECT_EQ(*m, monitorRecord(screens[static_cast<std::size_t>(c.monitor)]));
        }
    }
    // The display holding the larger part of a window; none when off all.
    EXPECT_EQ(monitorOfFrame(screens, {1850, 0, 220, 220}), monitorRecord(screens[1]));
    EXPECT_EQ(monitorOfFrame(screens, {1750, 0, 220, 220}), monitorRecord(screens[0]));
    EXPECT_EQ(monitorOfFrame(screens, {-500, -500, 220, 220}), std::nullopt);
    EXPECT_EQ(monitorOfFrame(screens, {1950, 900, 100, 100}), std::nullopt);
}

TEST_F(BridgeTest, MonitorOfAWindowOffEveryDisplayIsNone) {
    // A window wholly off every display gives a successful reply holding no monitor, not an error.
    host.desktop.windows["main"].content = {-1000, -1000, 220, 220};
    const auto m = await<std::optional<Monitor>>(
        host, [&](auto reply) { bridge->currentMonitor("main", reply); });
    ASSERT_TRUE(m.ok());
    EXPECT_FALSE(m.value().has_value());
}

TEST_F(BridgeTest, SetSizeKeepsTheBottomEdge) {
    // The bottom edge is at 500 + 220 = 720; after resizing to 284 the top becomes 720 - 284 =
    // 436, and the physical size is 568 x 568.
    host.desktop.windows["main"].content = {100, 500, 220, 220};
    await<Done>(host, [&](auto reply) { bridge->setSize("main", 284, 284, reply); });
    const LogicalRect content = host.desktop.windows["main"].content;
    EXPECT_EQ(content, (LogicalRect{100, 436, 284, 284}));
    const auto size =
        await<PhysicalSize>(host, [&](auto reply) { bridge->outerSize("main", reply); });
    EXPECT_EQ(size.value(), (PhysicalSize{568, 568}));

    // A decorated window keeps its frame's bottom edge as well.
    FakeDesktop::Window& settings = host.desktop.addWindow("settings", {0, 100, 360, 620});
    // The content shrinks by 20, from 620 to 600, so its top moves from 100 to 120 and its bottom
    // stays at 720.
    settings.titleBar = 28;
    await<Done>(host, [&](auto reply) { bridge->setSize("settings", 360, 600, reply); });
    EXPECT_EQ(host.desktop.windows["settings"].content.y, 120);

    // A window the window manager has not placed yet reports a place that
    // means nothing (0, 0): it is resized where it stands, not moved there.
    FakeDesktop::Window& fresh = host.desktop.addWindow("update", {0, 0, 220, 220});
    fresh.placed = false;
    await<Done>(host, [&](auto reply) { bridge->setSize("update", 284, 284, reply); });
    EXPECT_EQ(host.desktop.windows["update"].content, (LogicalRect{0, 0, 284, 284}));
}

TEST_F(BridgeTest, RequestsForAClosedWindowFailWithWindowNotFound) {
    // Once the window is closed, reads and moves both fail with the same message.
    await<Done>(host, [&](auto reply) { bridge->close("main", reply); });
    const auto position =
        await<PhysicalPosition>(host, [&](auto reply) { bridge->outerPosition("main", reply); });
    ASSERT_FALSE(position.ok());
    EXPECT_EQ(position.error(), "window not found");
    const auto moved =
        await<Done>(host, [&](auto reply) { bridge->setPosition("main", 0, 0, reply); });
    EXPECT_EQ(moved.error(), "window not found");
}

TEST_F(BridgeTest, RepliesAreDroppedOnceTheViewHasEnded) {
    bool called = false;
    // The reply is only queued here; ending the bridge before runPending must keep the callback
    // from running at all.
    bridge->listWindows([&called](auto) { called = true; });
    bridge.reset();
    host.scheduler.runPending();
    EXPECT_FALSE(called);
}

TEST_F(BridgeTest, FocusDoesNothingForAHiddenWindow) {
    host.desktop.addWindow("settings", {0, 0, 10, 10}).visible = false;
    await<Done>(host, [&](auto reply) { bridge->focus("settings", reply); });
    EXPECT_FALSE(host.desktop.windows["settings"].focused);
    await<Done>(host, [&](auto reply) { bridge->show("settings", reply); });
    await<Done>(host, [&](auto reply) { bridge->focus("settings", reply); });
    EXPECT_TRUE(host.desktop.windows["settings"].focused);
}

TEST_F(BridgeTest, EventsReachSubscribersAsEqualJsonAndAreDroppedOtherwise) {
    // A second bridge for the settings view; its subscription ID comes back through the reply like
    // any other result.
    auto settings = host.bridgeFor("settings");
    std::vector<Json> received;
    const auto id = await<EventHub::SubscriptionId>(host, [&](auto reply) {
        settings->listen(
            "pet-vitals-changed", [&](const Json& p) { received.push_back(p); }, reply);
    });
    ASSERT_TRUE(id.ok());

    // Fractional, tiny and large integer numbers check that the payload arrives equal and dumps to
    // the same text.
    const Json vitals = Json::parse(
        R"({"mood":75.985,"energy":82,"satiety":0.1,"intimacy":100,"updatedAt":1700000000123})");
    const auto sent = await<Done>(
        host, [&](auto reply) { bridge->emitTo("settings", "pet-vitals-changed", vitals, reply); });
    EXPECT_TRUE(sent.ok());
    // The reply to emitTo and the delivery to the handler are separate steps, so one more
    // runPending is needed before the handler has run.
    host.scheduler.runPending();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], vitals);
    EXPECT_EQ(received[0].dump(), vitals.dump());

    // Nobody listens to this one: still a success.
    EXPECT_TRUE(await<Done>(host, [&](auto reply) {
                    bridge->emitTo("main", "settings-changed", Json::object(), reply);
                }).ok());

    // Unsubscribed (or ended) views receive nothing, not even later.
    await<Done>(host, [&](auto reply) { settings->unlisten(id.value(), reply); });
    await<Done>(host,
                [&](auto reply) { bridge->emitTo("settings", "pet-vitals-changed", 1, reply); });
    host.scheduler.runPending();
    EXPECT_EQ(received.size(), 1u);
    // After unlisten the hub holds no subscriptions at all.
    EXPECT_EQ(host.services.events().subscriptionCount(), 0u);
}

TEST_F(BridgeTest, MonitorChangesReachWatchersAsLaterStepsWhileTheyLive) {
    auto settings = host.bridgeFor("settings");
    int pet = 0;
    int other = 0;
    ASSERT_TRUE(await<EventHub::SubscriptionId>(host, [&](auto reply) {
                    // Main subscribes with a reply; settings subscribes without one, and its step
                    // runs in the runPending that follows.
                    bridge->onMonitorsChanged([&pet] { ++pet; }, reply);
                }).ok());
    settings->onMonitorsChanged([&other] { ++other; });
    host.scheduler.runPending();

    // The desktop reports the change inside this call, but handlers run only in the next
    // runPending.
    host.desktop.changeScreens(
        {FakeDesktop::display(1440, 900, 2), FakeDesktop::display(1280, 1024, 1, 1440, 0)});
    EXPECT_EQ(pet, 0) << "never inside the window system's call";
    host.scheduler.runPending();
    EXPECT_EQ(pet, 1);
    EXPECT_EQ(other, 1);

    const auto monitors =
        await<std::vector<Monitor>>(host, [&](auto reply) { bridge->availableMonitors(reply); });
    ASSERT_TRUE(monitors.ok());
    ASSERT_EQ(monitors.value().size(), 2u);
    // At factor 1 and logical x 1440, the second display's work area starts at physical (1440, 0).
    EXPECT_EQ(monitors.value()[0].size, (PhysicalSize{2880, 1800})) << "primary first";
    EXPECT_EQ(monitors.value()[1].workAreaPosition, (PhysicalPosition{1440, 0}));

    // A change reported just before a view ends never reaches it.
    host.desktop.reportScreensChanged();
    settings.reset();
    host.scheduler.runPending();
    EXPECT_EQ(other, 1);
    EXPECT_EQ(pet, 2);
    bridge.reset();
    host.desktop.reportScreensChanged();
    host.scheduler.runPending();
    EXPECT_EQ(pet, 2);
}

TEST_F(BridgeTest, PointerMotionReachesHandlersAsLaterStepsAndIsWatchedOnlyWhileWanted) {
    // reportsPointerMotion follows the desktop's flag, which is checked again with a new bridge at
    // the end of the test.
    host.desktop.motionReported = true;
    EXPECT_TRUE(bridge->reportsPointerMotion());
    auto settings = host.bridgeFor("settings");
    int pet = 0;
    int other = 0;
    await<Done>(host, [&](auto reply) { bridge->onPointerMoved([&pet] { ++pet; }, reply); });
    EXPECT_TRUE(host.desktop.pointerWatched);
    settings->onPointerMoved([&other] { ++other; });
    host.desktop.movePointer({10, 20});
    EXPECT_EQ(pet, 0) << "never inside the window system's call";
    host.scheduler.runPending();
    EXPECT_EQ(pet, 1);
    EXPECT_EQ(other, 1);

    // A replaced handler hears nothing more, not even of motion reported
    // before; the desktop watches while anyone listens.
    int replaced = 0;
    // Motion is reported, then the handler is replaced before the step runs, so neither the old
    // handler nor the new one hears it, while settings still does.
    host.desktop.movePointer({11, 20});
    bridge->onPointerMoved([&replaced] { ++replaced; });
    host.scheduler.runPending();
    EXPECT_EQ(pet, 1);
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(other, 2);
    // An empty handler clears main's, but the desktop keeps watching because settings still
    // listens; ending settings stops the watching at once.
    bridge->onPointerMoved({});
    EXPECT_TRUE(host.desktop.pointerWatched);
    host.desktop.movePointer({12, 20});
    settings.reset();
    EXPECT_FALSE(host.desktop.pointerWatched) << "nobody listens";
    host.scheduler.runPending();
    EXPECT_EQ(other, 2) << "an ended view hears nothing";
    EXPECT_EQ(replaced, 0);

    // Ending a bridge ends its handler.
    bridge->onPointerMoved([&pet] { ++pet; });
    EXPECT_TRUE(host.desktop.pointerWatched);
    bridge.reset();
    EXPECT_FALSE(host.desktop.pointerWatched);

    host.desktop.motionReported = false;
    EXPECT_FALSE(host.bridgeFor("main")->reportsPointerMotion());
}

TEST_F(BridgeTest, EventNamesAreChecked) {
    // Each name holds a character outside letters, digits and the four marks the message lists.
    for (const char* bad : {"tray command", "pet.vitals", "tray-command!", "名字"}) {
        SCOPED_TRACE(bad);
        const auto sent =
            await<Done>(host, [&](auto reply) { bridge->emitTo("main", bad, 1, reply); });
        ASSERT_FALSE(sent.ok());
        EXPECT_EQ(sent.error(),
                  "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    }
    EXPECT_TRUE(
        await<Done>(host, [&](auto reply) { bridge->emitTo("main", "a-b/c:d_9", 1, reply); }).ok());
}

TEST(Permissions, GrantTheViewsOperationsOnlyToTheProgramsWindows) {
    const PermissionTable table("key");
    const Caller main{"main", std::string(kLocalOrigin), "key"};
    // Every bridge operation is allowed on main, settings and update with the local origin and the
    // right key, except five settings-only operations, which are refused on the other two windows.
    for (const std::string_view op : op::kBridgeOperations) {
        const bool settingsOnly = op == op::kLoginStartEnabled || op == op::kSetLoginStart ||
                                  op == op::kListPets || op == op::kInstallPet ||
                                  op == op::kRemovePet;
        for (const char* label : {"main", "settings", "update"}) {
            const std::string expected =
                settingsOnly && std::string_view(label) != "settings"
                    ? std::string(op) + " not allowed on window \"" + label + "\""
                    : "";
            EXPECT_EQ(refusalOf(table.check(op, {label, std::string(kLocalOrigin), "key"})),
                      expected)
                << op << label;
        }
    }
    const std::string keyRefusal =
        " not allowed: the request does not come from the program's own content";
    struct Refusal {
        const char* operation;
        Caller caller;
        std::string message;
    };
    // The last case shows that the key is checked before the operation is looked up: fs:read_file
    // with a wrong key gets the key refusal, not "not found".
    const Refusal refusals[] = {
        // Operations the bridge never issues.
        {"window:hide", main, "window:hide not found"},
        {"window:start_dragging", main, "window:start_dragging not found"},
        {"fs:read_file", main, "fs:read_file not found"},
        {"window:set_position",
         {"other", std::string(kLocalOrigin), "key"},
         "window:set_position not allowed on window \"other\""},
        {"window:set_position",
         {"main", "https://example.com", "key"},
         "window:set_position not allowed on window \"main\""},
        {"window:set_position",
         {"main", std::string(kLocalOrigin), ""},
         "window:set_position" + keyRefusal},
        {"window:set_position",
         {"main", std::string(kLocalOrigin), "wrong"},
         "window:set_position" + keyRefusal},
        {"fs:read_file", {"main", std::string(kLocalOrigin), "wrong"}, "fs:read_file" + keyRefusal},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.operation);
        EXPECT_EQ(refusalOf(table.check(r.operation, r.caller)), r.message);
    }
}

TEST(Permissions, ARequestWithoutTheKeyFails) {
    test::FakeHost host;
    host.desktop.addWindow("main", {0, 0, 220, 220});
    // Built directly with the key "guess" instead of through bridgeFor, so its request is refused,
    // and the error names the operation.
    Bridge stranger(host.services, host.scheduler, {"main", std::string(kLocalOrigin), "guess"});
    std::optional<Result<PhysicalPosition>> got;
    stranger.outerPosition("main", [&](auto r) { got.emplace(r); });
    host.scheduler.runPending();
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->ok());
    EXPECT_NE(got->error().find("window:outer_position"), std::string::npos);
}

TEST(OpenOrFocus, CentresANewWindowOnThePrimaryWorkArea) {
    test::FakeHost host;
    Screen primary = FakeDesktop::display(1440, 900, 2);
    // The settings window is 360 x 620 logical, so it is centred at x = (1440 - 360) / 2 = 540 and
    // y = 24 + (876 - 620) / 2 = 152, which is physical (1080, 304).
    primary.workArea = {0, 24, 1440, 876};  // physical 2880 x 1752 at (0, 48)
    host.desktop.screenList = {primary};
    auto bridge = host.bridgeFor("main");

    openOrFocus(*bridge, "settings");
    host.scheduler.runPending();
    ASSERT_EQ(host.desktop.created, std::vector<std::string>{"settings"});
    const FakeDesktop::Window& w = host.desktop.windows["settings"];
    EXPECT_EQ(w.content.x * 2, 1080);
    EXPECT_EQ(w.content.y * 2, 304);
    EXPECT_EQ(w.options.title, "Tuffle 设置");
    EXPECT_EQ(w.options.address, "/?view=settings");
    EXPECT_FALSE(w.options.resizable);
    EXPECT_FALSE(w.options.maximizable);
    EXPECT_FALSE(w.options.minimizable);

    // Asked again: the open window is shown and focused, not made twice.
    host.desktop.windows["settings"].focused = false;
    host.desktop.windows["settings"].minimised = true;
    openOrFocus(*bridge, "settings");
    host.scheduler.runPending();
    EXPECT_EQ(host.desktop.created.size(), 1u);
    EXPECT_TRUE(host.desktop.windows["settings"].focused);

    // Two requests close together: one window results.
    openOrFocus(*bridge, "update");
    openOrFocus(*bridge, "update");
    host.scheduler.runPending();
    EXPECT_EQ(host.desktop.created, (std::vector<std::string>{"settings", "update"}));
}

// A 1920 x 1080 display at scale 2 is 540 logical pixels high: the settings
// window (620 high) opens shorter, with room for its title bar, instead of
// reaching above the display's top edge.
TEST(OpenOrFocus, ANewWindowTallerThanTheDisplayOpensShorterAndWhole) {
    test::FakeHost host;
    Screen primary = FakeDesktop::display(960, 540, 2);
    primary.workArea = {0, 0, 960, 520};  // less a panel at the bottom
    host.desktop.screenList = {primary};
    auto bridge = host.bridgeFor("main");

    openOrFocus(*bridge, "settings");
    openOrFocus(*bridge, "update");  // 380 high: fits as it is
    host.scheduler.runPending();
    const FakeDesktop::Window& settings = host.desktop.windows["settings"];
    // The settings window is centred at x = (960 - 360) / 2 = 300 and made 440 high at y 40, with
    // 40 left above and below inside the 520 work area. The update window fits as it is: x = (960
    // - 420) / 2 = 270 and y = (520 - 380) / 2 = 70.
    EXPECT_EQ(settings.content, (LogicalRect{300, 40, 360, 440}));
    const FakeDesktop::Window& update = host.desktop.windows["update"];
    EXPECT_EQ(update.content, (LogicalRect{270, 70, 420, 380}));
}

}  // namespace
}  // namespace tuffle
