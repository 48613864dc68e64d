#include "window_state/restored_geometry.h"

namespace tuffle {

bool rectTouchesMonitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                        const Monitor& monitor) {
    // 64-bit, so that corners of extreme records do not wrap around.
    const std::int64_t left = monitor.position.x;
    const std::int64_t top = monitor.position.y;
    const std::int64_t right = left + monitor.size.width;
    const std::int64_t bottom = top + monitor.size.height;
    const auto inside = [&](std::int64_t px, std::int64_t py) {
        return px >= left && px < right && py >= top && py < bottom;
    };
    const std::int64_t x2 = std::int64_t{x} + width;
    const std::int64_t y2 = std::int64_t{y} + height;
    return inside(x, y) || inside(x2, y) || inside(x, y2) || inside(x2, y2);
}

std::optional<PhysicalPosition> restoredPosition(const WindowStateRecord& record,
                                                 const std::vector<Monitor>& monitors) {
    const auto touchesAny = [&](std::int32_t x, std::int32_t y) {
        for (const Monitor& m : monitors) {
            if (rectTouchesMonitor(x, y, record.width, record.height, m)) {
                return true;
            }
        }
        return false;
    };
    if (!touchesAny(record.x, record.y)) {
        return std::nullopt;
    }
    const PhysicalPosition target = record.maximized ? PhysicalPosition{record.prevX, record.prevY}
                                                     : PhysicalPosition{record.x, record.y};
    // A maximised window's earlier place may lie where no monitor is now;
    // putting it there would lose it once it is restored to normal size.
    if (record.maximized && !touchesAny(target.x, target.y)) {
        return std::nullopt;
    }
    return target;
}

std::optional<PhysicalSize> restoredSize(const WindowStateRecord& record) {
    if (record.width == 0 || record.height == 0 || record.width > kMaxRestoredSize ||
        record.height > kMaxRestoredSize) {
        return std::nullopt;
    }
    return PhysicalSize{record.width, record.height};
}

}  // namespace tuffle
