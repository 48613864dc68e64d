#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "update/http_client.h"
#include "update/install_platform.h"
#include "update/task_runner.h"
#include "update/update_settings.h"

namespace tuffle::update {

// The answer to a request: a value on success, else the failure, whose
// code tells the kinds the user can act on (ErrorCode::NeedsAdministrator,
// ErrorCode::NoAuthenticationAgent).
using UpdateReply = Result<nlohmann::ordered_json>;

// Options a caller may pass with a check; the views pass none.
struct CheckOptions {
    HttpHeaders headers;
    std::optional<std::uint64_t> timeoutMs;
    std::optional<std::string> proxy;
    // Replaces the automatic platform keys; then the only key tried.
    std::optional<std::string> target;
    // Any version different from the current one counts as an update.
    bool allowDowngrades = false;
};

// Options of a download; given headers replace those of the check.
struct DownloadOptions {
    std::optional<HttpHeaders> headers;
    std::optional<std::uint64_t> timeoutMs;
};

// What a check found, kept under its handle for the window that asked.
struct FoundUpdate {
    std::string downloadUrl;
    std::string signature;
    std::string version;
    std::string currentVersion;
    HttpHeaders headers;
    std::optional<std::uint64_t> timeoutMs;
    std::optional<std::string> proxy;
    std::string publicKey;
    std::filesystem::path bundle;
    // Found by a check that let any other version count.
    bool downgradeAllowed = false;
};

// The program and arguments that restart the application after an update.
struct RestartCommand {
    std::filesystem::path program;
    std::vector<std::string> arguments;
};

// Finds, downloads, verifies and installs updates of this program.
//
// Every request runs off the calling thread. Its answers (and a download's
// progress messages, in order) are handed to `post`, which must run them
// later on the host's thread; they never run inside the call that made the
// request. The updater may be destroyed with requests still running: it
// stops their transfers and waits for them.
class Updater {
public:
    using PostFn = std::function<void(std::function<void()>)>;
    using ReplyFn = std::function<void(UpdateReply)>;
    using ProgressFn = std::function<void(const nlohmann::ordered_json&)>;

    Updater(UpdateSettings settings, std::shared_ptr<InstallPlatform> platform, PostFn post);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // Asks the update server whether a newer release exists. Answers an
    // `UpdateInfo` object (rid, currentVersion, version, date, body,
    // rawJson), JSON null when there is no update, or a message. An update
    // that this install cannot take carries `cannotInstall`:
    // "needs-administrator" when the install needs the administrator's
    // step and that step would not be safe (checkAdministratorStep). A
    // program installed by the package manager is never offered one: it
    // answers {"cannotInstall": "package-manager", "currentVersion": ...,
    // "version": <the newer release's version, or null>}.
    void check(std::string window, CheckOptions options, ReplyFn done);

    // Downloads the update kept under `rid` for `window`, verifies its
    // signature and installs it over the running bundle. Sends Started,
    // Progress and Finished messages to `progress`; answers null or a
    // message. Only one installation runs at a time; another request made
    // meanwhile fails at once.
    void downloadAndInstall(std::string window, std::uint64_t rid, DownloadOptions options,
                            ProgressFn progress, ReplyFn done);

    // Forgets one found update, or every update of a window (when it closes).
    void releaseHandle(std::string_view window, std::uint64_t rid);
    void releaseWindow(std::string_view window);

    std::optional<FoundUpdate> foundUpdate(std::string_view window, std::uint64_t rid) const;

    // Keeps an update found by another run of the updater (the short-lived
    // update helper checks in one process and installs in the next) under a
    // new handle for `window`, and answers the handle. The public key and
    // the bundle are always this updater's own, whatever `found` holds.
    std::uint64_t adopt(std::string window, FoundUpdate found);

    // What the host starts, after its orderly exit, to restart the program:
    // the new bundle's executable and the given arguments (this process's
    // arguments without the program name).
    RestartCommand restartCommand(std::vector<std::string> arguments) const;

private:
    UpdateReply runCheck(const std::string& window, const CheckOptions& options);
    UpdateReply runDownloadAndInstall(const std::string& window, std::uint64_t rid,
                                      const DownloadOptions& options, const ProgressFn& progress);
    std::vector<std::uint8_t> download(const FoundUpdate& update, const DownloadOptions& options,
                                       const ProgressFn& progress);
    void installWithPrivileges(std::span<const std::uint8_t> archive, const FoundUpdate& update);
    // Why the administrator's step may not run for `bundle`, when the
    // install needs it; nothing when it is not needed or is safe.
    VoidResult checkAdministratorStepFor(const std::filesystem::path& bundle) const;
    std::filesystem::path installStepProgram() const;
    HttpRequest baseRequest(std::string url) const;
    void reply(const ReplyFn& done, UpdateReply answer);

    const UpdateSettings m_settings;
    const std::shared_ptr<InstallPlatform> m_platform;
    const PostFn m_post;
    const std::filesystem::path m_executable;

    mutable std::mutex m_mutex;
    std::uint64_t m_nextRid = 1;
    std::map<std::string, std::map<std::uint64_t, FoundUpdate>, std::less<>> m_updates;

    std::atomic<bool> m_installing{false};
    std::atomic<bool> m_stopping{false};
    // Last member: destroyed first, so tasks end before the state they use.
    TaskRunner m_tasks;
};

// The User-Agent product token of update requests.
std::string updaterUserAgent(std::string_view version);

}  // namespace tuffle::update
