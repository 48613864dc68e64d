/*
 * Turns numbers from the settings record and the vitals record into the text the settings page
 * shows. gauge reads one finite number out of the vitals JSON. gaugeText and gaugeFill turn that
 * number into a rounded label or a 0..1 bar share, and the formatters give the sliders' live
 * labels.
 */
#include "companion/settings_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "base/js_json.h"

namespace tuffle {
namespace {

// Several cases give no value, which callers show as a dash and an empty bar: a record that is not
// an object, a missing or non-number member, and infinity or NaN.
std::optional<double> gauge(const Json& vitals, const char* member) {
    if (!vitals.is_object()) {
        return std::nullopt;
    }
    const auto it = vitals.find(member);
    if (it == vitals.end() || !it->is_number()) {
        return std::nullopt;
    }
    const double value = it->get<double>();
    return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

}  // namespace

double roundHalfUp(double value) {
    // floor(value + 0.5) would round 0.49999999999999994 up, so compare the
    // exact remainder instead.
    const double below = std::floor(value);
    // 7.5 has floor 7 and remainder 0.5, so it gives 8; 7.4 gives 7.
    return value - below >= 0.5 ? below + 1 : below;
}

QString formatOneDecimal(double value) {
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    const double magnitude = std::fabs(value);
    // JavaScript writes numbers this large in exponent form even when asked for fixed digits, so
    // its formatter is used to match.
    if (magnitude >= 1e21) {
        return QString::fromStdString(formatJsNumber(value));
    }
    // -0 gets no sign, because -0 < 0 is false.
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    // A tie at the second decimal is exact only for odd multiples of 0.25;
    // printf-style rounding would take the even neighbour there, so round
    // those up by hand.
    const double quarters = magnitude * 4;
    // Only an exact odd count of quarters is true here. For 1.25, quarters is 5 and tenths = (long
    // long)(12.5 + 0.5) = 13, giving "1.3"; 0.75 gives 8 and "0.8". Everything else goes to
    // to_chars, which rounds the exact binary value: 1.15 is stored slightly below 1.15, so it
    // gives "1.1".
    if (std::fmod(quarters, 2) == 1) {
        const auto tenths = static_cast<long long>(magnitude * 10 + 0.5);
        return sign + QString::number(tenths / 10) + QLatin1Char('.') +
               QString::number(tenths % 10);
    }
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed, 1);
    return sign + QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

QString scaleText(double scale) {
    // Uses the JavaScript number form, so a whole scale prints with no decimals.
    return QString::fromStdString(formatJsNumber(scale)) + QStringLiteral("×");
}

QString speedText(double speed) {
    return formatOneDecimal(speed) + QStringLiteral("×");
}

QString gaugeText(const Json& vitals, const char* member) {
    const auto value = gauge(vitals, member);
    if (!value) {
        return QStringLiteral("–");
    }
    // Rounds before formatting, so 62.5 shows "63".
    return QString::fromStdString(formatJsNumber(roundHalfUp(*value)));
}

double gaugeFill(const Json& vitals, const char* member) {
    const auto value = gauge(vitals, member);
    if (!value) {
        return 0;
    }
    // 42 fills 0.42 of the bar, 150 fills all of it, and -5 fills none.
    return std::clamp(*value / 100, 0.0, 1.0);
}

}  // namespace tuffle
