#pragma once

#include <string_view>

namespace tuffle::config {

// The program's version ("0.1.2"). Compiled into one unit of its own
// (version.cpp.in), so that a build of another version compiles that unit
// again and links, and nothing else.
extern const std::string_view kVersion;

}  // namespace tuffle::config
