#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/js_json.h"

namespace tuffle {

class Scheduler;

// Application events between windows: a sender names an event, a target
// label and a JSON payload; every subscription to that name (in any open
// view) receives the payload as a later step of its own view's loop.
// Events that nobody listens to are dropped; nothing is queued or replayed.
class EventHub {
public:
    using SubscriptionId = std::uint64_t;
    using Handler = std::function<void(const Json& payload)>;

    // Empty when the name is valid, else the failure's message.
    static std::string validateName(std::string_view name);

    // Empty on success, else the failure's message (nothing delivered).
    std::string send(std::string_view name, std::string_view target, const Json& payload);

    SubscriptionId subscribe(std::string name, std::string viewLabel, Scheduler& viewScheduler,
                             Handler handler);
    void unsubscribe(SubscriptionId id);
    std::size_t subscriptionCount() const { return m_subscriptions.size(); }

private:
    struct Subscription {
        std::string name;
        std::string viewLabel;
        Scheduler* scheduler;
        std::shared_ptr<Handler> handler;
    };

    std::map<SubscriptionId, Subscription> m_subscriptions;
    SubscriptionId m_nextId = 1;
};

}  // namespace tuffle
