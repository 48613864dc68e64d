#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QMenu;
class QObject;
class QSystemTrayIcon;
class QWidget;
class QWindow;

// The few things that differ between the desktop systems. One implementation
// per system (linux/, mac/), chosen by CMake; nothing else branches on the
// platform.
namespace tuffle::platform {

// Before the application object exists: choose the window-system back end.
// On Linux under Wayland this selects X11 (XWayland), because Wayland does
// not let a window place itself or stay on top.
void prepareProcess();

// Before the pet window is first shown: keep it out of the task bar and the
// pager, and keep it visible while another application is active.
void preparePetWindow(QWidget& window);

// Whether the desktop composes translucent windows. Without a compositor
// (a bare X11 window manager) the transparent parts of a window show black,
// so the pet window shapes itself to its picture instead.
bool hasCompositor(QWidget& window);

// A point of the desktop in the window system's own device pixels.
struct PhysicalPoint {
    int x = 0, y = 0;
    bool operator==(const PhysicalPoint&) const = default;
};

// Window and pointer positions exact to the device pixel. Qt reports and
// places windows and the cursor in whole logical pixels, which at a scale
// factor of 2 cannot name an odd device pixel. Where the window system works
// in device pixels (X11) these ask it directly; elsewhere (macOS, whose
// positions are logical points, or Qt's offscreen platform) they answer
// nothing or false and the caller keeps to Qt's logical positions.
//
// The top-left corner of a window's outer frame (title bar and border
// included). Nothing also while the window has no native window yet.
std::optional<PhysicalPoint> nativeFramePosition(const QWindow& window);
// Asks the window system to put the window's outer frame's top-left corner
// at `frame`; Qt learns the new place from the window system's answer.
// False when not supported here or the window has no native window yet.
bool moveNativeFrame(const QWindow& window, PhysicalPoint frame);
// The pointer's position.
std::optional<PhysicalPoint> nativeCursorPosition();

// The window system's reports of pointer motion anywhere on the desktop.
class PointerMotion {
public:
    virtual ~PointerMotion() = default;
    // Asks the window system to report the pointer's motion, or to stop
    // (reports already on their way are dropped). Off at first.
    virtual void watch(bool on) = 0;
};
// Calls `moved` on the event loop's thread for each report that arrives
// while watching; raw motion can come a thousand times a second. Null where
// the window system does not report it to the program: X11 without XInput
// 2, Qt's other platforms, and macOS; there the pointer is asked for now and
// then instead.
std::unique_ptr<PointerMotion> watchPointerMotion(std::function<void()> moved);

// Makes the secondary click on the tray icon open `menu` and leaves the
// primary click to the icon's activation signal.
void attachTrayMenu(QSystemTrayIcon& icon, QMenu& menu);

// Whether a tray that can show a tray icon runs on this desktop now (on
// Linux a StatusNotifier watcher on the session bus or an XEmbed tray
// manager). Answers true where the platform always has one (macOS's menu
// bar) or cannot tell (Qt's offscreen platform).
//
// On Linux Qt chooses between a StatusNotifier item and an XEmbed icon once
// per process, at the first tray icon it makes (or the first question
// whether a tray is available): made while there is no tray at all, the
// icon is an XEmbed one for good and a StatusNotifier panel that starts
// later never shows it. So the icon is only made once a tray runs.
bool trayPresent();

// Calls `appeared` once, on the event loop's thread, when a tray comes up
// after the call (a panel that starts after the program). The returned
// object ends the wait.
std::unique_ptr<QObject> whenTrayAppears(std::function<void()> appeared);

// The per-user folder for the application's data (the shared store, the
// window-state file), named by the application's identifier.
std::filesystem::path appDataDir(std::string_view identifier);

// The per-user folder for the application's configuration (the
// window-state file), named by the application's identifier.
std::filesystem::path appConfigDir(std::string_view identifier);

// Treats SIGTERM, SIGINT and SIGHUP (a logout, a closing terminal) as a
// request for the orderly exit: `handler` runs on the event loop's thread.
// Call once, after the application object exists.
void onTerminationRequest(std::function<void()> handler);

// An exclusive lock on a file, taken without waiting and held until
// release() or the end of the process. The lock belongs to an open
// descriptor, so the system drops it when the process ends in any way (a
// crash, SIGKILL) and a dead holder never blocks the next one; programs this
// process starts do not inherit it.
class FileLock {
public:
    enum class State {
        Held,           // this process holds the lock
        HeldElsewhere,  // another process holds it
        Unavailable,    // the file cannot be opened or locked
    };

    FileLock() = default;
    // Opens `file` (created when missing; its folder must exist; never
    // through a symbolic link, and only a regular file) and tries the lock
    // once.
    explicit FileLock(const std::filesystem::path& file);
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    State state() const { return m_state; }
    // Why the lock is not held (an errno value; EINVAL for a file that is
    // not a regular file, EWOULDBLOCK when held elsewhere).
    int errorNumber() const { return m_error; }
    // Lets another process take the lock now.
    void release();

private:
    int m_fd = -1;
    State m_state = State::Unavailable;
    int m_error = 0;
};

// Hands memory that is free inside the heap back to the system. Called
// after bursts of work (start-up, an update check) in a program that then
// idles for hours.
void releaseFreeMemory();

}  // namespace tuffle::platform
