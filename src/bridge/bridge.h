#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/desktop_backend.h"
#include "base/result.h"
#include "base/scheduler.h"
#include "bridge/bridge_services.h"
#include "bridge/event_hub.h"
#include "bridge/permissions.h"
#include "bridge/window_options.h"

namespace tuffle {

// A view's one way to reach the host. Every operation is an asynchronous
// request: its reply arrives as a later step on the view's scheduler, never
// inside the call, and is dropped if the bridge (the view) has ended by then.
// Failed requests carry a message text ("window not found" for a window that
// is not open). Units: see geometry.h.
class Bridge {
public:
    using SubscriptionId = EventHub::SubscriptionId;

    Bridge(BridgeServices& services, Scheduler& viewScheduler, Caller caller);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // The label of the view's own window, known without a request.
    const std::string& label() const { return m_caller.label; }
    Scheduler& scheduler() { return m_scheduler; }

    // Physical top-left corner of a window's outer frame.
    void outerPosition(const std::string& window, Reply<PhysicalPosition> reply);
    // Physical size of a window's outer frame.
    void outerSize(const std::string& window, Reply<PhysicalSize> reply);
    // Moves the frame's top-left corner to physical (x, y), divided by the
    // window's scale factor at this moment. Nothing clamps it to a display.
    void setPosition(const std::string& window, double x, double y, Reply<Done> reply = {});
    // Sets the content size in logical pixels; the bottom edge stays put.
    void setSize(const std::string& window, double width, double height, Reply<Done> reply = {});
    void setAlwaysOnTop(const std::string& window, bool onTop, Reply<Done> reply = {});
    void show(const std::string& window, Reply<Done> reply = {});
    // Nothing happens for a hidden or minimised window.
    void focus(const std::string& window, Reply<Done> reply = {});
    void close(const std::string& window, Reply<Done> reply = {});
    void listWindows(Reply<std::vector<std::string>> reply);
    // Not awaited; failures (a label in use) are not reported.
    void createWindow(const std::string& label, const WindowOptions& options);

    // Physical pointer position (primary display's factor), unrounded.
    void cursorPosition(Reply<CursorPosition> reply);
    void monitorFromPoint(double x, double y, Reply<std::optional<Monitor>> reply);
    void currentMonitor(const std::string& window, Reply<std::optional<Monitor>> reply);
    // Every monitor, the primary one first.
    void availableMonitors(Reply<std::vector<Monitor>> reply);
    // Calls `handler` as a later step whenever a monitor comes or goes or a
    // monitor's geometry or work area changes, for the life of this bridge.
    void onMonitorsChanged(std::function<void()> handler, Reply<SubscriptionId> reply = {});
    // Whether the host tells onPointerMoved's handler when the pointer
    // moves; where it does not, a view that follows the pointer asks for it
    // (cursorPosition) now and then. Known without a request.
    bool reportsPointerMotion() const;
    // Calls `handler` as a later step after the pointer moves (a burst of
    // movement may come as a few calls, one always after its end), until it
    // is replaced; an empty handler ends it. One handler per bridge. The
    // host watches the pointer only while some view has a handler.
    void onPointerMoved(std::function<void()> handler, Reply<Done> reply = {});

    // Sends an event to the windows subscribed to `name`.
    void emitTo(const std::string& target, const std::string& name, Json payload,
                Reply<Done> reply = {});
    // Subscribes for the life of this bridge (or until `unlisten`).
    void listen(const std::string& name, EventHub::Handler handler,
                Reply<SubscriptionId> reply = {});
    void unlisten(SubscriptionId id, Reply<Done> reply = {});

    // Asks the update service whether a newer release exists: the found
    // update's description, JSON null for none, or a failure message.
    void updateCheck(Reply<Json> reply);
    // Downloads, verifies and installs the update found under `rid`.
    void updateDownloadAndInstall(std::uint64_t rid, std::function<void(const Json&)> progress,
                                  Reply<Json> reply);
    // Ends this process and starts the installed program again.
    void restart(Reply<Done> reply = {});
    void exit(int status, Reply<Done> reply = {});

    // Whether the program starts when the user logs in, as the system's
    // own entry says; and turning that on or off.
    void loginStartEnabled(Reply<bool> reply);
    void setLoginStart(bool on, Reply<Done> reply = {});

    // The installed pet packs, by name (the settings window only).
    void installedPets(Reply<std::vector<pets::PetManifest>> reply);
    // The installed pack `id`, checked, to show it; fails with the pack's
    // problem in Chinese when it is gone or broken.
    void openPet(const std::string& id, Reply<pets::PetPack> reply);
    // Installs a pack from a folder or a .zip / .tar.gz archive (the
    // settings window only); fails with the refusal in Chinese.
    void installPet(const std::filesystem::path& source, Reply<pets::PetManifest> reply);
    void removePet(const std::string& id, Reply<Done> reply = {});

private:
    template <class T, class Operation>
    void request(std::string_view operation, Reply<T> reply, Operation&& run);

    // Wraps a callback for answers that come from elsewhere (the update
    // service): each call is handed to the view as a later step, and dropped
    // once the view has ended.
    template <class... Args>
    std::function<void(Args...)> guard(std::function<void(Args...)> callback) {
        if (!callback) {
            return {};
        }
        return [alive = std::weak_ptr<bool>(m_alive), scheduler = &m_scheduler,
                callback = std::move(callback)](Args... args) {
            scheduler->post([alive, callback, ... values = std::decay_t<Args>(args)] {
                if (const auto live = alive.lock(); live && *live) {
                    callback(values...);
                }
            });
        };
    }

    BridgeServices& m_services;
    Scheduler& m_scheduler;
    Caller m_caller;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::vector<SubscriptionId> m_subscriptions;
    std::vector<SubscriptionId> m_monitorWatches;
    std::optional<SubscriptionId> m_pointerWatch;
};

}  // namespace tuffle
