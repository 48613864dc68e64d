#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "tray/tray_controller.h"

namespace tuffle {

// The tray menu on the pet itself, for desktops where no tray shows the tray
// icon (GNOME without an extension, many tiling window managers, a panel
// that went away): there a secondary click on the pet, or the menu key
// while it has the focus, opens the tray menu's items with their effects.
// Where a tray shows the icon the pet keeps no menu of its own. The press
// still reaches the pet, which never picks itself up on a secondary button.
class PetMenu final : public QObject {
public:
    // `trayShown` answers whether a tray shows the icon now.
    PetMenu(QWidget& petWindow, TrayController& controller, std::function<bool()> trayShown);
    ~PetMenu() override;

    QMenu& menu() { return m_menu; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void open(QPoint at);

    QPointer<QWidget> m_petWindow;
    std::function<bool()> m_trayShown;
    QMenu m_menu;
};

}  // namespace tuffle
