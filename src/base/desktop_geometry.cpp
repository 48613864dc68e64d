/*
 * Converts between the logical pixels a DesktopBackend reports and physical pixels scaled by each
 * display's own factor, and picks displays for points and frames. Window operations look up the
 * window's scale factor on every call, so a window now on another display converts with that
 * display's factor. The placement helpers size and centre new windows in the primary display's
 * work area.
 */
#include "base/desktop_geometry.h"

#include <algorithm>
#include <cmath>

namespace tuffle {

Monitor monitorRecord(const Screen& screen) {
    const double s = screen.scaleFactor;
    Monitor monitor;
    monitor.name = screen.name;
    monitor.scaleFactor = s;
    // Each value is scaled, then rounded half away from zero, and sizes below zero clamp to 0. A
    // width of 1366 at scale 1.5 becomes 2049.
    monitor.position = {toPhysical(screen.geometry.x, s), toPhysical(screen.geometry.y, s)};
    monitor.size = {toPhysicalSize(screen.geometry.width, s),
                    toPhysicalSize(screen.geometry.height, s)};
    monitor.workAreaPosition = {toPhysical(screen.workArea.x, s), toPhysical(screen.workArea.y, s)};
    monitor.workAreaSize = {toPhysicalSize(screen.workArea.width, s),
                            toPhysicalSize(screen.workArea.height, s)};
    return monitor;
}

std::vector<Monitor> monitorRecords(const std::vector<Screen>& screens) {
    std::vector<Monitor> monitors;
    monitors.reserve(screens.size());
    for (const Screen& screen : screens) {
        monitors.push_back(monitorRecord(screen));
    }
    return monitors;
}

std::optional<PhysicalPosition> physicalFramePosition(const DesktopBackend& desktop,
                                                      std::string_view label) {
    const std::optional<LogicalRect> frame = desktop.frame(label);
    const std::optional<double> scale = desktop.scaleFactor(label);
    if (!frame || !scale) {
        return std::nullopt;
    }
    return PhysicalPosition{toPhysical(frame->x, *scale), toPhysical(frame->y, *scale)};
}

std::optional<PhysicalSize> physicalContentSize(const DesktopBackend& desktop,
                                                std::string_view label) {
    const std::optional<LogicalRect> content = desktop.content(label);
    const std::optional<double> scale = desktop.scaleFactor(label);
    if (!content || !scale) {
        return std::nullopt;
    }
    return PhysicalSize{toPhysicalSize(content->width, *scale),
                        toPhysicalSize(content->height, *scale)};
}

bool moveFramePhysical(DesktopBackend& desktop, std::string_view label, double x, double y) {
    const std::optional<double> scale = desktop.scaleFactor(label);
    // Without a scale factor there is no window, so moveFrame is not called. Otherwise a physical
    // 300 at scale 1.5 moves the frame to logical 200.
    return scale && desktop.moveFrame(label, x / *scale, y / *scale);
}

bool resizeContentPhysical(DesktopBackend& desktop, std::string_view label, PhysicalSize size) {
    const std::optional<double> scale = desktop.scaleFactor(label);
    return scale && desktop.resizeContent(label, size.width / *scale, size.height / *scale);
}

std::optional<Monitor> monitorAtPoint(const std::vector<Screen>& screens, double x, double y) {
    for (const Screen& screen : screens) {
        const Monitor m = monitorRecord(screen);
        const double left = m.position.x;
        const double top = m.position.y;
        // Each display is tested in its own physical coordinates, built with its own scale factor.
        if (x >= left && x < left + m.size.width && y >= top && y < top + m.size.height) {
            return m;
        }
    }
    return std::nullopt;
}

std::optional<Monitor> monitorOfFrame(const std::vector<Screen>& screens,
                                      const LogicalRect& frame) {
    const Screen* best = nullptr;
    double bestArea = 0;
    for (const Screen& screen : screens) {
        const LogicalRect& g = screen.geometry;
        const double w = std::min(frame.x + frame.width, g.x + g.width) - std::max(frame.x, g.x);
        const double h = std::min(frame.y + frame.height, g.y + g.height) - std::max(frame.y, g.y);
        // Overlap is measured in logical pixels. A frame that only touches a display's edge has no
        // area there, and a tie keeps the earlier display, so the primary wins ties.
        if (w > 0 && h > 0 && w * h > bestArea) {
            best = &screen;
            bestArea = w * h;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    return monitorRecord(*best);
}

LogicalSize fittedContentSize(const Screen& primary, double contentWidth, double contentHeight) {
    const LogicalRect& area = primary.workArea;
    // Example: a 1280 by 720 work area and a request for 1400 by 900 give 1280 by 640; neither
    // side goes below 1.
    return {std::max(1.0, std::min(contentWidth, area.width)),
            std::max(1.0, std::min(contentHeight, area.height - kNewWindowFrameRoom))};
}

LogicalPosition centredContentPosition(const Screen& primary, double contentWidth,
                                       double contentHeight) {
    const Monitor m = monitorRecord(primary);
    const double s = primary.scaleFactor;
    const auto half = [](double free) { return std::trunc(free / 2); };
    // Example: at scale 2, a work area at logical (0, 25) of 1440 by 875 and content of 800 by 600
    // leave physical free space of 1280 and 550. That gives (640, 325), returned as (320, 162.5).
    // trunc cuts toward zero, so a free space of -101 gives -50.
    const double x = m.workAreaPosition.x + half(m.workAreaSize.width - contentWidth * s);
    const double y = m.workAreaPosition.y + half(m.workAreaSize.height - contentHeight * s);
    return {x / s, y / s};
}

LogicalPosition frameOriginKeepingBottom(const LogicalRect& frame, const LogicalRect& content,
                                         double newContentHeight) {
    // The title bar and border keep their height. With frame y 100 and height 630 over content
    // 600, the bottom is 730, so new content of 400 puts the frame at y 300.
    const double decoration = frame.height - content.height;
    const double bottom = frame.y + frame.height;
    return {frame.x, bottom - (newContentHeight + decoration)};
}

}  // namespace tuffle
