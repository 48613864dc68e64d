// The settings record as stored by the settings view. Any stored text
// loads; the values the pet applies keep to the rules PetSettings applies
// them by (a stored value within its limits is used as it is, one outside
// is mended); the record written back (with its extra members) loads as the
// same settings and writes as the same text.

#include <cmath>

#include "fuzz_support.h"
#include "base/js_json.h"
#include "pet/pet_settings.h"

using namespace tuffle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const PetSettings settings = parseSettings(std::string(fuzz::textOf(data, size)));
    FUZZ_CHECK(std::isfinite(settings.scale) && std::isfinite(settings.speed));

    const double scale = settings.petScale();
    FUZZ_CHECK(scale > 0 && scale <= PetSettings::kMaxScale);
    if (settings.scale > 0 && settings.scale <= PetSettings::kMaxScale) {
        FUZZ_CHECK(scale == settings.scale);
    }
    const double speed = settings.walkSpeed();
    FUZZ_CHECK(std::isfinite(speed) && speed > 0);
    if (settings.speed > 0) {
        FUZZ_CHECK(speed == settings.speed);
    }
    // The window holds the sprite (64 × scale) and 28 pixels of room, to the
    // nearest pixel, and never outgrows the largest scale's window.
    const int side = settings.windowSide();
    FUZZ_CHECK(std::abs(side - (64 * scale + 28)) <= 0.5);
    FUZZ_CHECK(side >= 28 && side <= std::lround(64 * PetSettings::kMaxScale + 28));

    const std::string stored = writeJsJson(settingsToJson(settings));
    const PetSettings reloaded = parseSettings(stored);
    FUZZ_CHECK(reloaded.scale == settings.scale);
    FUZZ_CHECK(reloaded.speed == settings.speed);
    FUZZ_CHECK(reloaded.soundEnabled == settings.soundEnabled);
    FUZZ_CHECK(reloaded.alwaysOnTop == settings.alwaysOnTop);
    FUZZ_CHECK(writeJsJson(settingsToJson(reloaded)) == stored);
    return 0;
}
