// The settings record as stored by the settings view. Any stored text
// loads; the values used are in range; the record written back (with its
// extra members) loads as the same settings and writes as the same text.

#include <cmath>

#include "fuzz_support.h"
#include "bridge/js_json.h"
#include "pet/pet_settings.h"

using namespace tuffle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const PetSettings settings = parseSettings(std::string(fuzz::textOf(data, size)));
    FUZZ_CHECK(std::isfinite(settings.scale) && std::isfinite(settings.speed));
    FUZZ_CHECK(settings.petScale() >= 2 && settings.petScale() <= 4);
    FUZZ_CHECK(settings.walkSpeed() >= 0.5 && settings.walkSpeed() <= 2);
    FUZZ_CHECK(settings.windowSide() == 64 * settings.petScale() + 28);

    const std::string stored = writeJsJson(settingsToJson(settings));
    const PetSettings reloaded = parseSettings(stored);
    FUZZ_CHECK(reloaded.scale == settings.scale);
    FUZZ_CHECK(reloaded.speed == settings.speed);
    FUZZ_CHECK(reloaded.soundEnabled == settings.soundEnabled);
    FUZZ_CHECK(reloaded.alwaysOnTop == settings.alwaysOnTop);
    FUZZ_CHECK(writeJsJson(settingsToJson(reloaded)) == stored);
    return 0;
}
