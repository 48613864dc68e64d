// The vitals record as stored by the pet view, loaded at some time. Every
// gauge comes out finite and within 0..100, `updatedAt` is the load time,
// and the record written back loads as itself at the same time.

#include <cmath>
#include <cstring>

#include "fuzz_support.h"
#include "base/js_json.h"
#include "pet/pet_vitals.h"

using namespace tuffle;

namespace {

bool gaugesInRange(const PetVitals& v) {
    for (const double g : {v.mood, v.energy, v.satiety, v.intimacy}) {
        if (!std::isfinite(g) || g < 0 || g > 100) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first eight bytes are the load time, the rest the stored text.
    std::int64_t now = 1700000000000;
    if (size >= sizeof now) {
        std::memcpy(&now, data, sizeof now);
        data += sizeof now;
        size -= sizeof now;
    }
    const PetVitals vitals = loadVitals(std::string(fuzz::textOf(data, size)), now);
    FUZZ_CHECK(gaugesInRange(vitals));
    FUZZ_CHECK(vitals.updatedAt == now);

    const std::string stored = writeJsJson(vitalsToJson(vitals));
    const PetVitals reloaded = loadVitals(stored, now);
    FUZZ_CHECK(reloaded == vitals);

    FUZZ_CHECK(gaugesInRange(minuteTick(vitals, true, now)));
    FUZZ_CHECK(gaugesInRange(minuteTick(vitals, false, now)));
    FUZZ_CHECK(gaugesInRange(pettingBonus(vitals, now)));
    return 0;
}
