#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "base/key_value_store.h"
#include "base/result.h"

struct sqlite3;

namespace tuffle {

// The shared store in one SQLite file. Every write is its own transaction,
// so a crash never leaves a half-written record.
//
// The user's file is only ever set aside (renamed "<file>.corrupt-<stamp>",
// never deleted) when SQLite finds it damaged or not a database, or when its
// `kv` table has another shape than this store's; a fresh store then starts
// beside it. Every other failure leaves the file alone:
// - another program holding it locked: the store waits a bounded time, then
//   runs unavailable (reads report so, writes fail) and tries the file again
//   at each later access;
// - no permission or an I/O error: one line on standard error, and the store
//   runs unavailable for the rest of the run;
// - no file and none can be made (the folder cannot be written): one line on
//   standard error, and the values last in memory for this run.
class SqliteKeyValueStore final : public KeyValueStore {
public:
    // How long opening waits in all for a file that another program holds.
    static constexpr std::chrono::milliseconds kOpenWait{3000};
    using Clock = std::chrono::steady_clock;

    explicit SqliteKeyValueStore(const std::filesystem::path& file,
                                 std::chrono::milliseconds openWait = kOpenWait);
    ~SqliteKeyValueStore() override;
    SqliteKeyValueStore(const SqliteKeyValueStore&) = delete;
    SqliteKeyValueStore& operator=(const SqliteKeyValueStore&) = delete;

    StoreRead get(std::string_view key) override;
    bool set(std::string_view key, std::string_view value) override;

    // True when what is written now is kept in the file.
    bool isPersistent() const;

private:
    enum class State { Open, Busy, Unusable, Memory };
    struct Attempt;

    void openFile(std::chrono::milliseconds wait);
    Attempt openWithRetries(std::chrono::milliseconds wait);
    Attempt tryOpen(Clock::time_point deadline);
    // Moves the damaged file (and its journal) aside; answers where to.
    Result<std::filesystem::path> setAside();
    bool ready();
    void close();
    void report(const std::string& reason) const;

    std::filesystem::path m_file;
    sqlite3* m_db = nullptr;
    State m_state = State::Unusable;
};

}  // namespace tuffle
