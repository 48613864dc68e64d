#pragma once

#include <memory>

#include "bridge/host_bridge.h"
#include "support/fake_desktop.h"
#include "support/virtual_scheduler.h"

namespace tuffle::test {

// The host as views see it, on a virtual clock and a fake desktop.
struct FakeHost {
    static constexpr const char* kKey = "test-run-key";

    // Views on this host cannot end the process.
    FakeHost() = default;
    // Views end the process through `process`.
    explicit FakeHost(ProcessOperations* process) : backends(desktop, kKey, process) {}

    VirtualScheduler scheduler;
    FakeDesktop desktop;
    BridgeBackends backends{desktop, kKey, nullptr};

    std::unique_ptr<HostBridge> bridgeFor(const std::string& label) {
        return std::make_unique<HostBridge>(backends, scheduler,
                                            Caller{label, std::string(kLocalOrigin), kKey});
    }
};

}  // namespace tuffle::test
