#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "bridge/host_bridge.h"
#include "bridge/qt/qt_desktop.h"
#include "host_api/host_service.h"
#include "host_api/view_context.h"
#include "host_api/view_factory.h"

namespace tuffle {

class Scheduler;

// The running application: its context, services, windows and exit.
class AppHost {
public:
    AppHost(AppContext context, Scheduler& scheduler, KeyValueStore& store,
            ViewFactory viewFactory);
    ~AppHost();

    const AppContext& context() const { return m_context; }
    Scheduler& scheduler() { return m_scheduler; }
    QtDesktop& desktop() { return m_desktop; }
    HostServices& services() { return m_services; }
    // A bridge for host-side code (the tray) acting as the given window.
    std::unique_ptr<HostBridge> bridgeFor(const std::string& label);

    void registerService(std::unique_ptr<HostService> service);
    void initialiseServices();

    // Creates and shows a window; a label in use changes nothing.
    bool createWindow(std::string_view label, const WindowOptions& options);

    // Ends the event loop; the process then exits with `status`.
    void exit(int status);
    // Runs the services' exit hooks once.
    void notifyExiting();

private:
    AppContext m_context;
    Scheduler& m_scheduler;
    KeyValueStore& m_store;
    ViewFactory m_viewFactory;
    QtDesktop m_desktop;
    HostServices m_services;
    std::vector<std::unique_ptr<HostService>> m_hostServices;
    bool m_exitNotified = false;
};

}  // namespace tuffle
