/*
 * Runs one drag of the pet window through the bridge's asynchronous calls. A press starts the
 * pickup timer and gathers the cursor and window positions. Once both arrive, a 16 ms repeating
 * timer moves the window so that it keeps the grabbed offset. A release stops both and, 50 ms
 * later, gathers the position, size and cursor to clamp the window into a monitor's work area.
 * Each gather's generation guards its callbacks against answers from an earlier drag or drop.
 */
#include "pet/drag_gesture.h"

#include "pet/pet_rules.h"

namespace tuffle {
namespace {

constexpr double kFollowPeriodMs = 16;
constexpr double kDropClampDelayMs = 50;

}  // namespace

DragGesture::DragGesture(Bridge& bridge, Hooks hooks)
    : m_bridge(bridge),
      m_hooks(std::move(hooks)),
      m_pickupTimer(bridge.scheduler()),
      m_followTimer(bridge.scheduler()),
      m_dropTimer(bridge.scheduler()) {}

void DragGesture::press(int pointerId) {
    // A new press owns the window, so a pending drop clamp is dropped, both its timer and its
    // unanswered replies.
    m_dropTimer.cancel();
    m_drop.cancel();
    m_pointer = pointerId;
    m_followBusy = false;
    m_pickupTimer.startOneShot(m_pickupMs, [this] { m_hooks.pickedUp(); });

    // Both answers in: start following, or let go if either failed.
    m_grab.start(2, [this, pointerId](const Grab& grab, bool allOk) {
        if (!allOk) {
            m_hooks.failed(pointerId);
            return;
        }
        // The offset from the window's corner to the cursor: a cursor at (500, 300) over a window
        // at (420, 260) gives (80, 40), which is kept under the cursor while following.
        m_offsetX = grab.cursor.x - grab.window.x;
        m_offsetY = grab.cursor.y - grab.window.y;
        m_followTimer.startRepeating(kFollowPeriodMs, [this] { follow(); });
    });
    m_bridge.cursorPosition(m_grab.into(&Grab::cursor));
    m_bridge.outerPosition(m_bridge.label(), m_grab.into(&Grab::window));
}

bool DragGesture::release(int pointerId) {
    if (m_pointer != pointerId) {
        return false;
    }
    m_pointer.reset();
    m_pickupTimer.cancel();
    m_followTimer.cancel();
    m_grab.cancel();  // the drag's answers find it gone
    m_dropTimer.startOneShot(kDropClampDelayMs, [this] { clamp(); });
    return true;
}

void DragGesture::follow() {
    // At most one cursor read and move is outstanding, so ticks that arrive meanwhile are skipped,
    // not queued.
    if (m_followBusy) {
        return;
    }
    m_followBusy = true;
    const auto drag = m_grab.generation();
    m_bridge.cursorPosition([this, drag](const Result<CursorPosition>& cursor) {
        if (!m_grab.isCurrent(drag)) {
            return;  // a late answer from a finished drag
        }
        if (!cursor.ok()) {
            // A failed read frees the step, and the next tick tries again.
            m_followBusy = false;
            return;
        }
        const double x = static_cast<double>(roundToPixel(cursor.value().x - m_offsetX));
        const double y = static_cast<double>(roundToPixel(cursor.value().y - m_offsetY));
        m_bridge.setPosition(m_bridge.label(), x, y, [this, drag](const VoidResult&) {
            // Only the current drag's answer clears the busy flag, because a newer press has
            // already reset it.
            if (m_grab.isCurrent(drag)) {
                m_followBusy = false;
            }
        });
    });
}

void DragGesture::clamp() {
    m_drop.start(3, [this](const Drop& drop, bool allOk) {
        if (!allOk) {
            return;
        }
        // Captured so that the monitor lookups, which run after the gather completes, are ignored
        // once a press cancels or restarts the drop.
        const auto round = m_drop.generation();
        m_bridge.monitorFromPoint(
            drop.cursor.x, drop.cursor.y,
            [this, round, drop](const Result<std::optional<Monitor>>& atCursor) {
                if (!m_drop.isCurrent(round)) {
                    return;
                }
                // The monitor under the cursor comes first. With none there, or an error, the
                // window's own monitor is used, and with neither the window stays where it is.
                if (atCursor.ok() && atCursor.value()) {
                    place(drop, *atCursor.value());
                    return;
                }
                m_bridge.currentMonitor(
                    m_bridge.label(),
                    [this, round, drop](const Result<std::optional<Monitor>>& own) {
                        if (m_drop.isCurrent(round) && own.ok() && own.value()) {
                            place(drop, *own.value());
                        }
                    });
            });
    });
    const std::string& window = m_bridge.label();
    m_bridge.outerPosition(window, m_drop.into(&Drop::position));
    m_bridge.outerSize(window, m_drop.into(&Drop::size));
    m_bridge.cursorPosition(m_drop.into(&Drop::cursor));
}

void DragGesture::place(const Drop& drop, const Monitor& monitor) {
    const PhysicalPosition target = clampIntoWorkArea(drop.position, drop.size, monitor);
    // No move, and no clampMoved hook, happens when the window already lies inside the work area.
    if (target != drop.position) {
        m_bridge.setPosition(m_bridge.label(), target.x, target.y, [this](const VoidResult& moved) {
            if (moved.ok() && m_hooks.clampMoved) {
                m_hooks.clampMoved();
            }
        });
    }
}

}  // namespace tuffle
