#pragma once

#include <string>
#include <string_view>

namespace tuffle::update {

// Reads an RFC 3339 date-time ("2024-05-01T12:00:00Z",
// "2024-05-01t14:00:00.250+02:00") and writes it again in canonical form:
// upper-case "T", fraction without trailing zeros, "Z" for a zero offset.
// A fraction longer than nine digits is truncated to nanoseconds. A leap
// second (second 60, allowed where the clock reads 23:59 in UTC, such as
// "2016-12-31T23:59:60Z" or "2016-12-31T15:59:60-08:00") is kept as given,
// not folded into the next minute: the result is text shown as it came,
// never turned into a point in time here.
// Throws UpdateError with the parser's message on any other form.
std::string normalizeRfc3339(std::string_view text);

}  // namespace tuffle::update
