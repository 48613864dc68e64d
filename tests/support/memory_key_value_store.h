#pragma once

#include <map>
#include <string>

#include "key_value_store.h"

namespace tuffle::test {

// The shared store in memory; `failWrites` makes every write fail.
class MemoryKeyValueStore final : public KeyValueStore {
public:
    std::map<std::string, std::string, std::less<>> values;
    bool failWrites = false;
    int writes = 0;

    std::optional<std::string> get(std::string_view key) override {
        const auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional(it->second);
    }
    bool set(std::string_view key, std::string_view value) override {
        if (failWrites) {
            return false;
        }
        ++writes;
        values[std::string(key)] = std::string(value);
        return true;
    }
};

}  // namespace tuffle::test
