/*
 * Reads and writes the pet settings record. settingsFromJson lays the four known members of a JSON
 * object over the defaults by name and copies every other member into extra. parseSettings first
 * runs the stored text through parseRecordJson. settingsToJson writes the four fields and then the
 * extras. The accessors mend unusable values only when they are read, so the stored record keeps
 * what was written.
 */
#include "pet/pet_settings.h"

#include <algorithm>
#include <cmath>

#include "base/js_json.h"
#include "pets/pet_pack.h"

namespace tuffle {
namespace {

constexpr std::string_view kKnown[] = {"scale", "speed", "soundEnabled", "alwaysOnTop"};

// Only a finite number replaces the target; any other type leaves the default in place.
void overlayNumber(const Json& value, double& target) {
    if (value.is_number()) {
        const double number = value.get<double>();
        if (std::isfinite(number)) {
            target = number;
        }
    }
}

void overlayBool(const Json& value, bool& target) {
    if (value.is_boolean()) {
        target = value.get<bool>();
    }
}

}  // namespace

double PetSettings::petScale() const {
    // The test is written as !(scale > 0) so that a NaN, for which every comparison is false, also
    // gives the default: 0, -1 or NaN give 3, and 20 gives 16.
    if (!(scale > 0)) {
        return PetSettings{}.scale;
    }
    return std::min(scale, kMaxScale);
}

double PetSettings::walkSpeed() const {
    // A NaN speed fails the test too and gives 1.
    return speed > 0 ? speed : PetSettings{}.speed;
}

int PetSettings::windowSide() const {
    // Uses petScale rather than the raw scale, so a stored 20 gives lround(64 × 16 + 28) = 1052.
    return static_cast<int>(std::lround(64 * petScale() + 28));
}

std::string PetSettings::petId() const {
    const auto pet = extra.find("pet");
    // A string that fails validPackId falls back to the built-in id rather than being returned.
    if (pet != extra.end() && pet->is_string() && pets::validPackId(pet->get<std::string>())) {
        return pet->get<std::string>();
    }
    return std::string(pets::kBuiltInId);
}

PetSettings settingsFromJson(const Json& value) {
    PetSettings settings;
    if (!value.is_object()) {
        return settings;
    }
    for (const auto& [key, member] : value.items()) {
        if (key == "scale") {
            overlayNumber(member, settings.scale);
        } else if (key == "speed") {
            overlayNumber(member, settings.speed);
        } else if (key == "soundEnabled") {
            overlayBool(member, settings.soundEnabled);
        } else if (key == "alwaysOnTop") {
            overlayBool(member, settings.alwaysOnTop);
        } else {
            // Unknown keys go into extra so that settingsToJson writes them back. A known key of
            // the wrong type, such as "scale":"big", is not kept anywhere, so the next write
            // stores scale 3.
            settings.extra[key] = member;
        }
    }
    return settings;
}

PetSettings parseSettings(const std::optional<std::string>& text) {
    // An absent record parses as an empty object, which settingsFromJson turns into the defaults.
    const Json parsed = parseRecordJson(text.value_or("{}"));
    return parsed.is_discarded() ? PetSettings{} : settingsFromJson(parsed);
}

Json settingsToJson(const PetSettings& settings) {
    Json out = Json::object();
    out["scale"] = settings.scale;
    out["speed"] = settings.speed;
    out["soundEnabled"] = settings.soundEnabled;
    out["alwaysOnTop"] = settings.alwaysOnTop;
    for (const auto& [key, member] : settings.extra.items()) {
        // An extra entry under a field's name is skipped; otherwise it would overwrite the field's
        // value just written above.
        if (std::find(std::begin(kKnown), std::end(kKnown), key) == std::end(kKnown)) {
            out[key] = member;
        }
    }
    return out;
}

}  // namespace tuffle
