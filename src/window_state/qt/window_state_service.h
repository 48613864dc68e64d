#pragma once

#include <QPointer>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "host_api/host_hooks.h"
#include "window_state/qt/qt_state_window.h"
#include "window_state/window_state_store.h"

namespace tuffle {

// Remembers the geometry of every window across runs. Registered first at
// start-up, so that windows are restored the moment they are created; the
// file is read when the service is initialised and written at exit.
class WindowStateService final : public HostHooks {
public:
    // `folder` holds ".window-state.json"; nothing when it cannot be found.
    explicit WindowStateService(std::optional<std::filesystem::path> folder);
    ~WindowStateService() override;
    WindowStateService(const WindowStateService&) = delete;
    WindowStateService& operator=(const WindowStateService&) = delete;

    std::string_view name() const override { return "window-state"; }
    // Reads the file (see `load`).
    void initialise(AppHost& host) override;
    void windowCreated(std::string_view label, QWidget& window) override;
    void exiting() override;

    // Reads the file, once, before any window is created.
    void load();

    // The host operations, on the main thread.
    // The file's name, ".window-state.json".
    static std::string_view fileName() { return kWindowStateFileName; }
    // Writes the file now, as at exit.
    bool save(WindowStateFlags flags);
    // Restores an open window now; false if it is not open or an operation
    // on it failed.
    bool restore(std::string_view label, WindowStateFlags flags);

    const WindowStateStore& store() const { return m_store; }

private:
    WindowStateStore m_store;
    // The windows being tracked, that is, open and not yet asked to close.
    std::map<std::string, QPointer<QtStateWindow>, std::less<>> m_windows;
};

}  // namespace tuffle
