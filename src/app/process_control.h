#pragma once

#include <functional>

#include "bridge/services.h"

namespace tuffle {

// The operations that end the process: exit with a status, and restart
// (after an update is installed). Both end the event loop through the
// orderly path, so every exit hook runs; after a restart the caller of the
// loop starts the installed program.
class ProcessControl final : public ProcessService {
public:
    // `endLoop` ends the event loop with the given status.
    explicit ProcessControl(std::function<void(int status)> endLoop)
        : m_endLoop(std::move(endLoop)) {}

    void exit(int status) override;
    void restart() override;
    bool restartRequested() const { return m_restart; }

private:
    std::function<void(int status)> m_endLoop;
    bool m_restart = false;
};

}  // namespace tuffle
