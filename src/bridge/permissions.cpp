#include "bridge/permissions.h"

#include <algorithm>
#include <array>
#include <random>

#include "host_api/app_config.h"

namespace tuffle {
namespace {

// Operations the host offers, granted to `main`, `settings` and `update`
// alike for the program's own content.
constexpr std::array<std::string_view, 32> kGranted{
    "window:own_label",
    "window:outer_position",
    "window:outer_size",
    "window:inner_position",
    "window:inner_size",
    "window:scale_factor",
    "window:cursor_position",
    "window:monitor_from_point",
    "window:current_monitor",
    "window:primary_monitor",
    "window:available_monitors",
    "window:list_windows",
    "window:is_visible",
    "window:is_always_on_top",
    "window:close",
    "window:create",
    "window:set_always_on_top",
    "window:set_focus",
    "window:set_position",
    "window:set_size",
    "window:show",
    "event:emit",
    "event:emit_to",
    "event:listen",
    "event:unlisten",
    "process:exit",
    "process:restart",
    "update:check",
    "update:download",
    "update:download_and_install",
    "update:install",
    "app:version",
};

// Operations that exist but no window may call.
constexpr std::array<std::string_view, 12> kNotGranted{
    "window:hide",
    "window:minimize",
    "window:maximize",
    "window:unminimize",
    "window:set_decorations",
    "window:set_ignore_cursor_events",
    "window:start_dragging",
    "window:set_title",
    "window:set_resizable",
    "window:set_visible_on_all_workspaces",
    "window:set_shadow",
    "window:set_skip_taskbar",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool isOwnWindow(std::string_view label) {
    return std::any_of(config::kWindows.begin(), config::kWindows.end(),
                       [label](const config::WindowConfig& own) { return label == own.label; });
}

}  // namespace

bool PermissionTable::isRegistered(std::string_view operation) {
    return contains(kGranted, operation) || contains(kNotGranted, operation);
}

bool PermissionTable::isGranted(std::string_view operation) {
    return contains(kGranted, operation);
}

std::string PermissionTable::check(std::string_view operation, const Caller& caller) const {
    const std::string name(operation);
    if (m_runKey.empty() || caller.key != m_runKey) {
        return name + " not allowed: the request does not come from the program's own content";
    }
    if (!isRegistered(operation)) {
        return name + " not found";
    }
    if (isGranted(operation) && caller.origin == kLocalOrigin && isOwnWindow(caller.label)) {
        return {};
    }
    return name + " not allowed on window \"" + caller.label + "\"";
}

std::string makeRunKey() {
    std::random_device device;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (int i = 0; i < 32; ++i) {
        key.push_back(kHex[device() % 16]);
    }
    return key;
}

}  // namespace tuffle
