#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/login_start_control.h"
#include "app/process_control.h"
#include "bridge/host_bridge.h"
#include "bridge/qt/qt_desktop.h"
#include "host_api/host_hooks.h"
#include "host_api/view_context.h"
#include "host_api/view_factory.h"

namespace tuffle {

class Scheduler;

// The running application: its context, hooks, windows and exit.
class AppHost {
public:
    AppHost(AppContext context, Scheduler& scheduler, KeyValueStore& store,
            ViewFactory viewFactory);
    ~AppHost();

    const AppContext& context() const { return m_context; }
    Scheduler& scheduler() { return m_scheduler; }
    QtDesktop& desktop() { return m_desktop; }
    BridgeBackends& backends() { return m_backends; }
    // Exit and restart as the views ask for them.
    const ProcessControl& process() const { return m_process; }
    // Whether the program starts at login, as the views may ask and change.
    LoginStartControl& loginStart() { return m_loginStart; }
    // A bridge for host-side code (the tray) acting as the given window.
    std::unique_ptr<HostBridge> bridgeFor(const std::string& label);

    void registerHooks(std::unique_ptr<HostHooks> hooks);
    void initialiseHooks();

    // Creates and shows a window; a label in use changes nothing.
    bool createWindow(std::string_view label, const WindowOptions& options);

    // Ends the event loop; the process then exits with `status`.
    void exit(int status);
    // Runs the exit hooks once.
    void notifyExiting();

private:
    AppContext m_context;
    Scheduler& m_scheduler;
    KeyValueStore& m_store;
    ViewFactory m_viewFactory;
    QtDesktop m_desktop;
    ProcessControl m_process;
    LoginStartControl m_loginStart;
    BridgeBackends m_backends;
    std::vector<std::unique_ptr<HostHooks>> m_hooks;
    bool m_exitNotified = false;
};

}  // namespace tuffle
