/*
 * Exercises the window state tracker against real Qt widgets built by a QtDesktop whose factory
 * makes a 220 by 220 QWidget, frameless or not depending on a fixture flag. Each test works in a
 * fresh temporary folder: it seeds the state file or leaves it absent, constructs the tracker,
 * calls load(), then opens windows through open(). open() installs a creation hook that hands each
 * new window to windowCreated before the host shows it. Records hold physical pixels, so the tests
 * convert Qt's logical geometry with the application's device pixel ratio. save() writes the file,
 * which the tests read back with parseWindowStates.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "base/qt/qt_desktop.h"
#include "window_state/qt/window_state_tracker.h"

namespace tuffle {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, because nothing is inserted from the
// unopened buffer.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Physical pixels of a logical length (all screens share one factor here).
std::int64_t physical(int logical) {
    // Rounds to the nearest pixel instead of truncating. At a ratio of 1.5, a logical 7 is 10.5
    // and becomes 11.
    return std::llround(logical * qApp->devicePixelRatio());
}

// Lets the window system answer, until `done` holds or a second has passed.
template <typename Done>
bool settle(Done done) {
    // Sleeping 5 ms per pass keeps the loop from spinning while the window system delivers its
    // events.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 1000) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
    // done() is checked once more so the caller sees the final state even when the one second
    // limit ended the loop.
    return done();
}

// The service against real Qt windows (offscreen, or under an X server with
// a window manager and any scale factor), created the way the host creates
// them: built by the desktop, announced, then shown.
class WindowStateTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array. The fresh
        // folder keeps one test's seeded file away from the next.
        char pattern[] = "/tmp/window-state-service-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        // Windows the desktop still holds are deleted before their folder is removed.
        for (const std::string& label : m_desktop.windowLabels()) {
            delete m_desktop.window(label);
        }
        fs::remove_all(m_dir);
    }

    // The first test checks that WindowStateTracker::fileName() gives this same name.
    fs::path file() const { return m_dir / ".window-state.json"; }

    void seed(const WindowStateMap& states) {
        std::ofstream(file(), std::ios::binary) << serialiseWindowStates(states);
    }

    // Builds, announces and shows a window as the host does.
    QWidget* open(WindowStateTracker& service, const char* label, bool frameless) {
        // A window closed before is gone first, as between two steps of the
        // host's event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_frameless = frameless;
        // The hook captures this test's tracker by reference and is replaced on every open, so
        // each creation goes to the current tracker.
        m_desktop.setWindowCreatedHook([&service](std::string_view created, QWidget& window) {
            service.windowCreated(created, window);
            EXPECT_FALSE(window.isVisible()) << "showing is left to the host";
        });
        // createWindow calls the factory below, which reads m_frameless as set just above.
        EXPECT_TRUE(m_desktop.createWindow(label, WindowOptions{}, std::nullopt));
        QWidget* window = m_desktop.window(label);
        // The result is not checked here. Callers check visibility or position themselves.
        settle([&] { return window->isVisible(); });
        return window;
    }

    fs::path m_dir;
    bool m_frameless = false;
    // The factory ignores both of its string arguments. The 220 by 220 start size differs from
    // every seeded size, so a restore shows up as a change.
    QtDesktop m_desktop{[this](std::string_view, std::string_view) {
        auto window = std::make_unique<QWidget>();
        window->setWindowFlag(Qt::FramelessWindowHint, m_frameless);
        window->resize(220, 220);
        return window;
    }};
};

// The seeded values are physical pixels. The expected logical place divides by the ratio, so at 2
// the point 300,200 becomes 150,100.
TEST_F(WindowStateTrackerTest, RestoresASavedWindowWhenItIsCreated) {
    WindowStateRecord saved;
    saved.width = 250;
    saved.height = 250;
    saved.x = 300;
    saved.y = 200;
    saved.decorated = false;
    seed({{"main", saved}});
    WindowStateTracker service(m_desktop, m_dir);
    service.load();

    QWidget* const window = open(service, "main", true);
    const QPoint place(static_cast<int>(300 / qApp->devicePixelRatio()),
                       static_cast<int>(200 / qApp->devicePixelRatio()));
    EXPECT_TRUE(settle([&] { return window->frameGeometry().topLeft() == place; }));
    EXPECT_EQ(physical(window->width()), 250);
    EXPECT_EQ(physical(window->height()), 250);
    // The stored record must still equal the seed, so the tracker's own restoring move and resize
    // did not overwrite it.
    EXPECT_EQ(service.store().record("main"), saved) << "its own moves are not recorded";
    EXPECT_EQ(WindowStateTracker::fileName(), ".window-state.json");
}

// At a scale factor of 2 an odd device pixel lies half way between two
// logical pixels: a window is restored there, and read back, exactly.
TEST_F(WindowStateTrackerTest, RestoresAndReadsOddDevicePixelsExactly) {
    // At a ratio of 2, x 301 is logical 150.5. Save must write 301 back, not a neighbouring 300 or
    // 302.
    WindowStateRecord pet;
    pet.width = 440;
    pet.height = 440;
    pet.x = 301;
    pet.y = 401;
    pet.decorated = false;
    WindowStateRecord settings;
    settings.width = 300;
    settings.height = 200;
    settings.x = 501;
    settings.y = 203;
    seed({{"main", pet}, {"settings", settings}});
    WindowStateTracker service(m_desktop, m_dir);
    service.load();

    open(service, "main", true);
    open(service, "settings", false);
    // A predicate that never holds makes this a full one second wait.
    settle([] { return false; });  // the window manager places both
    service.save();
    const auto written = parseWindowStates(readAll(file()));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->at("main").x, 301);
    EXPECT_EQ(written->at("main").y, 401);
    EXPECT_EQ(written->at("settings").x, 501);
    EXPECT_EQ(written->at("settings").y, 203);
}

// No file is seeded, so the window opens with no saved record and is placed by the window manager.
TEST_F(WindowStateTrackerTest, TracksMovesAndWritesTheOpenWindowsAtExit) {
    WindowStateTracker service(m_desktop, m_dir);
    service.load();
    QWidget* const window = open(service, "main", true);
    const QPoint start = window->pos();

    window->move(start.x() + 7, start.y());
    EXPECT_TRUE(
        settle([&] { return service.store().record("main")->x == physical(start.x() + 7); }));
    // prevX keeps the position from before the 7 pixel move.
    EXPECT_EQ(service.store().record("main")->prevX, physical(start.x()));

    window->resize(230, 240);
    EXPECT_TRUE(settle([&] { return service.store().record("main")->width == physical(230); }));

    service.save();
    const auto written = parseWindowStates(readAll(file()));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->at("main").x, physical(start.x() + 7));
    EXPECT_EQ(written->at("main").height, physical(240));
    // The window was built frameless, so it is recorded as not decorated.
    EXPECT_FALSE(written->at("main").decorated);
    EXPECT_TRUE(written->at("main").visible);
}

// The record is checked straight after close() with no settling, so it must be written during the
// close itself.
TEST_F(WindowStateTrackerTest, AClosedWindowIsRecordedThenForgottenAndComesBackThere) {
    WindowStateTracker service(m_desktop, m_dir);
    service.load();
    QWidget* const first = open(service, "settings", false);
    first->move(123, 145);
    settle([&] { return first->frameGeometry().topLeft() == QPoint(123, 145); });
    const QPoint frame = first->frameGeometry().topLeft();
    first->close();
    EXPECT_EQ(service.store().record("settings")->x, physical(frame.x()));
    EXPECT_TRUE(service.store().record("settings")->visible) << "recorded before it hid";
    // restore() returns false for a label that has no open window.
    EXPECT_FALSE(service.restore("settings")) << "no longer open";

    // Hidden after the close, the old window no longer counts at exit.
    service.save();
    // The saved record still says visible, so the hiding that follows the close did not overwrite
    // it.
    EXPECT_TRUE(parseWindowStates(readAll(file()))->at("settings").visible);

    // A second window under the same label must come back at the frame position recorded when the
    // first closed.
    QWidget* const second = open(service, "settings", false);
    EXPECT_TRUE(settle([&] { return second->frameGeometry().topLeft() == frame; }))
        << second->frameGeometry().x() << "," << second->frameGeometry().y();
    EXPECT_TRUE(service.restore("settings"));
}

// Unparsable content must not keep a window from opening. Save then writes a fresh parsable file,
// and the old text is kept beside it under the .unreadable suffix.
TEST_F(WindowStateTrackerTest, AMalformedFileOpensWindowsNormallyAndIsKept) {
    std::ofstream(file(), std::ios::binary) << "{\"main\": nonsense";
    WindowStateTracker service(m_desktop, m_dir);
    service.load();
    QWidget* const window = open(service, "main", true);
    EXPECT_TRUE(window->isVisible());
    service.save();
    EXPECT_TRUE(parseWindowStates(readAll(file())));
    EXPECT_EQ(readAll(m_dir / ".window-state.json.unreadable"), "{\"main\": nonsense");
}

}  // namespace
}  // namespace tuffle
