#include "window_state/qt/window_state_tracker.h"

#include <QWidget>

namespace tuffle {

WindowStateTracker::WindowStateTracker(std::optional<std::filesystem::path> folder)
    : m_store(std::move(folder)) {}

WindowStateTracker::~WindowStateTracker() {
    // The trackers belong to their windows, which may outlive the tracker.
    for (auto& [label, tracker] : m_windows) {
        delete tracker.data();
    }
}

void WindowStateTracker::load() {
    m_store.load();
}

void WindowStateTracker::windowCreated(std::string_view label, QWidget& window) {
    auto* tracker =
        new QtStateWindow(std::string(label), window, m_store, [this](QtStateWindow& closed) {
            const auto it = m_windows.find(closed.label());
            if (it != m_windows.end() && it->second.data() == &closed) {
                m_windows.erase(it);
            }
        });
    m_windows[std::string(label)] = tracker;
    tracker->setBeingCreated(true);
    m_store.windowCreated(label, *tracker, currentMonitors());
    tracker->setBeingCreated(false);
}

bool WindowStateTracker::save(WindowStateFlags flags) {
    WindowStateStore::OpenWindows open;
    for (const auto& [label, tracker] : m_windows) {
        if (!tracker.isNull() && tracker->widget() != nullptr) {
            open.emplace_back(label, tracker.data());
        }
    }
    return m_store.save(open, flags);
}

bool WindowStateTracker::restore(std::string_view label, WindowStateFlags flags) {
    const auto it = m_windows.find(label);
    if (it == m_windows.end() || it->second.isNull() || it->second->widget() == nullptr) {
        return false;
    }
    return m_store.restore(label, *it->second, flags, currentMonitors());
}

}  // namespace tuffle
