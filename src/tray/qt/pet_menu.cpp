/*
 * Gives the pet window a context menu holding the tray menu's items, for when no tray shows the
 * icon. The object filters the pet window's events, and a right-button release inside the window,
 * the Menu key or Shift+F10 pops up the menu, each only while `trayShown` answers false.
 */
#include "tray/qt/pet_menu.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "tray/qt/tray_icon.h"

namespace tuffle {

PetMenu::PetMenu(QWidget& petWindow, TrayController& controller, std::function<bool()> trayShown)
    : m_petWindow(&petWindow), m_trayShown(std::move(trayShown)) {
    m_menu.setObjectName(QStringLiteral("pet-menu"));
    addTrayMenuItems(m_menu, controller);
    petWindow.installEventFilter(this);
}

PetMenu::~PetMenu() {
    // The QPointer is null once the pet window is gone, so no filter is removed from a destroyed
    // widget.
    if (m_petWindow) {
        m_petWindow->removeEventFilter(this);
    }
}

bool PetMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_petWindow) {
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        // On the release: a menu opened on the press could take that
        // button's release for a choice.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton &&
            m_petWindow->rect().contains(mouse->position().toPoint()) && !m_trayShown()) {
            open(mouse->globalPosition().toPoint());
        }
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool menuKey = key->key() == Qt::Key_Menu ||
                             (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
        if (menuKey && !m_trayShown()) {
            open(m_petWindow->mapToGlobal(m_petWindow->rect().center()));
            // The menu key is consumed here so the pet does not also see it; the mouse release
            // always falls through to the pet.
            return true;
        }
    }
    return false;
}

void PetMenu::open(QPoint at) {
    // A second request while the menu is open leaves it where it is.
    if (!m_menu.isVisible()) {
        m_menu.popup(at);
    }
}

}  // namespace tuffle
