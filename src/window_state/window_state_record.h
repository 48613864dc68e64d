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

}  // namespace tuffle
