/*
 * Exercises the self-update path end to end: an Updater finds a signed manifest on a local HTTPS
 * server, downloads the tar.gz archive, checks its minisign signature and swaps the new bundle in
 * for the old one under a temporary home folder. InstallFixture lays out a 1.0.0 install and a
 * fake platform shared with every Updater a test builds. UpdateInstallTest adds the server,
 * suite-wide signing keys and a queue on which replies are posted, so serve or publish must run
 * before checkNow or installNow. BundleInstallerTest drives the swap directly with a replaceable
 * exchange step. Root-only cases fork a child that drops to nobody to show when the administrator
 * step is asked for or refused, and the rest pin the helpers for bundle location, command quoting
 * and the Linux elevator.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "update/archive_extractor.h"
#include "update/archive_handover.h"
#include "update/bundle_installer.h"
#include "update/bundle_location.h"
#include "update/linux/linux_install_platform.h"
#include "update/privileged_command.h"
#include "update/privileged_install.h"
#include "update/run_process.h"
#include "update/support/update_test_support.h"
#include "update/update_error.h"
#include "update/updater.h"

namespace tuffle::update {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using namespace testing;
using Type = TarEntry::Type;

// Base modification time written into archive entries; the program entry gets kTime + 60, so an
// install can be shown to keep each entry's own mtime rather than one shared value.
constexpr std::int64_t kTime = 1600000000;
// Program path relative to the bundle root, used both inside archives and in the installed bundle.
const fs::path kExecutable = "Contents/MacOS/tuffle";
// User and group id the forked child switches to, and that chownTree hands an install to, to act
// as an ordinary user.
constexpr uid_t kNobody = 65534;
// An owner other than root, used to show that a root-owned sticky folder stops passing once the
// helper belongs to someone else.
constexpr uid_t kOwner = 4242;

// Builds a 1.0.1 update from installEntries and makes entry 1, the program, setuid 04755 with
// mtime kTime + 60; the download case expects 0755 back, so extraction must drop the setuid bit
// while keeping the mtime. The added entries cover a plain file, a 70000-byte private 0600 file
// and a relative symlink, each checked after installing.
std::vector<TarEntry> newBundle(const std::string& top = "Tuffle.app",
                                const std::string& version = "1.0.1") {
    std::vector<TarEntry> entries = installEntries(top, kExecutable, version);
    entries[1].mode = 04755;
    entries[1].mtime = kTime + 60;
    entries.insert(
        entries.end(),
        {
            tarFile(top + "/Contents/Info.plist", "<plist>new</plist>", 0644, kTime),
            tarFile(top + "/Contents/Resources/big.bin", std::string(70000, 'x'), 0600, kTime),
            tarLink(top + "/Contents/Current", Type::Symlink, "MacOS"),
        });
    return entries;
}

// Views the string's bytes without copying; the span is valid only while text is alive, so callers
// keep the string around for the whole call that reads it.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Uses lstat, so a symlink is described itself and its target is not followed.
struct stat statOf(const fs::path& path) {
    struct stat info {};
    lstat(path.c_str(), &info);
    return info;
}

// Keeps permission, setuid, setgid and sticky bits and drops the file type; a setuid executable
// gives 04755, a plain one 0755.
mode_t modeOf(const fs::path& path) {
    return statOf(path).st_mode & 07777;
}

// Whole seconds only, matching the whole-second mtimes set on archive entries.
std::int64_t mtimeOf(const fs::path& path) {
    return statOf(path).st_mtim.tv_sec;
}

// Sorted so comparing against an expected list does not depend on directory order; a staging
// folder left beside the bundle makes the list longer than {"Tuffle.app"}.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `body` in a child process as user nobody that keeps root as its
// saved user, as a program whose administrator prompt is granted would
// regain it (FakeInstallPlatform does). Answers whether the child passed.
bool passesAsNobody(const std::function<void()>& body) {
    // Flushes stdio before fork so buffered output is not written twice, once by each process.
    std::fflush(nullptr);
    const pid_t pid = fork();
    // Order matters: supplementary groups and group ids are dropped first, while still root,
    // because once the user ids are nobody the process could not change its groups without first
    // regaining root. Saved ids stay 0 so code in the child can regain root.
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, 0) != 0 ||
            setresuid(kNobody, kNobody, 0) != 0) {
            // Exit status 3 marks that privileges could not be dropped; _Exit skips atexit
            // handlers and static destructors the child shares with the parent runner.
            std::_Exit(3);
        }
        bool passed = false;
        try {
            body();
            // EXPECT failures in the child are recorded only in the child's copy of gtest state,
            // so they must be turned into the exit status here to reach the parent.
            passed = !::testing::Test::HasFailure();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "exception as nobody: %s\n", error.what());
        }
        std::fflush(nullptr);
        // Exits 0 only when body ran without a failure or an exception; the parent reads any other
        // outcome as false.
        std::_Exit(passed ? 0 : 1);
    }
    int status = 0;
    // Waits for this child only; death by a signal or any non-zero exit counts as not passing.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Hands root and everything beneath it to owner as both user and group; lchown changes links
// themselves, not their targets. A failed ASSERT here returns from this helper only, not from the
// calling test.
void chownTree(const fs::path& root, uid_t owner) {
    ASSERT_EQ(lchown(root.c_str(), owner, owner), 0);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        ASSERT_EQ(lchown(entry.path().c_str(), owner, owner), 0);
    }
}

// Each test starts with a 1.0.0 install at <home>/Applications/Tuffle.app holding an old
// Info.plist, an empty tmp folder, and a fake platform whose running executable is that bundle's
// program, as if the app ran from it.
class InstallFixture : public ::testing::Test {
protected:
    InstallFixture() {
        writeInstall(bundle(), kExecutable, "1.0.0");
        writeFile(bundle() / "Contents/Info.plist", "<plist>old</plist>");
        fs::create_directories(tempRoot());
        m_platform->executable = bundle() / kExecutable;
    }

    fs::path bundle() const { return m_home.path() / "Applications/Tuffle.app"; }
    fs::path tempRoot() const { return m_home.path() / "tmp"; }
    // Old and new are told apart only by the program's content, which the archive and install
    // helpers write as "program <version>".
    bool bundleIsOld() const { return readFile(bundle() / kExecutable) == "program 1.0.0"; }
    bool bundleIsNew() const { return readFile(bundle() / kExecutable) == "program 1.0.1"; }
    // Nothing of an update is left: no staging folder beside the bundle, no
    // archive handed to the administrator's step.
    bool noLeftovers() const {
        // Checks both places an update writes to: the bundle's parent must hold nothing but
        // Tuffle.app, and tempRoot must be empty.
        return namesIn(bundle().parent_path()) == std::vector<std::string>{"Tuffle.app"} &&
               fs::is_empty(tempRoot());
    }

    TempDir m_home;
    // One platform shared by the fixture and every Updater a test builds, so what it records, such
    // as privilegedCalls and privilegedRequest, can be read after a call.
    std::shared_ptr<FakeInstallPlatform> m_platform = std::make_shared<FakeInstallPlatform>();
};

// Adds the local HTTPS server, the posted queue on which Updater delivers replies, and a proxy
// guard. Members are built before any test body runs, so settings() can read the server's URL and
// CA file.
class UpdateInstallTest : public InstallFixture {
protected:
    // One key pair for the whole suite, created before the first test and deleted after the last.
    static void SetUpTestSuite() { s_keys = new MinisignKeys(); }
    static void TearDownTestSuite() { delete s_keys; }

    // The platform and the settings hold the same public key, so signatures from s_keys verify and
    // those from any other MinisignKeys do not.
    UpdateInstallTest() { m_platform->publicKey = s_keys->publicKeyBase64(); }

    // Points the updater at the local manifest, trusts the server's CA file and says the running
    // build is 1.0.0 at the fixture's bundle, so a manifest of 1.0.1 counts as an update.
    UpdateSettings settings() const {
        UpdateSettings s;
        s.endpoints = {m_server.url("/files/latest.json")};
        s.publicKey = m_platform->publicKey;
        s.currentVersion = "1.0.0";
        s.identity = BuildIdentity{"darwin", "aarch64", "app"};
        s.caFile = m_server.caFile().string();
        s.executablePath = bundle() / kExecutable;
        s.tempRoot = tempRoot();
        return s;
    }

    // Serves the archive with the given signature and finds it by a check.
    std::uint64_t publish(Updater& service, const std::string& archive,
                          const std::string& signature, const std::string& route = "files") {
        // Serves first, so the check run by find fetches the manifest just added.
        serve(archive, signature, route);
        return find(service);
    }

    void serve(const std::string& archive, const std::string& signature,
               const std::string& route = "files") {
        // The archive is always added under the same name; only the route in the manifest URL
        // changes how it is reached (files, chunked, slow, status/<code>).
        m_server.addFile("app.tar.gz", archive);
        // The manifest always announces 1.0.1, the version that archives and signed comments are
        // checked against.
        ordered_json manifest = {{"version", "1.0.1"},
                                 {"url", m_server.url("/" + route + "/app.tar.gz")},
                                 {"signature", signature}};
        m_server.addFile("latest.json", manifest.dump());
    }

    // Root's install that an ordinary user may read but not change (root
    // only), with the new bundle published for it.
    void serveToASharedInstall() {
        // Opens the home folder, and each folder from the CA file's up to the system temp folder,
        // to others, so the child running as nobody can read the install and the CA file.
        fs::permissions(m_home.path(), fs::perms(0755));
        for (fs::path folder = m_server.caFile().parent_path(); folder != fs::temp_directory_path();
             folder = folder.parent_path()) {
            fs::permissions(folder, fs::perms(0755));
        }
        // Sticky and world-writable, so nobody may write into tempRoot while entries there can be
        // removed only by their owners.
        fs::permissions(tempRoot(), fs::perms(01777));
        const std::string archive = makeTarGz(newBundle());
        serve(archive, s_keys->sign(archive));
    }

    std::uint64_t find(Updater& service) {
        ServiceCall call = checkNow(service, m_queue);
        // EXPECT rather than ASSERT because this helper returns a value; the streamed text tells
        // why the check failed.
        EXPECT_TRUE(call.reply && call.reply->ok()) << call.reply->error.value_or("");
        // The check's reply carries the handle, rid, that an install must be given.
        return call.reply->value["rid"];
    }

    static MinisignKeys* s_keys;
    ProxyEnvironmentGuard m_proxyGuard;
    TestHttpsServer m_server;
    PostedQueue m_queue;
};
MinisignKeys* UpdateInstallTest::s_keys = nullptr;

TEST_F(UpdateInstallTest, DownloadsVerifiesAndReplacesTheBundle) {
    Updater service(settings(), m_platform, m_queue.poster());
    // The archive's top folder name does not matter.
    const std::string archive = makeTarGz(newBundle("Renamed.app"));
    // The signed comment names release 1.0.1 and an archive file name, matching the manifest; the
    // older-release case shows a mismatched release in this comment is refused.
    std::uint64_t rid = publish(
        service, archive, s_keys->sign(archive, false, "Tuffle Desktop Pet 1.0.1 app.tar.gz"));

    ServiceCall call = installNow(service, m_queue, rid);
    ASSERT_TRUE(call.reply);
    ASSERT_TRUE(call.reply->ok()) << *call.reply->error;
    // The reply arrives later through the queue, not before installNow's call returns, so the
    // install does not run inside the call.
    EXPECT_FALSE(call.answeredInsideCall);
    EXPECT_TRUE(call.reply->value.is_null());

    // At least Started, one Progress and Finished; the files route announces a length, so Started
    // carries the archive size.
    ASSERT_GE(call.progress.size(), 3u);
    EXPECT_EQ(call.progress.front().dump(), R"({"event":"Started","data":{"contentLength":)" +
                                                std::to_string(archive.size()) + "}}");
    EXPECT_EQ(call.progress.back().dump(), R"({"event":"Finished"})");
    std::size_t received = 0;
    // Every event between the first and last must be Progress, and their chunk lengths must add up
    // exactly to the archive size, so no byte is missed or counted twice.
    for (std::size_t i = 1; i + 1 < call.progress.size(); ++i) {
        EXPECT_EQ(call.progress[i]["event"], "Progress");
        received += call.progress[i]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(received, archive.size());

    const fs::path program = bundle() / kExecutable;
    EXPECT_EQ(readFile(program), "program 1.0.1");
    // 0755 rather than the archive's 04755: the setuid bit is dropped, while the mtime of kTime +
    // 60 is kept.
    EXPECT_EQ(modeOf(program), 0755u);
    EXPECT_EQ(mtimeOf(program), kTime + 60);
    EXPECT_EQ(modeOf(bundle() / "Contents/Resources/big.bin"), 0600u);
    EXPECT_EQ(mtimeOf(bundle() / "Contents/Info.plist"), kTime);
    EXPECT_EQ(fs::read_symlink(bundle() / "Contents/Current"), "MacOS");
    // The renamed top folder is installed under the existing bundle's name, never beside it.
    EXPECT_FALSE(fs::exists(m_home.path() / "Applications/Renamed.app"));
    EXPECT_TRUE(noLeftovers());
    // The home folder is writable by the test's user, so no administrator step is asked for.
    EXPECT_EQ(m_platform->privilegedCalls, 0);

    // The last request is the archive download, asked for as raw bytes.
    EXPECT_EQ(m_server.requests().back()["headers"]["Accept"], "application/octet-stream");
    // The handle stays after the request.
    EXPECT_TRUE(service.foundUpdate("update", rid));

    // Restarting runs the bundle's program with the caller's arguments unchanged and in order.
    RestartCommand restart = service.restartCommand({"--flag", "value"});
    EXPECT_EQ(restart.program, program);
    EXPECT_EQ(restart.arguments, (std::vector<std::string>{"--flag", "value"}));
}

TEST_F(UpdateInstallTest, ReportsUnknownLengthAndAcceptsLegacySignatures) {
    Updater service(settings(), m_platform, m_queue.poster());
    const std::string archive = makeTarGz(newBundle());
    // The chunked route sends no length, and the signature is made in its other form (second
    // argument true).
    std::uint64_t rid = publish(service, archive, s_keys->sign(archive, true), "chunked");

    ServiceCall call = installNow(service, m_queue, rid);
    ASSERT_TRUE(call.reply && call.reply->ok()) << call.reply->error.value_or("");
    // Without a length Started reports null, and the body arrives in at least two Progress events,
    // so more than three events in all.
    EXPECT_EQ(call.progress.front().dump(), R"({"event":"Started","data":{"contentLength":null}})");
    EXPECT_GT(call.progress.size(), 3u);
    EXPECT_EQ(call.progress.back().dump(), R"({"event":"Finished"})");
    EXPECT_EQ(readFile(bundle() / "Contents/MacOS/tuffle"), "program 1.0.1");
}

TEST_F(UpdateInstallTest, LeavesTheBundleAloneWhenDownloadOrSignatureFails) {
    MinisignKeys otherKeys;
    const std::string archive = makeTarGz(newBundle());
    std::string tampered = archive;
    // Flips one bit in the middle, so the download succeeds but its bytes no longer match the
    // signature made over the original archive.
    tampered[tampered.size() / 2] ^= 0x01;

    // finished tells whether the download completed: signature failures are reported after
    // Finished, HTTP failures before any progress event.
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
        {"signed as an older release", archive,
         s_keys->sign(archive, false, "Tuffle Desktop Pet 0.9.0 app.tar.gz"), "files",
         "the signed release is version 0.9.0, not 1.0.1", true},
        {"missing archive", archive, s_keys->sign(archive), "status/404",
         "`Download request failed with status: 404 Not Found`", false},
        {"unknown status", archive, s_keys->sign(archive), "status/599",
         "`Download request failed with status: 599 <unknown status code>`", false},
    };
    // A fresh Updater per case on the same fixture; since every case must leave the old bundle and
    // no leftovers, each starts from the same state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Updater service(settings(), m_platform, m_queue.poster());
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
        EXPECT_TRUE(noLeftovers());
    }
}

TEST_F(UpdateInstallTest, RefusesUnknownHandlesOversizedDownloadsAndASecondInstallation) {
    UpdateSettings small = settings();
    // A 1000-byte cap below the archive's size, tried with a known length (files) and without one
    // (chunked), where the limit can only be met while reading.
    small.maxDownloadBytes = 1000;
    const std::string archive = makeTarGz(newBundle());
    ASSERT_GT(archive.size(), 1000u);

    for (const char* route : {"files", "chunked"}) {
        SCOPED_TRACE(route);
        Updater service(small, m_platform, m_queue.poster());
        std::uint64_t rid = publish(service, archive, s_keys->sign(archive), route);
        ServiceCall call = installNow(service, m_queue, rid);
        EXPECT_NE(call.reply->error.value_or("").find("larger than the limit of 1000 bytes"),
                  std::string::npos);
        EXPECT_TRUE(bundleIsOld());
        // A refused install also drops its handle, so installing that rid again fails as an
        // invalid resource id.
        EXPECT_EQ(service.foundUpdate("main", rid), std::nullopt);
        EXPECT_EQ(installNow(service, m_queue, rid, {}, "main").reply->error.value_or(""),
                  "resource id " + std::to_string(rid) + " is invalid");
    }

    // The slow route keeps the first download running while the second call arrives.
    Updater service(settings(), m_platform, m_queue.poster());
    std::uint64_t rid = publish(service, archive, s_keys->sign(archive), "slow");
    std::vector<UpdateReply> replies;
    for (int i = 0; i < 2; ++i) {
        // Two installs of the same rid started back to back; replies collects both in the order
        // they arrive.
        service.downloadAndInstall(
            "update", rid, {}, [](const ordered_json&) {},
            [&replies](UpdateReply reply) { replies.push_back(reply); });
    }
    ASSERT_TRUE(m_queue.runUntil([&] { return replies.size() == 2; }));
    // The second call is refused at once and so answers first, at index 0, while the first one
    // finishes and installs 1.0.1.
    EXPECT_EQ(replies[0].error(), "Another update is already being installed");
    EXPECT_TRUE(replies[1].ok()) << replies[1].error();
    EXPECT_EQ(readFile(bundle() / "Contents/MacOS/tuffle"), "program 1.0.1");
}

TEST_F(UpdateInstallTest, AsksTheAdministratorWhenTheFolderMayNotBeWritten) {
    // Root may write anywhere, so root is needed to build a root-owned install and then run the
    // updater as nobody in a forked child.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a folder the test's user may not write";
    }
    // A shared install: it and the folders that hold it are root's; the pet
    // runs as nobody.
    serveToASharedInstall();

    // granted says whether elevation succeeds, refusal is the outcome reported when it does not,
    // and goAhead is what the administrator step reads before installing; an empty goAhead means
    // the asking helper sent nothing, so even a granted step installs nothing.
    const struct {
        const char* name;
        bool granted;
        PrivilegedOutcome refusal;
        std::string goAhead;
        const char* error;
        std::optional<std::string> reason;
    } cases[] = {
        {"refused", false, PrivilegedOutcome::NotInstalled, "go\n",
         "Failed to move the new app into place", std::nullopt},
        {"no authentication agent", false, PrivilegedOutcome::NoAuthenticationAgent, "go\n",
         "Failed to move the new app into place: no authentication agent can ask for the "
         "administrator's password",
         "no-authentication-agent"},
        {"the asking helper stopped waiting", true, PrivilegedOutcome::NotInstalled, "",
         "Failed to move the new app into place", std::nullopt},
        {"granted", true, PrivilegedOutcome::NotInstalled, "go\n", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs in its own child, so m_platform's counters start at the parent's
        // untouched values there, and results return only through the exit status.
        EXPECT_TRUE(passesAsNobody([&] {
            m_platform->grantPrivileges = c.granted;
            m_platform->refusal = c.refusal;
            m_platform->goAhead = c.goAhead;
            Updater service(settings(), m_platform, m_queue.poster());
            ServiceCall check = checkNow(service, m_queue);
            ASSERT_TRUE(check.reply && check.reply->ok());
            // The check does not mark the update as impossible, since an administrator may still
            // install it.
            EXPECT_FALSE(check.reply->value.contains("cannotInstall"));
            ServiceCall call = installNow(service, m_queue, check.reply->value["rid"]);
            ASSERT_TRUE(call.reply);
            EXPECT_EQ(call.reply->error.value_or(""), c.error);
            EXPECT_EQ(call.reply->reason, c.reason);
            // Exactly one elevated run per install, asked for the running bundle's program and the
            // manifest's version.
            EXPECT_EQ(m_platform->privilegedCalls, 1);
            ASSERT_TRUE(m_platform->privilegedRequest);
            EXPECT_EQ(m_platform->privilegedRequest->program, bundle() / kExecutable);
            EXPECT_EQ(m_platform->privilegedRequest->version, "1.0.1");
        }));
        // Checked in the parent after the child has exited: only the granted case with a go-ahead
        // leaves the new bundle, every other case the old one.
        EXPECT_EQ(bundleIsNew(), std::string(c.name) == "granted");
        EXPECT_TRUE(noLeftovers());
    }

    // Handed to the install's owner; nobody else may write any of it.
    for (const fs::path& path : {bundle(), bundle() / kExecutable, bundle() / "Contents/Info.plist",
                                 bundle() / "Contents/MacOS"}) {
        SCOPED_TRACE(path.string());
        const struct stat info = statOf(path);
        EXPECT_EQ(info.st_uid, 0u);
        EXPECT_EQ(info.st_gid, 0u);
        EXPECT_EQ(info.st_mode & 022, 0u);
    }
    EXPECT_EQ(modeOf(bundle() / kExecutable), 0755u);
    // Nobody can write either the program or the bundle folder.
    EXPECT_TRUE(passesAsNobody([&] {
        EXPECT_NE(access((bundle() / kExecutable).c_str(), W_OK), 0);
        EXPECT_NE(access(bundle().c_str(), W_OK), 0);
    }));
}

TEST_F(UpdateInstallTest, RunsNothingAsRootThatSomeoneElseMayChange) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a folder the test's user may not write";
    }
    // Each case starts from the root-owned shared install and then spoils one thing.
    serveToASharedInstall();

    // The pet's user owns the install (a portable install in a folder of
    // root's), or could replace a folder above the helper.
    const struct {
        const char* name;
        std::function<void()> spoil;
    } cases[] = {
        {"install of the user's", [&] { chownTree(bundle(), kNobody); }},
        {"helper of the user's",
         [&] { ASSERT_EQ(lchown((bundle() / kExecutable).c_str(), kNobody, kNobody), 0); }},
        {"folder above everybody may write",
         [&] { fs::permissions(bundle() / "Contents", fs::perms(0777)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        // Here the check itself must report needs-administrator, and installing must fail without
        // any elevated run, so privilegedCalls stays 0.
        EXPECT_TRUE(passesAsNobody([&] {
            Updater service(settings(), m_platform, m_queue.poster());
            ServiceCall check = checkNow(service, m_queue);
            ASSERT_TRUE(check.reply && check.reply->ok());
            EXPECT_EQ(check.reply->value.value("cannotInstall", ""), "needs-administrator");
            ServiceCall call = installNow(service, m_queue, check.reply->value["rid"]);
            ASSERT_TRUE(call.reply);
            EXPECT_NE(call.reply->error.value_or("").find("needs an administrator"),
                      std::string::npos);
            EXPECT_EQ(call.reply->reason, "needs-administrator");
            EXPECT_EQ(m_platform->privilegedCalls, 0);
        }));
        EXPECT_TRUE(bundleIsOld());
        EXPECT_TRUE(noLeftovers());
        // Restores root ownership and Contents' mode so the next case spoils a clean shared
        // install.
        chownTree(bundle(), 0);
        fs::permissions(bundle() / "Contents", fs::perms(0755));
    }
}

TEST(AdministratorStepRiskTest, OnlyRootsOwnFilesInRootsOwnFolders) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to own the files";
    }
    TempDir dir;
    // A root-owned tree with no group or other write bit: the helper passes.
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path program = dir.path() / "bin/tuffle-update";
    writeFile(program, "x");
    fs::permissions(program, fs::perms(0755));
    fs::permissions(program.parent_path(), fs::perms(0755));
    EXPECT_TRUE(checkAdministratorStep(program).ok());
    // A path through a symlink is refused even though it reaches the same root-owned file;
    // relative and missing paths are refused too.
    fs::create_directory_symlink(dir.path() / "bin", dir.path() / "link");
    EXPECT_FALSE(checkAdministratorStep(dir.path() / "link/tuffle-update").ok());
    EXPECT_FALSE(checkAdministratorStep("relative/tuffle-update").ok());
    EXPECT_FALSE(checkAdministratorStep(dir.path() / "missing").ok());
    // A group-writable program (0775) fails, and so does a group-writable parent once the program
    // is 0755 again.
    fs::permissions(program, fs::perms(0775));
    EXPECT_FALSE(checkAdministratorStep(program).ok());
    fs::permissions(program, fs::perms(0755));
    fs::permissions(program.parent_path(), fs::perms(0775));
    EXPECT_FALSE(checkAdministratorStep(program).ok());
    // Everybody may write a sticky folder, but only root may move root's
    // entries in it.
    fs::permissions(program.parent_path(), fs::perms(01777));
    EXPECT_TRUE(checkAdministratorStep(program).ok());
    // The sticky folder passes only while root owns the file; handed to kOwner, the same file
    // fails.
    ASSERT_EQ(lchown(program.c_str(), kOwner, kOwner), 0);
    EXPECT_FALSE(checkAdministratorStep(program).ok());
}

TEST_F(UpdateInstallTest, TheAdministratorStepTrustsNothingItIsGiven) {
    // Archives for 1.0.1, 0.9.0 and the installed 1.0.0, a FIFO, a symlink to the good archive and
    // a second install give the step its inputs.
    const std::string archive = makeTarGz(newBundle());
    const fs::path archiveFile = tempRoot() / "update.tar.gz";
    writeFile(archiveFile, archive);
    const std::string older = makeTarGz(newBundle("Tuffle.app", "0.9.0"));
    const fs::path olderFile = tempRoot() / "older.tar.gz";
    writeFile(olderFile, older);
    const std::string same = makeTarGz(newBundle("Tuffle.app", "1.0.0"));
    const fs::path sameFile = tempRoot() / "same.tar.gz";
    writeFile(sameFile, same);
    const fs::path fifo = tempRoot() / "fifo.tar.gz";
    // Opening a FIFO for reading would block until a writer appears; the 10-second bound below
    // would catch such a wait.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path link = tempRoot() / "link.tar.gz";
    fs::create_symlink(archiveFile, link);
    writeInstall(m_home.path() / "Other.app", kExecutable, "1.0.0");
    MinisignKeys otherKeys;

    // status is the exit code expected from runPrivilegedInstall: 0 for the one valid request, 1
    // for each refusal.
    const struct {
        const char* name;
        fs::path bundle;
        fs::path archive;
        std::string version;
        std::string signature;
        std::string goAhead;
        int status;
    } cases[] = {
        {"its own install", bundle(), archiveFile, "1.0.1", s_keys->sign(archive), "go\n", 0},
        {"another install", m_home.path() / "Other.app", archiveFile, "1.0.1",
         s_keys->sign(archive), "go\n", 1},
        {"another key", bundle(), archiveFile, "1.0.1", otherKeys.sign(archive), "go\n", 1},
        {"another signed version", bundle(), archiveFile, "1.0.1",
         s_keys->sign(archive, false, "Tuffle Desktop Pet 1.0.2 x.tar.gz"), "go\n", 1},
        {"another claimed version", bundle(), archiveFile, "1.0.2", s_keys->sign(archive), "go\n",
         1},
        // Signed releases, but not newer than what is installed.
        {"an older release", bundle(), olderFile, "0.9.0",
         s_keys->sign(older, false, "Tuffle Desktop Pet 0.9.0 x.tar.gz"), "go\n", 1},
        {"the installed release", bundle(), sameFile, "1.0.0",
         s_keys->sign(same, false, "Tuffle Desktop Pet 1.0.0 x.tar.gz"), "go\n", 1},
        // Not a regular file: refused at once, never waited on.
        {"a FIFO", bundle(), fifo, "1.0.1", s_keys->sign(archive), "go\n", 1},
        {"a link", bundle(), link, "1.0.1", s_keys->sign(archive), "go\n", 1},
        {"a device", bundle(), "/dev/zero", "1.0.1", s_keys->sign(archive), "go\n", 1},
        // The helper that asked stopped waiting: end of input, or no go.
        {"no go-ahead", bundle(), archiveFile, "1.0.1", s_keys->sign(archive), "", 1},
        {"another answer", bundle(), archiveFile, "1.0.1", s_keys->sign(archive), "stop\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case restarts from a 1.0.0 install, since the successful case replaces it.
        writeInstall(bundle(), kExecutable, "1.0.0");
        // Arguments are built as the asking helper builds them; the first two, the program and
        // --install-update as the command test shows, are dropped because the step is given what
        // follows them.
        const PrivilegedInstallRequest request{bundle() / kExecutable, c.bundle, c.archive,
                                               c.version, c.signature};
        const std::vector<std::string> arguments = privilegedInstallArguments(request);
        // The step's own settings: the suite's public key and the installed 1.0.0; each refused
        // case differs from these, or from the request, in one point.
        UpdateSettings trusted;
        trusted.publicKey = s_keys->publicKeyBase64();
        trusted.currentVersion = "1.0.0";
        std::istringstream in(c.goAhead);
        std::ostringstream out;
        std::ostringstream errors;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(runPrivilegedInstall(std::span(arguments).subspan(2), request.program, trusted,
                                       *m_platform, in, out, errors),
                  c.status)
            << errors.str();
        // Every case, the FIFO and device included, must finish well inside 10 seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(bundleIsNew(), c.status == 0);
        // Whatever fails, the old program stays whole, the other install is untouched and nothing
        // is left beside the bundle.
        EXPECT_TRUE(bundleIsOld() || c.status == 0);
        EXPECT_EQ(readFile(m_home.path() / "Other.app" / kExecutable), "program 1.0.0");
        EXPECT_EQ(namesIn(bundle().parent_path()), std::vector<std::string>{"Tuffle.app"});
        // It asks for the go-ahead only once everything else has passed.
        const bool asked = out.str() == "ready\n";
        // ready appears for success and for the two go-ahead cases, never for a refusal found
        // earlier; e.g. "another key" exits 1 with nothing printed, while "stop\n" exits 1 after
        // printing ready.
        EXPECT_EQ(asked, c.status == 0 || c.goAhead != "go\n") << out.str();
    }
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream errors;
    // A lone argument is too few; the step answers 2, distinct from the 1 given for refusals.
    EXPECT_EQ(runPrivilegedInstall(std::vector<std::string>{"x"}, bundle() / kExecutable, {},
                                   *m_platform, in, out, errors),
              2);
}

TEST_F(UpdateInstallTest, RemovesOnlyItsOwnLeftoversAndOnlyWhenNoUpdateHoldsThem) {
    const fs::path apps = bundle().parent_path();
    // Leftovers are recognised by the bundle's staging prefix together with a marker file holding
    // exact text; each folder below misses one of these or is held.
    const std::string prefix = stagingPrefix(bundle());
    const std::string marker = std::string(kStagingMarkerName);
    const std::string markerText = std::string(kStagingMarkerText);
    // What a killed update left: its marked staging folder, lock gone.
    const fs::path killed = apps / (prefix + "Ab12Cd");
    writeFile(killed / marker, markerText);
    writeFile(killed / "new/Contents/MacOS/tuffle", "half");
    // One killed before it marked its folder: empty and private.
    const fs::path unmarked = apps / (prefix + "Xy34Zw");
    fs::create_directory(unmarked);
    fs::permissions(unmarked, fs::perms(0700));
    // Folders of the user's with similar names, and a link to a marked
    // folder elsewhere: none is the updater's own.
    writeFile(apps / (prefix + "notes/todo.txt"), "keep");
    writeFile(apps / (prefix + "other/" + marker), "a file of the user's\n");
    writeFile(apps / (prefix + "file"), "keep");
    // Carries the prefix and is empty, but keeps its default mode, so unlike the private unmarked
    // folder it is kept.
    fs::create_directory(apps / (prefix + "Empty1"));
    writeFile(m_home.path() / "elsewhere" / marker, markerText);
    writeFile(m_home.path() / "elsewhere/data.txt", "keep");
    fs::create_directory_symlink(m_home.path() / "elsewhere", apps / (prefix + "link"));
    writeFile(apps / ".Tuffle.app.notes", "keep");
    // An update under way in another process holds its folder's lock.
    std::optional<StagingFolder> busy(std::in_place, bundle());
    writeFile(busy->path() / "new/half", "half");
    // A copy of an archive a killed helper handed to the administrator's
    // step, and one a helper still holds.
    const fs::path copies = archiveHandoverFolder(tempRoot());
    // ArchiveHandover likewise holds its copy under the handover folder while alive.
    std::optional<ArchiveHandover> held(std::in_place, tempRoot(), bytesOf("held"));
    writeFile(copies / "archive-Zz99Yy.tar.gz", "left by a killed helper");

    // Cleanup happens when the Updater is constructed; nothing else runs between here and the
    // checks.
    Updater service(settings(), m_platform, m_queue.poster());
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_FALSE(fs::exists(unmarked));
    EXPECT_TRUE(fs::is_directory(apps / (prefix + "Empty1")));
    EXPECT_EQ(readFile(apps / (prefix + "notes/todo.txt")), "keep");
    EXPECT_EQ(readFile(apps / (prefix + "other/" + marker)), "a file of the user's\n");
    EXPECT_EQ(readFile(apps / (prefix + "file")), "keep");
    EXPECT_TRUE(fs::is_symlink(apps / (prefix + "link")));
    EXPECT_EQ(readFile(m_home.path() / "elsewhere/data.txt"), "keep");
    EXPECT_EQ(readFile(apps / ".Tuffle.app.notes"), "keep");
    EXPECT_EQ(readFile(busy->path() / "new/half"), "half");
    // The unheld copy is removed, the held one stays with its content.
    EXPECT_FALSE(fs::exists(copies / "archive-Zz99Yy.tar.gz"));
    EXPECT_EQ(readFile(held->path()), "held");
    EXPECT_TRUE(bundleIsOld());

    // Once they are let go, they go.
    const fs::path busyPath = busy->path();
    // Destroying the holders removes what they held: the staging folder, and the handover folder
    // as well.
    busy.reset();
    held.reset();
    EXPECT_FALSE(fs::exists(busyPath));
    EXPECT_FALSE(fs::exists(copies));
}

// Drives BundleInstaller directly on the fixture's bundle with a replaceable exchange step;
// install returns the UpdateError's message, or an empty string on success, so cases compare text.
class BundleInstallerTest : public InstallFixture {
protected:
    std::string install(const std::string& archive,
                        BundleInstaller::ExchangeFn exchange = exchangePaths) {
        BundleInstaller::Options options;
        options.exchange = std::move(exchange);
        try {
            BundleInstaller(*m_platform, options)
                .install(bytesOf(archive), bundle(), kExecutable, "1.0.1");
        } catch (const UpdateError& error) {
            return error.what();
        }
        return "";
    }
};

TEST_F(BundleInstallerTest, SwapsInOneStepOrLeavesTheOldBundle) {
    const std::string archive = makeTarGz(newBundle());
    // The bundle must be whole at every moment: the swap sees the old one
    // at its place and the new one complete.
    auto checkedExchange = [this](const fs::path& staged, const fs::path& target) {
        // Runs inside the swap: the target is the live bundle, still old, and the staged copy
        // already holds the new program.
        EXPECT_EQ(target, bundle());
        EXPECT_TRUE(bundleIsOld());
        EXPECT_EQ(readFile(staged / kExecutable), "program 1.0.1");
        return exchangePaths(staged, target);
    };
    EXPECT_EQ(install(archive, checkedExchange), "");
    EXPECT_TRUE(bundleIsNew());
    EXPECT_TRUE(noLeftovers());

    writeInstall(bundle(), kExecutable, "1.0.0");
    // An I/O error from the exchange fails the install with the old bundle left in place.
    auto failing = [](const fs::path&, const fs::path&) {
        return std::make_error_code(std::errc::io_error);
    };
    EXPECT_NE(install(archive, failing).find("failed to move the new app into place"),
              std::string::npos);
    EXPECT_TRUE(bundleIsOld());
    EXPECT_TRUE(noLeftovers());

    // A file system that cannot exchange: two renames, the old one put back
    // if the second fails.
    auto unsupported = [](const fs::path&, const fs::path&) {
        return std::make_error_code(std::errc::invalid_argument);
    };
    // invalid_argument is taken as an exchange the file system cannot do, so the two-rename path
    // runs and still ends with the new bundle and nothing left.
    EXPECT_EQ(install(archive, unsupported), "");
    EXPECT_TRUE(bundleIsNew());
    EXPECT_TRUE(noLeftovers());
}

TEST_F(BundleInstallerTest, TheNewBundleMustProveItself) {
    // Drops every entry whose path ends with suffix, so one case can remove the program, the
    // marker or the helper.
    auto without = [](const std::string& suffix) {
        std::vector<TarEntry> entries = newBundle();
        std::erase_if(entries, [&](const TarEntry& e) { return e.path.ends_with(suffix); });
        return entries;
    };
    std::vector<TarEntry> notExecutable = newBundle();
    // A program without execute bits is refused just like a missing one.
    notExecutable[1].mode = 0644;
    const struct {
        const char* name;
        std::vector<TarEntry> entries;
        const char* message;
    } cases[] = {
        {"no program", without("MacOS/tuffle"), "the update holds no program"},
        {"program not executable", notExecutable, "the update holds no program"},
        {"no install marker", without("tuffle-install"), "install marker is missing"},
        {"no update helper", without("MacOS/tuffle-update"),
         "the update holds no update helper at `Contents/MacOS/tuffle-update`"},
        {"update helper of another release",
         [&] {
             // The helper's content sets the version it reports, so writing "program 1.0.0" into
             // it makes it an older release's helper.
             std::vector<TarEntry> entries = newBundle();
             for (TarEntry& entry : entries) {
                 if (entry.path.ends_with("tuffle-update")) {
                     entry.content = "program 1.0.0";
                 }
             }
             return entries;
         }(),
         "the update's update helper reports version 1.0.0, not 1.0.1"},
        {"another version", newBundle("Tuffle.app", "9.9.9"),
         "the update's program reports version 9.9.9, not 1.0.1"},
        {"no version", newBundle("Tuffle.app", ""), "reports version , not 1.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = install(makeTarGz(c.entries));
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_TRUE(bundleIsOld());
        EXPECT_TRUE(noLeftovers());
    }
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
    // Each bad entry is added to an otherwise valid bundle, so only that entry can cause the
    // refusal, and nothing may appear at home/escaped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TarEntry> entries = newBundle();
        entries.push_back(c.entry);
        const std::string message = install(makeTarGz(entries));
        EXPECT_NE(message.find("refusing archive entry"), std::string::npos) << message;
        EXPECT_TRUE(bundleIsOld());
        EXPECT_TRUE(noLeftovers());
        EXPECT_FALSE(fs::exists(m_home.path() / "escaped"));
    }

    // Links that stay inside are kept; so are hard links within the archive.
    std::vector<TarEntry> entries = newBundle();
    entries.push_back(
        tarLink("Tuffle.app/Contents/Frameworks/lib", Type::Symlink, "../MacOS/tuffle"));
    entries.push_back(
        tarLink("Tuffle.app/Contents/copy", Type::Hardlink, "Tuffle.app/Contents/Info.plist"));
    EXPECT_EQ(install(makeTarGz(entries)), "");
    EXPECT_EQ(readFile(bundle() / "Contents/Frameworks/lib"), "program 1.0.1");
    EXPECT_EQ(readFile(bundle() / "Contents/copy"), "<plist>new</plist>");
}

TEST_F(BundleInstallerTest, ReplacesOnlyItsOwnInstall) {
    // Bytes that are not gzip fail and leave no leftovers.
    EXPECT_FALSE(install("not a gzip").empty());
    EXPECT_TRUE(bundleIsOld());
    EXPECT_TRUE(noLeftovers());

    // A downloads folder that happens to hold the program: nothing in it is
    // touched, with or without a marker that names another program.
    const fs::path downloads = m_home.path() / "Downloads";
    writeFile(downloads / "tuffle", "program 1.0.0");
    fs::permissions(downloads / "tuffle", fs::perms(0755));
    writeFile(downloads / "tax return.pdf", "%PDF");
    writeFile(downloads / "photos/cat.png", "png");
    // First with no marker, then with one naming another program; both must throw and leave the
    // user's files as they were.
    for (const char* marker : {"", "other-program\n"}) {
        // An empty entry means no marker file is written at all.
        if (*marker != 0) {
            writeFile(downloads / ".tuffle-install", marker);
        }
        BundleInstaller installer(*m_platform, {});
        EXPECT_THROW(
            installer.install(bytesOf(makeTarGz(newBundle())), downloads, "tuffle", "1.0.1"),
            UpdateError);
        EXPECT_EQ(readFile(downloads / "tax return.pdf"), "%PDF");
        EXPECT_EQ(readFile(downloads / "photos/cat.png"), "png");
    }
}

TEST(BundleLocationTest, FindsTheBundleOfAnExecutable) {
    // The bundle is the folder above Contents/MacOS when the path has that shape, otherwise the
    // executable's own folder; a bare name has no folder, giving an empty path.
    const std::pair<const char*, const char*> cases[] = {
        {"/Applications/Tuffle.app/Contents/MacOS/tuffle", "/Applications/Tuffle.app"},
        {"/opt/tuffle/tuffle-desktop", "/opt/tuffle"},
        {"tuffle", ""},
    };
    for (const auto& [executable, bundle] : cases) {
        EXPECT_EQ(findBundlePath(executable), fs::path(bundle)) << executable;
    }
}

TEST(BundleLocationTest, OnlyAMarkedInstallOutsideSharedFoldersIsUpdatable) {
    // Shared: the root, /usr and folders below it, /opt and a vendor folder two levels under it, a
    // bin folder in a home, and any relative path.
    for (const char* shared : {"/", "/usr", "/usr/games", "/usr/local/tuffle", "/opt",
                               "/opt/vendor/tuffle", "/home/x/bin", "relative/folder"}) {
        EXPECT_TRUE(isSharedSystemFolder(shared)) << shared;
    }
    // An add-on program's own folder under /opt is its own.
    for (const char* own : {"/Applications/Tuffle.app", "/home/x/Apps/tuffle-desktop",
                            "/srv/usr/tuffle", "/opt/tuffle-desktop"}) {
        EXPECT_FALSE(isSharedSystemFolder(own)) << own;
    }

    TempDir dir;
    const fs::path install = dir.path() / "tuffle-desktop";
    const fs::path program = install / "tuffle-desktop";
    writeInstall(install, "tuffle-desktop", "1.0.0");
    // The marker holds the program's name and a newline.
    EXPECT_EQ(readFile(install / ".tuffle-install"), "tuffle-desktop\n");
    EXPECT_TRUE(isUpdatableInstall(install, program));

    const struct {
        const char* name;
        std::function<void()> spoil;
    } cases[] = {
        {"no marker", [&] { fs::remove(install / ".tuffle-install"); }},
        {"marker names another program",
         [&] { writeFile(install / ".tuffle-install", "other\n"); }},
        {"marker is a link",
         [&] {
             writeFile(dir.path() / "elsewhere", "tuffle-desktop\n");
             fs::remove(install / ".tuffle-install");
             fs::create_symlink(dir.path() / "elsewhere", install / ".tuffle-install");
         }},
        {"no program", [&] { fs::remove(program); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        EXPECT_FALSE(isUpdatableInstall(install, program));
        // Rebuilt after every case, so each case spoils exactly one thing.
        fs::remove_all(install);
        writeInstall(install, "tuffle-desktop", "1.0.0");
    }
}

TEST(BundleLocationTest, TheHomeFolderIsComparedByItsRealPath) {
    TempDir dir;
    const fs::path home = dir.path() / "home/user";
    fs::create_directories(home);
    fs::create_directory_symlink(home, dir.path() / "link-to-home");
    // HOME is saved and restored at the end, since setenv changes the environment for every test
    // that follows in this process.
    const char* saved = std::getenv("HOME");
    const std::string savedHome = saved ? saved : "";
    const struct {
        const char* name;
        fs::path homeVariable;
        fs::path folder;
        bool holds;
    } cases[] = {
        {"home itself", home, home, true},
        {"home through a link", home, dir.path() / "link-to-home", true},
        {"HOME through a link", dir.path() / "link-to-home", home, true},
        {"HOME with a dot-dot", dir.path() / "home/../home/user", home, true},
        {"the folder above", home, dir.path() / "home", true},
        {"a folder in home", home, home / "Apps", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("HOME", c.homeVariable.c_str(), 1);
        EXPECT_EQ(holdsAHomeFolder(c.folder), c.holds);
        // A folder holding a home folder is also a shared system folder.
        EXPECT_EQ(isSharedSystemFolder(c.folder), c.holds);
    }
    // The passwd entry's home counts whatever HOME says.
    setenv("HOME", home.c_str(), 1);
    // The passwd entry's home is checked as well, so it is protected even when HOME names another
    // folder.
    const passwd* self = getpwuid(getuid());
    ASSERT_NE(self, nullptr);
    EXPECT_TRUE(holdsAHomeFolder(self->pw_dir));
    if (saved) {
        setenv("HOME", savedHome.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

TEST(PrivilegedCommandTest, PassesTheArgumentsIntactThroughTheShellAndAppleScript) {
    // Paths with quotes, an apostrophe and $(...) must arrive as separate arguments, unchanged.
    const PrivilegedInstallRequest request{"/A/it's \"q\".app/Contents/MacOS/T",
                                           "/A/it's \"q\".app", "/tmp/u $(x).tar.gz", "1.0.1",
                                           "c2ln"};
    EXPECT_EQ(
        privilegedInstallArguments(request),
        (std::vector<std::string>{"/A/it's \"q\".app/Contents/MacOS/T", "--install-update",
                                  "/A/it's \"q\".app", "/tmp/u $(x).tar.gz", "1.0.1", "c2ln"}));
    // Single-quote shell quoting: an apostrophe closes the quote, is escaped, and reopens it.
    EXPECT_EQ(shellQuote("it's"), "'it'\\''s'");
    // AppleScript strings escape a backslash and a double quote with a backslash.
    EXPECT_EQ(appleScriptString(R"(a "b" \c)"), R"("a \"b\" \\c")");
    // The script pipes "go" and a newline into the quoted command, answering the step's go-ahead,
    // and runs it with administrator privileges.
    EXPECT_EQ(
        privilegedInstallAppleScript({"/A/T", "/A", "/t/a", "1.0.1", "s"}),
        R"(do shell script "printf 'go\\n' | '/A/T' '--install-update' '/A' '/t/a' '1.0.1' 's'" with administrator privileges)");
}

#if defined(__linux__)
TEST(LinuxInstallPlatformTest, RunsTheInstallStepThroughItsElevatorAndAsksForTheVersion) {
    TempDir dir;
    const fs::path program = dir.path() / "tuffle-desktop";
    // Rewrites the program as an executable shell script with the given body, so one test can try
    // several behaviours.
    auto script = [&](const std::string& body) {
        writeFile(program, "#!/bin/sh\n" + body + "\n");
        fs::permissions(program, fs::perms(0755));
    };
    // The step asks for the go-ahead and records what it was given.
    script(
        "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments\"; echo ready; read answer; "
        "echo \"$answer\" > \"$(dirname \"$0\")/answer\"");
    const PrivilegedInstallRequest request{program, dir.path(), "/tmp/a b", "1.0.1", "s"};
    // An elevator that exits at once (false) installs nothing.
    EXPECT_EQ(LinuxInstallPlatform({"false"}).installWithPrivileges(request),
              PrivilegedOutcome::NotInstalled);
    // A stand-in for pkexec without an authentication agent, as it answers.
    const fs::path noAgent = dir.path() / "no-agent";
    // This stderr text with exit status 127 makes the platform report NoAuthenticationAgent.
    writeFile(noAgent,
              "#!/bin/sh\necho 'Error creating textual authentication agent: Error opening "
              "current controlling terminal for the process: No such device or address' >&2\n"
              "exit 127\n");
    fs::permissions(noAgent, fs::perms(0755));
    EXPECT_EQ(LinuxInstallPlatform({noAgent.string()}).installWithPrivileges(request),
              PrivilegedOutcome::NoAuthenticationAgent);
    // "env" stands in for pkexec: it runs the program as it is.
    LinuxInstallPlatform granted({"env"});
    EXPECT_EQ(granted.installWithPrivileges(request), PrivilegedOutcome::Installed);
    // The step got the flag, bundle, archive path with its space intact, version and signature,
    // and read "go" on its input.
    EXPECT_EQ(readFile(dir.path() / "arguments"),
              "--install-update\n" + dir.path().string() + "\n/tmp/a b\n1.0.1\ns\n");
    EXPECT_EQ(readFile(dir.path() / "answer"), "go\n");

    // A version is accepted only from a zero exit, exactly one line, and this program's name
    // followed by the version; the program runs without DISPLAY, and endless output from yes must
    // still end.
    const struct {
        const char* name;
        const char* body;
        std::optional<std::string> version;
    } cases[] = {
        {"prints its version", "echo \"tuffle-desktop 1.0.1\"", "1.0.1"},
        {"needs no display", "[ -z \"$DISPLAY\" ] && echo \"tuffle-desktop 2.0.0-beta.1\"",
         "2.0.0-beta.1"},
        {"fails", "echo \"tuffle-desktop 1.0.1\"; exit 1", std::nullopt},
        {"another program", "echo \"other 1.0.1\"", std::nullopt},
        {"more lines", "echo \"tuffle-desktop 1.0.1\"; echo more", std::nullopt},
        {"endless output", "yes", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.body);
        // reportedVersion and helperVersion must agree for every script.
        EXPECT_EQ(granted.reportedVersion(dir.path(), "tuffle-desktop"), c.version);
        EXPECT_EQ(granted.helperVersion(program), c.version);
    }

    const auto start = std::chrono::steady_clock::now();
    // sleep 30 under a 200 ms limit: the call still returns, with status -1 for the stopped
    // process, well inside 10 seconds.
    const std::optional<ProcessOutput> slow =
        runProcessForOutput({"/bin/sleep", "30"}, {}, std::chrono::milliseconds(200), 100);
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->status, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    // The running executable is this test binary, and restarting runs that same program.
    const fs::path self = granted.runningExecutable();
    EXPECT_EQ(self.filename(), "update_install_test");
    EXPECT_EQ(granted.restartProgram(self), self);
}
#endif

}  // namespace
}  // namespace tuffle::update
