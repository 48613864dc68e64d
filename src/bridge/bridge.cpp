/*
 * Serves a view's requests for window, monitor, pointer, event, update, process, login-start and
 * pet operations on behalf of one calling window. Nearly every method goes through request, which
 * checks the caller's permission for an operation name, runs the operation at once on the host's
 * thread and posts the result to the view's scheduler, so the reply always comes as a later step.
 * A shared flag, m_alive, lets posted replies see whether the bridge still stands. Event
 * subscriptions and screen and pointer watches taken here are recorded so that the destructor can
 * release them. Update checks and pet installs hand the reply to a service that may answer later.
 */
#include "bridge/bridge.h"

#include <algorithm>
#include <utility>

#include "base/desktop_geometry.h"

namespace tuffle {
namespace {

// The one message for every operation whose window label the desktop does not know, whether from
// windowDone or from a missing frame, scale or content.
constexpr std::string_view kWindowNotFound = "window not found";

// An operation on a window that the desktop answers with false when there is
// no such window.
VoidResult windowDone(bool done) {
    // For example, desktop.show("pet") answering false becomes a failure with this message and
    // ErrorCode::Failed.
    return done ? VoidResult(Done{}) : VoidResult::failure(std::string(kWindowNotFound));
}

}  // namespace

Bridge::Bridge(BridgeServices& services, Scheduler& viewScheduler, Caller caller)
    : m_services(services), m_scheduler(viewScheduler), m_caller(std::move(caller)) {}

// The flag is cleared first; every reply posted by request or installPet checks it before running,
// so an answer still queued for the view is dropped.
Bridge::~Bridge() {
    *m_alive = false;
    // Only ids still recorded are released: unlisten has already removed its own from this list.
    for (SubscriptionId id : m_subscriptions) {
        m_services.events().unsubscribe(id);
    }
    for (SubscriptionId id : m_monitorWatches) {
        m_services.unwatchScreens(id);
    }
    if (m_pointerWatch) {
        m_services.unwatchPointer(*m_pointerWatch);
    }
    // The update service may be absent (null), and then there is nothing to release.
    if (m_services.updates() != nullptr) {
        m_services.updates()->releaseWindow(m_caller.label);
    }
}

// Checks the permission, runs the operation now (on the host's thread) and
// hands its result to the view as a later step.
template <class T, class Operation>
void Bridge::request(std::string_view operation, Reply<T> reply, Operation&& run) {
    // A refused caller never runs the operation; the refusal, code included, becomes the result
    // that the view receives.
    const VoidResult allowed = m_services.permissions().check(operation, m_caller);
    Result<T> result = allowed.ok() ? run() : Result<T>(allowed.asError());
    // An empty reply still runs the operation (createWindow passes one), but nothing is posted.
    if (!reply) {
        return;
    }
    // Only a weak pointer to the flag is captured, so a queued reply does not keep it alive; the
    // reply runs only while the flag exists and is true.
    m_scheduler.post([alive = std::weak_ptr<bool>(m_alive), reply = std::move(reply),
                      result = std::move(result)] {
        if (const auto live = alive.lock(); live && *live) {
            reply(result);
        }
    });
}

void Bridge::outerPosition(const std::string& window, Reply<PhysicalPosition> reply) {
    // The lambdas capture by reference because request calls them before it returns.
    request(op::kOuterPosition, std::move(reply), [&]() -> Result<PhysicalPosition> {
        const std::optional<PhysicalPosition> position =
            physicalFramePosition(m_services.desktop(), window);
        if (!position) {
            return Result<PhysicalPosition>::failure(std::string(kWindowNotFound));
        }
        return *position;
    });
}

void Bridge::outerSize(const std::string& window, Reply<PhysicalSize> reply) {
    // Both the logical frame and the scale factor are needed to report physical pixels; either one
    // missing counts as an unknown window.
    request(op::kOuterSize, std::move(reply), [&]() -> Result<PhysicalSize> {
        const auto frame = m_services.desktop().frame(window);
        const auto scale = m_services.desktop().scaleFactor(window);
        if (!frame || !scale) {
            return Result<PhysicalSize>::failure(std::string(kWindowNotFound));
        }
        return PhysicalSize{toPhysicalSize(frame->width, *scale),
                            toPhysicalSize(frame->height, *scale)};
    });
}

// x and y are physical pixels; moveFramePhysical converts them for the desktop and answers false
// for an unknown window.
void Bridge::setPosition(const std::string& window, double x, double y, Reply<Done> reply) {
    request(op::kSetPosition, std::move(reply), [&]() -> VoidResult {
        return windowDone(moveFramePhysical(m_services.desktop(), window, x, y));
    });
}

// The frame and content are read before resizeContent runs (the || stops at the first failure), so
// the new origin is worked out from the old geometry.
void Bridge::setSize(const std::string& window, double width, double height, Reply<Done> reply) {
    request(op::kSetSize, std::move(reply), [&]() -> VoidResult {
        DesktopBackend& desktop = m_services.desktop();
        const auto frame = desktop.frame(window);
        const auto content = desktop.content(window);
        if (!frame || !content || !desktop.resizeContent(window, width, height)) {
            return VoidResult::failure(std::string(kWindowNotFound));
        }
        // A window not placed yet has no bottom edge to keep: the window
        // manager places it at its new size (a move now, from a place that
        // means nothing, would put it there instead).
        const LogicalPosition origin = frameOriginKeepingBottom(*frame, *content, height);
        // A move is issued only for a placed window whose computed origin differs from where its
        // frame already is.
        if (desktop.placed(window) && (origin.x != frame->x || origin.y != frame->y)) {
            desktop.moveFrame(window, origin.x, origin.y);
        }
        return Done{};
    });
}

void Bridge::setAlwaysOnTop(const std::string& window, bool onTop, Reply<Done> reply) {
    request(op::kSetAlwaysOnTop, std::move(reply), [&]() -> VoidResult {
        return windowDone(m_services.desktop().setAlwaysOnTop(window, onTop));
    });
}

void Bridge::show(const std::string& window, Reply<Done> reply) {
    request(op::kShow, std::move(reply),
            [&]() -> VoidResult { return windowDone(m_services.desktop().show(window)); });
}

void Bridge::focus(const std::string& window, Reply<Done> reply) {
    request(op::kSetFocus, std::move(reply),
            [&]() -> VoidResult { return windowDone(m_services.desktop().focus(window)); });
}

void Bridge::close(const std::string& window, Reply<Done> reply) {
    request(op::kClose, std::move(reply),
            [&]() -> VoidResult { return windowDone(m_services.desktop().close(window)); });
}

void Bridge::listWindows(Reply<std::vector<std::string>> reply) {
    request(op::kListWindows, std::move(reply), [&]() -> Result<std::vector<std::string>> {
        return m_services.desktop().windowLabels();
    });
}

// No reply is passed, so a refusal or failure here reaches no one.
void Bridge::createWindow(const std::string& label, const WindowOptions& options) {
    request(op::kCreate, Reply<Done>{}, [&]() -> VoidResult {
        DesktopBackend& desktop = m_services.desktop();
        std::optional<LogicalPosition> position;
        const auto screens = desktop.screens();
        WindowOptions fitted = options;
        // With no screens the size from the options is used unchanged, and a centred window gets
        // no position either, leaving its placement to the desktop.
        if (!screens.empty()) {
            const LogicalSize size =
                fittedContentSize(screens.front(), options.width, options.height);
            fitted.width = size.width;
            fitted.height = size.height;
        }
        if (options.centred && !screens.empty()) {
            position = centredContentPosition(screens.front(), fitted.width, fitted.height);
        }
        desktop.createWindow(label, fitted, position);
        return Done{};
    });
}

void Bridge::cursorPosition(Reply<CursorPosition> reply) {
    request(op::kCursorPosition, std::move(reply), [&]() -> Result<CursorPosition> {
        const auto screens = m_services.desktop().screens();
        // The desktop's logical cursor is scaled by the first screen's factor: a cursor at (100,
        // 50) on a screen of scale 2 is reported as (200, 100); with no screens the factor is 1.
        const double s = screens.empty() ? 1.0 : screens.front().scaleFactor;
        const LogicalPosition cursor = m_services.desktop().cursor();
        return CursorPosition{cursor.x * s, cursor.y * s};
    });
}

void Bridge::monitorFromPoint(double x, double y, Reply<std::optional<Monitor>> reply) {
    request(op::kMonitorFromPoint, std::move(reply), [&]() -> Result<std::optional<Monitor>> {
        return monitorAtPoint(m_services.desktop().screens(), x, y);
    });
}

void Bridge::currentMonitor(const std::string& window, Reply<std::optional<Monitor>> reply) {
    request(op::kCurrentMonitor, std::move(reply), [&]() -> Result<std::optional<Monitor>> {
        const auto frame = m_services.desktop().frame(window);
        if (!frame) {
            return Result<std::optional<Monitor>>::failure(std::string(kWindowNotFound));
        }
        return monitorOfFrame(m_services.desktop().screens(), *frame);
    });
}

void Bridge::availableMonitors(Reply<std::vector<Monitor>> reply) {
    request(op::kAvailableMonitors, std::move(reply), [&]() -> Result<std::vector<Monitor>> {
        return monitorRecords(m_services.desktop().screens());
    });
}

// The watch is recorded so that the destructor can end it; no method here ends it earlier.
void Bridge::onMonitorsChanged(std::function<void()> handler, Reply<SubscriptionId> reply) {
    request(op::kListen, std::move(reply), [&]() -> Result<SubscriptionId> {
        const SubscriptionId id =
            m_services.watchScreens(m_caller.label, m_scheduler, std::move(handler));
        m_monitorWatches.push_back(id);
        return id;
    });
}

bool Bridge::reportsPointerMotion() const {
    return m_services.desktop().reportsPointerMotion();
}

// An empty handler only stops watching; with no previous watch it does nothing.
void Bridge::onPointerMoved(std::function<void()> handler, Reply<Done> reply) {
    request(op::kListen, std::move(reply), [&]() -> VoidResult {
        // The new handler first: the desktop keeps watching through a change.
        std::optional<SubscriptionId> previous = std::exchange(m_pointerWatch, std::nullopt);
        if (handler) {
            m_pointerWatch =
                m_services.watchPointer(m_caller.label, m_scheduler, std::move(handler));
        }
        if (previous) {
            m_services.unwatchPointer(*previous);
        }
        return Done{};
    });
}

// send answers an empty string on success and a message otherwise, which becomes the failure.
void Bridge::emitTo(const std::string& target, const std::string& name, Json payload,
                    Reply<Done> reply) {
    request(op::kEmitTo, std::move(reply), [&]() -> VoidResult {
        std::string error = m_services.events().send(name, target, payload);
        if (!error.empty()) {
            return VoidResult::failure(std::move(error));
        }
        return Done{};
    });
}

void Bridge::listen(const std::string& name, EventHub::Handler handler,
                    Reply<SubscriptionId> reply) {
    request(op::kListen, std::move(reply), [&]() -> Result<SubscriptionId> {
        // A name that fails validation never reaches subscribe, so no id is recorded for it.
        if (std::string error = EventHub::validateName(name); !error.empty()) {
            return Result<SubscriptionId>::failure(std::move(error));
        }
        const SubscriptionId id =
            m_services.events().subscribe(name, m_caller.label, m_scheduler, std::move(handler));
        m_subscriptions.push_back(id);
        return id;
    });
}

// The id is passed to unsubscribe even when this bridge did not record it; std::erase removes
// every copy from the list.
void Bridge::unlisten(SubscriptionId id, Reply<Done> reply) {
    request(op::kUnlisten, std::move(reply), [&]() -> VoidResult {
        m_services.events().unsubscribe(id);
        std::erase(m_subscriptions, id);
        return Done{};
    });
}

void Bridge::updateCheck(Reply<Json> reply) {
    // A refused caller still goes through request, which checks again and answers with the
    // permission's own error; only an allowed caller without an update service gets the "not
    // available" message.
    if (!m_services.permissions().check(op::kUpdateCheck, m_caller).ok() ||
        m_services.updates() == nullptr) {
        request(op::kUpdateCheck, std::move(reply), [&]() -> Result<Json> {
            return Result<Json>::failure("the update service is not available");
        });
        return;
    }
    // The service receives the reply wrapped by guard and answers in its own time rather than
    // through request.
    m_services.updates()->check(m_caller.label, guard(std::move(reply)));
}

void Bridge::updateDownloadAndInstall(std::uint64_t rid, std::function<void(const Json&)> progress,
                                      Reply<Json> reply) {
    // The same two cases as updateCheck: refusal yields the permission's error, a missing service
    // the message below.
    if (!m_services.permissions().check(op::kUpdateDownloadAndInstall, m_caller).ok() ||
        m_services.updates() == nullptr) {
        request(op::kUpdateDownloadAndInstall, std::move(reply), [&]() -> Result<Json> {
            return Result<Json>::failure("the update service is not available");
        });
        return;
    }
    // rid names the update the view wants installed; progress and the final reply are both wrapped
    // by guard.
    m_services.updates()->downloadAndInstall(m_caller.label, rid, guard(std::move(progress)),
                                             guard(std::move(reply)));
}

void Bridge::restart(Reply<Done> reply) {
    request(op::kRestart, std::move(reply), [&]() -> VoidResult {
        // The process service may be absent; restart and exit then fail rather than do nothing
        // silently.
        if (m_services.process() == nullptr) {
            return VoidResult::failure("the process service is not available");
        }
        m_services.process()->restart();
        return Done{};
    });
}

void Bridge::exit(int status, Reply<Done> reply) {
    request(op::kExit, std::move(reply), [&]() -> VoidResult {
        if (m_services.process() == nullptr) {
            return VoidResult::failure("the process service is not available");
        }
        m_services.process()->exit(status);
        return Done{};
    });
}

void Bridge::loginStartEnabled(Reply<bool> reply) {
    request(op::kLoginStartEnabled, std::move(reply), [&]() -> Result<bool> {
        // The login-start service may be absent, and then neither the state can be read nor the
        // entry written.
        if (m_services.loginStart() == nullptr) {
            return Result<bool>::failure("the login start service is not available");
        }
        return m_services.loginStart()->loginStartEnabled();
    });
}

void Bridge::setLoginStart(bool on, Reply<Done> reply) {
    request(op::kSetLoginStart, std::move(reply), [&]() -> VoidResult {
        if (m_services.loginStart() == nullptr) {
            return VoidResult::failure("the login start service is not available");
        }
        // setLoginStart answering false is turned into a failure with its own message.
        if (!m_services.loginStart()->setLoginStart(on)) {
            return VoidResult::failure("the login start entry could not be written");
        }
        return Done{};
    });
}

namespace {
// Shared by every pet method for a missing pet service, and by installPet for a refused caller as
// well.
constexpr const char* kNoPets = "the pet service is not available";
}  // namespace

void Bridge::installedPets(Reply<std::vector<pets::PetManifest>> reply) {
    request(op::kListPets, std::move(reply), [&]() -> Result<std::vector<pets::PetManifest>> {
        if (m_services.pets() == nullptr) {
            return Result<std::vector<pets::PetManifest>>::failure(kNoPets);
        }
        return m_services.pets()->installedPets();
    });
}

void Bridge::openPet(const std::string& id, Reply<pets::PetPack> reply) {
    request(op::kOpenPet, std::move(reply), [&]() -> Result<pets::PetPack> {
        if (m_services.pets() == nullptr) {
            return Result<pets::PetPack>::failure(kNoPets);
        }
        // A failed open keeps its code and message; a successful pack is moved out of the result
        // rather than copied.
        auto pack = m_services.pets()->openPet(id);
        if (!pack.ok()) {
            return pack.asError();
        }
        return std::move(pack).value();
    });
}

void Bridge::installPet(const std::filesystem::path& source, Reply<pets::PetManifest> reply) {
    // As in updateCheck, a refused caller gets the permission's error from request, and an allowed
    // caller without a pet service gets kNoPets.
    if (!m_services.permissions().check(op::kInstallPet, m_caller).ok() ||
        m_services.pets() == nullptr) {
        request(op::kInstallPet, std::move(reply), [&]() -> Result<pets::PetManifest> {
            return Result<pets::PetManifest>::failure(kNoPets);
        });
        return;
    }
    // The service may answer inside the call or later (an archive is
    // unpacked by the helper): either way the view hears it as a later step,
    // and not at all once it has ended.
    m_services.pets()->installPet(
        source, [alive = std::weak_ptr<bool>(m_alive), scheduler = &m_scheduler,
                 reply = std::move(reply)](Result<pets::PetManifest> installed) {
            // An empty reply means nobody is waiting, so nothing is posted.
            if (!reply) {
                return;
            }
            // The result is kept behind a shared pointer to const so that the posted lambda holds
            // only a pointer to the manifest.
            auto answer = std::make_shared<const Result<pets::PetManifest>>(std::move(installed));
            scheduler->post([alive, reply, answer] {
                if (const auto live = alive.lock(); live && *live) {
                    reply(*answer);
                }
            });
        });
}

void Bridge::removePet(const std::string& id, Reply<Done> reply) {
    request(op::kRemovePet, std::move(reply), [&]() -> VoidResult {
        if (m_services.pets() == nullptr) {
            return VoidResult::failure(kNoPets);
        }
        // A failed removal passes on the pet service's error unchanged, code included.
        const auto removed = m_services.pets()->removePet(id);
        if (!removed.ok()) {
            return removed.asError();
        }
        return Done{};
    });
}

}  // namespace tuffle
