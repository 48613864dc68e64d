#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tuffle {

// The views' shared persistent store of text keys and text values, kept
// across runs. Records are stored as JSON text.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    // The stored value, or nothing when the key is absent or unreadable.
    virtual std::optional<std::string> get(std::string_view key) = 0;
    // False when the value could not be stored; the previous value stays.
    virtual bool set(std::string_view key, std::string_view value) = 0;
};

}  // namespace tuffle
