#pragma once

#include <string_view>

class QWidget;

namespace tuffle {

class AppHost;

// A service registered with the host at start-up. Hooks run on the main
// thread; `initialise` reports failure by throwing.
class HostService {
public:
    virtual ~HostService() = default;
    virtual std::string_view name() const = 0;
    virtual void initialise(AppHost&) {}
    // A window with this label has just been created, before it is shown.
    virtual void windowCreated(std::string_view /*label*/, QWidget& /*window*/) {}
    // The event loop has ended; the process is about to exit.
    virtual void exiting() {}
};

}  // namespace tuffle
