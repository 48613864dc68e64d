#include <malloc/malloc.h>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstdlib>

#include "platform/platform.h"

namespace tuffle::platform {

void prepareProcess() {}

void preparePetWindow(QWidget& window) {
    // Should the window ever become a Qt::Tool window (an NSPanel), it must
    // still not hide when another application becomes active. The Dock icon
    // stays: the application is an ordinary one.
    window.setAttribute(Qt::WA_MacAlwaysShowToolWindow);
}

bool hasCompositor(QWidget&) {
    return true;  // the window server always composes
}

// Cocoa places windows and reports the pointer in logical points: Qt's own
// positions are as exact as the platform's.
std::optional<PhysicalPoint> nativeFramePosition(const QWindow&) {
    return std::nullopt;
}

bool moveNativeFrame(const QWindow&, PhysicalPoint) {
    return false;
}

std::optional<PhysicalPoint> nativeCursorPosition() {
    return std::nullopt;
}

// No reports of pointer motion here: the pet asks for the pointer now and then.
std::unique_ptr<PointerMotion> watchPointerMotion(std::function<void()>) {
    return nullptr;
}

void attachTrayMenu(QSystemTrayIcon& icon, QMenu& menu) {
    // With a context menu set, Cocoa opens it for every click, the primary
    // one included. Pop it ourselves on the secondary click instead.
    QObject::connect(&icon, &QSystemTrayIcon::activated, &menu,
                     [&menu](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Context) {
                             menu.popup(QCursor::pos());
                         }
                     });
}

bool trayPresent() {
    return true;  // the menu bar is always there
}

std::unique_ptr<QObject> whenTrayAppears(std::function<void()>) {
    return nullptr;
}

std::filesystem::path appDataDir(std::string_view identifier) {
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / "Library" / "Application Support" /
           identifier;
}

std::filesystem::path appConfigDir(std::string_view identifier) {
    return appDataDir(identifier);
}

void releaseFreeMemory() {
    // All zones (null), as much as possible (goal 0).
    malloc_zone_pressure_relief(nullptr, 0);
}

}  // namespace tuffle::platform
