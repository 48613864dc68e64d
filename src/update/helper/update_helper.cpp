#include "update/helper/update_helper.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "host_api/app_config.h"
#include "update/privileged_command.h"
#include "update/privileged_install.h"
#include "update/update_service.h"

namespace tuffle::update {
namespace {

using nlohmann::ordered_json;

// The window name the helper's requests are kept under: it serves one
// request per process.
constexpr std::string_view kWindow = "helper";

// The helper's main thread: runs what the service posts, in order, until
// the request's answer has been written.
class MainQueue {
public:
    void post(std::function<void()> work) {
        {
            std::lock_guard lock(m_mutex);
            m_work.push_back(std::move(work));
        }
        m_ready.notify_one();
    }

    void runUntil(const bool& done) {
        while (!done) {
            std::function<void()> work;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_work.empty(); });
                work = std::move(m_work.front());
                m_work.pop_front();
            }
            work();
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_work;
};

void writeLine(std::ostream& out, const ordered_json& message) {
    out << message.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << '\n';
    out.flush();
}

ordered_json answer(const UpdateReply& reply) {
    ordered_json message = ordered_json::object();
    if (reply.ok()) {
        message["value"] = reply.value;
    } else {
        message["error"] = *reply.error;
        if (reply.reason) {
            message["reason"] = *reply.reason;
        }
    }
    return message;
}

// What the pet keeps of a found update and hands back for its install.
ordered_json offerOf(const FoundUpdate& found) {
    return ordered_json{{"downloadUrl", found.downloadUrl},
                        {"signature", found.signature},
                        {"version", found.version},
                        {"currentVersion", found.currentVersion}};
}

std::optional<FoundUpdate> readOffer(std::istream& in) {
    std::string line;
    if (!std::getline(in, line)) {
        return std::nullopt;
    }
    const ordered_json offer = ordered_json::parse(line, nullptr, false);
    if (!offer.is_object()) {
        return std::nullopt;
    }
    FoundUpdate found;
    for (auto [field, key] :
         {std::pair{&found.downloadUrl, "downloadUrl"}, std::pair{&found.signature, "signature"},
          std::pair{&found.version, "version"},
          std::pair{&found.currentVersion, "currentVersion"}}) {
        const auto it = offer.find(key);
        if (it == offer.end() || !it->is_string()) {
            return std::nullopt;
        }
        *field = it->get<std::string>();
    }
    return found;
}

}  // namespace

int runUpdateHelper(std::span<const std::string> arguments, std::istream& in, std::ostream& out,
                    std::ostream& errors, UpdateSettings settings,
                    std::shared_ptr<InstallPlatform> platform) {
    const std::string_view request = arguments.empty() ? std::string_view{} : arguments[0];
    if (request == "--version") {
        out << config::kPackageName << ' ' << config::kVersion << '\n';
        out.flush();
        return out ? 0 : 1;
    }
    // The pet is the program beside the helper (in an app bundle, the
    // bundle's main executable); the administrator runs the helper itself.
    // The system's package puts the helper in <prefix>/libexec/<package>/
    // and the pet in <prefix>/bin/.
    const std::filesystem::path helper = platform->runningExecutable();
    std::filesystem::path pet =
        platform->restartProgram(helper.parent_path() / config::kPackageName);
    const std::filesystem::path libexec = helper.parent_path().parent_path();
    if (helper.parent_path().filename() == config::kPackageName &&
        libexec.filename() == "libexec") {
        pet = libexec.parent_path() / "bin" / config::kPackageName;
        settings.packageInstall = true;
    }
    if (request == kInstallUpdateOption) {
        return runPrivilegedInstall(arguments.subspan(1), pet, settings, *platform, in, out,
                                    errors);
    }
    if (request != "check" && request != "install") {
        errors << "unknown request; expected check, install, --install-update or --version\n";
        return 2;
    }

    if (settings.executablePath.empty()) {
        settings.executablePath = pet;
    }
    if (settings.installStepProgram.empty()) {
        settings.installStepProgram = helper;
    }
    if (const auto error = configurationError(settings)) {
        writeLine(out, ordered_json{{"error", *error}});
        return 0;
    }
    MainQueue queue;
    bool done = false;
    UpdateService service(settings, platform,
                          [&queue](std::function<void()> work) { queue.post(std::move(work)); });
    if (request == "check") {
        service.check(std::string(kWindow), {}, [&](UpdateReply reply) {
            ordered_json message = answer(reply);
            if (reply.ok() && reply.value.is_object()) {
                const auto found =
                    service.foundUpdate(kWindow, reply.value.value("rid", std::uint64_t{0}));
                if (found) {
                    message["found"] = offerOf(*found);
                }
            }
            writeLine(out, message);
            done = true;
        });
    } else {
        const std::optional<FoundUpdate> offer = readOffer(in);
        if (!offer) {
            writeLine(out, ordered_json{{"error", "the update to install was not given"}});
            return 0;
        }
        const std::uint64_t rid = service.adopt(std::string(kWindow), *offer);
        service.downloadAndInstall(
            std::string(kWindow), rid, {},
            [&out](const ordered_json& message) {
                writeLine(out, ordered_json{{"progress", message}});
            },
            [&](UpdateReply reply) {
                ordered_json message = answer(reply);
                if (reply.ok()) {
                    message["restart"] = service.restartCommand({}).program.string();
                }
                writeLine(out, message);
                done = true;
            });
    }
    queue.runUntil(done);
    return 0;
}

}  // namespace tuffle::update
