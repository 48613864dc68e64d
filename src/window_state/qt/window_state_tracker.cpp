/*
 * Keeps one WindowStateFeed per window label, so that each window's moves, resizes and close
 * request reach the store, which reads and changes the windows through the desktop. A feed's close
 * callback drops its own map entry, so the map holds only windows still open. Saving and restoring
 * go through the store, passing only labels whose feed still exists.
 */
#include "window_state/qt/window_state_tracker.h"

#include <vector>

namespace tuffle {

WindowStateTracker::WindowStateTracker(DesktopBackend& desktop,
                                       std::optional<std::filesystem::path> folder)
    : m_desktop(desktop), m_store(std::move(folder)) {}

WindowStateTracker::~WindowStateTracker() {
    // The feeds belong to their windows, which may outlive the tracker.
    for (auto& [label, feed] : m_windows) {
        // A feed already destroyed with its window leaves a null QPointer, and deleting null does
        // nothing.
        delete feed.data();
    }
}

void WindowStateTracker::load() {
    m_store.load();
}

void WindowStateTracker::windowCreated(std::string_view label, QWidget& window) {
    auto* feed = new WindowStateFeed(
        std::string(label), window, m_desktop, m_store, [this](WindowStateFeed& closed) {
            const auto it = m_windows.find(closed.label());
            // A later window under the same label replaces the entry, so an older feed closing
            // must not erase the newer one.
            if (it != m_windows.end() && it->second.data() == &closed) {
                m_windows.erase(it);
            }
        });
    m_windows[std::string(label)] = feed;
    m_store.windowCreated(label, m_desktop);
}

VoidResult WindowStateTracker::save() {
    std::vector<std::string> open;
    for (const auto& [label, feed] : m_windows) {
        // Entries whose window was destroyed without a close request are skipped, so they are not
        // saved as open.
        if (!feed.isNull()) {
            open.push_back(label);
        }
    }
    return m_store.save(m_desktop, open);
}

bool WindowStateTracker::restore(std::string_view label) {
    const auto it = m_windows.find(label);
    if (it == m_windows.end() || it->second.isNull()) {
        return false;
    }
    return m_store.restore(label, m_desktop);
}

}  // namespace tuffle
