#pragma once

#include <cstdint>

namespace tuffle {

// What is remembered of one window. Sizes and positions are physical pixels
// of desktop space; the size is the content area's, the position the outer
// frame's top-left corner.
struct WindowStateRecord {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    // The position before the last move; a maximised window goes back here.
    std::int32_t prevX = 0;
    std::int32_t prevY = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const WindowStateRecord&) const = default;
    // A record with every field at its default stands for no record at all.
    bool isDefault() const { return *this == WindowStateRecord{}; }
};

// The kinds of window state that are saved and restored, as bits.
enum class WindowStateFlags : std::uint32_t {
    None = 0,
    Size = 1,          // width, height
    Position = 2,      // x, y, prev_x, prev_y
    Maximized = 4,     // maximized
    Visible = 8,       // visible
    Decorations = 16,  // decorated
    Fullscreen = 32,   // fullscreen
    All = 63,
};

constexpr WindowStateFlags operator|(WindowStateFlags a, WindowStateFlags b) {
    return static_cast<WindowStateFlags>(static_cast<std::uint32_t>(a) |
                                         static_cast<std::uint32_t>(b));
}

constexpr WindowStateFlags operator&(WindowStateFlags a, WindowStateFlags b) {
    return static_cast<WindowStateFlags>(static_cast<std::uint32_t>(a) &
                                         static_cast<std::uint32_t>(b));
}

// True when every bit of `kind` is set in `flags`.
constexpr bool hasFlag(WindowStateFlags flags, WindowStateFlags kind) {
    return (flags & kind) == kind;
}

}  // namespace tuffle
