// `kill -9` of a process in the middle of its record writes, again and
// again: the record reopens every time as the last write reported done (or
// the one after it, when the kill came between the commit and the report),
// and nothing is ever taken for a damaged file.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "base/js_json.h"
#include "base/sqlite_key_value_store.h"
#include "faults/fault_support.h"
#include "window_state/window_state_file.h"

extern char** environ;

namespace tuffle::faults {
namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 25;

// Runs the writer, lets it commit for a random while, kills it with
// SIGKILL and returns the last sequence number it reported (0 for none).
long long runAndKill(const std::string& mode, const fs::path& file, std::mt19937& random) {
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string program = TUFFLE_RECORD_WRITER;
    std::string modeArg = mode;
    std::string fileArg = file.string();
    char* argv[] = {program.data(), modeArg.data(), fileArg.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        ADD_FAILURE() << "cannot start " << program;
        return -1;
    }
    // Wait for a first report, so the writer is past its start, then give
    // it a random few milliseconds more.
    FILE* out = ::fdopen(fds[0], "r");
    long long last = 0;
    char line[64];
    if (std::fgets(line, sizeof line, out) != nullptr) {
        last = std::atoll(line);
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Everything the writer reported before it died is in the pipe.
    while (std::fgets(line, sizeof line, out) != nullptr) {
        last = std::atoll(line);
    }
    std::fclose(out);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer ended by itself (status " << status << ")";
    return last;
}

struct WriterCase {
    const char* mode;
    const char* fileName;
    // The sequence number of the record as it reopens; nothing when the
    // record does not read.
    std::function<std::optional<long long>(const fs::path&)> reopen;
};

TEST(KillDuringWritesTest, TheRecordReopensAsTheLastCommittedWrite) {
    const WriterCase cases[] = {
        {"store", "records.sqlite",
         [](const fs::path& file) -> std::optional<long long> {
             SqliteKeyValueStore store(file);
             if (!store.isPersistent()) {
                 return std::nullopt;
             }
             const StoreRead read = store.get("tuffle.vitals.v1");
             if (read.isUnavailable()) {
                 return std::nullopt;
             }
             const std::optional<std::string> text = read.text();
             if (!text) {
                 return 0;
             }
             const Json record = Json::parse(*text, nullptr, false);
             if (!record.is_object() || !record.contains("updatedAt")) {
                 return std::nullopt;
             }
             return record["updatedAt"].get<long long>();
         }},
        {"window-state", ".window-state.json",
         [](const fs::path& file) -> std::optional<long long> {
             const WindowStateFileContent content = readWindowStateFile(file);
             if (content.status == WindowStateFileContent::Status::Missing) {
                 return 0;
             }
             if (content.status != WindowStateFileContent::Status::Loaded ||
                 content.states.count("main") == 0) {
                 return std::nullopt;
             }
             return content.states.at("main").x;
         }},
    };
    std::mt19937 random(20240501);
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.mode);
        ScratchFolder scratch;
        const fs::path file = scratch.path() / c.fileName;
        long long previous = 0;
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const long long reported = runAndKill(c.mode, file, random);
            ASSERT_GT(reported, 0) << "the writer reported no write";
            const std::optional<long long> stored = c.reopen(file);
            ASSERT_TRUE(stored) << "the record does not read after the kill";
            EXPECT_GE(*stored, reported);
            EXPECT_LE(*stored, reported + 1);
            EXPECT_GT(*stored, previous);
            previous = *stored;
        }
        // Nothing was set aside as damaged; at most the store's journal or
        // a temporary file of the killed write remains beside the record.
        for (const std::string& name : namesIn(scratch.path())) {
            EXPECT_EQ(name.find("corrupt"), std::string::npos) << name;
            EXPECT_EQ(name.find("unreadable"), std::string::npos) << name;
        }
    }
}

}  // namespace
}  // namespace tuffle::faults
