/*
 * Sends synthetic mouse and key events to a bare widget that carries the pet's context menu, and
 * checks when that menu opens and what it holds. The menu is built over a tray controller whose
 * exit callback records statuses, and over a flag saying whether a tray icon is shown. The menu
 * opens only while that flag is false.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include "support/fake_host.h"
#include "tray/qt/pet_menu.h"
#include "tray/tray_controller.h"

namespace tuffle {
namespace {

class PetMenuTest : public ::testing::Test {
protected:
    // The fake desktop has one 1920×1080 screen and the window main sized 220×220, the same size
    // as the widget. So the press point 110,180 lies inside the widget and the release point
    // 400,180 lies outside it.
    PetMenuTest() {
        host.desktop.screenList = {test::FakeDesktop::display(1920, 1080)};
        host.desktop.addWindow("main", {100, 100, 220, 220});
        pet.resize(220, 220);
        pet.show();
    }

    // A click: the press, then the release over the pet or away from it.
    void press(Qt::MouseButton button, QPointF releaseAt = QPointF(110, 180)) {
        // The press always lands at 110,180 and only the release point varies. A press inside
        // followed by a release outside checks that the menu opens on a release over the pet.
        QMouseEvent down(QEvent::MouseButtonPress, QPointF(110, 180),
                         pet.mapToGlobal(QPointF(110, 180)), button, button, Qt::NoModifier);
        QApplication::sendEvent(&pet, &down);
        EXPECT_FALSE(menu.menu().isVisible()) << "not on the press";
        QMouseEvent up(QEvent::MouseButtonRelease, releaseAt, pet.mapToGlobal(releaseAt), button,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&pet, &up);
    }

    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(&pet, &event);
    }

    test::FakeHost host;
    std::vector<int> exits;
    // Members are built in declaration order, so host and exits exist before tray, and pet and
    // tray exist before menu, which takes both.
    TrayController tray{host.bridgeFor("main"), [this](int status) { exits.push_back(status); }};
    QWidget pet;
    bool trayShown = false;
    // The menu reads trayShown through this lambda when it decides whether to open, so a test can
    // flip the flag between cases without rebuilding the menu.
    PetMenu menu{pet, tray, [this] { return trayShown; }};
};

TEST_F(PetMenuTest, HoldsTheTrayMenusItemsWithTheirEffects) {
    QStringList labels;
    for (const QAction* action : menu.menu().actions()) {
        labels << action->text();
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("显示宠物"), QStringLiteral("自动巡游"),
                                   QStringLiteral("待机"), QStringLiteral("散步"),
                                   QStringLiteral("开心"), QStringLiteral("睡觉"),
                                   QStringLiteral("设置…"), QStringLiteral("退出 Tuffle")}));
    // The last action is the exit item; triggering it reaches the tray controller's exit callback,
    // which records status 0.
    menu.menu().actions().back()->trigger();
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(PetMenuTest, OpensOnTheSecondaryButtonOrMenuKeyOnlyWithoutATray) {
    struct Case {
        const char* what;
        bool trayShown;
        std::function<void()> act;
        bool opens;
    };
    const Case cases[] = {
        {"secondary press, no tray", false, [this] { press(Qt::RightButton); }, true},
        {"secondary press, a tray", true, [this] { press(Qt::RightButton); }, false},
        {"secondary press released away, no tray", false,
         [this] { press(Qt::RightButton, QPointF(400, 180)); }, false},
        {"primary press, no tray", false, [this] { press(Qt::LeftButton); }, false},
        {"middle press, no tray", false, [this] { press(Qt::MiddleButton); }, false},
        {"menu key, no tray", false, [this] { key(Qt::Key_Menu); }, true},
        {"shift+F10, no tray", false, [this] { key(Qt::Key_F10, Qt::ShiftModifier); }, true},
        {"menu key, a tray", true, [this] { key(Qt::Key_Menu); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag is set before each act, so the menu decides against that case's tray state.
        trayShown = c.trayShown;
        c.act();
        EXPECT_EQ(menu.menu().isVisible(), c.opens);
        // Hiding the menu after each case makes the next case start closed; otherwise a case that
        // expects no menu would still see the previous one open.
        menu.menu().hide();
    }
}

}  // namespace
}  // namespace tuffle
