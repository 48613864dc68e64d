#pragma once

#include <memory>

#include "bridge/bridge.h"
#include "support/fake_desktop.h"
#include "support/virtual_scheduler.h"

namespace tuffle::test {

// The system's login entry as a flag; writes fail while `writable` is false.
struct FakeLoginStart final : LoginStartService {
    bool enabled = false;
    bool writable = true;
    int writes = 0;

    bool loginStartEnabled() const override { return enabled; }
    bool setLoginStart(bool on) override {
        ++writes;
        if (writable) {
            enabled = on;
        }
        return writable;
    }
};

// The host as views see it, on a virtual clock and a fake desktop.
struct FakeHost {
    static constexpr const char* kKey = "test-run-key";

    // Views on this host cannot end the process.
    FakeHost() = default;
    // Views end the process through `process`.
    explicit FakeHost(ProcessService* process) : services(desktop, kKey, process, &loginStart) {}

    VirtualScheduler scheduler;
    FakeDesktop desktop;
    FakeLoginStart loginStart;
    BridgeServices services{desktop, kKey, nullptr, &loginStart};

    std::unique_ptr<Bridge> bridgeFor(const std::string& label) {
        return std::make_unique<Bridge>(services, scheduler,
                                        Caller{label, std::string(kLocalOrigin), kKey});
    }
};

}  // namespace tuffle::test
