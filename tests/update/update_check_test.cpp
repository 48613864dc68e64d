/*
 * Tests the update check of Updater against the local HTTPS fixture server. It covers manifest
 * parsing and the version rule, the choice of platform key, the walk over several endpoints,
 * redirects, certificate and host checks, proxies from the environment or the caller, caller
 * headers and time limits, and handles kept per window. Each test starts from a 1.0.0 install
 * written under a temporary home, and builds Updater instances whose answers arrive through the
 * shared PostedQueue. The test's own thread runs that queue inside checkNow.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "update/support/update_test_support.h"
#include "update/updater.h"

namespace tuffle::update {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using namespace testing;

// The failure the tests expect when no endpoint gave a usable answer, as with 404 and 500
// statuses.
const char* kNoRelease = "Could not fetch a valid release JSON from the remote";

// Notes and date are fixed, and platforms is pasted in as raw JSON text. The \n inside the raw
// string is a JSON escape, so the parsed body holds a real newline.
std::string manifest(const std::string& version, const std::string& platforms) {
    return R"({"version": ")" + version +
           R"(", "notes": "first line\nsecond line", "pub_date": "2024-05-01T12:00:00Z",
              "platforms": )" +
           platforms + "}";
}

// Only the short key; kBoth adds the "-app" key built from the identity's third part.
const std::string kShortOnly =
    R"({"darwin-aarch64": {"url": "https://dl.example/short.tar.gz", "signature": "c2hvcnQ="}})";
const std::string kBoth =
    R"({"darwin-aarch64": {"url": "https://dl.example/short.tar.gz", "signature": "c2hvcnQ="},
        "darwin-aarch64-app": {"url": "https://dl.example/app.tar.gz", "signature": "YXBw"}})";

class UpdateCheckTest : public ::testing::Test {
protected:
    UpdateCheckTest() {
        // The executable path in settings points into this bundle, so the service finds its own
        // marked install.
        writeInstall(m_home.path() / "Tuffle.app", "Contents/MacOS/tuffle", "1.0.0");
    }

    // With identity darwin/aarch64/app, the keys tried are "darwin-aarch64-app" and then
    // "darwin-aarch64", as the failure text in the version-rule test shows. caFile is the server's
    // test authority, so its certificate verifies.
    UpdateSettings settings(std::vector<std::string> endpoints) const {
        UpdateSettings s;
        s.endpoints = std::move(endpoints);
        s.publicKey = "key";
        s.currentVersion = "1.0.0";
        s.identity = BuildIdentity{"darwin", "aarch64", "app"};
        s.caFile = m_server.caFile().string();
        s.executablePath = m_home.path() / "Tuffle.app/Contents/MacOS/tuffle";
        return s;
    }

    // Each call builds a fresh Updater, so nothing carries over between checks except what the
    // server logged.
    ServiceCall check(std::vector<std::string> endpoints, CheckOptions options = {}) {
        Updater service(settings(std::move(endpoints)), m_platform, m_queue.poster());
        return checkNow(service, m_queue, std::move(options));
    }

    // Gives "<no failure>" for a successful check or a missing reply, so EXPECT_NE against it
    // asserts that some error came back.
    std::string failure(std::vector<std::string> endpoints, CheckOptions options = {}) {
        ServiceCall call = check(std::move(endpoints), std::move(options));
        EXPECT_TRUE(call.reply.has_value());
        return call.reply && call.reply->error ? *call.reply->error : "<no failure>";
    }

    // The server log grows across every check in a test, so later assertions often look only at
    // back().
    std::vector<std::string> requestedPaths() const {
        std::vector<std::string> paths;
        for (const auto& request : m_server.requests()) {
            paths.push_back(request["path"]);
        }
        return paths;
    }

    // Declared first, so the proxy variables are cleared before the server and services start, and
    // restored only after everything else is gone.
    ProxyEnvironmentGuard m_proxyGuard;
    TempDir m_home;
    TestHttpsServer m_server;
    std::shared_ptr<FakeInstallPlatform> m_platform = std::make_shared<FakeInstallPlatform>();
    PostedQueue m_queue;
};

TEST_F(UpdateCheckTest, FindsANewerReleaseUnderTheShortPlatformKey) {
    m_server.addFile("latest.json", manifest("1.0.1", kShortOnly));
    Updater service(settings({m_server.url("/files/latest.json")}), m_platform, m_queue.poster());
    ServiceCall call = checkNow(service, m_queue);

    // The answer must come through the posted queue, not from inside check().
    ASSERT_TRUE(call.reply && call.reply->ok()) << call.reply->error.value_or("");
    EXPECT_FALSE(call.answeredInsideCall);
    const ordered_json& info = call.reply->value;
    std::vector<std::string> keys;
    for (const auto& [key, value] : info.items()) {
        keys.push_back(key);
    }
    // ordered_json keeps insertion order, so the order of the reply's keys is checked too.
    EXPECT_EQ(keys, (std::vector<std::string>{"rid", "currentVersion", "version", "date", "body",
                                              "rawJson"}));
    EXPECT_EQ(info["currentVersion"], "1.0.0");
    EXPECT_EQ(info["version"], "1.0.1");
    EXPECT_EQ(info["date"], "2024-05-01T12:00:00Z");
    EXPECT_EQ(info["body"], "first line\nsecond line");
    EXPECT_EQ(info["rawJson"], ordered_json::parse(manifest("1.0.1", kShortOnly)));

    // The rid in the reply looks up the stored download details. The bundle is the .app folder
    // above Contents/MacOS.
    std::optional<FoundUpdate> found = service.foundUpdate("update", info["rid"]);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->downloadUrl, "https://dl.example/short.tar.gz");
    EXPECT_EQ(found->signature, "c2hvcnQ=");
    EXPECT_EQ(found->publicKey, "key");
    EXPECT_EQ(found->bundle, m_home.path() / "Tuffle.app");
    // Handles belong to the window that asked.
    EXPECT_FALSE(service.foundUpdate("main", info["rid"]));

    // Exactly one request, carrying the default Accept header and a User-Agent built from the
    // current version.
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["headers"]["Accept"], "application/json");
    EXPECT_EQ(requests[0]["headers"]["User-Agent"], "tuffle-updater/1.0.0");
}

TEST_F(UpdateCheckTest, AnswersByVersionRuleAndPlatformEntries) {
    // A case with both version and error empty expects a null value, meaning no update. The URL is
    // compared only when one is given. Build metadata on the same version counts as newer, a
    // pre-release of it does not, and a leading "v" is dropped from the reported version.
    const struct {
        const char* name;
        std::string body;
        // Empty: no update (null); else the expected version or failure.
        std::string version;
        std::string error;
        std::string url;
    } cases[] = {
        {"same version", manifest("1.0.0", kShortOnly), "", "", ""},
        {"older version", manifest("0.9.9", kShortOnly), "", "", ""},
        {"pre-release of the same version", manifest("1.0.0-beta", kShortOnly), "", "", ""},
        {"build metadata over none", manifest("1.0.0+1", kShortOnly), "1.0.0+1", "",
         "https://dl.example/short.tar.gz"},
        {"both keys: the full one wins", manifest("1.0.1", kBoth), "1.0.1", "",
         "https://dl.example/app.tar.gz"},
        {"leading v dropped", manifest("v2.0.0", kShortOnly), "2.0.0", "", ""},
        {"no entry for this machine, same version",
         manifest("1.0.0", R"({"linux-x86_64": {"url": "https://e/x", "signature": "s"}})"), "",
         "None of the fallback platforms `[\"darwin-aarch64-app\", \"darwin-aarch64\"]` were "
         "found in the response `platforms` object",
         ""},
        {"single form without signature",
         R"({"version": "1.0.1", "url": "https://dl.example/a.tar.gz"})", "",
         "the `signature` field was not set on the updater response", ""},
        {"single form", R"({"version": "1.0.1", "url": "https://dl.example/a.tar.gz",
            "signature": "c2ln"})",
         "1.0.1", "", "https://dl.example/a.tar.gz"},
    };
    // The same file name is rewritten for each case, and a fresh service asks for it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.addFile("latest.json", c.body);
        Updater service(settings({m_server.url("/files/latest.json")}), m_platform,
                        m_queue.poster());
        ServiceCall call = checkNow(service, m_queue);
        ASSERT_TRUE(call.reply);
        // A case that expects an error checks only the message.
        if (!c.error.empty()) {
            EXPECT_EQ(call.reply->error.value_or("<none>"), c.error);
            continue;
        }
        ASSERT_TRUE(call.reply->ok()) << *call.reply->error;
        if (c.version.empty()) {
            EXPECT_TRUE(call.reply->value.is_null());
            continue;
        }
        EXPECT_EQ(call.reply->value["version"], c.version);
        if (!c.url.empty()) {
            EXPECT_EQ(service.foundUpdate("update", call.reply->value["rid"])->downloadUrl, c.url);
        }
    }
}

TEST_F(UpdateCheckTest, WalksTheEndpointListByStatus) {
    m_server.addFile("latest.json", manifest("1.0.1", kShortOnly));
    m_server.addFile("not-json.json", "<html>oops</html>");
    m_server.addFile("bad.json", R"({"version": "1.0.1"})");
    const std::string good = m_server.url("/files/latest.json");
    // /status/<n> answers with that status, so these endpoints give a 404 and a 204.
    const std::string notFound = m_server.url("/status/404");
    const std::string empty = m_server.url("/status/204");

    // 204 ends the check with no update; later endpoints are not asked.
    ServiceCall none = check({notFound, empty, good});
    ASSERT_TRUE(none.reply && none.reply->ok());
    EXPECT_TRUE(none.reply->value.is_null());
    EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/status/404", "/status/204"}));

    // A body that is not JSON ends the check; the next endpoint is not asked.
    std::string notJson = failure({m_server.url("/files/not-json.json"), good});
    EXPECT_NE(notJson.find("parse error"), std::string::npos) << notJson;
    EXPECT_EQ(requestedPaths().back(), "/files/not-json.json");

    // A 404 alone, or a 404 followed by a 500, both end in kNoRelease.
    EXPECT_EQ(failure({notFound}), kNoRelease);
    EXPECT_EQ(failure({notFound, m_server.url("/status/500")}), kNoRelease);

    // A faulty manifest is remembered but a later good one clears it.
    EXPECT_EQ(failure({m_server.url("/files/bad.json"), notFound}),
              "the `url` field was not set on the updater response");
    ServiceCall recovered = check({m_server.url("/files/bad.json"), good});
    ASSERT_TRUE(recovered.reply && recovered.reply->ok());
    EXPECT_EQ(recovered.reply->value["version"], "1.0.1");

    // A failed request is remembered; a later 404 leaves it standing.
    const std::string closed = "https://127.0.0.1:1/pet/latest.json";
    // Nothing is expected to answer on port 1 of the loopback address. The failure names that host
    // and port instead of falling back to kNoRelease after the 404.
    std::string refused = failure({closed, notFound});
    EXPECT_NE(refused, kNoRelease);
    EXPECT_NE(refused.find("127.0.0.1:1"), std::string::npos) << refused;
    // A later good endpoint still wins over the remembered connection failure.
    ServiceCall fallback = check({closed, good});
    ASSERT_TRUE(fallback.reply && fallback.reply->ok());
}

TEST_F(UpdateCheckTest, FollowsTenRedirectsButNotEleven) {
    m_server.addFile("latest.json", manifest("1.0.1", kShortOnly));
    // /redirect/<n>/ sends the client through n redirects before the file; ten succeed and eleven
    // must fail with a message naming redirects.
    ServiceCall ten = check({m_server.url("/redirect/10/files/latest.json")});
    ASSERT_TRUE(ten.reply && ten.reply->ok()) << ten.reply->error.value_or("");
    EXPECT_EQ(ten.reply->value["version"], "1.0.1");

    std::string eleven = failure({m_server.url("/redirect/11/files/latest.json")});
    EXPECT_NE(eleven.find("redirect"), std::string::npos) << eleven;
}

TEST_F(UpdateCheckTest, ChecksTheServerCertificate) {
    m_server.addFile("latest.json", manifest("1.0.1", kShortOnly));
    UpdateSettings untrusted = settings({m_server.url("/files/latest.json")});
    // Without the test authority, the server's certificate cannot be verified.
    untrusted.caFile.clear();
    Updater service(untrusted, m_platform, m_queue.poster());
    ServiceCall call = checkNow(service, m_queue);
    ASSERT_TRUE(call.reply && call.reply->error);
    EXPECT_NE(call.reply->error->find("certificate"), std::string::npos) << *call.reply->error;

    // A host name the certificate does not name fails as well.
    std::string url = m_server.url("/files/latest.json");
    url.replace(url.find("127.0.0.1"), 9, "127.0.0.2");
    EXPECT_NE(failure({url}), "<no failure>");
}

TEST_F(UpdateCheckTest, GoesThroughTheProxyFromTheEnvironment) {
    m_server.addFile("latest.json", manifest("1.0.1", kShortOnly));
    TempDir proxyRoot;
    LoopbackServer proxy("proxy", proxyRoot.path());
    // The proxy itself is reached over plain http.
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());

    for (const char* variable : {"https_proxy", "HTTPS_PROXY", "all_proxy"}) {
        SCOPED_TRACE(variable);
        // The log is removed first, so each variable's check is judged only by its own traffic.
        std::filesystem::remove(proxyRoot.path() / "proxy.log");
        setenv(variable, proxyUrl.c_str(), 1);
        ServiceCall call = check({m_server.url("/files/latest.json")});
        unsetenv(variable);
        ASSERT_TRUE(call.reply && call.reply->ok()) << call.reply->error.value_or("");
        EXPECT_NE(readFile(proxyRoot.path() / "proxy.log")
                      .find("127.0.0.1:" + m_server.url("").substr(18)),
                  std::string::npos);
    }

    // The no-proxy list bypasses it.
    std::filesystem::remove(proxyRoot.path() / "proxy.log");
    // A proxy on port 1 would fail the check, so success proves the no_proxy entry bypassed it.
    setenv("https_proxy", "http://127.0.0.1:1", 1);
    setenv("no_proxy", "127.0.0.1", 1);
    ServiceCall bypassed = check({m_server.url("/files/latest.json")});
    unsetenv("https_proxy");
    unsetenv("no_proxy");
    ASSERT_TRUE(bypassed.reply && bypassed.reply->ok()) << bypassed.reply->error.value_or("");

    // A caller's proxy wins over the environment; an unusable one ends the check.
    CheckOptions options;
    options.proxy = proxyUrl;
    // The environment's proxy is unusable, so success shows the caller's proxy was used; the log
    // at 873 confirms it carried traffic.
    setenv("https_proxy", "http://127.0.0.1:1", 1);
    ServiceCall viaCaller = check({m_server.url("/files/latest.json")}, options);
    unsetenv("https_proxy");
    ASSERT_TRUE(viaCaller.reply && viaCaller.reply->ok()) << viaCaller.reply->error.value_or("");
    EXPECT_TRUE(std::filesystem::exists(proxyRoot.path() / "proxy.log"));
    // An unsupported proxy scheme must fail with a message mentioning the proxy.
    options.proxy = "gopher://127.0.0.1:70";
    EXPECT_NE(failure({m_server.url("/files/latest.json")}, options).find("proxy"),
              std::string::npos);
}

TEST_F(UpdateCheckTest, HonoursCallerOptions) {
    // An older manifest, reported only because allowDowngrades is set.
    m_server.addFile("latest.json", manifest("0.9.0", kShortOnly));

    CheckOptions options;
    options.headers = {{"Accept", "application/vnd.tuffle+json"}, {"X-Channel", "beta"}};
    options.allowDowngrades = true;
    options.timeoutMs = 20000;
    ServiceCall downgrade = check({m_server.url("/files/latest.json")}, options);
    ASSERT_TRUE(downgrade.reply && downgrade.reply->ok());
    EXPECT_EQ(downgrade.reply->value["version"], "0.9.0");
    const auto headers = m_server.requests().back()["headers"];
    // The caller's Accept replaces the default one, and extra headers are sent as given.
    EXPECT_EQ(headers["Accept"], "application/vnd.tuffle+json");
    EXPECT_EQ(headers["X-Channel"], "beta");

    // The caller's platform key fills {{target}} and is the only key tried.
    CheckOptions target;
    target.target = "custom-key";
    // This manifest has only the short key, so the custom key is not found and the short key is
    // not tried.
    m_server.addFile("custom-key", manifest("1.0.1", kShortOnly));
    ServiceCall custom = check({m_server.url("/files/{{target}}")}, target);
    EXPECT_EQ(custom.reply->error.value_or(""),
              "the platform `custom-key` was not found in the response `platforms` object");
    m_server.addFile("custom-key", manifest("1.0.1", R"({"custom-key": {"url": "https://e/c",
        "signature": "s"}})"));
    custom = check({m_server.url("/files/{{target}}")}, target);
    ASSERT_TRUE(custom.reply && custom.reply->ok()) << custom.reply->error.value_or("");
    // {{target}} in the endpoint is replaced by the caller's key.
    EXPECT_EQ(m_server.requests().back()["path"], "/files/custom-key");
}

TEST_F(UpdateCheckTest, RefusesInjectedHeadersAndHonoursTheTimeLimit) {
    m_server.addFile("latest.json", manifest("1.0.1", kShortOnly));
    // The header cases are a value carrying CR LF plus another header, a name with a space, and an
    // empty name.
    for (const HttpHeader& header : std::vector<HttpHeader>{
             {"X-Channel", "beta\r\nX-Evil: 1"}, {"Bad Name", "v"}, {"", "v"}}) {
        CheckOptions options;
        options.headers = {header};
        EXPECT_NE(
            failure({m_server.url("/files/latest.json")}, options).find("invalid HTTP header"),
            std::string::npos)
            << header.name;
    }
    // None of the rejected headers led to a request, so the check fails before anything is sent.
    EXPECT_TRUE(m_server.requests().empty());

    CheckOptions quick;
    // A 100 ms limit against the /slow/ path must end in a message containing "Timeout".
    quick.timeoutMs = 100;
    std::string timedOut = failure({m_server.url("/slow/latest.json")}, quick);
    EXPECT_NE(timedOut.find("Timeout"), std::string::npos) << timedOut;
}

TEST_F(UpdateCheckTest, FailsWithoutEndpointsOrBundle) {
    EXPECT_EQ(failure({}), "Updater does not have any endpoints set.");

    UpdateSettings noBundle = settings({m_server.url("/status/204")});
    // The settings lose their executable path and the platform reports a bare file name with no
    // bundle around it, so the check fails with this message.
    noBundle.executablePath.clear();
    m_platform->executable = "tuffle";
    Updater service(noBundle, m_platform, m_queue.poster());
    EXPECT_EQ(checkNow(service, m_queue).reply->error.value_or(""),
              "Failed to determine updater package extract path.");

    // An unclosed bracket in the host must give some error.
    EXPECT_NE(failure({"https://[broken/x"}), "<no failure>");
}

TEST_F(UpdateCheckTest, LooksForNoUpdateOutsideItsOwnInstall) {
    m_server.addFile("latest.json", manifest("1.0.1", kShortOnly));
    // A downloads folder holding the program, the marker gone; and a
    // package's shared folder.
    fs::remove(m_home.path() / "Tuffle.app/Contents/Resources/tuffle-install");
    for (const fs::path& executable : {m_home.path() / "Tuffle.app/Contents/MacOS/tuffle",
                                       fs::path("/usr/games/tuffle-desktop")}) {
        SCOPED_TRACE(executable.string());
        UpdateSettings s = settings({m_server.url("/files/latest.json")});
        s.executablePath = executable;
        Updater service(s, m_platform, m_queue.poster());
        ServiceCall call = checkNow(service, m_queue);
        ASSERT_TRUE(call.reply && call.reply->ok());
        EXPECT_TRUE(call.reply->value.is_null());
    }
    // Both checks answer null without contacting the server.
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(UpdateCheckTest, KeepsHandlesPerWindowUntilReleased) {
    m_server.addFile("latest.json", manifest("1.0.1", kShortOnly));
    Updater service(settings({m_server.url("/files/latest.json")}), m_platform, m_queue.poster());
    // Handles differ between checks, including checks from different windows.
    std::uint64_t fromMain = checkNow(service, m_queue, {}, "main").reply->value["rid"];
    std::uint64_t first = checkNow(service, m_queue, {}, "update").reply->value["rid"];
    std::uint64_t second = checkNow(service, m_queue, {}, "update").reply->value["rid"];
    EXPECT_NE(first, second);
    EXPECT_NE(first, fromMain);
    EXPECT_TRUE(service.foundUpdate("update", first));
    EXPECT_TRUE(service.foundUpdate("update", second));

    // releaseHandle drops one handle of a window; releaseWindow drops all of that window's handles
    // and leaves other windows' handles alone.
    service.releaseHandle("update", first);
    EXPECT_FALSE(service.foundUpdate("update", first));
    EXPECT_TRUE(service.foundUpdate("update", second));
    service.releaseWindow("update");
    EXPECT_FALSE(service.foundUpdate("update", second));
    EXPECT_TRUE(service.foundUpdate("main", fromMain));
}

TEST_F(UpdateCheckTest, RunsChecksSideBySide) {
    m_server.addFile("latest.json", manifest("1.0.1", kShortOnly));
    Updater service(settings({m_server.url("/files/latest.json")}), m_platform, m_queue.poster());
    std::vector<UpdateReply> replies;
    // Four checks start at once, alternating between two windows. No answer may arrive before the
    // queue runs, and then all four must arrive and succeed.
    for (int i = 0; i < 4; ++i) {
        service.check(i % 2 == 0 ? "main" : "update", {},
                      [&replies](UpdateReply reply) { replies.push_back(reply); });
    }
    EXPECT_TRUE(replies.empty());
    ASSERT_TRUE(m_queue.runUntil([&] { return replies.size() == 4; }));
    for (const UpdateReply& reply : replies) {
        EXPECT_TRUE(reply.ok());
    }
}

}  // namespace
}  // namespace tuffle::update
