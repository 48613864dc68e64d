/*
 * Decides whether a caller may run a bridge operation, in a fixed order. The caller must present
 * the run key, and the operation must be in op::kBridgeOperations. The caller must also be local
 * content in a window listed in config::kWindows, and that window's label must be the one named by
 * any narrow grant for the operation. Also makes the random key that callers present.
 */
#include "bridge/permissions.h"

#include <algorithm>
#include <array>
#include <random>

#include "config/app_config.h"

namespace tuffle {
namespace {

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Operations only one of the program's windows needs, by that window's
// label: whether the program starts at login, and which pet packs are
// installed, are the settings window's business alone (every window may
// open a pack to show it).
struct NarrowGrant {
    std::string_view operation;
    std::string_view label;
};
constexpr NarrowGrant kNarrowGrants[] = {
    {op::kLoginStartEnabled, config::kSettingsWindow.label},
    {op::kSetLoginStart, config::kSettingsWindow.label},
    {op::kListPets, config::kSettingsWindow.label},
    {op::kInstallPet, config::kSettingsWindow.label},
    {op::kRemovePet, config::kSettingsWindow.label},
};

// Stops at the first entry for the operation, so "pets:list" from any label but the settings
// window's fails; operations with no entry pass for every label.
bool grantedTo(std::string_view operation, std::string_view label) {
    for (const NarrowGrant& grant : kNarrowGrants) {
        if (grant.operation == operation) {
            return grant.label == label;
        }
    }
    return true;
}

bool isOwnWindow(std::string_view label) {
    return std::any_of(config::kWindows.begin(), config::kWindows.end(),
                       [label](const config::WindowConfig& own) { return label == own.label; });
}

}  // namespace

VoidResult PermissionTable::check(std::string_view operation, const Caller& caller) const {
    const std::string name(operation);
    // Checked first, so a caller with the wrong key gets this refusal even for an unknown
    // operation; an empty table key refuses every call.
    if (m_runKey.empty() || caller.key != m_runKey) {
        return VoidResult::failure(
            name + " not allowed: the request does not come from the program's own content");
    }
    if (!contains(op::kBridgeOperations, operation)) {
        return VoidResult::failure(name + " not found");
    }
    if (caller.origin == kLocalOrigin && isOwnWindow(caller.label) &&
        grantedTo(operation, caller.label)) {
        return Done{};
    }
    return VoidResult::failure(name + " not allowed on window \"" + caller.label + "\"");
}

std::string makeRunKey() {
    std::random_device device;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    // 32 characters of 4 bits each give a 128-bit key.
    for (int i = 0; i < 32; ++i) {
        key.push_back(kHex[device() % 16]);
    }
    return key;
}

}  // namespace tuffle
