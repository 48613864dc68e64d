#include "app/app.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/pet_packs.h"
#include "app/single_instance.h"
#include "app/update_helper_client.h"
#include "base/content_table.h"
#include "base/qt/qt_scheduler.h"
#include "base/sqlite_key_value_store.h"
#include "bridge/bridge.h"
#include "config/app_config.h"
#include "fonts/text_font.h"
#include "platform/platform.h"
#include "tray/qt/pet_menu.h"
#include "tray/qt/tray_icon.h"
#include "tray/tray_controller.h"

namespace tuffle {
namespace {

constexpr const char* kRunError = "error while running Tuffle desktop application";

// Qt reports a platform that cannot start (no display) as a fatal message
// from inside the application's constructor; turn it into our own.
bool g_buildingApplication = false;
QtMessageHandler g_previousHandler = nullptr;

void startupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
    if (type == QtFatalMsg && g_buildingApplication) {
        std::fprintf(stderr, "%s: %s\n", kRunError, msg.toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(kFatalExitStatus);
    }
    if (g_previousHandler != nullptr) {
        g_previousHandler(type, context, msg);
    }
}

// What the setup step builds; it lives until the process ends.
struct SetupParts {
    std::unique_ptr<UpdateHelperClient> updates;
    std::unique_ptr<TrayController> trayController;
    std::unique_ptr<TrayIcon> trayIcon;
    std::unique_ptr<PetMenu> petMenu;
    // The settings were asked for (by this start or a later one) before
    // the setup step was done.
    bool settingsWanted = false;
};

// A start's request, as the tray menu's item of the same effect.
void handleStartRequest(StartRequest request, Host& host, SetupParts& setup) {
    if (request == StartRequest::Quit) {
        host.exit(0);
    } else if (!setup.trayController) {
        // Before the setup step the pet window is being shown anyway.
        setup.settingsWanted = setup.settingsWanted || request == StartRequest::Settings;
    } else if (request == StartRequest::Settings) {
        setup.trayController->onMenuItem(tray_command::kSettings);
    } else {
        setup.trayController->showPet();
    }
}

// Work done once the event loop is running: open the pet window, then the
// setup step (update helper's client, then tray). Throws the setup step's
// error.
void ready(Host& host, SetupParts& parts) {
    host.createWindow(config::kMainWindow.label, windowOptions(config::kMainWindow));
    parts.updates = std::make_unique<UpdateHelperClient>(UpdateHelperClient::findHelper(),
                                                         UpdateHelperClient::Limits{});
    host.services().setUpdates(parts.updates.get());

    const auto ico = host.context().content->read(config::kTrayIconPath);
    if (!ico) {
        throw std::runtime_error("the tray icon is missing");
    }
    // The tray acts on the pet window on the user's behalf.
    parts.trayController =
        std::make_unique<TrayController>(host.bridgeFor(std::string(config::kMainWindow.label)),
                                         [&host](int status) { host.exit(status); });
    parts.trayIcon = std::make_unique<TrayIcon>(*ico, *parts.trayController);
    if (QWidget* pet = host.desktop().window(config::kMainWindow.label)) {
        parts.petMenu = std::make_unique<PetMenu>(*pet, *parts.trayController,
                                                  [&parts] { return parts.trayIcon->shown(); });
    }
    if (parts.settingsWanted) {
        // The pet view is not listening yet: the host opens the window.
        parts.trayController->openSettings();
    }
    platform::releaseFreeMemory();
}

}  // namespace

int run(int argc, char** argv, StartRequest request, ViewFactory viewFactory) {
    platform::prepareProcess();

    // One pet per user: a later start passes its request to the running pet
    // and ends, before it connects to the window system.
    const std::filesystem::path dataDir = platform::appDataDir(config::kIdentifier);
    if (request == StartRequest::Quit) {
        SingleInstance::tell(dataDir, request);
        return 0;
    }
    Result<std::unique_ptr<SingleInstance>> claim =
        SingleInstance::claim(dataDir, std::chrono::seconds(2), request);
    if (!claim.ok()) {
        // Never a second pet that nothing keeps from writing over the first.
        std::fprintf(stderr, "%s: %s\n", kRunError, claim.error().c_str());
        return kFatalExitStatus;
    }
    const std::unique_ptr<SingleInstance> instance = std::move(claim).value();
    if (!instance) {
        return 0;  // the running pet has the request
    }

    AppContext context;
    try {
        context = buildAppContext(embeddedContent());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed to create the application context: %s\n", e.what());
        return kFatalExitStatus;
    }

    // The arguments as given, for the restart after an update (the command
    // line modes have refused anything but what macOS itself may pass), less
    // the request for the settings window, which this start answers. Qt
    // sees only the program's name, so no argument is interpreted or
    // stripped by it (QT_QPA_PLATFORM still chooses the back end). Qt keeps
    // references to both for the application's lifetime.
    std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    std::erase(arguments, "--settings");
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    g_previousHandler = qInstallMessageHandler(startupMessageHandler);
    g_buildingApplication = true;
    QApplication app(qtArgc, qtArgv);
    g_buildingApplication = false;
    QApplication::setApplicationName(QString::fromUtf8(config::kProductName));
    QApplication::setApplicationVersion(QString::fromUtf8(config::kVersion));
    QApplication::setOrganizationDomain(QStringLiteral("tuffle.com"));
    QApplication::setDesktopFileName(QString::fromUtf8(config::kIdentifier));
    // Before any window: the program's texts come from the embedded subset,
    // so the system's large CJK font is never mapped for them.
    registerTextFont();

    QtScheduler scheduler;
    SqliteKeyValueStore store(dataDir / "store.db");
    // Without a home folder the configuration folder is not known: no
    // window state is stored.
    const std::filesystem::path configDir = platform::appConfigDir(config::kIdentifier);
    Host host(std::move(context), scheduler, store, std::move(viewFactory),
              configDir.is_absolute() ? std::optional(configDir) : std::nullopt);
    // The pet packs the user has added, in the data folder.
    PetPacks pets(dataDir / "pets", UpdateHelperClient::findHelper());
    host.services().setPets(&pets);
    // A login entry written by an earlier start names this program as it is
    // now, wherever its folder has moved and whatever replaced it.
    host.loginStart().refresh();

    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&host] { host.notifyExiting(); });
    platform::onTerminationRequest([&host] { host.exit(0); });
    SetupParts setup;
    setup.settingsWanted = request == StartRequest::Settings;
    // A later start's request acts as the tray menu's item would.
    instance->listen(
        [&host, &setup](StartRequest later) { handleStartRequest(later, host, setup); });
    QTimer::singleShot(0, &app, [&host, &setup] {
        try {
            ready(host, setup);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Failed to setup app: %s\n", e.what());
            host.exit(kFatalExitStatus);
        }
    });
    const int status = QApplication::exec();
    host.notifyExiting();
    if (host.process().restartRequested() && setup.updates) {
        // The orderly exit is done; start the installed program with the
        // same arguments.
        const std::filesystem::path program = setup.updates->restartProgram();
        instance->release();  // the started program takes the pet over
        QStringList args;
        for (const std::string& a : arguments) {
            args << QString::fromStdString(a);
        }
        QProcess::startDetached(QString::fromStdString(program.string()), args);
    }
    // The windows' views outlive the setup parts; they must not reach the
    // update service once it is gone.
    host.services().setUpdates(nullptr);
    host.services().setPets(nullptr);
    return status;
}

}  // namespace tuffle
