#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace tuffle {

// JSON values keep their members in the order they were written.
using Json = nlohmann::ordered_json;

// Writes a number as JavaScript's Number-to-String does: the fewest digits
// that read back as the same double, placed without an exponent between
// 1e-6 and 1e21 ("1", "75.985", "1000000", "0.000001", "1e+21", "-2.5").
// Negative zero is "0"; NaN and infinities, which JSON cannot carry, are
// written as "null".
std::string formatJsNumber(double value);

// Writes JSON text the way JSON.stringify does without indentation: members
// in their stored order, no spaces, numbers in JavaScript form. Text that is
// not valid UTF-8 is written with replacement characters instead of failing.
std::string writeJsJson(const Json& value);

// Arrays and objects nested deeper than this make a stored record unreadable.
inline constexpr int kMaxRecordNesting = 128;

// Reads a stored record's JSON text. Text that is not JSON, or that nests
// arrays and objects more than kMaxRecordNesting deep, gives a discarded
// value. The deep parts are dropped while parsing, so no value deeper than
// the limit is ever built: copying, comparing and writing JSON recurse once
// per level, and a damaged record must not exhaust the stack.
Json parseRecordJson(std::string_view text);

}  // namespace tuffle
