#pragma once

#include <memory>

#include "bridge/host_operations.h"
#include "update/update_service.h"

namespace tuffle {

class Scheduler;

// The update service offered to the views through the bridge. Built in the
// setup step; construction fails (throws) when the configured endpoint is
// not secure.
class UpdateHostService final : public UpdateOperations {
public:
    UpdateHostService(update::UpdateSettings settings, Scheduler& mainThread);

    void check(const std::string& window, Reply<Json> reply) override;
    void downloadAndInstall(const std::string& window, std::uint64_t rid,
                            std::function<void(const Json&)> progress, Reply<Json> reply) override;
    void releaseWindow(const std::string& window) override;

    update::RestartCommand restartCommand(std::vector<std::string> arguments) const {
        return m_service.restartCommand(std::move(arguments));
    }

private:
    update::UpdateService m_service;
};

}  // namespace tuffle
