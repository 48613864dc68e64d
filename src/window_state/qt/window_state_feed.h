#pragma once

#include <QObject>
#include <QWidget>

#include <functional>
#include <string>

namespace tuffle {

class DesktopBackend;
class WindowStateStore;

// Feeds one Qt window's moves, resizes and close request into the store,
// which reads the window through the desktop by its label. Lives as a
// child of the widget, so it ends with the window.
class WindowStateFeed final : public QObject {
public:
    // `closed` runs once the window has been asked to close, after the store
    // has recorded it; the window no longer counts as open from then on.
    WindowStateFeed(std::string label, QWidget& window, const DesktopBackend& desktop,
                    WindowStateStore& store, std::function<void(WindowStateFeed&)> closed);

    const std::string& label() const { return m_label; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string m_label;
    QWidget& m_window;
    const DesktopBackend& m_desktop;
    WindowStateStore& m_store;
    std::function<void(WindowStateFeed&)> m_closed;
};

}  // namespace tuffle
