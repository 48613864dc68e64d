#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace tuffle {

// Desktop space: one plane over all monitors, origin at the primary
// display's top-left corner, y downwards. Logical pixels are what the
// window system reports; physical = logical × a scale factor.

struct LogicalRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const LogicalRect&) const = default;
};

struct LogicalSize {
    double width = 0, height = 0;
    bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
    double x = 0, y = 0;
    bool operator==(const LogicalPosition&) const = default;
};

struct PhysicalPosition {
    std::int32_t x = 0, y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
    std::uint32_t width = 0, height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

struct CursorPosition {
    double x = 0, y = 0;
    bool operator==(const CursorPosition&) const = default;
};

struct Monitor {
    std::optional<std::string> name;
    double scaleFactor = 1;
    PhysicalPosition position;
    PhysicalSize size;
    PhysicalPosition workAreaPosition;
    PhysicalSize workAreaSize;
    bool operator==(const Monitor&) const = default;
};

// Rounds to the nearest whole number, halves away from zero.
inline std::int64_t roundHalfAway(double v) {
    return static_cast<std::int64_t>(std::round(v));
}

inline std::int32_t toPhysical(double logical, double factor) {
    return static_cast<std::int32_t>(roundHalfAway(logical * factor));
}

inline std::uint32_t toPhysicalSize(double logical, double factor) {
    const std::int64_t v = roundHalfAway(logical * factor);
    return v < 0 ? 0u : static_cast<std::uint32_t>(v);
}

}  // namespace tuffle
