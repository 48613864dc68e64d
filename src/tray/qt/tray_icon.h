#pragma once

#include <QImage>
#include <QMenu>
#include <QSystemTrayIcon>

#include <cstdint>
#include <memory>
#include <span>

#include "tray/tray_controller.h"

namespace tuffle {

// The picture of an ICO container's best entry: the highest bit depth, then
// the largest area. Null when the container or the entry cannot be decoded.
QImage decodeBestIcoEntry(std::span<const std::uint8_t> ico);

// The tray icon and its menu on Qt, handing the user's choices to a
// TrayController. Throws std::runtime_error when it cannot be built.
class TrayIcon {
public:
    TrayIcon(std::span<const std::uint8_t> icoBytes, TrayController& controller);
    ~TrayIcon();

    QSystemTrayIcon& icon() { return *m_icon; }
    QMenu& menu() { return *m_menu; }

private:
    class XEmbedClicks;

    TrayController& m_controller;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<XEmbedClicks> m_xembedClicks;
};

}  // namespace tuffle
