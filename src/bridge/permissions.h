#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tuffle {

// Who is asking: the calling window's label, the origin of its page and the
// per-run key that the host hands only to its own views.
struct Caller {
    std::string label;
    std::string origin;  // kLocalOrigin for the program's own content
    std::string key;
};

inline constexpr std::string_view kLocalOrigin = "tuffle://localhost";

// The operations a Bridge issues, named "<service>:<operation>".
// Each Bridge request names one of these; this list is also the
// permission table's, so an operation is allowed exactly when the bridge
// can ask for it.
namespace op {
inline constexpr std::string_view kOuterPosition = "window:outer_position";
inline constexpr std::string_view kOuterSize = "window:outer_size";
inline constexpr std::string_view kSetPosition = "window:set_position";
inline constexpr std::string_view kSetSize = "window:set_size";
inline constexpr std::string_view kSetAlwaysOnTop = "window:set_always_on_top";
inline constexpr std::string_view kShow = "window:show";
inline constexpr std::string_view kSetFocus = "window:set_focus";
inline constexpr std::string_view kClose = "window:close";
inline constexpr std::string_view kListWindows = "window:list_windows";
inline constexpr std::string_view kCreate = "window:create";
inline constexpr std::string_view kCursorPosition = "window:cursor_position";
inline constexpr std::string_view kMonitorFromPoint = "window:monitor_from_point";
inline constexpr std::string_view kCurrentMonitor = "window:current_monitor";
inline constexpr std::string_view kAvailableMonitors = "window:available_monitors";
inline constexpr std::string_view kEmitTo = "event:emit_to";
inline constexpr std::string_view kListen = "event:listen";
inline constexpr std::string_view kUnlisten = "event:unlisten";
inline constexpr std::string_view kUpdateCheck = "update:check";
inline constexpr std::string_view kUpdateDownloadAndInstall = "update:download_and_install";
inline constexpr std::string_view kRestart = "process:restart";
inline constexpr std::string_view kExit = "process:exit";
inline constexpr std::string_view kLoginStartEnabled = "autostart:is_enabled";
inline constexpr std::string_view kSetLoginStart = "autostart:set_enabled";
inline constexpr std::string_view kListPets = "pets:list";
inline constexpr std::string_view kOpenPet = "pets:open";
inline constexpr std::string_view kInstallPet = "pets:install";
inline constexpr std::string_view kRemovePet = "pets:remove";

inline constexpr std::array<std::string_view, 27> kBridgeOperations{
    kOuterPosition,
    kOuterSize,
    kSetPosition,
    kSetSize,
    kSetAlwaysOnTop,
    kShow,
    kSetFocus,
    kClose,
    kListWindows,
    kCreate,
    kCursorPosition,
    kMonitorFromPoint,
    kCurrentMonitor,
    kAvailableMonitors,
    kEmitTo,
    kListen,
    kUnlisten,
    kUpdateCheck,
    kUpdateDownloadAndInstall,
    kRestart,
    kExit,
    kLoginStartEnabled,
    kSetLoginStart,
    kListPets,
    kOpenPet,
    kInstallPet,
    kRemovePet,
};
}  // namespace op

// Which window may call which bridge operation: every operation the bridge
// issues, for the program's own content in the windows `main`, `settings`
// and `update`, with this run's key; the login start entry's operations
// for the `settings` window only. Read-only; safe to consult from any
// thread.
class PermissionTable {
public:
    explicit PermissionTable(std::string runKey) : m_runKey(std::move(runKey)) {}

    // Fine when allowed; otherwise the refusal, its message naming the
    // operation.
    VoidResult check(std::string_view operation, const Caller& caller) const;

private:
    std::string m_runKey;
};

// A fresh random key for this run.
std::string makeRunKey();

}  // namespace tuffle
