#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "bridge/app_events.h"

namespace tuffle {

// What the pet is doing. The names are also the sprite folders and, for the
// first four, the tray commands that force a mode.
enum class PetMode { Idle, Walk, Happy, Sleep, Pickup, Dragged };

inline constexpr std::array kAllPetModes{PetMode::Idle,  PetMode::Walk,   PetMode::Happy,
                                         PetMode::Sleep, PetMode::Pickup, PetMode::Dragged};

constexpr std::string_view petModeName(PetMode mode) {
    switch (mode) {
        case PetMode::Idle:
            return "idle";
        case PetMode::Walk:
            return "walk";
        case PetMode::Happy:
            return "happy";
        case PetMode::Sleep:
            return "sleep";
        case PetMode::Pickup:
            return "pickup";
        case PetMode::Dragged:
            return "dragged";
    }
    return "idle";
}

constexpr std::optional<PetMode> petModeFromName(std::string_view name) {
    for (PetMode mode : kAllPetModes) {
        if (petModeName(mode) == name) {
            return mode;
        }
    }
    return std::nullopt;
}

// The tray's mode commands are the names of the modes they force: the pet
// reads them with petModeFromName.
static_assert(petModeName(PetMode::Idle) == tray_command::kIdle);
static_assert(petModeName(PetMode::Walk) == tray_command::kWalk);
static_assert(petModeName(PetMode::Happy) == tray_command::kHappy);
static_assert(petModeName(PetMode::Sleep) == tray_command::kSleep);

}  // namespace tuffle
