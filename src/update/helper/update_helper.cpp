/*
 * Runs one helper request per process. `--version` and `unpack-pet` answer at once; every other
 * request first works out where the pet lives, and `--install-update` is then handed to the
 * privileged install. For check and install, an Updater posts its work to a MainQueue that this
 * thread drains. The updater's final callback writes the answer line and sets `done`, which ends
 * the loop. Install first reads the offer a check answered, adopts it under the helper window, and
 * streams progress lines before the final answer.
 */
#include "update/helper/update_helper.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "update/helper/helper_protocol.h"
#include "update/helper/pet_unpack.h"
#include "update/privileged_command.h"
#include "update/privileged_install.h"
#include "update/updater.h"

namespace tuffle::update {
namespace {

using nlohmann::ordered_json;

// The window name the helper's requests are kept under: it serves one
// request per process.
constexpr std::string_view kWindow = "helper";

// The helper's main thread: runs what the updater posts, in order, until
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

    // `done` is read only between tasks, so it has to be set by posted work running on this
    // thread. The wait returns only once something has been queued.
    void runUntil(const bool& done) {
        while (!done) {
            std::function<void()> work;
            {
                std::unique_lock lock(m_mutex);
                // The predicate covers spurious wakeups and work that was posted before this wait
                // began.
                m_ready.wait(lock, [this] { return !m_work.empty(); });
                work = std::move(m_work.front());
                m_work.pop_front();
            }
            // The work runs outside the lock, so it can post further work without deadlocking.
            work();
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_work;
};

void write(std::ostream& out, const protocol::Message& message) {
    out << protocol::encode(message);
    out.flush();
}

// A success becomes a Value with no offer and no restart program; the callers below fill those in.
protocol::Message answer(const UpdateReply& reply) {
    if (reply.ok()) {
        return protocol::Value{reply.value(), std::nullopt, std::nullopt};
    }
    return reply.asError();
}

// What the pet keeps of a found update and hands back for its install.
protocol::Offer offerOf(const FoundUpdate& found) {
    return {found.downloadUrl, found.signature, found.version, found.currentVersion};
}

// Reads exactly one line. Returns nothing when the input has ended or the line does not decode as
// an Offer, and copies back the same four fields that offerOf sends.
std::optional<FoundUpdate> readOffer(std::istream& in) {
    std::string line;
    if (!std::getline(in, line)) {
        return std::nullopt;
    }
    const auto offer = protocol::decodeOffer(line);
    const auto* read = std::get_if<protocol::Offer>(&offer);
    if (read == nullptr) {
        return std::nullopt;
    }
    FoundUpdate found;
    found.downloadUrl = read->downloadUrl;
    found.signature = read->signature;
    found.version = read->version;
    found.currentVersion = read->currentVersion;
    return found;
}

}  // namespace

int runUpdateHelper(std::span<const std::string> arguments, std::istream& in, std::ostream& out,
                    std::ostream& errors, UpdateSettings settings,
                    std::shared_ptr<InstallPlatform> platform) {
    // With no arguments the request is empty. It then matches nothing and ends as an unknown
    // request with status 2, after the platform lookups below.
    const std::string_view request = arguments.empty() ? std::string_view{} : arguments[0];
    if (request == "--version") {
        out << config::kPackageName << ' ' << config::kVersion << '\n';
        out.flush();
        return out ? 0 : 1;
    }
    // Always exits 0: a refused archive is reported in the answer line, not in the status.
    if (request == protocol::kUnpackPet) {
        unpackPetArchive(arguments.subspan(1), out);
        return 0;
    }
    // The pet is the program beside the helper (in an app bundle, the
    // bundle's main executable); the administrator runs the helper itself.
    // The system's package puts the helper in <prefix>/libexec/<package>/
    // and the pet in <prefix>/bin/.
    const std::filesystem::path helper = platform->runningExecutable();
    // By default the pet is the package's program in the helper's own folder, adjusted by the
    // platform (on macOS, the bundle's main executable).
    std::filesystem::path pet =
        platform->restartProgram(helper.parent_path() / config::kPackageName);
    const std::filesystem::path libexec = helper.parent_path().parent_path();
    // For example, /usr/libexec/<package>/helper gives libexec /usr/libexec, so the pet becomes
    // /usr/bin/<package> and the install is marked as the system package's.
    if (helper.parent_path().filename() == config::kPackageName &&
        libexec.filename() == "libexec") {
        pet = libexec.parent_path() / "bin" / config::kPackageName;
        settings.packageInstall = true;
    }
    // The administrator's step is given the pet path and settings already adjusted above,
    // including packageInstall.
    if (request == kInstallUpdateOption) {
        return runPrivilegedInstall(arguments.subspan(1), pet, settings, *platform, in, out,
                                    errors);
    }
    if (request != protocol::kCheck && request != protocol::kInstall) {
        errors << "unknown request; expected check, install, unpack-pet, --install-update or "
                  "--version\n";
        return 2;
    }

    // Only empty settings take these defaults; values the caller supplied are kept.
    if (settings.executablePath.empty()) {
        settings.executablePath = pet;
    }
    if (settings.installStepProgram.empty()) {
        settings.installStepProgram = helper;
    }
    // A configuration that cannot work is still an answered request, so the exit status is 0.
    if (const VoidResult configured = checkConfiguration(settings); !configured.ok()) {
        write(out, configured.asError());
        return 0;
    }
    MainQueue queue;
    bool done = false;
    // The updater's posting function feeds the queue, so all of its callbacks, including the
    // answers below, run on this thread inside runUntil.
    Updater updater(settings, platform,
                    [&queue](std::function<void()> work) { queue.post(std::move(work)); });
    if (request == protocol::kCheck) {
        updater.check(std::string(kWindow), {}, [&](UpdateReply reply) {
            protocol::Message message = answer(reply);
            // An offer is attached only to an object value whose "rid" the updater still knows. A
            // missing rid reads as 0.
            if (reply.ok() && reply.value().is_object()) {
                const auto found =
                    updater.foundUpdate(kWindow, reply.value().value("rid", std::uint64_t{0}));
                if (found) {
                    std::get<protocol::Value>(message).found = offerOf(*found);
                }
            }
            write(out, message);
            done = true;
        });
    } else {
        // Install cannot proceed without the offer a check answered earlier; a missing or
        // unreadable line is answered as a failure.
        const std::optional<FoundUpdate> offer = readOffer(in);
        if (!offer) {
            write(out, protocol::Failure{ErrorCode::Failed, "the update to install was not given"});
            return 0;
        }
        // adopt registers the offer under the helper window and returns the rid that
        // downloadAndInstall needs.
        const std::uint64_t rid = updater.adopt(std::string(kWindow), *offer);
        updater.downloadAndInstall(
            std::string(kWindow), rid, {},
            [&out](const ordered_json& message) { write(out, protocol::Progress{message}); },
            [&](UpdateReply reply) {
                protocol::Message message = answer(reply);
                if (reply.ok()) {
                    // A successful answer names the program to start; the pet relies on it to
                    // restart.
                    std::get<protocol::Value>(message).restart =
                        updater.restartCommand({}).program.string();
                }
                write(out, message);
                done = true;
            });
    }
    // Blocks until one of the answer callbacks above sets `done`.
    queue.runUntil(done);
    return 0;
}

}  // namespace tuffle::update
