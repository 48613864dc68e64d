/*
 * Tests how WindowStateStore restores, tracks and saves window geometry, and the geometry checks
 * it relies on. Each fixture test gets its own directory made with mkdtemp. storeWith writes a
 * serialised record map there as .window-state.json and loads it, so every test starts from a file
 * the store has really read. The store is then driven through the hooks the host would call:
 * windowCreated, moved, resized, closeRequested and save. The tests check what the store does to a
 * FakeDesktop window, the record it keeps, and the bytes it writes.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_desktop.h"
#include "window_state/restored_geometry.h"
#include "window_state/window_state_file.h"
#include "window_state/window_state_store.h"

namespace tuffle {

// Readable records in failure messages.
void PrintTo(const WindowStateRecord& r, std::ostream* os) {
    *os << serialiseWindowStates({{"record", r}});
}

namespace {

namespace fs = std::filesystem;

using test::FakeDesktop;

// A desktop of one 1920 x 1080 display at scale factor 1, so that its
// logical pixels are the store's physical ones.
class Desktop : public FakeDesktop {
public:
    Desktop() { screenList = {display(1920, 1080)}; }

    // A window as the host has just built it: at (10, 20), 300 x 200, not
    // shown yet; what is done to it is logged.
    Window& open(const std::string& label) {
        // Every window starts at the same place and size so a test can tell whether the store
        // changed it. Being hidden shows whether the store called show, and the logged calls give
        // the order of what it did.
        Window& w = addWindow(label, {10, 20, 300, 200});
        w.visible = false;
        w.logCalls = true;
        return w;
    }
};

// Truncates the logical content rectangle to integers. This matches the store's physical pixels
// only at scale factor 1, as on Desktop.
PhysicalPosition positionOf(const FakeDesktop::Window& w) {
    return {static_cast<std::int32_t>(w.content.x), static_cast<std::int32_t>(w.content.y)};
}

PhysicalSize sizeOf(const FakeDesktop::Window& w) {
    return {static_cast<std::uint32_t>(w.content.width),
            static_cast<std::uint32_t>(w.content.height)};
}

// Changes the window behind the store's back, as a user drag would. The store only learns of it
// from a later moved call or from a read on close or save.
void place(FakeDesktop::Window& w, PhysicalPosition p) {
    w.content.x = p.x;
    w.content.y = p.y;
}

void resize(FakeDesktop::Window& w, PhysicalSize size) {
    w.content.width = size.width;
    w.content.height = size.height;
}

// The work area is the whole monitor, so no taskbar or panel takes space from it.
Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
    Monitor m;
    m.position = {x, y};
    m.size = {width, height};
    m.workAreaPosition = m.position;
    m.workAreaSize = m.size;
    return m;
}

// Only size and place are set; every other field keeps WindowStateRecord's default. Comparing a
// restored record against placed(...) therefore also checks those defaults.
WindowStateRecord placed(std::int32_t x, std::int32_t y, std::uint32_t width = 220,
                         std::uint32_t height = 220) {
    WindowStateRecord r;
    r.width = width;
    r.height = height;
    r.x = x;
    r.y = y;
    return r;
}

// Reads the raw bytes so tests can compare a file before and after for exact equality.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class WindowStateStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in the buffer itself, so pattern then names the directory it
        // created. A null return ends SetUp before m_dir is set.
        char pattern[] = "/tmp/window-state-store-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    // Removes everything a test wrote, including the set-aside .unreadable copies and any nested
    // folders.
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path file() const { return m_dir / ".window-state.json"; }

    // A store that has loaded `states` from its file.
    std::unique_ptr<WindowStateStore> storeWith(const WindowStateMap& states) {
        // The temporary ofstream is destroyed at the end of this statement, which flushes and
        // closes the file before the store reads it.
        std::ofstream(file(), std::ios::binary) << serialiseWindowStates(states);
        auto store = std::make_unique<WindowStateStore>(m_dir);
        store->load();
        return store;
    }

    fs::path m_dir;
};

// The rule checked: the rectangle touches when one of its four corners lies on the monitor. The
// far corner is taken as x + w, and the monitor's far edges are exclusive. So x = -220, w = 220
// puts the right corner at 0, which touches, while x = 1920 lies just past the last column, 1919.
// In the last case x + w is far beyond int32, so the sums must not wrap back onto the monitor.
TEST(WindowStateGeometry, ACornerOnTheMonitorTouchesIt) {
    const Monitor m = monitor(0, 0, 1920, 1080);
    const struct {
        const char* name;
        std::int32_t x, y;
        std::uint32_t w, h;
        bool touches;
    } cases[] = {
        {"inside", 100, 100, 220, 220, true},
        {"top-left corner only", 1919, 1079, 220, 220, true},
        {"bottom-right corner only", -219, -219, 220, 220, true},
        {"top-right corner only", -219, 1079, 220, 220, true},
        {"left of it, right edge on its edge", -220, 0, 220, 220, true},
        {"right of it, on its right edge", 1920, 0, 220, 220, false},
        {"below it, on its bottom edge", 0, 1080, 220, 220, false},
        {"covering it, no corner on it", -10, -10, 2000, 2000, false},
        {"far away", 100000, 100000, 220, 220, false},
        {"extreme values do not wrap", 2147483647, 2147483647, 4294967295u, 4294967295u, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rectTouchesMonitor(c.x, c.y, c.w, c.h, m), c.touches) << c.name;
    }
}

// The monitors sit side by side, the second covering x 1920 to 3199. Here 2500 lands on it, and
// 3300 lies past both, as if that monitor were unplugged. For a maximised record the check uses
// prevX and prevY, not x and y.
TEST(WindowStateGeometry, RestoredPositionChecksEveryMonitor) {
    const std::vector<Monitor> two = {monitor(0, 0, 1920, 1080), monitor(1920, 0, 1280, 1024)};
    EXPECT_EQ(restoredPosition(placed(2500, 500), two), (PhysicalPosition{2500, 500}));
    EXPECT_EQ(restoredPosition(placed(3300, 500), two), std::nullopt) << "unplugged monitor";
    EXPECT_EQ(restoredPosition(placed(100, 100), {}), std::nullopt) << "no monitors";

    WindowStateRecord maximised = placed(0, 0, 1920, 1080);
    maximised.maximized = true;
    maximised.prevX = 300;
    maximised.prevY = 200;
    EXPECT_EQ(restoredPosition(maximised, two), (PhysicalPosition{300, 200}));
    maximised.prevX = -50000;
    EXPECT_EQ(restoredPosition(maximised, two), std::nullopt)
        << "a maximised window's earlier place off every monitor";
}

// prevX differs from x, so the last check proves that restoring neither rewrites prev fields nor
// records the moves it makes itself. The expected list is the exact order: decoration first, then
// the frame move and content size, then fullscreen, then show and focus.
TEST_F(WindowStateStoreTest, RestoresTheRecordInOrderAndShowsTheWindow) {
    WindowStateRecord saved = placed(700, 656);
    saved.prevX = 699;
    saved.prevY = 656;
    saved.decorated = false;
    auto store = storeWith({{"main", saved}});
    Desktop desktop;
    FakeDesktop::Window& window = desktop.open("main");
    store->windowCreated("main", desktop);

    EXPECT_EQ(window.calls, (std::vector<std::string>{"setDecorated", "moveFrame", "resizeContent",
                                                      "setFullscreen", "show", "focus"}));
    EXPECT_EQ(positionOf(window), (PhysicalPosition{700, 656}));
    EXPECT_EQ(sizeOf(window), (PhysicalSize{220, 220}));
    EXPECT_FALSE(window.decorated);
    EXPECT_TRUE(window.focused);
    EXPECT_EQ(store->record("main"), saved) << "restoring changes no record";
}

// The store's physical pixels are the display's: at scale factor 2 an odd
// device pixel is half a logical one, and is restored and recorded as such.
TEST_F(WindowStateStoreTest, ConvertsPhysicalPixelsByTheWindowsScaleFactor) {
    // At scale 2 each value is halved: 701 gives 350.5, 657 gives 328.5, 441 gives 220.5 and 440
    // gives 220. On close the halves are doubled back, so 400.5 is recorded as 801 and 220.5 as
    // 441.
    auto store = storeWith({{"main", placed(701, 657, 441, 440)}});
    Desktop desktop;
    // 960 by 540 logical at scale 2 is 1920 by 1080 device pixels, so the record at 701, 657 lies
    // on the display.
    desktop.screenList = {FakeDesktop::display(960, 540, 2)};
    FakeDesktop::Window& window = desktop.open("main");
    window.scaleFactor = 2;
    store->windowCreated("main", desktop);
    EXPECT_EQ(window.content, (LogicalRect{350.5, 328.5, 220.5, 220}));

    window.content.x = 400.5;
    store->closeRequested("main", desktop);
    EXPECT_EQ(store->record("main")->x, 801);
    EXPECT_EQ(store->record("main")->width, 441u);
}

TEST_F(WindowStateStoreTest, ARecordOnNoMonitorKeepsThePlaceButRestoresTheSize) {
    // -5000 puts every corner left of the only monitor. The window keeps the 10, 20 given by open,
    // but the 250 by 250 size is still applied.
    auto store = storeWith({{"main", placed(-5000, 100, 250, 250)}});
    Desktop desktop;
    FakeDesktop::Window& window = desktop.open("main");
    store->windowCreated("main", desktop);
    EXPECT_EQ(positionOf(window), (PhysicalPosition{10, 20}));
    EXPECT_EQ(sizeOf(window), (PhysicalSize{250, 250}));
}

TEST_F(WindowStateStoreTest, ARecordWithOneCornerOnAMonitorIsMovedThere) {
    // Only the top-left corner, (1800, 1000), is on the monitor; the rest reaches to 2020, 1220.
    // The window is still placed exactly where recorded, not pulled into view.
    auto store = storeWith({{"main", placed(1800, 1000)}});
    Desktop desktop;
    FakeDesktop::Window& window = desktop.open("main");
    store->windowCreated("main", desktop);
    EXPECT_EQ(positionOf(window), (PhysicalPosition{1800, 1000}));
}

TEST_F(WindowStateStoreTest, AMaximisedRecordGoesToItsEarlierPlaceAndIsMaximised) {
    // The window goes to the earlier normal place 400, 300 and is then maximised, so un-maximising
    // later lands it there.
    WindowStateRecord saved = placed(0, 0, 1920, 1050);
    saved.prevX = 400;
    saved.prevY = 300;
    saved.maximized = true;
    auto store = storeWith({{"settings", saved}});
    Desktop desktop;
    FakeDesktop::Window& window = desktop.open("settings");
    store->windowCreated("settings", desktop);
    EXPECT_EQ(positionOf(window), (PhysicalPosition{400, 300}));
    EXPECT_TRUE(window.maximized);
}

TEST_F(WindowStateStoreTest, AnInvisibleRecordNeitherShowsNorHides) {
    WindowStateRecord saved = placed(100, 100);
    saved.visible = false;
    auto store = storeWith({{"main", saved}});
    // One store serves both runs. Whether the host had already shown the window or not, a record
    // with visible false leaves that as it is and gives no focus.
    for (const bool visibleBefore : {false, true}) {
        Desktop desktop;
        FakeDesktop::Window& window = desktop.open("main");
        window.visible = visibleBefore;
        store->windowCreated("main", desktop);
        EXPECT_EQ(window.visible, visibleBefore);
        EXPECT_FALSE(window.focused);
    }
}

TEST_F(WindowStateStoreTest, UnusableSizesAreNotApplied) {
    // Zero width, zero height, one past kMaxRestoredSize, and the largest uint32 are all rejected.
    // Each time the window keeps the 300 by 200 from open.
    for (const PhysicalSize size :
         {PhysicalSize{0, 220}, PhysicalSize{220, 0}, PhysicalSize{kMaxRestoredSize + 1, 220},
          PhysicalSize{220, 4294967295u}}) {
        auto store = storeWith({{"main", placed(100, 100, size.width, size.height)}});
        Desktop desktop;
        FakeDesktop::Window& window = desktop.open("main");
        store->windowCreated("main", desktop);
        EXPECT_EQ(sizeOf(window), (PhysicalSize{300, 200})) << size.width << "x" << size.height;
    }
}

TEST_F(WindowStateStoreTest, WithoutARecordThePresentStateIsRecordedAndShown) {
    // No file at all, and a file whose record is all defaults, behave alike.
    for (const bool withDefaultRecord : {false, true}) {
        // One branch loads a file whose record is all defaults; the other has no file, since each
        // fixture directory starts empty.
        auto store = withDefaultRecord ? storeWith({{"main", WindowStateRecord{}}})
                                       : std::make_unique<WindowStateStore>(m_dir);
        Desktop desktop;
        FakeDesktop::Window& window = desktop.open("main");
        window.decorated = false;
        store->windowCreated("main", desktop);

        // The record is read from the window as it stands: 10, 20, 300 by 200, undecorated and
        // hidden. Only then does the store show and focus it, and those calls do not update the
        // record.
        WindowStateRecord expected = placed(10, 20, 300, 200);
        expected.decorated = false;
        expected.visible = false;  // as the window reported it
        EXPECT_EQ(store->record("main"), expected);
        EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "focus"}));
        EXPECT_TRUE(window.focused);
    }
}

TEST_F(WindowStateStoreTest, TheFirstFailureEndsTheRestore) {
    auto store = storeWith({{"main", placed(700, 656)}});
    Desktop desktop;
    FakeDesktop::Window& window = desktop.open("main");
    // The fake refuses moveFrame. restore returns false right there, so nothing after setDecorated
    // is logged and the window is not shown.
    window.refused = "moveFrame";
    EXPECT_FALSE(store->restore("main", desktop));
    EXPECT_EQ(window.calls, (std::vector<std::string>{"setDecorated"}));

    // Without a record, a failed read records nothing; the window still
    // gets a default record once created.
    auto empty = std::make_unique<WindowStateStore>(m_dir);
    // Here the window's frame cannot be read, so there is nothing to record. The test expects a
    // record holding only defaults and no calls at all, not even show.
    FakeDesktop::Window& unreadable = desktop.open("settings");
    unreadable.refused = "frame";
    empty->windowCreated("settings", desktop);
    EXPECT_EQ(empty->record("settings"), WindowStateRecord{});
    EXPECT_TRUE(unreadable.calls.empty());
}

TEST_F(WindowStateStoreTest, MovesRecordThePlaceBefore) {
    auto store = storeWith({{"main", placed(700, 656)}});
    Desktop desktop;
    FakeDesktop::Window& window = desktop.open("main");
    store->windowCreated("main", desktop);
    // Walking: x changes at every step, y stays.
    for (const std::int32_t x : {701, 702, 703}) {
        store->moved("main", desktop, {x, 656});
    }
    EXPECT_EQ(store->record("main")->x, 703);
    EXPECT_EQ(store->record("main")->prevX, 702);
    EXPECT_EQ(store->record("main")->y, 656);
    EXPECT_EQ(store->record("main")->prevY, 656);

    // A repeated notification of the same place is no move.
    store->moved("main", desktop, {703, 656});
    EXPECT_EQ(store->record("main")->prevX, 702);

    // -32000 stands for the off-screen place a minimised window can report. While minimised is set
    // the move is dropped, so x stays 703.
    window.minimised = true;
    store->moved("main", desktop, {-32000, -32000});
    EXPECT_EQ(store->record("main")->x, 703) << "minimised windows are not tracked";
}

TEST_F(WindowStateStoreTest, TheStoreNeverRecordsItsOwnRestoringMoves) {
    auto store = storeWith({{"main", placed(700, 656)}});
    Desktop desktop;
    FakeDesktop::Window& window = desktop.open("main");
    desktop.open("other");
    // The window system reports moves of this and another window while the
    // restore is under way, on the same thread.
    window.onMove = [&] {
        store->moved("main", desktop, positionOf(window));
        store->moved("other", desktop, {5, 5});
        store->resized("main", desktop, {1, 1});
    };
    store->windowCreated("main", desktop);
    EXPECT_EQ(store->record("main"), placed(700, 656));
    EXPECT_FALSE(store->record("other"));

    window.onMove = nullptr;
    // Once windowCreated returns, moves count again: 710 shifts the restored 700 into prevX.
    store->moved("main", desktop, {710, 656});
    EXPECT_EQ(store->record("main")->prevX, 700) << "tracking resumes after the restore";
}

TEST_F(WindowStateStoreTest, ResizesAreRecordedUnlessMinimisedOrReallyMaximised) {
    // A maximised size is skipped only for a decorated, resizable window. Frameless or fixed-size
    // windows that report maximised still have their size recorded, as does any window that is not
    // minimised.
    const struct {
        const char* name;
        bool minimized, maximized, decorated, resizable, recorded;
    } cases[] = {
        {"normal", false, false, true, true, true},
        {"minimised", true, false, true, true, false},
        {"maximised", false, true, true, true, false},
        {"maximised but frameless", false, true, false, true, true},
        {"maximised but fixed-size", false, true, true, false, true},
    };
    for (const auto& c : cases) {
        auto store = std::make_unique<WindowStateStore>(m_dir);
        Desktop desktop;
        FakeDesktop::Window& window = desktop.open("w");
        store->windowCreated("w", desktop);
        window.minimised = c.minimized;
        window.maximized = c.maximized;
        window.decorated = c.decorated;
        window.resizable = c.resizable;
        store->resized("w", desktop, {640, 480});
        EXPECT_EQ(store->record("w")->width == 640, c.recorded) << c.name;
    }
}

TEST_F(WindowStateStoreTest, ACloseRequestRecordsTheWindow) {
    auto store = std::make_unique<WindowStateStore>(m_dir);
    Desktop desktop;
    FakeDesktop::Window& window = desktop.open("settings");
    store->windowCreated("settings", desktop);
    // The move from 10 to 11 makes prevX 10. closeRequested then reads place, size and visibility
    // from the window, but does not shift x into prev, so prevX stays 10.
    store->moved("settings", desktop, {11, 20});
    place(window, {540, 124});
    resize(window, {360, 620});
    window.visible = true;
    store->closeRequested("settings", desktop);
    const WindowStateRecord r = *store->record("settings");
    EXPECT_EQ(r.x, 540);
    EXPECT_EQ(r.y, 124);
    EXPECT_EQ(r.prevX, 10) << "left alone";
    EXPECT_EQ(r.width, 360u);
    EXPECT_TRUE(r.visible);

    // A maximised window keeps its normal size and place in the record.
    window.maximized = true;
    place(window, {0, 0});
    resize(window, {1920, 1050});
    store->closeRequested("settings", desktop);
    EXPECT_TRUE(store->record("settings")->maximized);
    EXPECT_EQ(store->record("settings")->x, 540);
    EXPECT_EQ(store->record("settings")->width, 360u);

    // An empty size is not recorded; a failed read changes nothing.
    window.maximized = false;
    // A 0 by 0 size is dropped while the new place 1, 2 is still taken. With "status" refused, the
    // whole read fails and 3, 4 is not recorded.
    resize(window, {0, 0});
    place(window, {1, 2});
    store->closeRequested("settings", desktop);
    EXPECT_EQ(store->record("settings")->width, 360u);
    EXPECT_EQ(store->record("settings")->x, 1);
    window.refused = "status";
    place(window, {3, 4});
    store->closeRequested("settings", desktop);
    EXPECT_EQ(store->record("settings")->x, 1);
}

TEST_F(WindowStateStoreTest, ReopeningInTheSameRunReturnsToTheLastPlace) {
    // No file exists, so the in-memory record from the first window's close is the only source for
    // the second one.
    auto store = std::make_unique<WindowStateStore>(m_dir);
    Desktop desktop;
    FakeDesktop::Window& first = desktop.open("settings");
    place(first, {780, 230});  // centred
    store->windowCreated("settings", desktop);
    place(first, {100, 150});
    store->moved("settings", desktop, positionOf(first));
    store->closeRequested("settings", desktop);
    // The second window opens at the same place as the first, 780, 230, so only the store's record
    // can bring it to 100, 150.
    desktop.close("settings");

    FakeDesktop::Window& second = desktop.open("settings");
    place(second, {780, 230});
    store->windowCreated("settings", desktop);
    EXPECT_EQ(positionOf(second), (PhysicalPosition{100, 150}));
}

TEST_F(WindowStateStoreTest, SaveUpdatesOpenWindowsAndWritesEveryRecord) {
    // The folder does not exist yet; a successful save must create it.
    auto store = std::make_unique<WindowStateStore>(m_dir / "new" / "folder");
    Desktop desktop;
    FakeDesktop::Window& main = desktop.open("main");
    FakeDesktop::Window& settings = desktop.open("settings");
    store->windowCreated("main", desktop);
    store->windowCreated("settings", desktop);
    place(settings, {540, 124});
    store->closeRequested("settings", desktop);
    place(main, {700, 656});
    main.visible = true;

    // Only "main" is listed as open, so only it is read again. Its latest place 700 and visibility
    // reach the file, and "settings" keeps the 540 recorded when it closed.
    const VoidResult saved = store->save(desktop, {"main"});
    ASSERT_TRUE(saved.ok()) << saved.error();
    const auto written =
        parseWindowStates(readAll(m_dir / "new" / "folder" / ".window-state.json"));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->at("main").x, 700);
    EXPECT_TRUE(written->at("main").visible);
    EXPECT_EQ(written->at("settings").x, 540) << "closed windows' records are kept";
}

TEST_F(WindowStateStoreTest, AWindowThatCannotBeReadStopsTheSave) {
    auto store = storeWith({{"main", placed(1, 2)}});
    const std::string before = readAll(file());
    Desktop desktop;
    FakeDesktop::Window& main = desktop.open("main");
    FakeDesktop::Window& broken = desktop.open("update");
    store->windowCreated("main", desktop);
    // "update" is open but has no record, and its status read is refused. The save fails before
    // anything is applied: the file stays byte for byte as it was, and main's record keeps x 1
    // rather than 50.
    broken.refused = "status";
    place(main, {50, 60});
    EXPECT_FALSE(store->save(desktop, {"main", "update"}).ok());
    EXPECT_EQ(readAll(file()), before);
    EXPECT_EQ(store->record("main")->x, 1) << "no record half-updated";
}

TEST_F(WindowStateStoreTest, AnUnreadableFileStartsEmptyAndIsKeptBeforeBeingReplaced) {
    // Truncated JSON with no closing braces.
    const std::string malformed = R"({"main": {"width": 220, "height": 220, "x": 7)";
    std::ofstream(file(), std::ios::binary) << malformed;
    WindowStateStore store(m_dir);
    store.load();
    // load drops the whole file rather than any readable part of it, yet leaves the file on disk
    // as it was.
    EXPECT_TRUE(store.records().empty());
    EXPECT_EQ(readAll(file()), malformed) << "untouched until the write";

    Desktop desktop;
    desktop.open("main");
    store.windowCreated("main", desktop);
    // The first save sets the unreadable file aside as .window-state.json.unreadable before
    // writing a good one.
    ASSERT_TRUE(store.save(desktop, {"main"}).ok());
    EXPECT_TRUE(parseWindowStates(readAll(file())));
    EXPECT_EQ(readAll(m_dir / ".window-state.json.unreadable"), malformed);

    // Kept once: the next save just replaces the good file.
    ASSERT_TRUE(store.save(desktop, {"main"}).ok());
    EXPECT_FALSE(fs::exists(m_dir / ".window-state.json.unreadable-1"));
}

TEST_F(WindowStateStoreTest, NeverWritesAFileLargerThanItsReaderAccepts) {
    // A compact file just under the reader's limit, with thousands of labels
    // kept from elsewhere (labels sorting before and after the program's
    // own): written again with indentation it would be twice as large, and
    // at the next start every record would be set aside.
    std::string compact = "{";
    int labels = 0;
    // Adds a comma before every record but the first and counts each label added.
    auto add = [&](const std::string& label, int x) {
        compact += (labels++ > 0 ? "," : "") + std::string("\"") + label + "\":{\"width\":220," +
                   "\"height\":220,\"x\":" + std::to_string(x) +
                   ",\"y\":5,\"prev_x\":0,\"prev_y\":0,\"maximized\":false,"
                   "\"visible\":true,\"decorated\":false,\"fullscreen\":false}";
    };
    add("settings", 11);
    add("update", 12);
    // Each record is much shorter than 300 bytes, so stopping within 300 of the limit keeps the
    // file, closing brace included, under it. ASSERT_LE checks that.
    for (int i = 0; compact.size() < kMaxWindowStateFileSize - 300; ++i) {
        char label[16];
        // Even i gives labels starting with 'a' and odd i labels starting with 'z'. The extra
        // records therefore sort both before and after main, settings and update.
        std::snprintf(label, sizeof label, "%c%06d", i % 2 == 0 ? 'a' : 'z', i);
        add(label, i);
    }
    compact += "}";
    ASSERT_LE(compact.size(), kMaxWindowStateFileSize);
    std::ofstream(file(), std::ios::binary) << compact;
    WindowStateStore store(m_dir);
    store.load();
    ASSERT_EQ(store.records().size(), static_cast<std::size_t>(labels));
    // Written back with the serialiser's layout, the same records would exceed the limit. A save
    // that simply rewrote them all would give a file the next load rejects.
    ASSERT_GT(serialiseWindowStates(store.records()).size(), kMaxWindowStateFileSize);

    Desktop desktop;
    FakeDesktop::Window& main = desktop.open("main");
    store.windowCreated("main", desktop);
    place(main, {700, 656});
    const VoidResult saved = store.save(desktop, {"main"});
    ASSERT_TRUE(saved.ok()) << saved.error();

    EXPECT_LE(fs::file_size(file()), kMaxWindowStateFileSize);
    const WindowStateFileContent read = readWindowStateFile(file());
    ASSERT_EQ(read.status, WindowStateFileContent::Status::Loaded);
    EXPECT_EQ(read.states.at("main").x, 700);
    EXPECT_EQ(read.states.at("settings").x, 11);
    EXPECT_EQ(read.states.at("update").x, 12);
    // As many of the others as fit, and the store forgets the rest.
    EXPECT_GT(read.states.size(), 1000U);
    EXPECT_LT(read.states.size(), static_cast<std::size_t>(labels));
    EXPECT_EQ(read.states, store.records());
    EXPECT_FALSE(fs::exists(m_dir / ".window-state.json.unreadable"));

    // An open window whose record alone is too large: nothing is written.
    const std::string before = readAll(file());
    // A label as long as the whole limit cannot fit even alone. The save must fail with a "larger
    // than" message and leave the last good file as it was.
    const std::string huge(kMaxWindowStateFileSize, 'w');
    desktop.open(huge);
    store.windowCreated(huge, desktop);
    const VoidResult tooLarge = store.save(desktop, {"main", huge});
    EXPECT_FALSE(tooLarge.ok());
    EXPECT_NE(tooLarge.error().find("larger than"), std::string::npos) << tooLarge.error();
    EXPECT_EQ(readAll(file()), before);
}

TEST(WindowStateStoreWithoutFolder, ReadsAndWritesNothing) {
    // Without a folder there is no file to load or save. Windows still open and get focus, and
    // save reports failure.
    WindowStateStore store(std::nullopt);
    store.load();
    EXPECT_FALSE(store.filePath());
    Desktop desktop;
    FakeDesktop::Window& main = desktop.open("main");
    store.windowCreated("main", desktop);
    EXPECT_TRUE(main.focused) << "windows still open normally";
    EXPECT_FALSE(store.save(desktop, {"main"}).ok());
}

}  // namespace
}  // namespace tuffle
