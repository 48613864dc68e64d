#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/event_hub.h"

namespace tuffle {

inline constexpr std::string_view kVitalsKey = "tuffle.vitals.v1";

// The pet's four gauges (0 to 100, fractional) and the wall-clock time of
// their last change in milliseconds since 1970.
struct PetVitals {
    double mood = 76;
    double energy = 82;
    double satiety = 74;
    double intimacy = 12;
    std::int64_t updatedAt = 0;

    bool operator==(const PetVitals&) const = default;
};

// Limits a gauge to 0..100.
double clampGauge(double value);

// Minutes of offline decay between `updatedAt` and `nowMs`: none for a time in
// the future, at most one day (1440).
double offlineMinutes(double updatedAt, std::int64_t nowMs);

// The load procedure: the stored text overlaid on the defaults by name, then
// the decay for the minutes since its `updatedAt`; `updatedAt` becomes now.
// Absent or unreadable text (also nested too deep, see parseRecordJson)
// gives the defaults without decay. A member of the
// wrong type keeps its default; a missing or unusable time means no decay.
PetVitals loadVitals(const std::optional<std::string>& text, std::int64_t nowMs);

// One minute of the running view: mood −0.015, energy +0.35 asleep or −0.03
// otherwise, satiety −0.05.
PetVitals minuteTick(const PetVitals& vitals, bool sleeping, std::int64_t nowMs);

// A recognised petting: mood +4, intimacy +1.
PetVitals pettingBonus(const PetVitals& vitals, std::int64_t nowMs);

// The record as stored and sent: the five members in order.
Json vitalsToJson(const PetVitals& vitals);

}  // namespace tuffle
