#pragma once

#include "host_service.h"

namespace tuffle {

// The host operations that end the process: exit with a status, and restart
// (after an update is installed).
class ProcessService final : public HostService {
public:
    std::string_view name() const override { return "process"; }
    void initialise(AppHost& host) override { m_host = &host; }

    void exit(int status);

private:
    AppHost* m_host = nullptr;
};

}  // namespace tuffle
