#include "window_state/window_state_store.h"

#include <cstdint>
#include <string>

#include "config/app_config.h"

namespace tuffle {
namespace {

// Copies a window's boolean state into `field` when `kind` is tracked;
// false when it is tracked but cannot be read.
bool readFlag(WindowStateFlags flags, WindowStateFlags kind, std::optional<bool> value,
              bool& field) {
    if (!hasFlag(flags, kind)) {
        return true;
    }
    if (!value) {
        return false;
    }
    field = *value;
    return true;
}

// Counts the restoring lock as held for the life of the guard.
class RestoringMark {
public:
    explicit RestoringMark(std::atomic<int>& count) : m_count(count) { ++m_count; }
    ~RestoringMark() { --m_count; }
    RestoringMark(const RestoringMark&) = delete;
    RestoringMark& operator=(const RestoringMark&) = delete;

private:
    std::atomic<int>& m_count;
};

}  // namespace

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

WindowStateStore::WindowStateStore(std::optional<std::filesystem::path> folder)
    : m_folder(std::move(folder)) {}

std::optional<std::filesystem::path> WindowStateStore::filePath() const {
    if (!m_folder) {
        return std::nullopt;
    }
    return *m_folder / kWindowStateFileName;
}

void WindowStateStore::load() {
    const std::optional<std::filesystem::path> file = filePath();
    if (!file) {
        return;
    }
    WindowStateFileContent content = readWindowStateFile(*file);
    const std::lock_guard lock(m_mapLock);
    m_states = std::move(content.states);
    m_keepOldFile = content.status == WindowStateFileContent::Status::Unreadable;
}

void WindowStateStore::windowCreated(std::string_view label, StateWindow& window,
                                     const std::vector<Monitor>& monitors) {
    restore(label, window, kTracked, monitors);
    const std::lock_guard lock(m_mapLock);
    if (m_states.find(label) == m_states.end()) {
        m_states.emplace(std::string(label), WindowStateRecord{});
    }
}

bool WindowStateStore::restore(std::string_view label, StateWindow& window, WindowStateFlags flags,
                               const std::vector<Monitor>& monitors) {
    const std::lock_guard restoring(m_restoringLock);
    const RestoringMark mark(m_restoring);

    // The window is driven with a copy of the record, not under the map's
    // lock: its operations may notify the store on this very thread.
    std::optional<WindowStateRecord> saved;
    {
        const std::lock_guard lock(m_mapLock);
        const auto it = m_states.find(label);
        if (it != m_states.end() && !it->second.isDefault()) {
            saved = it->second;
        }
    }

    if (saved) {
        const WindowStateRecord& r = *saved;
        if (hasFlag(flags, WindowStateFlags::Decorations) && !window.setDecorated(r.decorated)) {
            return false;
        }
        if (hasFlag(flags, WindowStateFlags::Position)) {
            const std::optional<PhysicalPosition> target = restoredPosition(r, monitors);
            if (target && !window.setOuterPosition(*target)) {
                return false;
            }
        }
        // A zero or absurd size would leave an unusable (or unmappable)
        // window; the window keeps its own size then.
        if (hasFlag(flags, WindowStateFlags::Size) && r.width > 0 && r.height > 0 &&
            r.width <= kMaxRestoredSize && r.height <= kMaxRestoredSize &&
            !window.setContentSize({r.width, r.height})) {
            return false;
        }
        if (hasFlag(flags, WindowStateFlags::Maximized) && r.maximized && !window.maximize()) {
            return false;
        }
        if (hasFlag(flags, WindowStateFlags::Fullscreen) && !window.setFullscreen(r.fullscreen)) {
            return false;
        }
        if (hasFlag(flags, WindowStateFlags::Visible) && r.visible) {
            return window.show() && window.focus();
        }
        return true;
    }

    WindowStateRecord present;
    if (hasFlag(flags, WindowStateFlags::Size)) {
        const std::optional<PhysicalSize> size = window.contentSize();
        if (!size) {
            return false;
        }
        present.width = size->width;
        present.height = size->height;
    }
    if (hasFlag(flags, WindowStateFlags::Position)) {
        const std::optional<PhysicalPosition> position = window.outerPosition();
        if (!position) {
            return false;
        }
        present.x = position->x;
        present.y = position->y;
    }
    if (!readFlag(flags, WindowStateFlags::Maximized, window.isMaximized(), present.maximized) ||
        !readFlag(flags, WindowStateFlags::Visible, window.isVisible(), present.visible) ||
        !readFlag(flags, WindowStateFlags::Decorations, window.isDecorated(), present.decorated) ||
        !readFlag(flags, WindowStateFlags::Fullscreen, window.isFullscreen(), present.fullscreen)) {
        return false;
    }
    {
        const std::lock_guard lock(m_mapLock);
        m_states[std::string(label)] = present;
    }
    if (hasFlag(flags, WindowStateFlags::Visible)) {
        return window.show() && window.focus();
    }
    return true;
}

void WindowStateStore::moved(std::string_view label, const StateWindow& window,
                             PhysicalPosition position) {
    if (!hasFlag(kTracked, WindowStateFlags::Position) || m_restoring.load() > 0) {
        return;
    }
    const std::optional<bool> minimized = window.isMinimized();
    if (!minimized || *minimized) {
        return;
    }
    const std::lock_guard lock(m_mapLock);
    WindowStateRecord& r = m_states[std::string(label)];
    // Window systems repeat notifications of an unchanged place; that is no
    // move and must not wipe out the place before the last real one.
    if (r.x == position.x && r.y == position.y) {
        return;
    }
    r.prevX = r.x;
    r.prevY = r.y;
    r.x = position.x;
    r.y = position.y;
}

void WindowStateStore::resized(std::string_view label, const StateWindow& window,
                               PhysicalSize size) {
    if (!hasFlag(kTracked, WindowStateFlags::Size) || m_restoring.load() > 0) {
        return;
    }
    const std::optional<bool> minimized = window.isMinimized();
    const std::optional<bool> maximized = window.isMaximized();
    const std::optional<bool> decorated = window.isDecorated();
    const std::optional<bool> resizable = window.isResizable();
    if (!minimized || !maximized || !decorated || !resizable || *minimized) {
        return;
    }
    // Only a decorated, resizable window can really be maximised.
    if (*maximized && *decorated && *resizable) {
        return;
    }
    const std::lock_guard lock(m_mapLock);
    WindowStateRecord& r = m_states[std::string(label)];
    r.width = size.width;
    r.height = size.height;
}

void WindowStateStore::closeRequested(std::string_view label, const StateWindow& window) {
    const std::lock_guard lock(m_mapLock);
    WindowStateRecord updated = m_states[std::string(label)];
    if (updateFromWindow(updated, window, kTracked)) {
        m_states[std::string(label)] = updated;
    }
}

bool WindowStateStore::updateFromWindow(WindowStateRecord& record, const StateWindow& window,
                                        WindowStateFlags flags) {
    const std::optional<bool> maximized = window.isMaximized();
    const std::optional<bool> minimized = window.isMinimized();
    if (!maximized || !minimized) {
        return false;
    }
    if (hasFlag(flags, WindowStateFlags::Maximized)) {
        record.maximized = *maximized;
    }
    if (!readFlag(flags, WindowStateFlags::Fullscreen, window.isFullscreen(), record.fullscreen) ||
        !readFlag(flags, WindowStateFlags::Decorations, window.isDecorated(), record.decorated) ||
        !readFlag(flags, WindowStateFlags::Visible, window.isVisible(), record.visible)) {
        return false;
    }
    if (*minimized || *maximized) {
        return true;
    }
    if (hasFlag(flags, WindowStateFlags::Size)) {
        const std::optional<PhysicalSize> size = window.contentSize();
        if (!size) {
            return false;
        }
        if (size->width > 0 && size->height > 0) {
            record.width = size->width;
            record.height = size->height;
        }
    }
    if (hasFlag(flags, WindowStateFlags::Position)) {
        const std::optional<PhysicalPosition> position = window.outerPosition();
        if (!position) {
            return false;
        }
        record.x = position->x;
        record.y = position->y;
    }
    return true;
}

bool WindowStateStore::save(const OpenWindows& open, WindowStateFlags flags, std::string* error) {
    const std::optional<std::filesystem::path> file = filePath();
    if (!file) {
        if (error != nullptr) {
            *error = "the application's folder is unknown";
        }
        return false;
    }
    std::string text;
    bool keepOldFile = false;
    {
        const std::lock_guard lock(m_mapLock);
        // All records are updated, or none: a window that cannot be read
        // stops the save before anything changes.
        WindowStateMap updated = m_states;
        for (const auto& [label, window] : open) {
            if (window == nullptr || !updateFromWindow(updated[label], *window, flags)) {
                if (error != nullptr) {
                    *error = "cannot read the window " + label;
                }
                return false;
            }
        }
        // Never more than the reader accepts: the windows of this run and
        // the program's own come first.
        std::vector<std::string> first;
        for (const config::WindowConfig& own : config::kWindows) {
            first.emplace_back(own.label);
        }
        for (const auto& entry : open) {
            first.push_back(entry.first);
        }
        std::optional<std::string> fitted = serialiseWindowStatesWithin(updated, first);
        if (!fitted) {
            if (error != nullptr) {
                *error = "the window records would be larger than " +
                         std::to_string(kMaxWindowStateFileSize) + " bytes";
            }
            return false;
        }
        m_states = std::move(updated);
        text = std::move(*fitted);
        keepOldFile = m_keepOldFile;
    }
    if (keepOldFile) {
        if (!setAsideWindowStateFile(*file)) {
            if (error != nullptr) {
                *error = "cannot keep the unreadable " + file->string();
            }
            return false;
        }
        const std::lock_guard lock(m_mapLock);
        m_keepOldFile = false;
    }
    return writeFileAtomically(*file, text, error);
}

std::optional<WindowStateRecord> WindowStateStore::record(std::string_view label) const {
    const std::lock_guard lock(m_mapLock);
    const auto it = m_states.find(label);
    if (it == m_states.end()) {
        return std::nullopt;
    }
    return it->second;
}

WindowStateMap WindowStateStore::records() const {
    const std::lock_guard lock(m_mapLock);
    return m_states;
}

}  // namespace tuffle
