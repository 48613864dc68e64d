/*
 * Serialises Json values the way JavaScript's JSON.stringify would write them, chiefly by
 * formatting doubles by the ECMAScript number-to-string rules. It also parses record text with a
 * nesting limit. The writer walks the value recursively and leaves integers, booleans and null to
 * the library's own output.
 */
#include "base/js_json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tuffle {
namespace {

void appendNumber(std::string& out, double value) {
    // NaN and the infinities print as null, since JSON has no form for them.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (value == 0) {
        out += '0';  // also for -0
        return;
    }
    // Shortest round-trip digits in the form "d.ddde+XX".
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::scientific);
    if (ec != std::errc()) {
        out += "null";
        return;
    }
    const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    std::size_t pos = 0;
    if (text[pos] == '-') {
        out += '-';
        ++pos;
    }
    const std::size_t ePos = text.find('e');
    std::string digits;
    // The mantissa's point is dropped to leave only the significant digits: "1.2345e+03" gives
    // digits "12345" and exponent 3.
    for (std::size_t i = pos; i < ePos; ++i) {
        if (text[i] != '.') {
            digits += text[i];
        }
    }
    int exponent = 0;
    std::string_view expText = text.substr(ePos + 1);
    if (!expText.empty() && expText.front() == '+') {
        expText.remove_prefix(1);
    }
    std::from_chars(expText.data(), expText.data() + expText.size(), exponent);

    // digits × 10^(n − k), as ECMAScript names them.
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;
    // For that example k is 5 and n is 4, so the second branch writes "1234.5". 100 (k 1, n 3)
    // pads to "100", and 0.000001 (n -5) becomes "0.000001". 1e-7 (n -6) and 1e21 (n 22) fall
    // through to the exponent forms "1e-7" and "1e+21".
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out.append(digits, 0, static_cast<std::size_t>(n));
        out += '.';
        out.append(digits, static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += n - 1 < 0 ? '-' : '+';
        out += std::to_string(std::abs(n - 1));
    }
}

void appendString(std::string& out, const std::string& text) {
    // Written with no indent and ensure_ascii off, so non-ASCII text stays as UTF-8. The replace
    // handler turns invalid UTF-8 into U+FFFD instead of throwing.
    out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void append(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            // Members come out in the Json object's own iteration order.
            for (const auto& [key, member] : value.items()) {
                if (!first) {
                    out += ',';
                }
                first = false;
                appendString(out, key);
                out += ':';
                append(out, member);
            }
            out += '}';
            return;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) {
                    out += ',';
                }
                first = false;
                append(out, element);
            }
            out += ']';
            return;
        }
        case Json::value_t::string:
            appendString(out, value.get_ref<const std::string&>());
            return;
        case Json::value_t::number_float:
            appendNumber(out, value.get<double>());
            return;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::boolean:
        case Json::value_t::null:
            out += value.dump();
            return;
        // Binary and discarded values have no JSON text and are written as null.
        case Json::value_t::binary:
        case Json::value_t::discarded:
            out += "null";
            return;
    }
}

}  // namespace

std::string formatJsNumber(double value) {
    std::string out;
    appendNumber(out, value);
    return out;
}

std::string writeJsJson(const Json& value) {
    std::string out;
    append(out, value);
    return out;
}

Json parseRecordJson(std::string_view text) {
    bool tooDeep = false;
    const auto limitDepth = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
        const bool opens =
            event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        // `depth` counts the arrays and objects around the one that opens.
        if (opens && depth >= kMaxRecordNesting) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    // allow_exceptions is false, so malformed text returns a discarded value rather than throwing,
    // the same result as input nested too deep.
    Json parsed = Json::parse(text, limitDepth, false);
    if (tooDeep) {
        return Json(Json::value_t::discarded);
    }
    return parsed;
}

}  // namespace tuffle
