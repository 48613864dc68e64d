#pragma once

#include <filesystem>
#include <memory>

#include "key_value_store.h"

struct sqlite3;

namespace tuffle {

// The shared store in one SQLite file. Every write is its own transaction,
// so a crash never leaves a half-written record. A file that cannot be
// opened or is not a database is moved aside (kept for the user, never
// deleted) and a fresh store is started.
class SqliteKeyValueStore final : public KeyValueStore {
public:
    // Opens (or creates) the store; falls back to memory when the folder
    // cannot be written, so the pet still runs.
    explicit SqliteKeyValueStore(const std::filesystem::path& file);
    ~SqliteKeyValueStore() override;

    std::optional<std::string> get(std::string_view key) override;
    bool set(std::string_view key, std::string_view value) override;

    bool isPersistent() const { return m_persistent; }

private:
    bool open(const std::string& name);

    sqlite3* m_db = nullptr;
    bool m_persistent = false;
};

}  // namespace tuffle
