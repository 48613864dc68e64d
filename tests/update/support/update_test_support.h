#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "update/install_platform.h"
#include "update/updater.h"

namespace tuffle::update::testing {

// A fresh folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);
std::string base64Encode(const std::string& bytes);

// One loopback server of fixtures/update_test_server.py ("https" or
// "proxy"), started on a free port and stopped with the object.
class LoopbackServer {
public:
    LoopbackServer(const std::string& mode, std::filesystem::path root);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return m_port; }
    const std::filesystem::path& root() const { return m_root; }

private:
    std::filesystem::path m_root;
    pid_t m_pid = -1;
    int m_port = 0;
};

// An HTTPS server signed by a test authority, serving `files/` of its root.
class TestHttpsServer {
public:
    TestHttpsServer();

    // "https://127.0.0.1:<port><path>"
    std::string url(const std::string& path) const;
    std::filesystem::path caFile() const;
    // Puts a file where /files/<name> and /chunked/<name> serve it.
    void addFile(const std::string& name, const std::string& bytes) const;
    // The requests received so far, one JSON object (path, headers) each.
    std::vector<nlohmann::json> requests() const;

private:
    TempDir m_root;
    LoopbackServer m_server;
};

// A minisign key pair made by the minisign tool.
class MinisignKeys {
public:
    MinisignKeys();

    // Base64 of the public-key file, as the configuration holds it.
    std::string publicKeyBase64() const;
    // Base64 of the signature file of `bytes`, as a manifest holds it,
    // with minisign's own trusted comment unless one is given.
    std::string sign(const std::string& bytes, bool legacy = false,
                     const std::string& trustedComment = {}) const;

private:
    TempDir m_dir;
};

// A gzip-compressed tar made entry by entry.
struct TarEntry {
    enum class Type { File, Folder, Symlink, Hardlink, Fifo };
    std::string path;
    Type type = Type::File;
    unsigned mode = 0644;
    std::int64_t mtime = 1700000000;
    std::string content;
    std::string linkTarget;
};
std::string makeTarGz(const std::vector<TarEntry>& entries);
// The same entries as a zip archive.
std::string makeZip(const std::vector<TarEntry>& entries);
TarEntry tarFolder(std::string path, unsigned mode = 0755, std::int64_t mtime = 1700000000);
TarEntry tarFile(std::string path, std::string content, unsigned mode = 0644,
                 std::int64_t mtime = 1700000000);
TarEntry tarLink(std::string path, TarEntry::Type type, std::string target);

// Writes an install of this program at `bundle`: its executable at
// `relativeExecutable` and the update helper beside it (mode 0755, each
// holding "program <version>") and the install marker that names it.
void writeInstall(const std::filesystem::path& bundle,
                  const std::filesystem::path& relativeExecutable, const std::string& version);

// The archive entries of such an install under the top folder `top`.
std::vector<TarEntry> installEntries(const std::string& top,
                                     const std::filesystem::path& relativeExecutable,
                                     const std::string& version);

// A stand-in for the system's installation services that records what it
// was asked and can refuse the administrator prompt. A granted prompt runs
// the administrator's install step in a child process, with `publicKey`
// and `installedVersion`, answering its go-ahead with `goAhead`. An
// unpacked bundle and its helper report the version their text names
// ("program 1.0.1" gives "1.0.1").
class FakeInstallPlatform final : public InstallPlatform {
public:
    std::filesystem::path executable;
    std::string publicKey;
    std::string installedVersion = "1.0.0";
    bool grantPrivileges = true;
    // What the prompt ends with when it is refused.
    PrivilegedOutcome refusal = PrivilegedOutcome::NotInstalled;
    std::string goAhead = "go\n";
    bool needsMainThread = false;
    int privilegedCalls = 0;
    std::optional<std::thread::id> privilegedThread;
    std::optional<PrivilegedInstallRequest> privilegedRequest;

    std::filesystem::path runningExecutable() const override { return executable; }
    PrivilegedOutcome installWithPrivileges(const PrivilegedInstallRequest& request) override;
    bool privilegedStepNeedsMainThread() const override { return needsMainThread; }
    std::optional<std::string> reportedVersion(
        const std::filesystem::path& bundle,
        const std::filesystem::path& relativeExecutable) const override;
    std::optional<std::string> helperVersion(const std::filesystem::path& helper) const override;
    std::filesystem::path restartProgram(const std::filesystem::path& exe) const override {
        return exe;
    }
};

// The host thread of a test: answers posted by the service are queued here
// and run by the test's own thread while it waits.
class PostedQueue {
public:
    Updater::PostFn poster();

    // Runs posted work until `done` is true or the time is up.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_queue;
};

// An answer as the tests read it: the value, or the failure's message and
// the reason the user is given for its kind.
struct ReadReply {
    explicit ReadReply(const UpdateReply& reply);
    bool ok() const { return !error.has_value(); }
    std::optional<std::string> error;
    nlohmann::ordered_json value;
    std::optional<std::string> reason;
};

// Runs one request through the service and waits for its answer, with the
// progress messages it sent before.
struct ServiceCall {
    std::optional<ReadReply> reply;
    std::vector<nlohmann::ordered_json> progress;
    // Whether any answer arrived inside the call that made the request.
    bool answeredInsideCall = false;
};
ServiceCall checkNow(Updater& service, PostedQueue& queue, CheckOptions options = {},
                     const std::string& window = "update");
ServiceCall installNow(Updater& service, PostedQueue& queue, std::uint64_t rid,
                       DownloadOptions options = {}, const std::string& window = "update");

// Clears the proxy variables for the life of a test, so that a proxy of the
// machine never sits between the tests and their loopback servers.
class ProxyEnvironmentGuard {
public:
    ProxyEnvironmentGuard();
    ~ProxyEnvironmentGuard();

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace tuffle::update::testing
