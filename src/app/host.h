#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/login_start_control.h"
#include "app/process_control.h"
#include "base/qt/qt_desktop.h"
#include "bridge/bridge.h"
#include "bridge/view_factory.h"
#include "window_state/qt/window_state_tracker.h"

namespace tuffle {

class Scheduler;

// The running application: its context, windows, their remembered
// geometry, and exit.
class Host {
public:
    // `windowStateFolder` holds the windows' geometry across runs; read
    // here, before any window exists. Nothing is remembered without it.
    Host(AppContext context, Scheduler& scheduler, KeyValueStore& store, ViewFactory viewFactory,
         std::optional<std::filesystem::path> windowStateFolder);
    ~Host();

    const AppContext& context() const { return m_context; }
    Scheduler& scheduler() { return m_scheduler; }
    QtDesktop& desktop() { return m_desktop; }
    BridgeServices& services() { return m_services; }
    // Exit and restart as the views ask for them.
    const ProcessControl& process() const { return m_process; }
    // Whether the program starts at login, as the views may ask and change.
    LoginStartControl& loginStart() { return m_loginStart; }
    // A bridge for host-side code (the tray) acting as the given window.
    std::unique_ptr<Bridge> bridgeFor(const std::string& label);

    // Creates and shows a window; a label in use changes nothing.
    bool createWindow(std::string_view label, const WindowOptions& options);

    // Ends the event loop; the process then exits with `status`.
    void exit(int status);
    // The orderly end, once: writes the windows' geometry.
    void notifyExiting();

private:
    AppContext m_context;
    Scheduler& m_scheduler;
    KeyValueStore& m_store;
    ViewFactory m_viewFactory;
    QtDesktop m_desktop;
    ProcessControl m_process;
    LoginStartControl m_loginStart;
    BridgeServices m_services;
    WindowStateTracker m_windowState;
    bool m_exitNotified = false;
};

}  // namespace tuffle
