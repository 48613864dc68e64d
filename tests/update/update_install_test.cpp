#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "archive_extractor.h"
#include "bundle_installer.h"
#include "bundle_location.h"
#include "linux/linux_install_platform.h"
#include "privileged_command.h"
#include "run_process.h"
#include "update_error.h"
#include "update_service.h"
#include "update_test_support.h"

namespace tuffle::update {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using namespace testing;
using Type = TarEntry::Type;

constexpr std::int64_t kTime = 1600000000;

std::vector<TarEntry> newBundle(const std::string& top = "Tuffle.app") {
    return {
        tarFolder(top + "/", 0755, kTime),
        tarFolder(top + "/Contents/", 0755, kTime),
        tarFile(top + "/Contents/Info.plist", "<plist>new</plist>", 0644, kTime),
        tarFolder(top + "/Contents/MacOS/", 0755, kTime),
        tarFile(top + "/Contents/MacOS/tuffle", "new program", 04755, kTime + 60),
        tarFile(top + "/Contents/Resources/big.bin", std::string(70000, 'x'), 0600, kTime),
        tarLink(top + "/Contents/Current", Type::Symlink, "MacOS"),
    };
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

std::int64_t mtimeOf(const fs::path& path) {
    struct stat info {};
    lstat(path.c_str(), &info);
    return info.st_mtim.tv_sec;
}

bool isEmptyFolder(const fs::path& path) {
    return fs::is_empty(path);
}

class InstallFixture : public ::testing::Test {
protected:
    InstallFixture() {
        writeFile(bundle() / "Contents/MacOS/tuffle", "old program");
        writeFile(bundle() / "Contents/Info.plist", "<plist>old</plist>");
        fs::create_directories(tempRoot());
    }

    fs::path bundle() const { return m_home.path() / "Applications/Tuffle.app"; }
    fs::path tempRoot() const { return m_home.path() / "tmp"; }
    bool bundleIsOld() const {
        return readFile(bundle() / "Contents/MacOS/tuffle") == "old program";
    }

    TempDir m_home;
};

class UpdateInstallTest : public InstallFixture {
protected:
    static void SetUpTestSuite() { s_keys = new MinisignKeys(); }
    static void TearDownTestSuite() { delete s_keys; }

    UpdateSettings settings() const {
        UpdateSettings s;
        s.endpoints = {m_server.url("/files/latest.json")};
        s.publicKey = s_keys->publicKeyBase64();
        s.currentVersion = "1.0.0";
        s.identity = BuildIdentity{"darwin", "aarch64", "app"};
        s.caFile = m_server.caFile().string();
        s.executablePath = bundle() / "Contents/MacOS/tuffle";
        s.tempRoot = tempRoot();
        return s;
    }

    // Serves the archive with the given signature and finds it by a check.
    std::uint64_t publish(UpdateService& service, const std::string& archive,
                          const std::string& signature, const std::string& route = "files") {
        m_server.addFile("app.tar.gz", archive);
        ordered_json manifest = {{"version", "1.0.1"},
                                 {"url", m_server.url("/" + route + "/app.tar.gz")},
                                 {"signature", signature}};
        m_server.addFile("latest.json", manifest.dump());
        ServiceCall call = checkNow(service, m_queue);
        EXPECT_TRUE(call.reply && call.reply->ok()) << call.reply->error.value_or("");
        return call.reply->value["rid"];
    }

    static MinisignKeys* s_keys;
    ProxyEnvironmentGuard m_proxyGuard;
    TestHttpsServer m_server;
    std::shared_ptr<FakeInstallPlatform> m_platform = std::make_shared<FakeInstallPlatform>();
    PostedQueue m_queue;
};
MinisignKeys* UpdateInstallTest::s_keys = nullptr;

TEST_F(UpdateInstallTest, DownloadsVerifiesAndReplacesTheBundle) {
    UpdateService service(settings(), m_platform, m_queue.poster());
    // The archive's top folder name does not matter.
    const std::string archive = makeTarGz(newBundle("Renamed.app"));
    std::uint64_t rid = publish(service, archive, s_keys->sign(archive));

    ServiceCall call = installNow(service, m_queue, rid);
    ASSERT_TRUE(call.reply);
    ASSERT_TRUE(call.reply->ok()) << *call.reply->error;
    EXPECT_FALSE(call.answeredInsideCall);
    EXPECT_TRUE(call.reply->value.is_null());

    ASSERT_GE(call.progress.size(), 3u);
    EXPECT_EQ(call.progress.front().dump(), R"({"event":"Started","data":{"contentLength":)" +
                                                std::to_string(archive.size()) + "}}");
    EXPECT_EQ(call.progress.back().dump(), R"({"event":"Finished"})");
    std::size_t received = 0;
    for (std::size_t i = 1; i + 1 < call.progress.size(); ++i) {
        EXPECT_EQ(call.progress[i]["event"], "Progress");
        received += call.progress[i]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(received, archive.size());

    const fs::path program = bundle() / "Contents/MacOS/tuffle";
    EXPECT_EQ(readFile(program), "new program");
    EXPECT_EQ(modeOf(program), 0755u);
    EXPECT_EQ(mtimeOf(program), kTime + 60);
    EXPECT_EQ(modeOf(bundle() / "Contents/Resources/big.bin"), 0600u);
    EXPECT_EQ(mtimeOf(bundle() / "Contents/Info.plist"), kTime);
    EXPECT_EQ(fs::read_symlink(bundle() / "Contents/Current"), "MacOS");
    EXPECT_FALSE(fs::exists(m_home.path() / "Applications/Renamed.app"));
    EXPECT_TRUE(isEmptyFolder(tempRoot()));
    EXPECT_EQ(m_platform->privilegedCalls, 0);

    EXPECT_EQ(m_server.requests().back()["headers"]["Accept"], "application/octet-stream");
    // The handle stays after the request.
    EXPECT_TRUE(service.foundUpdate("update", rid));

    RestartCommand restart = service.restartCommand({"--flag", "value"});
    EXPECT_EQ(restart.program, program);
    EXPECT_EQ(restart.arguments, (std::vector<std::string>{"--flag", "value"}));
}

TEST_F(UpdateInstallTest, ReportsUnknownLengthAndAcceptsLegacySignatures) {
    UpdateService service(settings(), m_platform, m_queue.poster());
    const std::string archive = makeTarGz(newBundle());
    std::uint64_t rid = publish(service, archive, s_keys->sign(archive, true), "chunked");

    ServiceCall call = installNow(service, m_queue, rid);
    ASSERT_TRUE(call.reply && call.reply->ok()) << call.reply->error.value_or("");
    EXPECT_EQ(call.progress.front().dump(), R"({"event":"Started","data":{"contentLength":null}})");
    EXPECT_GT(call.progress.size(), 3u);
    EXPECT_EQ(call.progress.back().dump(), R"({"event":"Finished"})");
    EXPECT_EQ(readFile(bundle() / "Contents/MacOS/tuffle"), "new program");
}

TEST_F(UpdateInstallTest, LeavesTheBundleAloneWhenDownloadOrSignatureFails) {
    MinisignKeys otherKeys;
    const std::string archive = makeTarGz(newBundle());
    std::string tampered = archive;
    tampered[tampered.size() / 2] ^= 0x01;

    const struct {
        const char* name;
        std::string served;
        std::string signature;
        std::string route;
        std::string message;
        bool finished;
    } cases[] = {
        {"another key", archive, otherKeys.sign(archive), "files",
         "The signature was created with a different key than the one provided", true},
        {"tampered archive", tampered, s_keys->sign(archive), "files",
         "The signature verification failed", true},
        {"missing archive", archive, s_keys->sign(archive), "status/404",
         "`Download request failed with status: 404 Not Found`", false},
        {"unknown status", archive, s_keys->sign(archive), "status/599",
         "`Download request failed with status: 599 <unknown status code>`", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateService service(settings(), m_platform, m_queue.poster());
        std::uint64_t rid = publish(service, c.served, c.signature, c.route);
        ServiceCall call = installNow(service, m_queue, rid);
        ASSERT_TRUE(call.reply);
        EXPECT_EQ(call.reply->error.value_or(""), c.message);
        if (c.finished) {
            ASSERT_FALSE(call.progress.empty());
            EXPECT_EQ(call.progress.back()["event"], "Finished");
        } else {
            EXPECT_TRUE(call.progress.empty());
        }
        EXPECT_TRUE(bundleIsOld());
        EXPECT_TRUE(isEmptyFolder(tempRoot()));
    }
}

TEST_F(UpdateInstallTest, RefusesUnknownHandlesOversizedDownloadsAndASecondInstallation) {
    UpdateSettings small = settings();
    small.maxDownloadBytes = 1000;
    const std::string archive = makeTarGz(newBundle());
    ASSERT_GT(archive.size(), 1000u);

    for (const char* route : {"files", "chunked"}) {
        SCOPED_TRACE(route);
        UpdateService service(small, m_platform, m_queue.poster());
        std::uint64_t rid = publish(service, archive, s_keys->sign(archive), route);
        ServiceCall call = installNow(service, m_queue, rid);
        EXPECT_NE(call.reply->error.value_or("").find("larger than the limit of 1000 bytes"),
                  std::string::npos);
        EXPECT_TRUE(bundleIsOld());
        EXPECT_EQ(service.foundUpdate("main", rid), std::nullopt);
        EXPECT_EQ(installNow(service, m_queue, rid, {}, "main").reply->error.value_or(""),
                  "resource id " + std::to_string(rid) + " is invalid");
    }

    UpdateService service(settings(), m_platform, m_queue.poster());
    std::uint64_t rid = publish(service, archive, s_keys->sign(archive), "slow");
    std::vector<UpdateReply> replies;
    for (int i = 0; i < 2; ++i) {
        service.downloadAndInstall(
            "update", rid, {}, [](const ordered_json&) {},
            [&replies](UpdateReply reply) { replies.push_back(reply); });
    }
    ASSERT_TRUE(m_queue.runUntil([&] { return replies.size() == 2; }));
    EXPECT_EQ(replies[0].error.value_or(""), "Another update is already being installed");
    EXPECT_TRUE(replies[1].ok()) << replies[1].error.value_or("");
    EXPECT_EQ(readFile(bundle() / "Contents/MacOS/tuffle"), "new program");
}

class BundleInstallerTest : public InstallFixture {
protected:
    BundleInstaller installer(BundleInstaller::RenameFn rename = {}) {
        BundleInstaller::Options options;
        options.tempRoot = tempRoot();
        options.rename = std::move(rename);
        return BundleInstaller(
            [this](const fs::path& extracted, const fs::path& target) {
                return m_platform.replaceWithPrivileges(extracted, target);
            },
            options);
    }

    FakeInstallPlatform m_platform;
};

std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const UpdateError& error) {
        return error.what();
    }
    return "";
}

TEST_F(BundleInstallerTest, PutsTheOldBundleBackWhenTheFinalRenameFails) {
    int calls = 0;
    auto failSecond = [&calls](const fs::path& from, const fs::path& to) {
        if (++calls == 2) {
            return std::make_error_code(std::errc::io_error);
        }
        std::error_code ec;
        fs::rename(from, to, ec);
        return ec;
    };
    const std::string archive = makeTarGz(newBundle());
    std::string message =
        failureOf([&] { installer(failSecond).install(bytesOf(archive), bundle()); });
    EXPECT_NE(message.find("failed to move the new app into place"), std::string::npos) << message;
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(bundleIsOld());
    EXPECT_TRUE(isEmptyFolder(tempRoot()));
}

TEST_F(BundleInstallerTest, AsksForPrivilegesWhenTheFolderMayNotBeWritten) {
    auto denied = [](const fs::path&, const fs::path&) {
        return std::make_error_code(std::errc::permission_denied);
    };
    const std::string archive = makeTarGz(newBundle());

    m_platform.grantPrivileges = false;
    try {
        installer(denied).install(bytesOf(archive), bundle());
        ADD_FAILURE() << "no failure";
    } catch (const UpdateError& error) {
        EXPECT_STREQ(error.what(), "Failed to move the new app into place");
        EXPECT_EQ(error.kind(), UpdateError::Kind::PermissionDenied);
    }
    EXPECT_EQ(m_platform.privilegedCalls, 1);
    EXPECT_TRUE(bundleIsOld());
    EXPECT_TRUE(isEmptyFolder(tempRoot()));

    m_platform.grantPrivileges = true;
    installer(denied).install(bytesOf(archive), bundle());
    EXPECT_EQ(m_platform.privilegedCalls, 2);
    EXPECT_EQ(readFile(bundle() / "Contents/MacOS/tuffle"), "new program");
    EXPECT_TRUE(isEmptyFolder(tempRoot()));
}

TEST_F(BundleInstallerTest, RefusesEntriesThatWouldLandOutsideTheBundle) {
    const struct {
        const char* name;
        TarEntry entry;
    } cases[] = {
        {"dot-dot component", tarFile("Tuffle.app/../../escaped", "x")},
        {"dot-dot at the top", tarFile("../escaped", "x")},
        {"absolute path", tarFile("/tmp/escaped", "x")},
        {"absolute link", tarLink("Tuffle.app/link", Type::Symlink, "/etc")},
        {"climbing link", tarLink("Tuffle.app/Contents/link", Type::Symlink, "../../x")},
        {"dot-dot after a name", tarLink("Tuffle.app/link", Type::Symlink, "a/../../x")},
        {"hard link out", tarLink("Tuffle.app/hard", Type::Hardlink, "../outside")},
        {"fifo", tarLink("Tuffle.app/fifo", Type::Fifo, "")},
        {"file as the top", tarFile("Tuffle.app", "x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TarEntry> entries = newBundle();
        entries.push_back(c.entry);
        const std::string archive = makeTarGz(entries);
        std::string message = failureOf([&] { installer().install(bytesOf(archive), bundle()); });
        EXPECT_NE(message.find("refusing archive entry"), std::string::npos) << message;
        EXPECT_TRUE(bundleIsOld());
        EXPECT_TRUE(isEmptyFolder(tempRoot()));
        EXPECT_FALSE(fs::exists(m_home.path() / "escaped"));
    }

    // Links that stay inside are kept; so are hard links within the archive.
    std::vector<TarEntry> entries = newBundle();
    entries.push_back(
        tarLink("Tuffle.app/Contents/Frameworks/lib", Type::Symlink, "../MacOS/tuffle"));
    entries.push_back(
        tarLink("Tuffle.app/Contents/copy", Type::Hardlink, "Tuffle.app/Contents/Info.plist"));
    const std::string archive = makeTarGz(entries);
    installer().install(bytesOf(archive), bundle());
    EXPECT_EQ(readFile(bundle() / "Contents/Frameworks/lib"), "new program");
    EXPECT_EQ(readFile(bundle() / "Contents/copy"), "<plist>new</plist>");
}

TEST_F(BundleInstallerTest, FailsOnUnreadableArchivesAndSharedFolders) {
    std::string message = failureOf([&] { installer().install(bytesOf("not a gzip"), bundle()); });
    EXPECT_FALSE(message.empty());
    EXPECT_TRUE(bundleIsOld());
    EXPECT_TRUE(isEmptyFolder(tempRoot()));

    for (const char* shared : {"/", "/usr", "/usr/local/bin", "/opt/tuffle/bin"}) {
        EXPECT_NE(failureOf([&] { installer().install(bytesOf("x"), shared); }).find("refusing"),
                  std::string::npos)
            << shared;
    }
}

#if defined(__linux__)
TEST_F(BundleInstallerTest, LinuxPlatformRunsTheReplacementThroughItsElevator) {
    writeFile(tempRoot() / "new/tuffle", "new program");
    LinuxInstallPlatform refused({"false"});
    EXPECT_FALSE(refused.replaceWithPrivileges(tempRoot() / "new", bundle()));
    EXPECT_TRUE(bundleIsOld());

    // "env" stands in for pkexec: it runs the command as it is.
    LinuxInstallPlatform granted({"env"});
    EXPECT_FALSE(granted.privilegedStepNeedsMainThread());
    EXPECT_TRUE(granted.replaceWithPrivileges(tempRoot() / "new", bundle()));
    EXPECT_EQ(readFile(bundle() / "tuffle"), "new program");
    EXPECT_FALSE(fs::exists(tempRoot() / "new"));

    const fs::path self = granted.runningExecutable();
    EXPECT_EQ(self.filename(), "update_install_test");
    EXPECT_EQ(granted.restartProgram(self), self);
}
#endif

TEST(BundleLocationTest, FindsTheBundleOfAnExecutable) {
    const std::pair<const char*, const char*> cases[] = {
        {"/Applications/Tuffle.app/Contents/MacOS/tuffle", "/Applications/Tuffle.app"},
        {"/opt/tuffle/tuffle-desktop", "/opt/tuffle"},
        {"tuffle", ""},
    };
    for (const auto& [executable, bundle] : cases) {
        EXPECT_EQ(findBundlePath(executable), fs::path(bundle)) << executable;
    }
    EXPECT_TRUE(isReplaceableBundle("/Applications/Tuffle.app"));
    EXPECT_TRUE(isReplaceableBundle("/opt/tuffle"));
    EXPECT_FALSE(isReplaceableBundle("relative/folder"));
}

TEST(PrivilegedCommandTest, QuotesPathsForTheShellAndAppleScript) {
    EXPECT_EQ(privilegedReplaceCommand("/tmp/x", "/Applications/T.app"),
              "rm -rf '/Applications/T.app' && mv -f '/tmp/x' '/Applications/T.app'");
    EXPECT_EQ(shellQuote("it's"), "'it'\\''s'");
    EXPECT_EQ(appleScriptString(R"(a "b" \c)"), R"("a \"b\" \\c")");
    EXPECT_EQ(
        privilegedReplaceAppleScript("/t/x", "/A/it's \"q\".app"),
        R"(do shell script "rm -rf '/A/it'\\''s \"q\".app' && mv -f '/t/x' '/A/it'\\''s \"q\".app'" with administrator privileges)");

    // The command does exactly what it says for awkward names.
    TempDir dir;
    const fs::path bundle = dir.path() / R"(Tu'f"f\le $(touch pwned) `x`.app)";
    const fs::path extracted = dir.path() / "new 'one'";
    writeFile(bundle / "old", "old");
    writeFile(extracted / "new", "new");
    writeFile(dir.path() / "canary", "keep");
    ASSERT_EQ(runProcess({"/bin/sh", "-c", privilegedReplaceCommand(extracted, bundle)}), 0);
    EXPECT_EQ(readFile(bundle / "new"), "new");
    EXPECT_FALSE(fs::exists(bundle / "old"));
    EXPECT_FALSE(fs::exists(extracted));
    EXPECT_EQ(readFile(dir.path() / "canary"), "keep");
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
}

}  // namespace
}  // namespace tuffle::update
