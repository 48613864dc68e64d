#pragma once

#include <string>
#include <string_view>

namespace tuffle::update {

// Reads an RFC 3339 date-time ("2024-05-01T12:00:00Z",
// "2024-05-01t14:00:00.250+02:00") and writes it again in canonical form:
// upper-case "T", fraction without trailing zeros, "Z" for a zero offset.
// Throws UpdateError with the parser's message on any other form.
std::string normalizeRfc3339(std::string_view text);

}  // namespace tuffle::update
