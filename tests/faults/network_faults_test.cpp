// The update server failing in the middle of an answer: a connection reset
// mid-download, fewer bytes than Content-Length, no answer within the
// caller's time limit, a redirect loop. Each ends the check or the
// installation with a failure in good time; an installation leaves the
// installed bundle as it was and no temporary folder behind. An error
// answer whose body never ends or is cut short gives its status at once.
// (Untrusted certificates and too many redirects in a row are covered by
// the update check tests.)

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "faults/fault_support.h"
#include "update/support/update_test_support.h"
#include "update/updater.h"

extern char** environ;

namespace tuffle::faults {
namespace {

namespace fs = std::filesystem;
using namespace update;
using namespace update::testing;
using nlohmann::ordered_json;

// tests/faults/fault_server.py on a free loopback port.
class FaultServer {
public:
    FaultServer() {
        const std::string script = std::string(TUFFLE_SOURCE_DIR) + "/tests/faults/fault_server.py";
        int fds[2];
        if (::pipe(fds) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> args{"/usr/bin/python3", script, m_root.path().string()};
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            throw std::runtime_error("could not start the fault server");
        }
        FILE* out = ::fdopen(fds[0], "r");
        char line[64] = {};
        const bool ready = std::fgets(line, sizeof line, out) != nullptr &&
                           std::sscanf(line, "PORT %d", &m_port) == 1;
        std::fclose(out);
        if (!ready) {
            stop();
            throw std::runtime_error("the fault server did not start");
        }
    }
    ~FaultServer() { stop(); }
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(m_port) + path;
    }
    fs::path caFile() const { return m_root.path() / "certs" / "ca.pem"; }
    void addFile(const std::string& name, const std::string& bytes) const {
        writeFile(m_root.path() / "files" / name, bytes);
    }

private:
    void stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    TempDir m_root;
    pid_t m_pid = -1;
    int m_port = 0;
};

struct NetworkFault {
    const char* name;
    const char* route;
    std::optional<std::uint64_t> timeoutMs;
    // A piece of the failure message (the HTTP client's wording).
    const char* message;
};

// The caller's time limit for the route that never answers.
constexpr std::uint64_t kTimeLimitMs = 700;

const NetworkFault kFaults[] = {
    {"connection reset mid-answer", "reset", std::nullopt, "Connection reset"},
    {"fewer bytes than Content-Length", "short", std::nullopt, "partial"},
    {"no answer within the time limit", "hang", kTimeLimitMs, "Timeout"},
    {"redirect loop", "loop", std::nullopt, "redirect"},
};

// Long enough that half of it spans several reads.
std::string bigArchive() {
    std::string random(300000, '\0');
    std::uint32_t x = 12345;
    for (char& c : random) {
        x = x * 1103515245 + 12345;
        c = static_cast<char>(x >> 24);
    }
    return makeTarGz({tarFolder("Tuffle.app/"), tarFolder("Tuffle.app/Contents/"),
                      tarFile("Tuffle.app/Contents/Info.plist", "<plist>new</plist>"),
                      tarFile("Tuffle.app/Contents/Resources/noise.bin", random)});
}

class NetworkFaultsTest : public ::testing::Test {
protected:
    NetworkFaultsTest() {
        writeInstall(bundle(), "Contents/MacOS/tuffle", "1.0.0");
        fs::create_directories(tempRoot());
    }

    fs::path bundle() const { return m_home.path() / "Applications/Tuffle.app"; }
    fs::path tempRoot() const { return m_home.path() / "tmp"; }

    UpdateSettings settings(const std::string& endpoint) const {
        UpdateSettings s;
        s.endpoints = {endpoint};
        s.publicKey = m_keys.publicKeyBase64();
        s.currentVersion = "1.0.0";
        s.identity = BuildIdentity{"darwin", "aarch64", "app"};
        s.caFile = m_server.caFile().string();
        s.executablePath = bundle() / "Contents/MacOS/tuffle";
        s.tempRoot = tempRoot();
        return s;
    }

    static void expectInGoodTime(std::chrono::steady_clock::time_point start) {
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }

    ProxyEnvironmentGuard m_proxyGuard;
    TempDir m_home;
    FaultServer m_server;
    MinisignKeys m_keys;
    std::shared_ptr<FakeInstallPlatform> m_platform = std::make_shared<FakeInstallPlatform>();
    PostedQueue m_queue;
};

TEST_F(NetworkFaultsTest, TheCheckFailsWhenTheManifestAnswerBreaks) {
    // Long notes, so the manifest is cut inside its text.
    const ordered_json manifest = {{"version", "1.0.1"},
                                   {"notes", std::string(100000, 'n')},
                                   {"url", "https://dl.example/app.tar.gz"},
                                   {"signature", "c2ln"}};
    m_server.addFile("latest.json", manifest.dump());
    for (const NetworkFault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        Updater service(settings(m_server.url("/" + std::string(fault.route) + "/latest.json")),
                        m_platform, m_queue.poster());
        CheckOptions options;
        options.timeoutMs = fault.timeoutMs;
        const auto start = std::chrono::steady_clock::now();
        const ServiceCall call = checkNow(service, m_queue, options);
        expectInGoodTime(start);
        ASSERT_TRUE(call.reply);
        ASSERT_TRUE(call.reply->error) << "the check succeeded: " << call.reply->value.dump();
        EXPECT_NE(call.reply->error->find(fault.message), std::string::npos) << *call.reply->error;
    }
}

TEST_F(NetworkFaultsTest, TheInstallationFailsCleanlyWhenTheDownloadBreaks) {
    const std::string archive = bigArchive();
    m_server.addFile("app.tar.gz", archive);
    const std::string signature = m_keys.sign(archive);
    for (const NetworkFault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        const ordered_json manifest = {
            {"version", "1.0.1"},
            {"url", m_server.url("/" + std::string(fault.route) + "/app.tar.gz")},
            {"signature", signature}};
        m_server.addFile("latest.json", manifest.dump());
        Updater service(settings(m_server.url("/files/latest.json")), m_platform, m_queue.poster());
        const ServiceCall check = checkNow(service, m_queue);
        ASSERT_TRUE(check.reply && check.reply->ok()) << check.reply->error.value_or("");

        DownloadOptions options;
        options.timeoutMs = fault.timeoutMs;
        const auto start = std::chrono::steady_clock::now();
        const ServiceCall call = installNow(service, m_queue, check.reply->value["rid"], options);
        expectInGoodTime(start);
        ASSERT_TRUE(call.reply);
        ASSERT_TRUE(call.reply->error) << "the installation succeeded";
        EXPECT_NE(call.reply->error->find(fault.message), std::string::npos) << *call.reply->error;
        // A broken download is never verified, let alone unpacked.
        EXPECT_EQ(call.reply->error->find("signature"), std::string::npos) << *call.reply->error;
        EXPECT_EQ(readBytes(bundle() / "Contents/MacOS/tuffle"), "program 1.0.0");
        EXPECT_EQ(namesIn(tempRoot()), std::vector<std::string>{});
        EXPECT_EQ(m_platform->privilegedCalls, 0);
    }
}

// Error answers whose bodies never end or end early. Only their status
// counts, so the body is not read at all: the check or the download ends
// at once with the usual status message instead of reading for ever (or
// failing as a broken transfer). A redirect whose body never ends counts
// as an answer with its own status.
struct BrokenErrorAnswer {
    const char* route;
    const char* status;
};
const BrokenErrorAnswer kBrokenErrorAnswers[] = {
    {"/endless/404", "404 Not Found"},
    {"/endless/500", "500 Internal Server Error"},
    {"/cut/404", "404 Not Found"},
    {"/redirect/2/endless/404", "404 Not Found"},
    {"/redirect/1/cut/404", "404 Not Found"},
    {"/endless-redirect/latest.json", "302 Found"},
};

// Only a safety net, so that a regression fails instead of hanging the run.
constexpr std::uint64_t kSafetyLimitMs = 15000;

void expectQuick(std::chrono::steady_clock::time_point start) {
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(NetworkFaultsTest, AnErrorAnswerEndsTheCheckAtItsStatus) {
    m_server.addFile("latest.json", "{}");
    for (const auto& [route, status] : kBrokenErrorAnswers) {
        SCOPED_TRACE(route);
        // Every endpoint answering with an error: each is tried in turn.
        UpdateSettings s = settings(m_server.url(route));
        s.endpoints.push_back(m_server.url(route));
        Updater service(s, m_platform, m_queue.poster());
        CheckOptions options;
        options.timeoutMs = kSafetyLimitMs;
        const auto start = std::chrono::steady_clock::now();
        const ServiceCall call = checkNow(service, m_queue, options);
        expectQuick(start);
        ASSERT_TRUE(call.reply);
        EXPECT_EQ(call.reply->error.value_or("(no failure)"),
                  "Could not fetch a valid release JSON from the remote");
    }
}

TEST_F(NetworkFaultsTest, AnErrorAnswerEndsTheDownloadAtItsStatus) {
    for (const auto& [route, status] : kBrokenErrorAnswers) {
        SCOPED_TRACE(route);
        const ordered_json manifest = {
            {"version", "1.0.1"}, {"url", m_server.url(route)}, {"signature", m_keys.sign("x")}};
        m_server.addFile("latest.json", manifest.dump());
        Updater service(settings(m_server.url("/files/latest.json")), m_platform, m_queue.poster());
        const ServiceCall check = checkNow(service, m_queue);
        ASSERT_TRUE(check.reply && check.reply->ok()) << check.reply->error.value_or("");

        DownloadOptions options;
        options.timeoutMs = kSafetyLimitMs;
        const auto start = std::chrono::steady_clock::now();
        const ServiceCall call = installNow(service, m_queue, check.reply->value["rid"], options);
        expectQuick(start);
        ASSERT_TRUE(call.reply);
        EXPECT_EQ(call.reply->error.value_or("(no failure)"),
                  "`Download request failed with status: " + std::string(status) + "`");
        EXPECT_TRUE(call.progress.empty()) << call.progress.size() << " progress events";
        EXPECT_EQ(readBytes(bundle() / "Contents/MacOS/tuffle"), "program 1.0.0");
    }
}

}  // namespace
}  // namespace tuffle::faults
