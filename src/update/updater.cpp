/*
 * Runs update checks and installs on TaskRunner threads and hands every answer and progress event
 * back through the post function. A check tries the endpoints in order and reads the first usable
 * release manifest. It stores the offer in m_updates under the window name and a fresh rid,
 * guarded by m_mutex. downloadAndInstall later looks that entry up, downloads the archive within
 * the size limit, verifies its minisign signature and installs it. When the bundle's folder
 * refuses writing, it turns to the administrator's step. m_installing allows one install at a
 * time, and m_stopping, set on destruction, reaches every transfer and the wait for the host
 * thread.
 */
#include "update/updater.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>

#include "update/archive_handover.h"
#include "update/bundle_installer.h"
#include "update/bundle_location.h"
#include "update/endpoint_url.h"
#include "update/helper/helper_protocol.h"
#include "update/minisign.h"
#include "update/privileged_install.h"
#include "update/release_manifest.h"
#include "update/semantic_version.h"
#include "update/update_error.h"

namespace tuffle::update {

namespace {

using nlohmann::ordered_json;

// Reported when no endpoint gave a usable answer and none left an error, e.g. every endpoint
// answered 404.
constexpr const char* kNoRelease = "Could not fetch a valid release JSON from the remote";

// Any 2xx counts, 200 through 299 inclusive; runCheck treats 204 on its own as "no update".
bool isSuccess(long status) {
    return status >= 200 && status <= 299;
}

// The whole text is wrapped in backticks. When httpReasonPhrase has no phrase for the code,
// "<unknown status code>" takes its place.
std::string downloadStatusMessage(long status) {
    std::optional<std::string_view> phrase = httpReasonPhrase(status);
    return "`Download request failed with status: " + std::to_string(status) + " " +
           std::string(phrase ? *phrase : "<unknown status code>") + "`";
}

// Builds {"event": name} and adds "data" only when given; ordered_json keeps "event" first when
// serialized. Finished is sent with no data.
ordered_json progressEvent(const char* name, std::optional<ordered_json> data) {
    ordered_json event = ordered_json::object();
    event["event"] = name;
    if (data) {
        event["data"] = std::move(*data);
    }
    return event;
}

}  // namespace

// E.g. "1.2.3" gives "tuffle-updater/1.2.3".
std::string updaterUserAgent(std::string_view version) {
    return "tuffle-updater/" + std::string(version);
}

// m_executable is declared after m_settings and m_platform, so both are already initialized when
// its initializer reads them.
Updater::Updater(UpdateSettings settings, std::shared_ptr<InstallPlatform> platform, PostFn post)
    : m_settings(std::move(settings)),
      m_platform(std::move(platform)),
      m_post(std::move(post)),
      // Taken now: once an update has moved the running bundle aside, the
      // system would name the old copy.
      m_executable(m_settings.executablePath.empty() ? m_platform->runningExecutable()
                                                     : m_settings.executablePath) {
    // What an update killed half-way left beside the install goes now; the
    // install itself is whole either way.
    const std::filesystem::path bundle = findBundlePath(m_executable);
    // Leftovers are removed only beside a bundle that passes the same own-install test runCheck
    // applies before offering anything.
    if (!bundle.empty() && isUpdatableInstall(bundle, m_executable)) {
        removeUpdateLeftovers(bundle);
    }
    // So do copies of an archive handed to an administrator's step that a
    // killed helper left.
    removeArchiveHandoverLeftovers(m_settings.tempRoot);
}

// The flag is set before the members go. m_tasks, the last member, is destroyed first and joins
// every task, while transfers given &m_stopping and the host-thread wait in installWithPrivileges
// see the flag and end.
Updater::~Updater() {
    m_stopping = true;
}

// Capturing this holds up because m_tasks joins every task before the other members are destroyed.
// The answer is posted, never called on this thread.
void Updater::check(std::string window, CheckOptions options, ReplyFn done) {
    m_tasks.run([this, window = std::move(window), options = std::move(options),
                 done = std::move(done)] { reply(done, runCheck(window, options)); });
}

void Updater::downloadAndInstall(std::string window, std::uint64_t rid, DownloadOptions options,
                                 ProgressFn progress, ReplyFn done) {
    m_tasks.run([this, window = std::move(window), rid, options = std::move(options),
                 progress = std::move(progress), done = std::move(done)] {
        reply(done, runDownloadAndInstall(window, rid, options, progress));
    });
}

// done is copied into the posted function, so the callback survives the task that produced the
// answer.
void Updater::reply(const ReplyFn& done, UpdateReply answer) {
    m_post([done, answer = std::move(answer)] { done(answer); });
}

// Removing a window's last rid also drops the window, so m_updates never keeps an empty map. An
// unknown window or rid is ignored.
void Updater::releaseHandle(std::string_view window, std::uint64_t rid) {
    std::lock_guard lock(m_mutex);
    auto it = m_updates.find(window);
    if (it != m_updates.end()) {
        it->second.erase(rid);
        if (it->second.empty()) {
            m_updates.erase(it);
        }
    }
}

void Updater::releaseWindow(std::string_view window) {
    std::lock_guard lock(m_mutex);
    auto it = m_updates.find(window);
    if (it != m_updates.end()) {
        m_updates.erase(it);
    }
}

// Returns a copy made under the lock, so the caller may keep using it after another thread
// releases the handle.
std::optional<FoundUpdate> Updater::foundUpdate(std::string_view window, std::uint64_t rid) const {
    std::lock_guard lock(m_mutex);
    auto it = m_updates.find(window);
    if (it == m_updates.end()) {
        return std::nullopt;
    }
    auto found = it->second.find(rid);
    if (found == it->second.end()) {
        return std::nullopt;
    }
    return found->second;
}

// The overrides are written before the lock is taken. Rids come from the same counter runCheck
// uses, so an adopted handle never repeats a checked one.
std::uint64_t Updater::adopt(std::string window, FoundUpdate found) {
    found.publicKey = m_settings.publicKey;
    found.bundle = findBundlePath(m_executable);
    std::lock_guard lock(m_mutex);
    const std::uint64_t rid = m_nextRid++;
    m_updates[std::move(window)][rid] = std::move(found);
    return rid;
}

// The platform derives the program from the executable path fixed at construction, not from
// whatever runs now.
RestartCommand Updater::restartCommand(std::vector<std::string> arguments) const {
    return RestartCommand{m_platform->restartProgram(m_executable), std::move(arguments)};
}

// Only the URL, user agent and TLS settings are set here; callers add headers, timeout and proxy.
HttpRequest Updater::baseRequest(std::string url) const {
    HttpRequest request;
    request.url = std::move(url);
    request.userAgent = updaterUserAgent(m_settings.currentVersion);
    request.caFile = m_settings.caFile;
    request.allowPlainHttp = m_settings.allowInsecureEndpoints;
    request.acceptInvalidCertificates = m_settings.acceptInvalidCertificates;
    request.acceptInvalidHostnames = m_settings.acceptInvalidHostnames;
    return request;
}

// Every throw, from here or from the helpers called, becomes a failure reply in the final catch.
// JSON null means there is nothing to offer.
UpdateReply Updater::runCheck(const std::string& window, const CheckOptions& options) {
    try {
        if (m_settings.endpoints.empty()) {
            throw UpdateError("Updater does not have any endpoints set.");
        }
        const std::filesystem::path bundle = findBundlePath(m_executable);
        if (bundle.empty()) {
            throw UpdateError("Failed to determine updater package extract path.");
        }
        const bool updatable = isUpdatableInstall(bundle, m_executable);
        if (!updatable && !m_settings.packageInstall) {
            // Not one of this program's own installs: run from a folder
            // that holds other things (a downloads folder, a build tree).
            // Nothing there may be replaced, so no update is looked for.
            return UpdateReply(nullptr);
        }
        // Parsed before any request, so a malformed configured version fails the check before the
        // network is used.
        const SemanticVersion current = parseSemanticVersion(m_settings.currentVersion);

        // Accept goes only into this local copy. FoundUpdate keeps options.headers as given, so
        // the later download adds its own Accept.
        HttpHeaders headers = options.headers;
        if (!hasHeader(headers, "Accept")) {
            headers.push_back({"Accept", "application/json"});
        }

        std::optional<std::string> lastError;
        std::optional<ReleaseManifest> release;
        bool noUpdateStatus = false;
        // A valid manifest or a 204 ends the loop. An UpdateError before any 2xx body records
        // lastError and moves on. A non-2xx answer moves on without touching lastError, so an
        // earlier error survives it: a timeout on the first endpoint followed by a 404 on the
        // second still reports the timeout.
        for (const std::string& endpoint : m_settings.endpoints) {
            HttpRequest request = baseRequest(parseAbsoluteUrl(fillEndpointPlaceholders(
                endpoint, m_settings.currentVersion, m_settings.identity, options.target)));
            request.headers = headers;
            request.timeoutMs = options.timeoutMs;
            if (options.proxy) {
                checkProxyUrl(*options.proxy);
                request.proxy = options.proxy;
            }

            std::string body;
            bool bodyStarted = false;
            // Bodies of non-2xx answers are dropped unread. For 2xx the running total is capped:
            // with the 1 MiB default (1048576 bytes), 1048000 bytes held plus a 1000-byte part
            // makes 1049000 and fails the transfer.
            auto sink = [&](const HttpResponseHead& head,
                            std::span<const std::uint8_t> part) -> VoidResult {
                if (!isSuccess(head.status)) {
                    return Done{};
                }
                bodyStarted = true;
                if (body.size() + part.size() > m_settings.maxManifestBytes) {
                    return VoidResult::failure("the release manifest is larger than " +
                                               std::to_string(m_settings.maxManifestBytes) +
                                               " bytes");
                }
                body.append(reinterpret_cast<const char*>(part.data()), part.size());
                return Done{};
            };

            HttpResponseHead head;
            try {
                // Passing &m_stopping lets destruction of the updater cut this transfer short.
                head = HttpClient::get(request, sink, &m_stopping);
            } catch (const UpdateError& error) {
                if (bodyStarted) {
                    // The server answered; reading its body failed.
                    throw;
                }
                lastError = error.what();
                continue;
            }
            if (!isSuccess(head.status)) {
                continue;
            }
            if (head.status == 204) {
                // No update, whatever earlier endpoints gave.
                release.reset();
                lastError.reset();
                noUpdateStatus = true;
                break;
            }
            // A body that is not JSON ends the whole check at once. JSON that readReleaseManifest
            // rejects only records the error and tries the next endpoint.
            ordered_json json;
            try {
                json = parseManifestJson(body);
            } catch (const ordered_json::exception& error) {
                throw UpdateError(error.what());
            }
            try {
                release = readReleaseManifest(json);
                lastError.reset();
                break;
            } catch (const UpdateError& error) {
                lastError = error.what();
            }
        }
        // A stored error wins unless a later valid manifest or a 204 cleared it.
        if (lastError) {
            throw UpdateError(*lastError);
        }
        if (!release && !noUpdateStatus) {
            throw UpdateError(kNoRelease);
        }
        if (!updatable) {
            // Installed by the system's package manager, which is how it
            // gets its updates: say whether a newer release exists, and
            // offer nothing to install.
            const bool newer = release && compareVersions(release->version, current) > 0;
            // version is the newer release's text, or null after a 204 or for an equal or older
            // release.
            ordered_json note = ordered_json::object();
            note["cannotInstall"] = std::string(protocol::kReasonPackageManager);
            note["currentVersion"] = current.toString();
            note["version"] = newer ? ordered_json(release->version.toString()) : nullptr;
            return UpdateReply(std::move(note));
        }
        if (!release) {
            return UpdateReply(nullptr);
        }

        // With allowDowngrades, == compares every field including build metadata, so 1.2.3+b2
        // counts against a running 1.2.3+b1. Otherwise compareVersions must be positive, and its
        // build tie-break makes 1.2.3+b newer than plain 1.2.3.
        const bool isUpdate = options.allowDowngrades
                                  ? !(release->version == current)
                                  : compareVersions(release->version, current) > 0;
        // The asset is chosen before the isUpdate test. When options.target is set it is the only
        // key; otherwise the build identity's keys are used.
        const PlatformAsset asset =
            selectPlatformAsset(*release, platformKeys(m_settings.identity, options.target),
                                options.target.has_value());
        if (!isUpdate) {
            return UpdateReply(nullptr);
        }

        // The stored offer keeps the caller's headers without the added Accept, and the bundle
        // found here is what the install later writes over.
        FoundUpdate found{asset.url,
                          asset.signature,
                          release->version.toString(),
                          current.toString(),
                          options.headers,
                          options.timeoutMs,
                          options.proxy,
                          m_settings.publicKey,
                          bundle,
                          options.allowDowngrades};
        std::uint64_t rid = 0;
        {
            // Stored before the reply is built, so the rid in the reply already resolves through
            // foundUpdate.
            std::lock_guard lock(m_mutex);
            rid = m_nextRid++;
            m_updates[window][rid] = found;
        }

        ordered_json info = ordered_json::object();
        info["rid"] = rid;
        info["currentVersion"] = found.currentVersion;
        info["version"] = found.version;
        info["date"] = release->pubDate ? ordered_json(*release->pubDate) : ordered_json(nullptr);
        info["body"] = release->notes ? ordered_json(*release->notes) : ordered_json(nullptr);
        info["rawJson"] = release->raw;
        // This only marks the offer; it is still stored and answered with its rid.
        if (!checkAdministratorStepFor(bundle).ok()) {
            info["cannotInstall"] = std::string(protocol::kReasonNeedsAdministrator);
        }
        return UpdateReply(std::move(info));
    } catch (const std::exception& error) {
        return UpdateReply::failure(error.what());
    }
}

// The handle is looked up before m_installing is claimed, so a bad rid fails with its own message
// and never holds the flag.
UpdateReply Updater::runDownloadAndInstall(const std::string& window, std::uint64_t rid,
                                           const DownloadOptions& options,
                                           const ProgressFn& progress) {
    try {
        std::optional<FoundUpdate> update = foundUpdate(window, rid);
        if (!update) {
            throw UpdateError("resource id " + std::to_string(rid) + " is invalid");
        }
        // exchange claims the flag atomically; a second request sees true and fails at once
        // instead of waiting.
        if (m_installing.exchange(true)) {
            throw UpdateError("Another update is already being installed");
        }
        // The guard's destructor clears the flag on every way out of the try, return or throw.
        struct Release {
            std::atomic<bool>& flag;
            ~Release() { flag = false; }
        } release{m_installing};

        // An update is newer than what runs, unless a caller asked for any
        // other version; an offer handed back by the pet never is such.
        if (!update->downgradeAllowed &&
            compareVersions(parseSemanticVersion(update->version),
                            parseSemanticVersion(m_settings.currentVersion)) <= 0) {
            throw UpdateError("refusing version " + update->version +
                              ": the installed program is version " + m_settings.currentVersion);
        }
        // The whole archive is held in memory and verified before the installer touches any file.
        std::vector<std::uint8_t> archive = download(*update, options, progress);
        // The key is the one stored in the offer, which check and adopt always take from this
        // updater's settings.
        checkSignedVersion(verifyMinisignSignature(update->publicKey, update->signature, archive),
                           update->version);

        BundleInstaller::Options installOptions;
        installOptions.maxExtractedBytes = m_settings.maxExtractedBytes;
        BundleInstaller installer(*m_platform, installOptions);
        // E.g. executable /opt/App/bin/app with bundle /opt/App gives bin/app, which install()
        // receives relative to the bundle.
        const std::filesystem::path relativeExecutable =
            m_executable.lexically_relative(update->bundle);
        try {
            installer.install(archive, update->bundle, relativeExecutable, update->version);
        } catch (const UpdateError& error) {
            // Only a permission failure leads to the administrator's step; any other install error
            // is answered as it stands.
            if (error.kind() != UpdateError::Kind::PermissionDenied) {
                throw;
            }
            installWithPrivileges(archive, *update);
        }
        return UpdateReply(nullptr);
    } catch (const UpdateError& error) {
        // Only the two kinds the user can act on get their own codes; PermissionDenied and General
        // both answer Failed.
        ErrorCode code = ErrorCode::Failed;
        if (error.kind() == UpdateError::Kind::AdministratorStepUnsafe) {
            code = ErrorCode::NeedsAdministrator;
        } else if (error.kind() == UpdateError::Kind::NoAuthenticationAgent) {
            code = ErrorCode::NoAuthenticationAgent;
        }
        return UpdateReply::failure(error.what(), code);
    } catch (const std::exception& error) {
        return UpdateReply::failure(error.what());
    }
}

// Tests, with access() and W_OK for the real user, the folder that holds the bundle, e.g. /opt for
// /opt/App. A writable folder needs no step, so nothing is checked.
VoidResult Updater::checkAdministratorStepFor(const std::filesystem::path& bundle) const {
    // Needed only where the user may not write the folder that holds the
    // install.
    if (access(bundle.parent_path().c_str(), W_OK) == 0) {
        return Done{};
    }
    return checkAdministratorStep(installStepProgram());
}

std::filesystem::path Updater::installStepProgram() const {
    // An empty setting means the executable fixed at construction.
    return m_settings.installStepProgram.empty() ? m_executable : m_settings.installStepProgram;
}

std::vector<std::uint8_t> Updater::download(const FoundUpdate& update,
                                            const DownloadOptions& options,
                                            const ProgressFn& progress) {
    HttpRequest request = baseRequest(update.downloadUrl);
    // Download headers replace the check's whole list rather than merging with it. The timeout
    // falls back to the check's, and the proxy always comes from the check.
    request.headers = options.headers ? *options.headers : update.headers;
    if (!hasHeader(request.headers, "Accept")) {
        request.headers.push_back({"Accept", "application/octet-stream"});
    }
    request.timeoutMs = options.timeoutMs ? options.timeoutMs : update.timeoutMs;
    request.proxy = update.proxy;

    // Events are posted through m_post in send order. progress is copied into each posted
    // function, so it outlives this call.
    auto send = [this, &progress](ordered_json event) {
        m_post([progress, event = std::move(event)] { progress(event); });
    };

    std::vector<std::uint8_t> archive;
    bool started = false;
    auto sink = [&](const HttpResponseHead& head,
                    std::span<const std::uint8_t> part) -> VoidResult {
        // Error bodies and empty parts neither count toward the limit nor produce events.
        if (!isSuccess(head.status) || part.empty()) {
            return Done{};
        }
        const std::string tooLarge = "the update archive is larger than the limit of " +
                                     std::to_string(m_settings.maxDownloadBytes) + " bytes";
        // On the first part, an announced Content-Length over the limit fails before any event is
        // sent. Otherwise Started reports the length, or null when the server gave none.
        if (!started) {
            if (head.contentLength && *head.contentLength > m_settings.maxDownloadBytes) {
                return VoidResult::failure(tooLarge);
            }
            started = true;
            ordered_json length =
                head.contentLength ? ordered_json(*head.contentLength) : ordered_json(nullptr);
            send(progressEvent("Started", ordered_json{{"contentLength", length}}));
        }
        // Progress is sent before the limit test, so the chunk that crosses the limit still gets
        // its event. With the 256 MiB default (268435456 bytes), holding 268435000 and receiving
        // 1000 more fails here.
        send(progressEvent("Progress", ordered_json{{"chunkLength", part.size()}}));
        if (archive.size() + part.size() > m_settings.maxDownloadBytes) {
            return VoidResult::failure(tooLarge);
        }
        archive.insert(archive.end(), part.begin(), part.end());
        return Done{};
    };

    // Exceptions from get pass on to runDownloadAndInstall's catch. A non-2xx status throws the
    // status message, and Finished is posted only after a 2xx answer.
    HttpResponseHead head = HttpClient::get(request, sink, &m_stopping);
    if (!isSuccess(head.status)) {
        throw UpdateError(downloadStatusMessage(head.status));
    }
    send(progressEvent("Finished", std::nullopt));
    return archive;
}

void Updater::installWithPrivileges(std::span<const std::uint8_t> archive,
                                    const FoundUpdate& update) {
    // Root runs only root's files: nothing runs as root when the program
    // the administrator would run could be changed by someone else.
    const std::filesystem::path program = installStepProgram();
    // The unsafe case is thrown with its own kind, which runDownloadAndInstall answers as
    // NeedsAdministrator.
    if (const VoidResult safe = checkAdministratorStep(program); !safe.ok()) {
        throw UpdateError("this install needs an administrator to update it: " + safe.error(),
                          UpdateError::Kind::AdministratorStepUnsafe);
    }
    // The administrator's step reads the archive from a copy of the user's
    // and verifies it again before it unpacks anything.
    const ArchiveHandover copy(m_settings.tempRoot, archive);
    // copy has to outlive the privileged step, since the request carries copy.path().
    const PrivilegedInstallRequest request{program, update.bundle, copy.path(), update.version,
                                           update.signature};

    PrivilegedOutcome outcome = PrivilegedOutcome::NotInstalled;
    // When the platform allows it, the step runs on this task's thread and blocks it until the
    // outcome is known.
    if (!m_platform->privilegedStepNeedsMainThread()) {
        outcome = m_platform->installWithPrivileges(request);
    } else {
        // Run on the host's thread and wait there for the outcome; give up
        // if the updater is being destroyed meanwhile (the host thread is
        // then busy waiting for this task).
        auto promise = std::make_shared<std::promise<PrivilegedOutcome>>();
        std::future<PrivilegedOutcome> result = promise->get_future();
        // The posted function holds its own shared_ptrs to the platform and the promise, so it
        // stays valid after this frame has returned.
        m_post([platform = m_platform, promise, request] {
            promise->set_value(platform->installWithPrivileges(request));
        });
        // Polls every 100 ms so that m_stopping is noticed. The zero-length wait afterwards still
        // takes an outcome that arrived just as the loop broke; if none arrived, the outcome stays
        // NotInstalled.
        while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            if (m_stopping) {
                break;
            }
        }
        if (result.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            outcome = result.get();
        }
    }
    // Given its own kind so runDownloadAndInstall can answer with the NoAuthenticationAgent code.
    if (outcome == PrivilegedOutcome::NoAuthenticationAgent) {
        throw UpdateError(
            "Failed to move the new app into place: no authentication agent can ask for the "
            "administrator's password",
            UpdateError::Kind::NoAuthenticationAgent);
    }
    // Any other outcome, including an abandoned wait, ends as a PermissionDenied error, which
    // runDownloadAndInstall answers as a plain failure.
    if (outcome != PrivilegedOutcome::Installed) {
        throw UpdateError("Failed to move the new app into place",
                          UpdateError::Kind::PermissionDenied);
    }
}

}  // namespace tuffle::update
