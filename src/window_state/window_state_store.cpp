/*
 * Keeps the map of window records, with its lock shared between the host's thread and any reader,
 * and links it to the desktop and the file. load fills the map from the file, then windowCreated
 * and restore put records on windows or take them from them. The moved, resized and closeRequested
 * notifications keep the records current, and save reads every open window once more before
 * writing. A restore raises m_restoring through RestoringMark, and moved and resized return early
 * while it is raised.
 */
#include "window_state/window_state_store.h"

#include <string>
#include <utility>

#include "base/desktop_geometry.h"
#include "config/app_config.h"
#include "window_state/restored_geometry.h"
#include "window_state/window_state_file.h"

namespace tuffle {
namespace {

// Marks a restore as under way for the life of the guard.
class RestoringMark {
public:
    // The flag is raised in the constructor and lowered in the destructor, so every return path
    // out of restore lowers it.
    explicit RestoringMark(bool& restoring) : m_restoring(restoring) { m_restoring = true; }
    ~RestoringMark() { m_restoring = false; }
    RestoringMark(const RestoringMark&) = delete;
    RestoringMark& operator=(const RestoringMark&) = delete;

private:
    bool& m_restoring;
};

// Shows the window and gives it the focus.
bool showAndFocus(DesktopBackend& desktop, std::string_view label) {
    return desktop.show(label) && desktop.focus(label);
}

}  // namespace

// With no folder, filePath gives nothing, so load reads nothing and save fails.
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
    // A missing or unreadable file comes back with an empty map, so either case starts with no
    // records.
    WindowStateFileContent content = readWindowStateFile(*file);
    const std::lock_guard lock(m_mapLock);
    m_states = std::move(content.states);
    // This flag is set only here and cleared only by save once the old file has been set aside.
    m_keepOldFile = content.status == WindowStateFileContent::Status::Unreadable;
}

void WindowStateStore::windowCreated(std::string_view label, DesktopBackend& desktop) {
    // restore runs before the record is made. When restore fails on a window that had no record,
    // this leaves a default record, which a later restore treats as no record at all.
    restore(label, desktop);
    const std::lock_guard lock(m_mapLock);
    if (m_states.find(label) == m_states.end()) {
        m_states.emplace(std::string(label), WindowStateRecord{});
    }
}

bool WindowStateStore::restore(std::string_view label, DesktopBackend& desktop) {
    // The mark lives to the end of this method, so moves and resizes caused by the restore are
    // never recorded.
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
        return applyRecord(*saved, desktop, label);
    }

    // No record yet: the window's present state becomes its record.
    const std::optional<PhysicalSize> size = physicalContentSize(desktop, label);
    const std::optional<PhysicalPosition> position = physicalFramePosition(desktop, label);
    const std::optional<WindowStatus> status = desktop.status(label);
    if (!size || !position || !status) {
        return false;
    }
    WindowStateRecord present;
    present.width = size->width;
    present.height = size->height;
    present.x = position->x;
    present.y = position->y;
    present.maximized = status->maximized;
    present.visible = status->visible;
    present.decorated = status->decorated;
    present.fullscreen = status->fullscreen;
    {
        const std::lock_guard lock(m_mapLock);
        m_states[std::string(label)] = present;
    }
    // The record is stored before the window is shown, so a failure to show or focus still leaves
    // the present state recorded.
    return showAndFocus(desktop, label);
}

bool WindowStateStore::applyRecord(const WindowStateRecord& record, DesktopBackend& desktop,
                                   std::string_view label) {
    // Decoration is set first, so the move and resize that follow act on the window with its saved
    // decoration.
    if (!desktop.setDecorated(label, record.decorated)) {
        return false;
    }
    const std::optional<PhysicalPosition> position =
        restoredPosition(record, monitorRecords(desktop.screens()));
    // When restoredPosition gives nothing, the window is not moved and stays where it is; the same
    // holds for the size below.
    if (position && !moveFramePhysical(desktop, label, position->x, position->y)) {
        return false;
    }
    const std::optional<PhysicalSize> size = restoredSize(record);
    if (size && !resizeContentPhysical(desktop, label, *size)) {
        return false;
    }
    // Maximising comes after the move and resize, so the window leaves its maximised state at the
    // saved normal size and place.
    if (record.maximized && !desktop.maximize(label)) {
        return false;
    }
    if (!desktop.setFullscreen(label, record.fullscreen)) {
        return false;
    }
    // A window saved as hidden is neither shown nor hidden.
    return !record.visible || showAndFocus(desktop, label);
}

void WindowStateStore::moved(std::string_view label, const DesktopBackend& desktop,
                             PhysicalPosition position) {
    // Moves during a restore are skipped for every label, not only for the window being restored.
    if (m_restoring) {
        return;
    }
    const std::optional<WindowStatus> status = desktop.status(label);
    // A minimised window's reported place is not kept, nor is one whose status cannot be read.
    if (!status || status->minimized) {
        return;
    }
    const std::lock_guard lock(m_mapLock);
    // operator[] makes a default record for a label the map does not know yet.
    WindowStateRecord& r = m_states[std::string(label)];
    // Window systems repeat notifications of an unchanged place; that is no
    // move and must not wipe out the place before the last real one.
    if (r.x == position.x && r.y == position.y) {
        return;
    }
    // For example, a record at (100, 50) that is moved to (300, 50) keeps prevX 100 and prevY 50,
    // then x 300 and y 50.
    r.prevX = r.x;
    r.prevY = r.y;
    r.x = position.x;
    r.y = position.y;
}

void WindowStateStore::resized(std::string_view label, const DesktopBackend& desktop,
                               PhysicalSize size) {
    if (m_restoring) {
        return;
    }
    const std::optional<WindowStatus> status = desktop.status(label);
    if (!status || status->minimized) {
        return;
    }
    // Only a decorated, resizable window can really be maximised.
    if (status->maximized && status->decorated && status->resizable) {
        return;
    }
    const std::lock_guard lock(m_mapLock);
    WindowStateRecord& r = m_states[std::string(label)];
    r.width = size.width;
    r.height = size.height;
}

void WindowStateStore::closeRequested(std::string_view label, const DesktopBackend& desktop) {
    const std::lock_guard lock(m_mapLock);
    // The update works on a copy, so a window that cannot be read leaves its stored record
    // unchanged.
    WindowStateRecord updated = m_states[std::string(label)];
    if (updateFromWindow(updated, desktop, label)) {
        m_states[std::string(label)] = updated;
    }
}

bool WindowStateStore::updateFromWindow(WindowStateRecord& record, const DesktopBackend& desktop,
                                        std::string_view label) {
    const std::optional<WindowStatus> status = desktop.status(label);
    if (!status) {
        return false;
    }
    // The four flags are taken even when the size and place below are kept as they were.
    record.maximized = status->maximized;
    record.fullscreen = status->fullscreen;
    record.decorated = status->decorated;
    record.visible = status->visible;
    // A minimised or maximised window keeps its normal size and place.
    if (status->minimized || status->maximized) {
        return true;
    }
    const std::optional<PhysicalSize> size = physicalContentSize(desktop, label);
    const std::optional<PhysicalPosition> position = physicalFramePosition(desktop, label);
    if (!size || !position) {
        return false;
    }
    // A zero width or height keeps the last size, while the place is taken as it is.
    if (size->width > 0 && size->height > 0) {
        record.width = size->width;
        record.height = size->height;
    }
    record.x = position->x;
    record.y = position->y;
    return true;
}

VoidResult WindowStateStore::save(const DesktopBackend& desktop,
                                  const std::vector<std::string>& openWindows) {
    const std::optional<std::filesystem::path> file = filePath();
    if (!file) {
        return VoidResult::failure("the application's folder is unknown");
    }
    std::string text;
    bool keepOldFile = false;
    {
        // The lock is held for the window reads and the fitting, and it is released before any
        // file work.
        const std::lock_guard lock(m_mapLock);
        // All records are updated, or none: a window that cannot be read
        // stops the save before anything changes.
        WindowStateMap updated = m_states;
        for (const std::string& label : openWindows) {
            // operator[] on the copy gives an open window that has no record a fresh default
            // record before it is read.
            if (!updateFromWindow(updated[label], desktop, label)) {
                return VoidResult::failure("cannot read the window " + label);
            }
        }
        // Never more than the reader accepts: the windows of this run and
        // the program's own come first.
        std::vector<std::string> first;
        for (const config::WindowConfig& own : config::kWindows) {
            first.emplace_back(own.label);
        }
        first.insert(first.end(), openWindows.begin(), openWindows.end());
        std::optional<std::string> fitted = serialiseWindowStatesWithin(updated, first);
        if (!fitted) {
            return VoidResult::failure("the window records would be larger than " +
                                       std::to_string(kMaxWindowStateFileSize) + " bytes");
        }
        // The map takes the updated and possibly trimmed records before the file is written, so it
        // keeps them even when the write below fails.
        m_states = std::move(updated);
        text = std::move(*fitted);
        keepOldFile = m_keepOldFile;
    }
    if (keepOldFile) {
        // m_keepOldFile is cleared only after the old file is set aside. A later save therefore
        // retries a set-aside that failed, and a write that fails does not set the file aside
        // again.
        if (!setAsideWindowStateFile(*file)) {
            return VoidResult::failure("cannot keep the unreadable " + file->string());
        }
        const std::lock_guard lock(m_mapLock);
        m_keepOldFile = false;
    }
    return writeWindowStateFile(*file, text);
}

// Both readers return copies made under the lock, so callers on other threads never hold a
// reference into the map.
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
