#include <malloc.h>
#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform.h"

namespace tuffle::platform {
namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (reply == nullptr) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

}  // namespace

void prepareProcess() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0') {
        return;  // the user's choice stands
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    if ((wayland != nullptr && *wayland != '\0') ||
        (session != nullptr && std::strcmp(session, "wayland") == 0)) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
}

void preparePetWindow(QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr || QGuiApplication::platformName() != QStringLiteral("xcb")) {
        return;  // not on X11 (offscreen tests)
    }
    // The window manager reads _NET_WM_STATE when the window is mapped; Qt
    // keeps atoms it does not manage itself.
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t atoms[] = {internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                internAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 2, atoms);
    xcb_flush(connection);
}

bool hasCompositor(QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr || QGuiApplication::platformName() != QStringLiteral("xcb")) {
        return true;  // not X11: nothing to work around
    }
    // A compositing manager owns the _NET_WM_CM_S<screen> selection.
    const auto screen = std::max<qsizetype>(0, QGuiApplication::screens().indexOf(window.screen()));
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    const xcb_atom_t selection = internAtom(connection, name);
    if (selection == XCB_ATOM_NONE) {
        return false;
    }
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = reply != nullptr && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

void attachTrayMenu(QSystemTrayIcon& icon, QMenu& menu) {
    // On X11 (XEmbed or a StatusNotifier host) a context menu opens on the
    // secondary click only; the primary click arrives as Trigger (under
    // XEmbed on its press, so TrayIcon watches for the release there).
    icon.setContextMenu(&menu);
}

std::filesystem::path appDataDir(std::string_view identifier) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && *xdg == '/') {
        return std::filesystem::path(xdg) / identifier;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / ".local" / "share" / identifier;
}

std::filesystem::path appConfigDir(std::string_view identifier) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg == '/') {
        return std::filesystem::path(xdg) / identifier;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / ".config" / identifier;
}

void releaseFreeMemory() {
    malloc_trim(0);
}

}  // namespace tuffle::platform
