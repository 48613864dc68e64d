#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "event_hub.h"

namespace tuffle {

inline constexpr std::string_view kSettingsKey = "tuffle.settings.v1";

// The user's choice of size, walking speed, sound and always-on-top, as the
// settings view saves it. Members a stored record carries beyond these four
// are kept in `extra`, in their stored order, so that writing the record back
// loses nothing.
struct PetSettings {
    double scale = 3;
    double speed = 1;
    bool soundEnabled = true;  // stored and edited; nothing plays sound
    bool alwaysOnTop = true;
    Json extra = Json::object();

    // The sprite's whole-number magnification: `scale` rounded, limited to
    // the sizes the settings view offers (2 to 4).
    int petScale() const;
    // The walking speed factor limited to the settings view's range (0.5 to 2).
    double walkSpeed() const;
    // Side of the pet window in logical pixels: 64 × scale + 28.
    int windowSide() const { return 64 * petScale() + 28; }
};

// Overlays the members of a JSON object on the defaults by name. A member
// whose type does not fit (a text for `scale`, a number for `alwaysOnTop`)
// keeps its default; anything that is not an object overlays nothing.
PetSettings settingsFromJson(const Json& value);
// The stored text: absent, unparsable (also nested too deep, see
// parseRecordJson) or non-object text gives the defaults.
PetSettings parseSettings(const std::optional<std::string>& text);
// The record as an object: the four members in order, then the extra ones.
Json settingsToJson(const PetSettings& settings);

}  // namespace tuffle
