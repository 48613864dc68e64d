/*
 * Keeps string values under string keys in one SQLite table, kv. The constructor tries the file
 * first, then moves an unusable file aside and tries again, and finally falls back to an in-memory
 * database. It sets m_persistent only when a file opened. open is the shared step that closes any
 * earlier handle and proves the schema. get and set each prepare a fresh Statement per call, and a
 * missing handle reads as no value or false.
 */
#include "sqlite_key_value_store.h"

#include <sqlite3.h>

#include <chrono>
#include <system_error>

namespace tuffle {
namespace {

// Run on every open, so an empty new file becomes a store; key is the primary key, which the ON
// CONFLICT clause in set relies on.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)";

// Owns one prepared statement for the length of one get or set; copying is deleted so the
// statement is finalized once.
struct Statement {
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    void bind(int index, std::string_view text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, because the string_view need not outlive
        // the call or end in a terminator; the explicit length covers the latter.
        sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    sqlite3_stmt* stmt = nullptr;
};

}  // namespace

SqliteKeyValueStore::SqliteKeyValueStore(const std::filesystem::path& file) {
    std::error_code ec;
    // The error is ignored here: an unwritable folder shows up as a failed open below.
    std::filesystem::create_directories(file.parent_path(), ec);
    if (open(file.string())) {
        m_persistent = true;
        return;
    }
    // Not a database (or unreadable): keep the old file for the user and
    // start afresh beside it.
    if (std::filesystem::exists(file, ec)) {
        // The clock count gives each aside name its own suffix, e.g. store.db becomes
        // store.db.corrupt-<count>, so an earlier corrupt copy is not overwritten.
        const auto stamp = std::chrono::system_clock::now().time_since_epoch().count();
        std::filesystem::path aside = file;
        aside += ".corrupt-" + std::to_string(stamp);
        std::filesystem::rename(file, aside, ec);
        // The fresh file is created at the original path only after a successful rename; otherwise
        // the store runs from memory.
        if (!ec && open(file.string())) {
            m_persistent = true;
            return;
        }
    }
    // m_persistent stays false; if even this open fails, m_db stays null and get and set answer
    // nothing.
    open(":memory:");
}

SqliteKeyValueStore::~SqliteKeyValueStore() {
    sqlite3_close(m_db);
}

bool SqliteKeyValueStore::open(const std::string& name) {
    // The constructor can call open twice, so any handle from an earlier attempt is released
    // first.
    sqlite3_close(m_db);
    m_db = nullptr;
    if (sqlite3_open(name.c_str(), &m_db) != SQLITE_OK) {
        // sqlite3_open can hand back a handle even when it fails, and that handle still has to be
        // closed.
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    // Waits up to 2000 milliseconds on a locked database before a statement fails as busy.
    sqlite3_busy_timeout(m_db, 2000);
    // The schema statement also proves that the file is a database.
    if (sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(m_db, "SELECT count(*) FROM kv", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    return true;
}

std::optional<std::string> SqliteKeyValueStore::get(std::string_view key) {
    if (m_db == nullptr) {
        return std::nullopt;
    }
    Statement query(m_db, "SELECT value FROM kv WHERE key = ?1");
    query.bind(1, key);
    // Anything but a row, whether the key is absent or the step failed, reads as absent.
    if (sqlite3_step(query.stmt) != SQLITE_ROW) {
        return std::nullopt;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query.stmt, 0));
    // The byte count is used instead of the terminator, so a value holding NUL bytes comes back
    // whole.
    return std::string(text == nullptr ? "" : text,
                       static_cast<std::size_t>(sqlite3_column_bytes(query.stmt, 0)));
}

bool SqliteKeyValueStore::set(std::string_view key, std::string_view value) {
    if (m_db == nullptr) {
        return false;
    }
    Statement upsert(m_db,
                     "INSERT INTO kv (key, value) VALUES (?1, ?2) "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    upsert.bind(1, key);
    upsert.bind(2, value);
    // With no explicit transaction, each step commits on its own; DONE is the only success.
    return sqlite3_step(upsert.stmt) == SQLITE_DONE;
}

}  // namespace tuffle
