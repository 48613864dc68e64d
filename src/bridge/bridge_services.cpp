/*
 * Connects the desktop's display and pointer notifications to two event hubs, each with one event
 * name. Each watching view gets its handler run as a later step on its own scheduler. The display
 * hook stays attached for the object's whole life. The pointer hook is attached only while at
 * least one pointer subscription exists. The destructor detaches both hooks.
 */
#include "bridge/bridge_services.h"

#include <utility>

namespace tuffle {
namespace {

// The one event name of each watcher hub.
constexpr std::string_view kScreensChanged = "screens-changed";
constexpr std::string_view kPointerMoved = "pointer-moved";

}  // namespace

BridgeServices::BridgeServices(DesktopBackend& desktop, std::string runKey, ProcessService* process,
                               LoginStartService* loginStart)
    : m_desktop(desktop),
      m_runKey(runKey),
      m_permissions(std::move(runKey)),
      m_process(process),
      m_loginStart(loginStart) {
    // Attached once here and kept until the destructor; send posts one step per watcher, so a
    // burst of desktop notifications reaches the views as a burst.
    m_desktop.setScreensChangedListener(
        [this] { m_screenWatchers.send(kScreensChanged, "", Json()); });
}

BridgeServices::~BridgeServices() {
    // Both listeners capture this, so they are cleared before the object goes; otherwise the
    // desktop could call into destroyed hubs.
    m_desktop.setScreensChangedListener({});
    m_desktop.setPointerMovedListener({});
}

EventHub::SubscriptionId BridgeServices::watchScreens(std::string viewLabel,
                                                      Scheduler& viewScheduler,
                                                      std::function<void()> handler) {
    return m_screenWatchers.subscribe(std::string(kScreensChanged), std::move(viewLabel),
                                      viewScheduler,
                                      [handler = std::move(handler)](const Json&) { handler(); });
}

void BridgeServices::unwatchScreens(EventHub::SubscriptionId id) {
    m_screenWatchers.unsubscribe(id);
}

EventHub::SubscriptionId BridgeServices::watchPointer(std::string viewLabel,
                                                      Scheduler& viewScheduler,
                                                      std::function<void()> handler) {
    const EventHub::SubscriptionId id =
        m_pointerWatchers.subscribe(std::string(kPointerMoved), std::move(viewLabel), viewScheduler,
                                    [handler = std::move(handler)](const Json&) { handler(); });
    // A count of 1 means this subscription is the first, so going from 0 to 1 watchers attaches
    // the listener; later subscriptions reuse it.
    if (m_pointerWatchers.subscriptionCount() == 1) {
        m_desktop.setPointerMovedListener(
            [this] { m_pointerWatchers.send(kPointerMoved, "", Json()); });
    }
    return id;
}

void BridgeServices::unwatchPointer(EventHub::SubscriptionId id) {
    m_pointerWatchers.unsubscribe(id);
    // Checked after erasing, so removing the last watcher detaches the listener and the desktop
    // stops reporting motion that no view reads.
    if (m_pointerWatchers.subscriptionCount() == 0) {
        m_desktop.setPointerMovedListener({});
    }
}

}  // namespace tuffle
