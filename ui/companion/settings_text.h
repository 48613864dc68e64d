#pragma once

#include <QString>

#include "bridge/event_hub.h"

namespace tuffle {

// The whole number nearest to `value`, halves upwards (62.5 → 63, −2.5 → −2).
double roundHalfUp(double value);

// `value` with exactly one digit after the point, chosen on its exact decimal
// value with halves away from zero (1.25 → "1.3", 0.5 → "0.5", 2 → "2.0").
// Magnitudes of 1e21 and more are written in plain JavaScript number form;
// NaN is "NaN".
QString formatOneDecimal(double value);

// The size slider's live label: the stored number and "×" ("3×", "2.5×").
QString scaleText(double scale);
// The speed slider's live label: one decimal and "×" ("1.0×", "0.7×").
QString speedText(double speed);

// A gauge of a received vitals record as the status card shows it: the
// number rounded half up, or "–" for a member that is missing or not a number.
QString gaugeText(const Json& vitals, const char* member);
// The share of the bar a gauge fills: the value out of 100, limited to 0..1;
// 0 for a member that is missing or not a number.
double gaugeFill(const Json& vitals, const char* member);

}  // namespace tuffle
