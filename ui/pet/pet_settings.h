#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/event_hub.h"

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

    // The sprite's magnification: `scale` as stored (the settings view
    // offers 2, 3 and 4; a stored 2.5 or 5 is applied as it is), mended only
    // where it would break the window: not above zero gives the default 3,
    // beyond kMaxScale is taken as kMaxScale.
    double petScale() const;
    // The walking speed factor as stored, mended only where the walk would
    // break: not above zero gives the default 1.
    double walkSpeed() const;
    // Side of the pet window in logical pixels: 64 × scale + 28, to the
    // nearest pixel (220 at scale 3, 188 at 2.5, 348 at 5).
    int windowSide() const;
    // The chosen pet pack: the extra member "pet" when it holds a pack id,
    // else the built-in cat ("tuffle"). Earlier versions carry the member
    // through as an extra one.
    std::string petId() const;
    // Chooses a pet pack by id.
    void setPet(const std::string& id) { extra["pet"] = id; }

    // The largest magnification: a window of 1052 logical pixels, still
    // inside a 1920 × 1080 monitor.
    static constexpr double kMaxScale = 16;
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
