#pragma once

#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <cstdint>
#include <memory>
#include <span>

#include "tray/tray_controller.h"

namespace tuffle {

// The picture of an ICO container's best entry: the highest bit depth, then
// the largest area. Null when the container or the entry cannot be decoded.
QImage decodeBestIcoEntry(std::span<const std::uint8_t> ico);

// Adds the tray menu's items, in order, to `menu`; each hands its id to
// `controller`.
void addTrayMenuItems(QMenu& menu, TrayController& controller);

// The tray icon and its menu on Qt, handing the user's choices to a
// TrayController. Throws std::runtime_error when it cannot be built. On a
// desktop without a tray the icon is made once a tray comes up (a panel
// that starts after the program); until then there is no icon.
class TrayIcon {
public:
    TrayIcon(std::span<const std::uint8_t> icoBytes, TrayController& controller);
    ~TrayIcon();

    // Null while no tray has come up.
    QSystemTrayIcon* icon() { return m_icon.get(); }
    QMenu* menu() { return m_menu.get(); }

    // Whether a tray on this desktop shows the icon now.
    bool shown() const;

private:
    class XEmbedClicks;

    void makeIcon();

    TrayController& m_controller;
    QPixmap m_picture;
    std::unique_ptr<XEmbedClicks> m_xembedClicks;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QObject> m_waitForTray;
};

}  // namespace tuffle
