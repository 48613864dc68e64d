#pragma once

#include <string_view>

class QWidget;

namespace tuffle {

class AppHost;

// Hooks into the host's life, registered at start-up: once initialised,
// each new window, and the exit. Hooks run on the main thread;
// `initialise` reports failure by throwing.
class HostHooks {
public:
    virtual ~HostHooks() = default;
    virtual std::string_view name() const = 0;
    virtual void initialise(AppHost&) {}
    // A window with this label has just been created, before it is shown.
    virtual void windowCreated(std::string_view /*label*/, QWidget& /*window*/) {}
    // The event loop has ended; the process is about to exit.
    virtual void exiting() {}
};

}  // namespace tuffle
