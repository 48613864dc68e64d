/*
 * Offers update::UpdateService through the bridge's update operations. The adapter checks the
 * settings before the service is built, lets the service post its work through the Scheduler, and
 * turns each UpdateReply into a Result<Json> for the caller's reply.
 */
#include "app/update_operations_adapter.h"

#include <stdexcept>

#include "bridge/scheduler.h"
#include "platform/platform.h"

namespace tuffle {
namespace {

update::UpdateSettings checked(update::UpdateSettings settings) {
    // Throws before the service is built, so an adapter with rejected settings never exists.
    if (const auto error = update::configurationError(settings)) {
        throw std::runtime_error(*error);
    }
    return settings;
}

Result<Json> toResult(const update::UpdateReply& answer) {
    // A reply that is not ok carries its error text as the failure; otherwise its value becomes
    // the Json result.
    if (!answer.ok()) {
        return Result<Json>::failure(*answer.error);
    }
    return Json(answer.value);
}

}  // namespace

UpdateOperationsAdapter::UpdateOperationsAdapter(update::UpdateSettings settings,
                                                 Scheduler& mainThread)
    : m_service(checked(std::move(settings)), update::createInstallPlatform(),
                [&mainThread](std::function<void()> work) { mainThread.post(std::move(work)); }) {}

void UpdateOperationsAdapter::check(const std::string& window, Reply<Json> reply) {
    m_service.check(window, {}, [reply = std::move(reply)](update::UpdateReply answer) {
        // The check's TLS and parsing buffers are gone; give their pages back.
        platform::releaseFreeMemory();
        if (reply) {
            reply(toResult(answer));
        }
    });
}

void UpdateOperationsAdapter::downloadAndInstall(const std::string& window, std::uint64_t rid,
                                                 std::function<void(const Json&)> progress,
                                                 Reply<Json> reply) {
    m_service.downloadAndInstall(
        window, rid, {},
        [progress = std::move(progress)](const nlohmann::ordered_json& message) {
            if (progress) {
                progress(message);
            }
        },
        [reply = std::move(reply)](update::UpdateReply answer) {
            if (reply) {
                reply(toResult(answer));
            }
        });
}

void UpdateOperationsAdapter::releaseWindow(const std::string& window) {
    m_service.releaseWindow(window);
}

}  // namespace tuffle
