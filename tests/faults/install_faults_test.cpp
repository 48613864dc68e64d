// The administrator's install step of an update, run as a real process
// against a real file system: one that fills up half-way, and a process
// killed at any moment. The install folder must hold a whole program, old
// or new, owned as before, at every moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "faults/fault_support.h"
#include "update/bundle_location.h"
#include "update/run_process.h"
#include "update/support/update_test_support.h"

namespace tuffle::faults {
namespace {

namespace fs = std::filesystem;
using namespace update;
using namespace update::testing;

constexpr uid_t kOwner = 4242;
const std::string kProgram = "tuffle-desktop";

// A program that answers --version as the real one does.
std::string programText(const std::string& version) {
    return "#!/bin/sh\necho 'tuffle-desktop " + version + "'\n";
}

// An install of `version` with `files` data files of `fileBytes` each
// (random, so that compression does not shrink them).
std::vector<TarEntry> installArchiveEntries(const std::string& version, int files,
                                            std::size_t fileBytes) {
    std::vector<TarEntry> entries = installEntries(kProgram, kProgram, version);
    // The program and the update helper beside it.
    for (TarEntry& entry : entries) {
        if (entry.mode == 0755 && entry.type == TarEntry::Type::File) {
            entry.content = programText(version);
        }
    }
    std::mt19937 random(7);
    for (int i = 0; i < files; ++i) {
        std::string data(fileBytes, '\0');
        for (char& c : data) {
            c = static_cast<char>(random());
        }
        entries.push_back(tarFile(kProgram + "/data/" + std::to_string(i) + ".bin", data));
    }
    return entries;
}

void writeOldInstall(const fs::path& bundle) {
    writeInstall(bundle, kProgram, "1.0.0");
    writeFile(bundle / kProgram, programText("1.0.0"));
    writeFile(bundle / updateHelperPath(kProgram), programText("1.0.0"));
    writeFile(bundle / "data/old.bin", std::string(50000, 'o'));
    for (const auto& entry : fs::recursive_directory_iterator(bundle)) {
        lchown(entry.path().c_str(), kOwner, kOwner);
    }
    lchown(bundle.c_str(), kOwner, kOwner);
}

// What the install folder's program says it is; nothing when it says
// nothing (a broken install).
std::optional<std::string> versionOf(const fs::path& bundle) {
    const std::optional<ProcessOutput> run =
        runProcessForOutput({(bundle / kProgram).string(), "--version"}, {"PATH=/usr/bin:/bin"},
                            std::chrono::seconds(10), 1000);
    if (!run || run->status != 0) {
        return std::nullopt;
    }
    return run->output;
}

// The driver gets the go-ahead it asks for from `goAhead` (a file holding
// "go"), as the helper that asked would give it.
pid_t startDriver(const std::vector<std::string>& argv, const fs::path& goAhead) {
    std::vector<std::string> copies = argv;
    std::vector<char*> pointers;
    for (std::string& arg : copies) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, goAhead.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

class InstallFaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "the administrator's step runs as root";
        }
        fs::permissions(m_scratch.path(), fs::perms(0755));
        writeFile(goAhead(), "go\n");
    }

    fs::path goAhead() const { return m_scratch.path() / "go-ahead"; }

    std::vector<std::string> driver(const fs::path& bundle, const std::string& archive) {
        const fs::path file = m_scratch.path() / "update.tar.gz";
        writeFile(file, archive);
        return {TUFFLE_INSTALL_DRIVER,
                m_keys.publicKeyBase64(),
                (bundle / kProgram).string(),
                bundle.string(),
                file.string(),
                "2.0.0",
                m_keys.sign(archive)};
    }

    static std::vector<std::string> namesIn(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchFolder m_scratch;
    MinisignKeys m_keys;
};

TEST_F(InstallFaultsTest, AFullFileSystemLeavesTheOldInstallWholeOwnedAndRunning) {
    const fs::path disk = m_scratch.path() / "disk";
    fs::create_directories(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    }
    struct Unmount {
        const fs::path& disk;
        ~Unmount() { umount2(disk.c_str(), MNT_DETACH); }
    } unmount{disk};

    const fs::path bundle = disk / "Apps" / kProgram;
    writeOldInstall(bundle);
    ASSERT_EQ(fs::file_size(bundle / "data/old.bin"), 50000u);

    // About 2 MiB to unpack into the 1 MiB file system.
    const std::vector<std::string> argv =
        driver(bundle, makeTarGz(installArchiveEntries("2.0.0", 40, 50000)));
    EXPECT_EQ(waitFor(startDriver(argv, goAhead())), 1);

    EXPECT_EQ(versionOf(bundle), "tuffle-desktop 1.0.0\n");
    EXPECT_TRUE(readFile(bundle / "data/old.bin") == std::string(50000, 'o'));
    struct stat info {};
    ASSERT_EQ(stat((bundle / kProgram).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kOwner);
    EXPECT_EQ(namesIn(bundle.parent_path()), std::vector<std::string>{kProgram});

    // With room, the same step installs.
    ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT, "size=8m,mode=0755"), 0);
    EXPECT_EQ(waitFor(startDriver(argv, goAhead())), 0);
    EXPECT_EQ(versionOf(bundle), "tuffle-desktop 2.0.0\n");
    EXPECT_EQ(namesIn(bundle.parent_path()), std::vector<std::string>{kProgram});
}

TEST_F(InstallFaultsTest, KilledAtAnyMomentLeavesAWholeInstall) {
    const fs::path bundle = m_scratch.path() / "Apps" / kProgram;
    const std::string archive = makeTarGz(installArchiveEntries("2.0.0", 60, 20000));
    writeOldInstall(bundle);
    const std::vector<std::string> argv = driver(bundle, archive);

    // How long a whole install takes here; kills land all over it.
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(waitFor(startDriver(argv, goAhead())), 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);

    std::mt19937 random(42);
    int killedOld = 0;
    int killedNew = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        fs::remove_all(bundle);
        writeOldInstall(bundle);
        const pid_t pid = startDriver(argv, goAhead());
        std::this_thread::sleep_for(std::chrono::microseconds(
            std::uniform_int_distribution<long>(0, whole.count())(random)));
        kill(pid, SIGKILL);
        waitFor(pid);

        const std::optional<std::string> version = versionOf(bundle);
        ASSERT_TRUE(version == "tuffle-desktop 1.0.0\n" || version == "tuffle-desktop 2.0.0\n")
            << version.value_or("(no program)");
        if (*version == "tuffle-desktop 1.0.0\n") {
            ++killedOld;
            EXPECT_TRUE(readFile(bundle / "data/old.bin") == std::string(50000, 'o'));
        } else {
            ++killedNew;
            EXPECT_EQ(fs::file_size(bundle / "data/59.bin"), 20000u);
        }
        EXPECT_TRUE(isUpdatableInstall(bundle, bundle / kProgram));
        // The next start clears what the killed step left, once nothing
        // holds its lock any more (a program it was asking for its version
        // may outlive it by a moment).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            removeUpdateLeftovers(bundle);
        } while (namesIn(bundle.parent_path()).size() > 1 &&
                 std::chrono::steady_clock::now() < deadline &&
                 (std::this_thread::sleep_for(std::chrono::milliseconds(20)), true));
        EXPECT_EQ(namesIn(bundle.parent_path()), std::vector<std::string>{kProgram});
    }
    std::printf("killed before the swap %d times, after it %d times\n", killedOld, killedNew);
}

}  // namespace
}  // namespace tuffle::faults
