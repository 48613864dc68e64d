/*
 * Owns the running application's parts and wires them together. The desktop builds each window's
 * view through the view factory and hands it a bridge that acts as that window. The backends get
 * the desktop, a run key and the process and login-start controls. Registered hooks see each new
 * window, are started by initialiseHooks, and hear of the exit once through notifyExiting.
 */
#include "app/app_host.h"

#include <QApplication>

#include "app/first_frame_reporter.h"
#include "bridge/scheduler.h"
#include "host_api/app_config.h"
#include "platform/login_start.h"

namespace tuffle {

AppHost::AppHost(AppContext context, Scheduler& scheduler, KeyValueStore& store,
                 ViewFactory viewFactory)
    : m_context(std::move(context)),
      m_scheduler(scheduler),
      m_store(store),
      m_viewFactory(std::move(viewFactory)),
      m_desktop([this](std::string_view label, std::string_view address) {
          // The factory calls bridgeFor, which uses m_backends. m_backends is built after
          // m_desktop, so the desktop must not call the factory before this constructor has
          // finished.
          return m_viewFactory(ViewContext{std::string(label), std::string(address),
                                           bridgeFor(std::string(label)), m_store,
                                           *m_context.content});
      }),
      m_process([](int status) { QApplication::exit(status); }),
      m_loginStart(platform::LoginStart(platform::runningProgram())),
      m_backends(m_desktop, makeRunKey(), &m_process, &m_loginStart) {
    // One icon for every window, made once: each window's own copy of a
    // 256 x 256 picture would cost a quarter of a megabyte.
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(m_context.defaultIcon)));
    // Runs for every window the desktop creates. Only the main window gets the first-frame
    // reporter; then each registered hook sees the window, in the order the hooks were registered.
    m_desktop.setWindowCreatedHook([this](std::string_view label, QWidget& window) {
        if (label == config::kMainWindow.label) {
            FirstFrameReporter::watch(window);
        }
        for (auto& hooks : m_hooks) {
            hooks->windowCreated(label, window);
        }
    });
}

AppHost::~AppHost() {
    // Each window the desktop still lists is deleted by label here, while the desktop and the
    // other members still exist.
    for (const std::string& label : m_desktop.windowLabels()) {
        delete m_desktop.window(label);
    }
}

// Each call makes a new bridge whose caller is the given label at the local origin, carrying the
// backends' run key.
std::unique_ptr<HostBridge> AppHost::bridgeFor(const std::string& label) {
    return std::make_unique<HostBridge>(
        m_backends, m_scheduler, Caller{label, std::string(kLocalOrigin), m_backends.runKey()});
}

void AppHost::registerHooks(std::unique_ptr<HostHooks> hooks) {
    m_hooks.push_back(std::move(hooks));
}

void AppHost::initialiseHooks() {
    for (auto& hooks : m_hooks) {
        // Hooks registered after this call are not initialised by it.
        hooks->initialise(*this);
    }
}

bool AppHost::createWindow(std::string_view label, const WindowOptions& options) {
    return m_desktop.createWindow(label, options, std::nullopt);
}

void AppHost::exit(int status) {
    QApplication::exit(status);
}

void AppHost::notifyExiting() {
    // The flag turns later calls into no-ops, so the hooks' exiting runs at most once per host.
    if (m_exitNotified) {
        return;
    }
    m_exitNotified = true;
    for (auto& hooks : m_hooks) {
        hooks->exiting();
    }
}

}  // namespace tuffle
