#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "window_state/window_state_store.h"

namespace tuffle {

// The displays as the store needs them, in physical pixels of each one's
// own scale factor, the primary display first.
std::vector<Monitor> currentMonitors();

// One Qt window as the store sees it, and the feed of its moves, resizes
// and close requests into the store. Lives as a child of the widget, so it
// ends with the window.
class QtStateWindow final : public QObject, public StateWindow {
public:
    // `closed` runs once the window has been asked to close, after the store
    // has recorded it; the window no longer counts as open from then on.
    QtStateWindow(std::string label, QWidget& window, WindowStateStore& store,
                  std::function<void(QtStateWindow&)> closed);

    const std::string& label() const { return m_label; }
    QWidget* widget() const { return m_window.data(); }

    // Between the window's construction and the host's first show of it:
    // the host shows and focuses it right after, so the window counts as
    // visible and showing it is left to the host.
    void setBeingCreated(bool creating) { m_creating = creating; }

    std::optional<PhysicalPosition> outerPosition() const override;
    std::optional<PhysicalSize> contentSize() const override;
    std::optional<bool> isMaximized() const override;
    std::optional<bool> isMinimized() const override;
    std::optional<bool> isFullscreen() const override;
    std::optional<bool> isDecorated() const override;
    std::optional<bool> isVisible() const override;
    std::optional<bool> isResizable() const override;

    bool setDecorated(bool decorated) override;
    bool setOuterPosition(PhysicalPosition position) override;
    bool setContentSize(PhysicalSize size) override;
    bool maximize() override;
    bool setFullscreen(bool fullscreen) override;
    bool show() override;
    bool focus() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    double scale() const;
    // Moves the window to m_exactPlace on the device pixel, from the event
    // loop, once the present event (a show, a restore) has been handled,
    // and checks it a few times until it stands there.
    void placeExactlyLater(int attempt = 0);

    std::string m_label;
    QPointer<QWidget> m_window;
    WindowStateStore& m_store;
    std::function<void(QtStateWindow&)> m_closed;
    bool m_creating = false;
    // Where the restore put the window's frame, in logical pixels that a
    // whole-pixel move() cannot hold, until the window system is asked.
    std::optional<LogicalPosition> m_exactPlace;
};

}  // namespace tuffle
