/*
 * Owns the running application's parts and wires them together. The desktop builds each window's
 * view through the view factory, with a bridge acting as that window. The services get the
 * desktop, a run key and the process and login-start controls. A window-state tracker loads
 * remembered geometry when the host is built, is told of each new window, and saves the geometry
 * on the orderly end.
 */
#include "app/host.h"

#include <QApplication>

#include "app/first_frame_reporter.h"
#include "base/scheduler.h"
#include "config/app_config.h"
#include "platform/login_start.h"

namespace tuffle {

Host::Host(AppContext context, Scheduler& scheduler, KeyValueStore& store, ViewFactory viewFactory,
           std::optional<std::filesystem::path> windowStateFolder)
    : m_context(std::move(context)),
      m_scheduler(scheduler),
      m_store(store),
      m_viewFactory(std::move(viewFactory)),
      m_desktop([this](std::string_view label, std::string_view address) {
          // The factory reaches m_services through bridgeFor. m_services is built after m_desktop,
          // so the factory may only run once this constructor has finished.
          return m_viewFactory(ViewContext{std::string(label), std::string(address),
                                           bridgeFor(std::string(label)), m_store,
                                           *m_context.content});
      }),
      m_process([](int status) { QApplication::exit(status); }),
      m_loginStart(platform::LoginStart(platform::runningProgram())),
      m_services(m_desktop, makeRunKey(), &m_process, &m_loginStart),
      m_windowState(m_desktop, std::move(windowStateFolder)) {
    // m_windowState is declared last and is built just before this line, so the load comes before
    // any createWindow call on this host can happen.
    m_windowState.load();
    // One icon for every window, made once: each window's own copy of a
    // 256 x 256 picture would cost a quarter of a megabyte.
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(m_context.defaultIcon)));
    // Every created window is handed to the tracker; only the main window also gets the
    // first-frame reporter.
    m_desktop.setWindowCreatedHook([this](std::string_view label, QWidget& window) {
        if (label == config::kMainWindow.label) {
            FirstFrameReporter::watch(window);
        }
        m_windowState.windowCreated(label, window);
    });
}

Host::~Host() {
    for (const std::string& label : m_desktop.windowLabels()) {
        // Each window the desktop still lists is deleted here, while the tracker and the desktop
        // are still alive.
        delete m_desktop.window(label);
    }
}

std::unique_ptr<Bridge> Host::bridgeFor(const std::string& label) {
    // Each call makes a new bridge whose caller is the label at the local origin, carrying the
    // services' run key.
    return std::make_unique<Bridge>(m_services, m_scheduler,
                                    Caller{label, std::string(kLocalOrigin), m_services.runKey()});
}

bool Host::createWindow(std::string_view label, const WindowOptions& options) {
    return m_desktop.createWindow(label, options, std::nullopt);
}

void Host::exit(int status) {
    QApplication::exit(status);
}

void Host::notifyExiting() {
    // A second call does nothing, so the geometry is written only once.
    if (m_exitNotified) {
        return;
    }
    m_exitNotified = true;
    m_windowState.save();
}

}  // namespace tuffle
