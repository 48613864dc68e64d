/*
 * Keeps subscriptions in a map ordered by increasing id and delivers each event by posting one
 * task per matching subscription onto that subscription's scheduler. Only the map entry owns each
 * handler's shared pointer, and posted tasks hold a weak pointer. Unsubscribing before a task runs
 * therefore drops that delivery.
 */
#include "bridge/event_hub.h"

#include <algorithm>

#include "base/scheduler.h"

namespace tuffle {

namespace {

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
}

}  // namespace

std::string EventHub::validateName(std::string_view name) {
    // An empty name fails, as does any character outside the set; for example "screens changed" is
    // refused for its space, while "screens-changed" passes.
    if (name.empty() || !std::all_of(name.begin(), name.end(), isNameCharacter)) {
        return "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
    }
    return {};
}

std::string EventHub::send(std::string_view name, std::string_view /*target*/,
                           const Json& payload) {
    if (std::string error = validateName(name); !error.empty()) {
        return error;
    }
    // Every subscription accepts all events of its name, whatever the target.
    for (const auto& [id, subscription] : m_subscriptions) {
        if (subscription.name != name) {
            continue;
        }
        std::weak_ptr<Handler> handler = subscription.handler;
        // The payload is captured by value, so each task holds its own copy and the caller's Json
        // may go away once send returns.
        subscription.scheduler->post([handler, payload] {
            // Dropped when the subscription ended before its turn came.
            if (const auto live = handler.lock()) {
                (*live)(payload);
            }
        });
    }
    return {};
}

EventHub::SubscriptionId EventHub::subscribe(std::string name, std::string viewLabel,
                                             Scheduler& viewScheduler, Handler handler) {
    // Ids start at 1 and grow by one per subscription, so a later subscription always has a larger
    // id than an earlier one.
    const SubscriptionId id = m_nextId++;
    m_subscriptions.emplace(id, Subscription{std::move(name), std::move(viewLabel), &viewScheduler,
                                             std::make_shared<Handler>(std::move(handler))});
    return id;
}

void EventHub::unsubscribe(SubscriptionId id) {
    m_subscriptions.erase(id);
}

}  // namespace tuffle
