#pragma once

#include <functional>

#include "bridge/host_operations.h"
#include "host_api/host_service.h"

namespace tuffle {

// The host operations that end the process: exit with a status, and restart
// (after an update is installed). A restart ends the event loop through the
// orderly path, so every exit hook runs, and the caller of the loop then
// starts the installed program.
class ProcessService final : public HostService, public ProcessOperations {
public:
    std::string_view name() const override { return "process"; }
    void initialise(AppHost& host) override { m_host = &host; }

    void exit(int status) override;
    void restart() override;
    bool restartRequested() const { return m_restart; }

private:
    AppHost* m_host = nullptr;
    bool m_restart = false;
};

}  // namespace tuffle
