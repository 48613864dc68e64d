#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app_context.h"
#include "host_service.h"

namespace tuffle {

class Scheduler;

// Creates the widget that shows the view of a window's address. Wired by
// the executable, so the host does not depend on the views.
using ViewFactory = std::function<std::unique_ptr<QWidget>(
    std::string_view label, std::string_view address, class AppHost& host)>;

// The running application: its context, services, open windows and exit.
class AppHost {
public:
    AppHost(AppContext context, Scheduler& scheduler, ViewFactory viewFactory);
    ~AppHost();

    const AppContext& context() const { return m_context; }
    Scheduler& scheduler() { return m_scheduler; }

    void registerService(std::unique_ptr<HostService> service);
    void initialiseServices();

    // Creates and shows a window for `address`; a label already in use
    // changes nothing and returns null. The window is destroyed when closed.
    QWidget* createWindow(std::string_view label, std::string_view address);
    QWidget* window(std::string_view label) const;
    std::vector<std::string> windowLabels() const;

    // Ends the event loop; the process then exits with `status`.
    void exit(int status);
    // Runs the services' exit hooks once.
    void notifyExiting();

private:
    AppContext m_context;
    Scheduler& m_scheduler;
    ViewFactory m_viewFactory;
    std::vector<std::unique_ptr<HostService>> m_services;
    std::map<std::string, QPointer<QWidget>, std::less<>> m_windows;
    bool m_exitNotified = false;
};

}  // namespace tuffle
