/*
 * Loads, ages and updates the pet's gauges. loadVitals lays the finite stored numbers over the
 * defaults, turns the stored updatedAt into offline minutes, and decays mood, energy and satiety
 * by per-minute rates. It then clamps all four gauges and stamps the current time. minuteTick and
 * pettingBonus each return a changed, clamped copy with a new time, and vitalsToJson writes the
 * five members for storage.
 */
#include "pet/pet_vitals.h"

#include <algorithm>
#include <cmath>

#include "base/js_json.h"

namespace tuffle {
namespace {

// Caps offline decay at one day: after a week away satiety still drops by at most 0.02 × 1440 =
// 28.8.
constexpr double kMaxOfflineMinutes = 1440;

void overlayNumber(const Json& object, const char* name, double& target) {
    const auto it = object.find(name);
    if (it != object.end() && it->is_number() && std::isfinite(it->get<double>())) {
        target = it->get<double>();
    }
}

}  // namespace

double clampGauge(double value) {
    return std::min(100.0, std::max(0.0, value));
}

double offlineMinutes(double updatedAt, std::int64_t nowMs) {
    const double elapsed = static_cast<double>(nowMs) - updatedAt;
    // A future updatedAt gives a negative elapsed time, which becomes 0. For example, 90 000 ms
    // elapsed gives 1.5 minutes.
    return std::min(std::max(0.0, elapsed) / 60000.0, kMaxOfflineMinutes);
}

PetVitals loadVitals(const std::optional<std::string>& text, std::int64_t nowMs) {
    PetVitals defaults;
    defaults.updatedAt = nowMs;
    const Json parsed = parseRecordJson(text.value_or("{}"));
    if (parsed.is_discarded()) {
        return defaults;
    }
    PetVitals stored = defaults;
    // The time falls back to now, so a record without a usable updatedAt decays by zero minutes.
    double updatedAt = static_cast<double>(nowMs);
    // Parsed text that is not an object, such as an array, keeps every default and, with the time
    // at now, gets no decay.
    if (parsed.is_object()) {
        overlayNumber(parsed, "mood", stored.mood);
        overlayNumber(parsed, "energy", stored.energy);
        overlayNumber(parsed, "satiety", stored.satiety);
        overlayNumber(parsed, "intimacy", stored.intimacy);
        overlayNumber(parsed, "updatedAt", updatedAt);
    }
    const double minutes = offlineMinutes(updatedAt, nowMs);
    PetVitals loaded;
    // Example for 600 offline minutes: mood 80 becomes 77, energy 82 becomes 74.8 and satiety 74
    // becomes 62.
    loaded.mood = clampGauge(stored.mood - 0.005 * minutes);
    loaded.energy = clampGauge(stored.energy - 0.012 * minutes);
    loaded.satiety = clampGauge(stored.satiety - 0.02 * minutes);
    // Intimacy does not decay but is still clamped, so a stored 150 loads as 100.
    loaded.intimacy = clampGauge(stored.intimacy);
    loaded.updatedAt = nowMs;
    return loaded;
}

PetVitals minuteTick(const PetVitals& vitals, bool sleeping, std::int64_t nowMs) {
    PetVitals next = vitals;
    next.mood = clampGauge(vitals.mood - 0.015);
    // Sixty ticks asleep add 21 energy; sixty ticks awake take away 1.8.
    next.energy = clampGauge(vitals.energy + (sleeping ? 0.35 : -0.03));
    next.satiety = clampGauge(vitals.satiety - 0.05);
    next.updatedAt = nowMs;
    return next;
}

PetVitals pettingBonus(const PetVitals& vitals, std::int64_t nowMs) {
    PetVitals next = vitals;
    // The result is clamped, so a mood of 98 becomes 100 rather than 102.
    next.mood = clampGauge(vitals.mood + 4);
    next.intimacy = clampGauge(vitals.intimacy + 1);
    next.updatedAt = nowMs;
    return next;
}

Json vitalsToJson(const PetVitals& vitals) {
    Json out = Json::object();
    out["mood"] = vitals.mood;
    out["energy"] = vitals.energy;
    out["satiety"] = vitals.satiety;
    out["intimacy"] = vitals.intimacy;
    out["updatedAt"] = vitals.updatedAt;
    return out;
}

}  // namespace tuffle
