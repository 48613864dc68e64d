#include "window_state/qt/window_state_feed.h"

#include <QEvent>

#include <optional>
#include <utility>

#include "base/desktop_geometry.h"
#include "window_state/window_state_store.h"

namespace tuffle {

WindowStateFeed::WindowStateFeed(std::string label, QWidget& window, const DesktopBackend& desktop,
                                 WindowStateStore& store,
                                 std::function<void(WindowStateFeed&)> closed)
    : QObject(&window),
      m_label(std::move(label)),
      m_window(window),
      m_desktop(desktop),
      m_store(store),
      m_closed(std::move(closed)) {
    window.installEventFilter(this);
}

bool WindowStateFeed::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &m_window) {
        return false;
    }
    switch (event->type()) {
        case QEvent::Move:
            if (const std::optional<PhysicalPosition> p =
                    physicalFramePosition(m_desktop, m_label)) {
                m_store.moved(m_label, m_desktop, *p);
            }
            break;
        case QEvent::Resize:
            if (const std::optional<PhysicalSize> size = physicalContentSize(m_desktop, m_label)) {
                m_store.resized(m_label, m_desktop, *size);
            }
            break;
        case QEvent::Close:
            // Nothing in the program refuses a close: the window is gone for
            // good once asked, so it is recorded now, while it can be read.
            m_store.closeRequested(m_label, m_desktop);
            // Whatever the closing window reports from now on is not its
            // geometry any more.
            m_window.removeEventFilter(this);
            if (m_closed) {
                auto closed = std::move(m_closed);
                m_closed = nullptr;
                closed(*this);
            }
            break;
        default:
            break;
    }
    return false;
}

}  // namespace tuffle
