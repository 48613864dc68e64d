#pragma once

#include <memory>

#include "bridge/host_operations.h"
#include "update/update_service.h"

namespace tuffle {

class Scheduler;

// Offers the update service (update::UpdateService, no Qt) to the views as
// the bridge's UpdateOperations, its answers posted to the main thread.
// Built in the setup step; construction fails (throws) when the configured
// endpoint is not secure.
class UpdateOperationsAdapter final : public UpdateOperations {
public:
    UpdateOperationsAdapter(update::UpdateSettings settings, Scheduler& mainThread);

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
