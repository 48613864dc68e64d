/*
 * Drives the Qt pet window through static geometry helpers, its fixed size and flags, its first
 * drawn frame, and Qt input events over a fake host. The geometry helpers place the sprite, and a
 * pack frame inside it. The fake host's scheduler is a virtual clock that decides petting, pickup
 * and drag timing. The results are read back from the window's controller and animator. The heart
 * overlay runs on Qt's own timers, so tests need runQt to let real time pass. The heart's pose
 * along its cycle is checked as plain numbers.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>

#include "pet/qt/pet_window.h"
#include "support/fake_host.h"
#include "support/memory_key_value_store.h"

namespace tuffle {
namespace {

TEST(PetWindow, StandsTheSpriteCentredEightPixelsAboveTheBottom) {
    EXPECT_EQ(PetWindow::spriteRect({220, 220}, 3), QRect(14, 20, 192, 192));
    EXPECT_EQ(PetWindow::spriteRect({156, 156}, 2), QRect(14, 20, 128, 128));
    EXPECT_EQ(PetWindow::spriteRect({284, 284}, 4), QRect(14, 20, 256, 256));
    // 64 × 2.5 = 160, then (188 − 160) / 2 = 14 and 188 − 8 − 160 = 20.
    EXPECT_EQ(PetWindow::spriteRect({188, 188}, 2.5), QRect(14, 20, 160, 160));
}

TEST(PetWindow, APacksFrameFillsTheSpritesSquareStandingOnItsBottom) {
    // Square frames of 64 and of 128 both fill the whole 192 square, whatever their own size.
    EXPECT_EQ(PetWindow::pictureRect({220, 220}, 3, {64, 64}), QRect(14, 20, 192, 192));
    EXPECT_EQ(PetWindow::pictureRect({220, 220}, 3, {128, 128}), QRect(14, 20, 192, 192));
    // A wide frame stands on the square's bottom; a tall one is centred.
    EXPECT_EQ(PetWindow::pictureRect({220, 220}, 3, {128, 64}), QRect(14, 116, 192, 96));
    // At scale 2 the square is 128; a 32 × 64 frame fitted to 128 high is 64 wide, centred at x =
    // 14 + (128 − 64) / 2 = 46.
    EXPECT_EQ(PetWindow::pictureRect({156, 156}, 2, {32, 64}), QRect(46, 20, 64, 128));
}

TEST(PetWindow, IsATransparentFramelessWindowOnTopDrawingBlockyPixels) {
    test::FakeHost host;
    test::MemoryKeyValueStore store;
    PetWindow window(
        ViewContext{"main", "/index.html", host.bridgeFor("main"), store, embeddedContent()});

    EXPECT_EQ(window.size(), QSize(220, 220));
    // Fixed: the window manager may not resize it.
    EXPECT_EQ(window.minimumSize(), QSize(220, 220));
    EXPECT_EQ(window.maximumSize(), QSize(220, 220));
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::NoDropShadowWindowHint);
    EXPECT_EQ(window.animator().mode(), PetMode::Idle);
    EXPECT_EQ(window.animator().direction(), 1);

    // Every source pixel of idle frame 00 shows as a sharp 3 by 3 block.
    const auto bytes = embeddedContent().read(framePath(PetMode::Idle, 0));
    ASSERT_TRUE(bytes.has_value());
    QImage frame;
    ASSERT_TRUE(frame.loadFromData(bytes->data(), static_cast<int>(bytes->size())));
    frame = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage shown =
        window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(shown.size(), QSize(220, 220));
    int mismatches = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            for (int dy = 0; dy < 3; ++dy) {
                for (int dx = 0; dx < 3; ++dx) {
                    mismatches +=
                        shown.pixel(14 + 3 * x + dx, 20 + 3 * y + dy) != frame.pixel(x, y);
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(qAlpha(shown.pixel(5, 5)), 0) << "outside the pet the window is transparent";
}

class PetWindowInput : public ::testing::Test {
protected:
    PetWindowInput()
        : m_window(ViewContext{"main", "/index.html", host.bridgeFor("main"), store,
                               embeddedContent()}) {
        host.desktop.screenList = {test::FakeDesktop::display(1920, 1080)};
        // The host registers the window after building it; the pet starts later.
        host.desktop.addWindow("main", {400, 500, 300, 300});
        host.desktop.cursorAt = {510, 300};
        // The pet's start work waits on the fake scheduler and runs here, once the screen, the
        // registered window and the cursor are in place.
        host.scheduler.runPending();
        activate();
        runQt(200);  // active for a while: clicks reach the pet
    }

    void activate() {
        QEvent event(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&m_window, &event);
    }

    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        // The event carries both the local point and its global position from mapToGlobal.
        QMouseEvent event(type, at, m_window.mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_window, &event);
    }
    void move(double x, double y, Qt::MouseButtons held = Qt::NoButton) {
        mouse(QEvent::MouseMove, {x, y}, Qt::NoButton, held);
    }
    // Runs Qt's own timers (the heart's animation) for a while of real time.
    void runQt(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            // Each pass handles up to 10 ms of pending Qt events; the loop ends once ms of wall
            // time have passed.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    int heartPixels() {
        const QImage shown = m_window.grab().toImage();
        int pink = 0;
        // Counts pixels in a 40 px band around the window's middle and above y = 20, where the
        // sprite starts, so sprite pixels are not counted.
        for (int y = 0; y < 20; ++y) {
            for (int x = 90; x < 130; ++x) {
                const QColor c = shown.pixelColor(x, y);
                // A pixel counts when it is more than faintly opaque, its red exceeds green by
                // over 40 and its blue exceeds green.
                pink += c.alpha() > 40 && c.red() > c.green() + 40 && c.blue() > c.green();
            }
        }
        return pink;
    }

    test::FakeHost host;
    test::MemoryKeyValueStore store;
    PetWindow m_window;
};

TEST_F(PetWindowInput, StartsOnceTheHostHasRegisteredTheWindow) {
    // The started pet has resized the registered 300-wide window to its own 220 and set it on top.
    EXPECT_EQ(host.desktop.windows.at("main").content.width, 220);
    EXPECT_TRUE(host.desktop.windows.at("main").onTop);
}

TEST_F(PetWindowInput, StrokingShowsTheHeartOnlyWhilePetting) {
    m_window.show();
    host.scheduler.advance(2000);
    EXPECT_FALSE(m_window.heartAnimating());
    // Moves back and forth over 12 px, 50 virtual ms apart, make up the stroke that the controller
    // reads as petting.
    for (double x : {100.0, 112.0, 100.0, 112.0, 109.0}) {
        move(x, 100);
        host.scheduler.advance(50);
    }
    EXPECT_TRUE(m_window.controller().petting());
    EXPECT_TRUE(m_window.heartAnimating());
    runQt(300);  // a quarter of the cycle: fully opaque, well up
    EXPECT_GT(heartPixels(), 10);
    // After 1800 virtual ms without movement petting is over, so the heart stops, nothing pink
    // remains and the animator is back to Idle.
    host.scheduler.advance(1800);
    EXPECT_FALSE(m_window.heartAnimating());
    EXPECT_EQ(m_window.animator().mode(), PetMode::Idle);
    EXPECT_EQ(heartPixels(), 0);
}

TEST_F(PetWindowInput, TheHeartRestsWhileTheWindowIsHidden) {
    host.scheduler.advance(2000);
    for (double x : {100.0, 112.0, 100.0, 112.0, 109.0}) {
        move(x, 100);
        host.scheduler.advance(50);
    }
    EXPECT_TRUE(m_window.controller().petting());
    EXPECT_FALSE(m_window.heartAnimating()) << "not shown";
    m_window.show();
    // Showing the window starts the heart for the petting still under way, and hiding stops it
    // again.
    EXPECT_TRUE(m_window.heartAnimating());
    m_window.hide();
    EXPECT_FALSE(m_window.heartAnimating());
}

TEST_F(PetWindowInput, ThePrimaryButtonPicksThePetUpWithAClosedHand) {
    EXPECT_EQ(m_window.cursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(m_window.contextMenuPolicy(), Qt::PreventContextMenu);
    // A right press neither starts a drag nor opens a context menu.
    mouse(QEvent::MouseButtonPress, {100, 100}, Qt::RightButton, Qt::RightButton);
    EXPECT_FALSE(m_window.controller().dragging());
    mouse(QEvent::MouseButtonRelease, {100, 100}, Qt::RightButton, Qt::NoButton);

    mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(m_window.cursor().shape(), Qt::ClosedHandCursor);
    EXPECT_TRUE(m_window.controller().dragging());
    // Pickup plays first and turns into Dragged after 400 virtual ms.
    EXPECT_EQ(m_window.animator().mode(), PetMode::Pickup);
    host.scheduler.advance(400);
    EXPECT_EQ(m_window.animator().mode(), PetMode::Dragged);
    mouse(QEvent::MouseButtonRelease, {100, 100}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(m_window.cursor().shape(), Qt::OpenHandCursor);
    EXPECT_FALSE(m_window.controller().dragging());
    EXPECT_EQ(m_window.animator().mode(), PetMode::Idle);
}

// The click that makes the window active (a press while it is not, or just
// after the window manager activated it for that press) only activates it.
TEST_F(PetWindowInput, TheClickThatActivatesTheWindowDoesNotPickThePetUp) {
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&m_window, &deactivate);
    mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(m_window.controller().dragging());
    mouse(QEvent::MouseButtonRelease, {100, 100}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(m_window.animator().mode(), PetMode::Idle);

    activate();  // as X11 window managers do, right before the press
    mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(m_window.controller().dragging());
    mouse(QEvent::MouseButtonRelease, {100, 100}, Qt::LeftButton, Qt::NoButton);

    // Only after 200 ms of real time with events processed does a press count as a pickup again.
    runQt(200);
    mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(m_window.controller().dragging()) << "the next click picks it up";
    mouse(QEvent::MouseButtonRelease, {100, 100}, Qt::LeftButton, Qt::NoButton);
}

TEST_F(PetWindowInput, ALostGrabEndsTheDrag) {
    mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(m_window.controller().dragging());
    QEvent ungrab(QEvent::UngrabMouse);
    // UngrabMouse means the mouse went elsewhere, so the drag ends without any release.
    QCoreApplication::sendEvent(&m_window, &ungrab);
    EXPECT_FALSE(m_window.controller().dragging());

    mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    // A move with no button held after a press shows that the release was missed, so the drag ends
    // and the hand opens.
    move(120, 100);  // the release went to someone else
    EXPECT_FALSE(m_window.controller().dragging());
    EXPECT_EQ(m_window.cursor().shape(), Qt::OpenHandCursor);
}

TEST(PetWindowHeart, RisesGrowsAndFadesOnEaseOutCurves) {
    // heartPose takes the fraction of the cycle from 0 to 1 and returns the offset, scale and
    // opacity for that point.
    const auto start = PetWindow::heartPose(0);
    EXPECT_DOUBLE_EQ(start.offsetY, 8);
    EXPECT_DOUBLE_EQ(start.scale, 0.7);
    EXPECT_DOUBLE_EQ(start.opacity, 0);
    const auto quarter = PetWindow::heartPose(0.25);
    EXPECT_NEAR(quarter.opacity, 1, 1e-9);
    // Linear travel from 8 to −12 would be at 3 after a quarter, so ease-out must already be below
    // 3.
    EXPECT_LT(quarter.offsetY, 8 - 20 * 0.25) << "ease-out: more than a quarter of the way";
    const auto end = PetWindow::heartPose(1);
    EXPECT_NEAR(end.offsetY, -12, 1e-9);
    // The scale grows from 0.7 to 1.1, and the opacity is back to 0 at the end.
    EXPECT_NEAR(end.scale, 1.1, 1e-9);
    EXPECT_NEAR(end.opacity, 0, 1e-9);
}

}  // namespace
}  // namespace tuffle
