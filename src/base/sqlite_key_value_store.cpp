#include "base/sqlite_key_value_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace tuffle {
namespace fs = std::filesystem;
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)";

// Each read or write waits this long for another program's lock.
constexpr int kStatementWaitMs = 2000;
// A store that found its file locked tries it again at each access, waiting
// this long, so that the pet is not held up for long while the lock lasts.
constexpr std::chrono::milliseconds kAccessWait{250};
// Pause between two attempts to open a locked file.
constexpr std::chrono::milliseconds kRetryPause{50};

// SQLite's busy handler while the file is opened: waits for another
// program's lock until the deadline that `context` points to.
int waitUntil(void* context, int) {
    if (SqliteKeyValueStore::Clock::now() >=
        *static_cast<SqliteKeyValueStore::Clock::time_point*>(context)) {
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 1;
}

// The `kv` table as this store makes it, column by column.
struct Column {
    std::string name;
    std::string type;
    bool notNull = false;
    bool primaryKey = false;
};

bool hasStoreShape(const std::vector<Column>& columns) {
    const auto is = [](const Column& c, const char* name, bool primaryKey) {
        return c.name == name && sqlite3_stricmp(c.type.c_str(), "TEXT") == 0 && c.notNull &&
               c.primaryKey == primaryKey;
    };
    return columns.size() == 2 && is(columns[0], "key", true) && is(columns[1], "value", false);
}

struct Statement {
    Statement(sqlite3* db, const char* sql) : rc(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr)) {}
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    void bind(int index, std::string_view text) {
        sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    std::string text(int column) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return std::string(text == nullptr ? "" : text,
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
    }
    sqlite3_stmt* stmt = nullptr;  // before `rc`, which is set by preparing it
    int rc;
};

// The first finding of an integrity check ("Page 2: ..."), on one line.
std::string firstFinding(const std::string& report) {
    std::size_t begin = 0;
    while (begin < report.size()) {
        const std::size_t end = std::min(report.find('\n', begin), report.size());
        const std::string line = report.substr(begin, end - begin);
        if (!line.empty() && !line.starts_with("***")) {
            return line;
        }
        begin = end + 1;
    }
    return "the integrity check failed";
}

// Reads every page of the file (a write that a crash interrupted is rolled
// back first). SQLITE_CORRUPT with `problem` set when SQLite reports damage.
int checkWhole(sqlite3* db, std::string& problem) {
    Statement check(db, "PRAGMA quick_check");
    if (check.rc != SQLITE_OK) {
        return check.rc;
    }
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(check.stmt)) == SQLITE_ROW) {
        const std::string text = check.text(0);
        if (text != "ok" && problem.empty()) {
            problem = firstFinding(text);
        }
    }
    if (rc != SQLITE_DONE) {
        return rc;
    }
    return problem.empty() ? SQLITE_OK : SQLITE_CORRUPT;
}

// The columns of the `kv` table; none when there is no such table.
int readColumns(sqlite3* db, std::vector<Column>& columns) {
    columns.clear();
    Statement info(db, "SELECT name, type, \"notnull\", pk FROM pragma_table_info('kv')");
    if (info.rc != SQLITE_OK) {
        return info.rc;
    }
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(info.stmt)) == SQLITE_ROW) {
        columns.push_back({info.text(0), info.text(1), sqlite3_column_int(info.stmt, 2) != 0,
                           sqlite3_column_int(info.stmt, 3) != 0});
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// SQLite's message for a failure, with the system's reason when there is one.
std::string describe(sqlite3* db, int rc) {
    std::string text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int error = db != nullptr ? sqlite3_system_errno(db) : 0;
    if (error != 0) {
        text += std::string(" (") + std::strerror(error) + ")";
    }
    return text;
}

// False only when the file is known not to exist; a file that cannot even
// be looked at may be there.
bool mayExist(const fs::path& file) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(file, ec);
    if (ec) {
        return ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
    }
    return status.type() != fs::file_type::not_found;
}

}  // namespace

struct SqliteKeyValueStore::Attempt {
    enum class Outcome {
        Open,      // m_db is ready
        Damaged,   // not a database, corrupt, or a `kv` table of another shape
        Busy,      // another program holds the file
        Unusable,  // no permission, an I/O error, anything else
        NoFile,    // there is no file and none can be made
    };
    Outcome outcome;
    std::string reason;
};

SqliteKeyValueStore::SqliteKeyValueStore(const fs::path& file, std::chrono::milliseconds openWait)
    : m_file(file) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    openFile(openWait);
}

SqliteKeyValueStore::~SqliteKeyValueStore() {
    close();
}

bool SqliteKeyValueStore::isPersistent() const {
    return m_state == State::Open && sqlite3_db_readonly(m_db, "main") == 0;
}

void SqliteKeyValueStore::close() {
    sqlite3_close(m_db);
    m_db = nullptr;
}

void SqliteKeyValueStore::report(const std::string& reason) const {
    std::fprintf(stderr, "tuffle: %s\n", reason.c_str());
}

void SqliteKeyValueStore::openFile(std::chrono::milliseconds wait) {
    using Outcome = Attempt::Outcome;
    Attempt attempt = openWithRetries(wait);
    if (attempt.outcome == Outcome::Damaged) {
        if (const Result<fs::path> aside = setAside(); aside.ok()) {
            report(m_file.string() + " is damaged (" + attempt.reason + "); it is kept as " +
                   aside.value().string() + " and a fresh store begins");
            attempt = openWithRetries(wait);
        } else {
            attempt.reason += ", and it cannot be set aside: " + aside.error();
            attempt.outcome = Outcome::Unusable;
        }
    }
    switch (attempt.outcome) {
        case Outcome::Open:
            m_state = State::Open;
            if (sqlite3_db_readonly(m_db, "main") == 1) {
                report("cannot use " + m_file.string() +
                       ": the file is read-only; changes will not be saved");
            }
            return;
        case Outcome::Busy:
            if (m_state != State::Busy) {
                report(m_file.string() + " is locked by another program (" + attempt.reason +
                       "); the pet's records will be read and saved once it is free");
            }
            m_state = State::Busy;
            return;
        case Outcome::NoFile:
            report("cannot create " + m_file.string() + ": " + attempt.reason +
                   "; changes will not be saved");
            if (sqlite3_open(":memory:", &m_db) != SQLITE_OK ||
                sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
                close();
            }
            m_state = State::Memory;
            return;
        case Outcome::Damaged:  // damaged again right after a fresh start: leave it
        case Outcome::Unusable:
            report("cannot use " + m_file.string() + ": " + attempt.reason +
                   "; changes will not be saved");
            m_state = State::Unusable;
            return;
    }
}

SqliteKeyValueStore::Attempt SqliteKeyValueStore::openWithRetries(std::chrono::milliseconds wait) {
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        Attempt attempt = tryOpen(deadline);
        // SQLite waits inside most statements; some lock conflicts return at
        // once, so the attempt is repeated until the time is up.
        if (attempt.outcome != Attempt::Outcome::Busy || Clock::now() + kRetryPause >= deadline) {
            return attempt;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

SqliteKeyValueStore::Attempt SqliteKeyValueStore::tryOpen(Clock::time_point deadline) {
    using Outcome = Attempt::Outcome;
    close();
    sqlite3* db = nullptr;
    const auto fail = [&](int rc) -> Attempt {
        Attempt attempt{Outcome::Unusable, describe(db, rc)};
        switch (rc & 0xff) {
            case SQLITE_CORRUPT:
            case SQLITE_NOTADB:
                attempt.outcome = Outcome::Damaged;
                break;
            case SQLITE_BUSY:
            case SQLITE_LOCKED:
                attempt.outcome = Outcome::Busy;
                break;
            case SQLITE_CANTOPEN:
                if (!mayExist(m_file)) {
                    attempt.outcome = Outcome::NoFile;
                }
                break;
            default:
                break;
        }
        sqlite3_close(db);
        return attempt;
    };

    int rc =
        sqlite3_open_v2(m_file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        return fail(rc);
    }
    // Every statement below waits for a lock until the one deadline.
    sqlite3_busy_handler(db, waitUntil, &deadline);  // replaced before this returns
    std::string problem;
    if ((rc = checkWhole(db, problem)) != SQLITE_OK) {
        if (!problem.empty()) {
            sqlite3_close(db);
            return {Outcome::Damaged, problem};
        }
        return fail(rc);
    }
    std::vector<Column> columns;
    if ((rc = readColumns(db, columns)) != SQLITE_OK) {
        return fail(rc);
    }
    if (columns.empty()) {
        if ((rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr)) != SQLITE_OK ||
            (rc = readColumns(db, columns)) != SQLITE_OK) {
            return fail(rc);
        }
    }
    // Another program's table of that name: never written into.
    if (!hasStoreShape(columns)) {
        sqlite3_close(db);
        return {Outcome::Damaged, "its kv table has another shape"};
    }
    sqlite3_busy_timeout(db, kStatementWaitMs);
    m_db = db;
    return {Outcome::Open, {}};
}

Result<fs::path> SqliteKeyValueStore::setAside() {
    close();
    const auto stamp = std::chrono::system_clock::now().time_since_epoch().count();
    fs::path aside = m_file;
    aside += ".corrupt-" + std::to_string(stamp);
    std::error_code ec;
    fs::rename(m_file, aside, ec);
    if (ec) {
        return Result<fs::path>::failure(ec.message());
    }
    // The journal of the damaged file goes with it: left here, SQLite would
    // play it into (or delete it for) the fresh store.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        fs::path side = m_file;
        side += suffix;
        if (fs::exists(side, ec)) {
            fs::path sideAside = aside;
            sideAside += suffix;
            fs::rename(side, sideAside, ec);
        }
    }
    return aside;
}

bool SqliteKeyValueStore::ready() {
    if (m_state == State::Busy) {
        openFile(kAccessWait);
    }
    return m_db != nullptr;
}

StoreRead SqliteKeyValueStore::get(std::string_view key) {
    if (!ready()) {
        return StoreRead::unavailable();
    }
    Statement query(m_db, "SELECT value FROM kv WHERE key = ?1");
    if (query.rc != SQLITE_OK) {
        return StoreRead::unavailable();
    }
    query.bind(1, key);
    switch (sqlite3_step(query.stmt)) {
        case SQLITE_ROW:
            return StoreRead::found(query.text(0));
        case SQLITE_DONE:
            return StoreRead::absent();
        default:
            return StoreRead::unavailable();
    }
}

bool SqliteKeyValueStore::set(std::string_view key, std::string_view value) {
    if (!ready()) {
        return false;
    }
    Statement upsert(m_db,
                     "INSERT INTO kv (key, value) VALUES (?1, ?2) "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    if (upsert.rc != SQLITE_OK) {
        return false;
    }
    upsert.bind(1, key);
    upsert.bind(2, value);
    return sqlite3_step(upsert.stmt) == SQLITE_DONE;
}

}  // namespace tuffle
