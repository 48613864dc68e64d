#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tuffle {

// What one read of the store found. "Unavailable" means the store could not
// be read (locked by another program, no permission, an I/O error): the key
// may well hold a value, so it must not be taken as absent.
struct StoreRead {
    enum class Status { Found, Absent, Unavailable };

    Status status = Status::Absent;
    std::string value;  // the stored text when found, else empty

    static StoreRead found(std::string value) { return {Status::Found, std::move(value)}; }
    static StoreRead absent() { return {}; }
    static StoreRead unavailable() { return {Status::Unavailable, {}}; }

    bool isUnavailable() const { return status == Status::Unavailable; }
    // The stored text, or nothing when absent or unreadable (the records'
    // load procedures read both as "use the defaults").
    std::optional<std::string> text() const {
        return status == Status::Found ? std::optional<std::string>(value) : std::nullopt;
    }
    bool operator==(const StoreRead&) const = default;
};

// The views' shared persistent store of text keys and text values, kept
// across runs. Records are stored as JSON text.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    // The stored value, its absence, or that the store cannot be read now.
    virtual StoreRead get(std::string_view key) = 0;
    // False when the value could not be stored; the previous value stays.
    virtual bool set(std::string_view key, std::string_view value) = 0;
};

}  // namespace tuffle
