/*
 * Holds the application's context, scheduler, registered services and open windows, and builds
 * every window through the injected view factory. Services get their hooks in registration order:
 * initialise when asked, windowCreated for each new window, and exiting once.
 */
#include "app_host.h"

#include <QApplication>

#include "scheduler.h"

namespace tuffle {

AppHost::AppHost(AppContext context, Scheduler& scheduler, ViewFactory viewFactory)
    : m_context(std::move(context)),
      m_scheduler(scheduler),
      m_viewFactory(std::move(viewFactory)) {}

AppHost::~AppHost() {
    // A closed window destroyed itself through WA_DeleteOnClose, which nulls its QPointer, so only
    // windows still open are deleted here.
    for (auto& [label, window] : m_windows) {
        delete window.data();
    }
}

void AppHost::registerService(std::unique_ptr<HostService> service) {
    m_services.push_back(std::move(service));
}

void AppHost::initialiseServices() {
    for (auto& service : m_services) {
        service->initialise(*this);
    }
}

QWidget* AppHost::createWindow(std::string_view label, std::string_view address) {
    if (window(label) != nullptr) {
        return nullptr;
    }
    std::unique_ptr<QWidget> created = m_viewFactory(label, address, *this);
    if (!created) {
        return nullptr;
    }
    QWidget* widget = created.release();
    widget->setAttribute(Qt::WA_DeleteOnClose);
    widget->setWindowIcon(QPixmap::fromImage(m_context.defaultIcon));
    // The window is recorded before services hear of it, so a service can look it up by label. A
    // label whose window was closed reads as free, and its entry is reused.
    m_windows[std::string(label)] = widget;
    for (auto& service : m_services) {
        service->windowCreated(label, *widget);
    }
    widget->show();
    widget->activateWindow();
    return widget;
}

QWidget* AppHost::window(std::string_view label) const {
    const auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.data();
}

std::vector<std::string> AppHost::windowLabels() const {
    std::vector<std::string> labels;
    for (const auto& [label, window] : m_windows) {
        if (!window.isNull()) {
            labels.push_back(label);
        }
    }
    return labels;
}

void AppHost::exit(int status) {
    QApplication::exit(status);
}

void AppHost::notifyExiting() {
    if (m_exitNotified) {
        return;
    }
    m_exitNotified = true;
    for (auto& service : m_services) {
        service->exiting();
    }
}

}  // namespace tuffle
