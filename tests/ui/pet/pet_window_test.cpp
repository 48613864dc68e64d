/*
 * Checks where the pet window places its sprite and how the window looks. A static rectangle
 * helper is tested on plain numbers. A real window is then built over a fake host, a key-value
 * store and the embedded content. Its size, flags and starting animation state are checked, and a
 * grab of it is compared with idle frame 00 scaled by three.
 */
#include <gtest/gtest.h>
#include <QApplication>

#include "fake_host.h"
#include "memory_key_value_store.h"
#include "pet_window.h"

namespace tuffle {
namespace {

TEST(PetWindow, StandsTheSpriteCentredEightPixelsAboveTheBottom) {
    // 64 × 3 = 192, centred at (220 − 192) / 2 = 14, and standing 8 px above the bottom at 220 − 8
    // − 192 = 20; the other two rows keep the same 14 and 20 margins.
    EXPECT_EQ(PetWindow::spriteRect({220, 220}, 3), QRect(14, 20, 192, 192));
    EXPECT_EQ(PetWindow::spriteRect({156, 156}, 2), QRect(14, 20, 128, 128));
    EXPECT_EQ(PetWindow::spriteRect({284, 284}, 4), QRect(14, 20, 256, 256));
}

TEST(PetWindow, IsATransparentFramelessWindowOnTopDrawingBlockyPixels) {
    // QApplication keeps a reference to argc and uses argv, so both must outlive app.
    int argc = 1;
    char name[] = "pet_window_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    test::FakeHost host;
    test::MemoryKeyValueStore store;
    PetWindow window(
        ViewContext{"main", "/index.html", host.bridgeFor("main"), store, embeddedContent()});

    EXPECT_EQ(window.size(), QSize(220, 220));
    EXPECT_EQ(window.minimumSize(), QSize(156, 156));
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
    // Both images are brought to one pixel format so that pixel() values compare bit for bit.
    frame = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage shown =
        window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(shown.size(), QSize(220, 220));
    int mismatches = 0;
    // Each of the 64 × 64 source pixels must match all nine pixels of its block at (14 + 3x, 20 +
    // 3y); any smoothing when scaling would make the block edges differ.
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
    // (5, 5) lies left of and above the sprite's rectangle, which starts at (14, 20).
    EXPECT_EQ(qAlpha(shown.pixel(5, 5)), 0) << "outside the pet the window is transparent";
}

}  // namespace
}  // namespace tuffle
