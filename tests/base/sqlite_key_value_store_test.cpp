/*
 * Checks SqliteKeyValueStore from the outside. It keeps values across runs. It sets a damaged or
 * foreign file aside under a store.db.corrupt- name and starts a fresh store beside it. It waits
 * out a short lock held by another connection, gives up after its bound on a longer one, and goes
 * back to the file once the lock is gone. It keeps working from memory when the file cannot be
 * used. Each test runs in its own temporary folder, made in SetUp and removed in TearDown:
 * makeStore fills store.db with the vitals record and bulk rows, and setAside lists what the store
 * renamed.
 */
#include <fcntl.h>
#include <grp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <thread>

#include "base/sqlite_key_value_store.h"
#include "faults/fault_support.h"

namespace tuffle {

// Lets gtest print a StoreRead in failure messages; it sits in namespace tuffle so gtest finds it
// by argument-dependent lookup, and shows the value only for Found.
void PrintTo(const StoreRead& read, std::ostream* out) {
    switch (read.status) {
        case StoreRead::Status::Found:
            *out << "found \"" << read.value << '"';
            return;
        case StoreRead::Status::Absent:
            *out << "absent";
            return;
        case StoreRead::Status::Unavailable:
            *out << "unavailable";
            return;
    }
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using faults::namesIn;
using faults::readBytes;
using faults::writeBytes;

// Several foreign-table cases plant a row under this very key, so a store that reused such a table
// would return it instead of absent.
constexpr const char* kKey = "tuffle.vitals.v1";
constexpr const char* kRecord = R"({"mood":75,"energy":80,"satiety":70,"intimacy":99})";

// Runs SQL on a file with a connection of its own.
void runSql(const fs::path& file, const std::string& sql) {
    // Uses a connection of its own, closed before any store opens the file, so the store meets the
    // schema exactly as this SQL left it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A second connection holding an exclusive lock on the file, as another
// program writing it would.
class Locker {
public:
    // Holds an open exclusive transaction on the file from construction until release, so the
    // store under test has to wait for it or give up.
    explicit Locker(const fs::path& file) {
        EXPECT_EQ(sqlite3_open(file.c_str(), &m_db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(m_db);
    }
    ~Locker() { release(); }
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;
    // Ends the transaction before closing, and nulls the handle so a second call, such as the
    // destructor after an explicit release, does nothing.
    void release() {
        if (m_db != nullptr) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }

private:
    sqlite3* m_db = nullptr;
};

class SqliteStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random seed and test name keep runs and tests from sharing a folder; remove_all
        // first clears anything a crashed earlier run left behind.
        m_dir =
            fs::temp_directory_path() /
            ("tuffle-store-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_file = m_dir / "store.db";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // A store file holding the vitals record and some bulk, closed again.
    void makeStore() {
        // The store is closed at the end of this scope. The eight 3000-byte values (24000 bytes)
        // make the file span several pages, so truncating it or overwriting bytes 4096 to 8191
        // hits real data.
        SqliteKeyValueStore store(m_file);
        ASSERT_TRUE(store.isPersistent());
        ASSERT_TRUE(store.set(kKey, kRecord));
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(store.set("bulk" + std::to_string(i), std::string(3000, 'a' + i)));
        }
    }

    // The files set aside as damaged.
    std::vector<fs::path> setAside() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(m_dir)) {
            // Matches on the prefix only, so this works whatever suffix the store adds after
            // corrupt-.
            if (entry.path().filename().string().starts_with("store.db.corrupt-")) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    fs::path m_dir;
    fs::path m_file;
};

TEST_F(SqliteStoreTest, KeepsValuesAcrossRuns) {
    // The app folder does not exist yet, so this also shows the store creating missing parent
    // folders.
    const fs::path file = m_dir / "app" / "store.db";
    {
        SqliteKeyValueStore store(file);
        EXPECT_TRUE(store.isPersistent());
        // A missing key reads as absent, which is distinct from unavailable.
        EXPECT_EQ(store.get("tuffle.settings.v1"), StoreRead::absent());
        EXPECT_TRUE(store.set("tuffle.settings.v1", R"({"scale":3})"));
        // The second set replaces the first, so after reopening only scale 4 is read back.
        EXPECT_TRUE(store.set("tuffle.settings.v1", R"({"scale":4})"));
        // Non-ASCII UTF-8 text must come back byte for byte after reopening.
        EXPECT_TRUE(store.set("emoji", "猫 ♥"));
    }
    SqliteKeyValueStore reopened(file);
    EXPECT_EQ(reopened.get("tuffle.settings.v1"), StoreRead::found(R"({"scale":4})"));
    EXPECT_EQ(reopened.get("emoji"), StoreRead::found("猫 ♥"));
}

// Files that are no store of ours: each is kept byte for byte under a
// .corrupt- name (never written into) and a fresh store starts beside it.
TEST_F(SqliteStoreTest, SetsDamagedOrForeignFilesAsideAndStartsAfresh) {
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    // Returns a case maker that writes a well-formed SQLite file whose kv table has a shape the
    // store must not accept as its own.
    const auto database = [this](const char* sql) { return [this, sql] { runSql(m_file, sql); }; };
    const Case cases[] = {
        {"not a database",
         [this] {
             writeBytes(m_file, "this is not a database, but the user's file all the same");
         }},
        {"truncated",
         [this] {
             makeStore();
             // Keeps the first half of the file and cuts off the later pages.
             fs::resize_file(m_file, fs::file_size(m_file) / 2);
         }},
        {"a page overwritten",
         [this] {
             makeStore();
             std::string bytes = readBytes(m_file).value_or("");
             ASSERT_GT(bytes.size(), 8192u);
             bytes.replace(4096, 4096, std::string(4096, '\xab'));
             writeBytes(m_file, bytes);
         }},
        {"kv of other columns", database("CREATE TABLE kv (name TEXT, payload TEXT); "
                                         "INSERT INTO kv VALUES ('tuffle.vitals.v1', 'x')")},
        {"kv with an integer value",
         database("CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL); "
                  "INSERT INTO kv VALUES ('tuffle.vitals.v1', 1)")},
        {"kv without NOT NULL", database("CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT); "
                                         "INSERT INTO kv VALUES ('tuffle.vitals.v1', NULL)")},
        {"kv with a third column",
         database("CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL, "
                  "extra TEXT); INSERT INTO kv VALUES ('tuffle.vitals.v1', '{}', 'x')")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, so setAside finds only this case's file.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        c.make();
        // Taken before the store opens the file, so it can be compared with the copy set aside.
        const std::optional<std::string> original = readBytes(m_file);
        ASSERT_TRUE(original);
        {
            SqliteKeyValueStore store(m_file);
            EXPECT_TRUE(store.isPersistent());
            // Even where the foreign kv table held this key, the fresh store starts empty.
            EXPECT_EQ(store.get(kKey), StoreRead::absent());
            EXPECT_TRUE(store.set(kKey, "{}"));
        }
        const std::vector<fs::path> aside = setAside();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readBytes(aside[0]), original);
        SqliteKeyValueStore reopened(m_file);
        EXPECT_EQ(reopened.get(kKey), StoreRead::found("{}"));
        // The reopened store accepts the file it made itself, so no second corrupt- copy appears.
        EXPECT_EQ(setAside().size(), 1u) << "the fresh store is no longer set aside";
    }
}

// Another program holds the file past the bound: the store gives up for now
// without touching it, and uses it once the lock is gone.
TEST_F(SqliteStoreTest, ALockedFileIsKeptAndUsedOnceFree) {
    makeStore();
    // These snapshots show that the locked file is neither renamed, copied nor written while the
    // store waits.
    const std::vector<std::string> names = namesIn(m_dir);
    const std::optional<std::string> original = readBytes(m_file);

    Locker locker(m_file);
    const auto began = std::chrono::steady_clock::now();
    // The second argument bounds the wait for the lock. The 350 ms check leaves 50 ms of slack
    // below the 400 ms bound for timer coarseness.
    SqliteKeyValueStore store(m_file, 400ms);
    EXPECT_GE(std::chrono::steady_clock::now() - began, 350ms) << "gave up without waiting";
    EXPECT_FALSE(store.isPersistent());
    // Unavailable tells callers the store cannot be reached, not that the key is missing.
    EXPECT_EQ(store.get(kKey), StoreRead::unavailable());
    EXPECT_FALSE(store.set(kKey, "{}"));
    EXPECT_EQ(namesIn(m_dir), names);
    EXPECT_EQ(readBytes(m_file), original);

    // The same store object recovers on its next read: get finds the record and the store then
    // reports itself persistent.
    locker.release();
    EXPECT_EQ(store.get(kKey), StoreRead::found(kRecord));
    EXPECT_TRUE(store.isPersistent());
    EXPECT_TRUE(store.set(kKey, "{}"));
    // A separate store opened on the file sees the new value, so the write reached the file.
    EXPECT_EQ(SqliteKeyValueStore(m_file).get(kKey), StoreRead::found("{}"));
    EXPECT_TRUE(setAside().empty());
}

TEST_F(SqliteStoreTest, WaitsOutABriefLock) {
    makeStore();
    // Held by pointer so the thread can release it; the release at 300 ms falls well inside the
    // constructor's 5000 ms wait.
    auto locker = std::make_unique<Locker>(m_file);
    std::thread releaser([&] {
        std::this_thread::sleep_for(300ms);
        locker->release();
    });
    SqliteKeyValueStore store(m_file, 5000ms);
    // Joined only after the constructor has returned, so the wait happens while the lock is held.
    releaser.join();
    EXPECT_TRUE(store.isPersistent());
    EXPECT_EQ(store.get(kKey), StoreRead::found(kRecord));
    EXPECT_TRUE(setAside().empty());
}

// A file that cannot be read (root reads everything, so the store runs as
// nobody in a child): kept as it is, one line on standard error, nothing
// saved.
TEST_F(SqliteStoreTest, AnUnreadableFileIsKeptAndNothingIsSaved) {
    makeStore();
    const std::optional<std::string> original = readBytes(m_file);
    const fs::path errors = m_dir / "stderr.txt";
    // The owner keeps full rights, but others may only list and enter the folder, so a child
    // running as nobody can neither read the file nor create anything beside it.
    fs::permissions(m_dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(::chmod(m_file.c_str(), 0), 0);

    const faults::ChildOutcome outcome = faults::runInChild([&]() -> std::string {
        // Standard error goes to a file so the parent can check the exact warning after the child
        // ends.
        const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
            return "cannot redirect standard error";
        }
        // Root ignores file modes, so the child gives up root. Groups and group ID are changed
        // before the user ID, because once the user ID is dropped the process may no longer change
        // them.
        if (::geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                ::setresuid(kNobody, kNobody, kNobody) != 0) {
                faults::skipChild("running as root, and cannot become nobody");
            }
        }
        // If the file can still be opened, for example because of extra privileges, the case
        // cannot be shown and the child skips.
        const int probe = ::open(m_file.c_str(), O_RDONLY);
        if (probe >= 0) {
            ::close(probe);
            faults::skipChild("a file of mode 000 can still be read here");
        }
        SqliteKeyValueStore store(m_file, 300ms);
        std::string failure;
        // The checks run in order and report only the first failure; an empty string means every
        // check passed.
        if (store.isPersistent()) {
            failure = "the store says it saves";
        } else if (!store.get(kKey).isUnavailable()) {
            failure = "a read did not report the store unavailable";
        } else if (store.set(kKey, "{}")) {
            failure = "a write was reported as done";
        }
        // Flushed so the warning reaches the file before the child returns.
        std::fflush(stderr);
        return failure;
    });
    if (outcome.skipped) {
        GTEST_SKIP() << *outcome.skipped;
    }
    EXPECT_EQ(outcome.failure, "");

    // Only these two names remain: nothing was set aside and no journal or fresh file was created.
    EXPECT_EQ(namesIn(m_dir), (std::vector<std::string>{"stderr.txt", "store.db"}));
    // The mode is restored so the parent can read the bytes back.
    ASSERT_EQ(::chmod(m_file.c_str(), 0600), 0);
    EXPECT_EQ(readBytes(m_file), original);
    const std::string said = readBytes(errors).value_or("");
    // Exactly one line, naming the file and ending with the notice that changes will not be saved.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(said.starts_with("tuffle: cannot use " + m_file.string() + ": ")) << said;
    EXPECT_TRUE(said.ends_with("; changes will not be saved\n")) << said;
}

TEST_F(SqliteStoreTest, RunsFromMemoryWhenTheFolderCannotBeWritten) {
    // A plain file stands where the folder should be, so blocker/store.db can never be created.
    // The store falls back to memory: it does not claim to persist, yet set and get still work for
    // this session.
    const fs::path blocker = m_dir / "not-a-folder";
    std::ofstream(blocker) << "x";
    SqliteKeyValueStore store(blocker / "store.db");
    EXPECT_FALSE(store.isPersistent());
    EXPECT_TRUE(store.set("k", "v"));
    EXPECT_EQ(store.get("k"), StoreRead::found("v"));
}

}  // namespace
}  // namespace tuffle
