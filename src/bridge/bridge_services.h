#pragma once

#include <functional>
#include <string>

#include "base/desktop_backend.h"
#include "base/scheduler.h"
#include "bridge/event_hub.h"
#include "bridge/permissions.h"
#include "bridge/services.h"

namespace tuffle {

// What the bridges of all views share, one per process: the desktop, the
// events, the permission table and the operations that other parts of the
// program carry out (updates, ending the process).
class BridgeServices {
public:
    // `process` and `loginStart` may be null where views may not end the
    // process or choose to start at login (the bridge then answers that the
    // service is not available).
    BridgeServices(DesktopBackend& desktop, std::string runKey, ProcessService* process,
                   LoginStartService* loginStart = nullptr);
    ~BridgeServices();
    BridgeServices(const BridgeServices&) = delete;
    BridgeServices& operator=(const BridgeServices&) = delete;

    DesktopBackend& desktop() { return m_desktop; }
    EventHub& events() { return m_events; }
    const PermissionTable& permissions() const { return m_permissions; }
    // The key that the host hands to its own views.
    const std::string& runKey() const { return m_runKey; }
    ProcessService* process() const { return m_process; }
    LoginStartService* loginStart() const { return m_loginStart; }

    // The update service is built after the windows may already exist (in
    // the host's setup step, once the event loop runs) and ends before them,
    // so it is plugged in and out here rather than at construction; null
    // while there is none.
    void setUpdates(UpdateService* updates) { m_updates = updates; }
    UpdateService* updates() const { return m_updates; }
    // The installed pet packs, plugged in by the host once it knows the
    // data folder; null while there is none.
    void setPets(PetService* pets) { m_pets = pets; }
    PetService* pets() const { return m_pets; }

    // Views told whenever the desktop's displays change, each as a later
    // step of its own loop; a burst of changes reaches them as a burst.
    EventHub::SubscriptionId watchScreens(std::string viewLabel, Scheduler& viewScheduler,
                                          std::function<void()> handler);
    void unwatchScreens(EventHub::SubscriptionId id);

    // Views told after the pointer moves, in the same way, where the desktop
    // reports pointer motion. The desktop watches the pointer only while
    // some view does.
    EventHub::SubscriptionId watchPointer(std::string viewLabel, Scheduler& viewScheduler,
                                          std::function<void()> handler);
    void unwatchPointer(EventHub::SubscriptionId id);

private:
    DesktopBackend& m_desktop;
    EventHub m_events;
    EventHub m_screenWatchers;   // one event name: the displays changed
    EventHub m_pointerWatchers;  // one event name: the pointer moved
    std::string m_runKey;
    PermissionTable m_permissions;
    ProcessService* m_process;
    LoginStartService* m_loginStart;
    UpdateService* m_updates = nullptr;
    PetService* m_pets = nullptr;
};

}  // namespace tuffle
