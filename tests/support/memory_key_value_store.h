#pragma once

#include <map>
#include <string>

#include "base/key_value_store.h"

namespace tuffle::test {

// The shared store in memory; `failWrites` makes every write fail,
// `failReads` makes every read report the store unavailable (as a locked or
// unreadable file does).
class MemoryKeyValueStore final : public KeyValueStore {
public:
    std::map<std::string, std::string, std::less<>> values;
    bool failWrites = false;
    bool failReads = false;
    int writes = 0;

    StoreRead get(std::string_view key) override {
        if (failReads) {
            return StoreRead::unavailable();
        }
        const auto it = values.find(key);
        return it == values.end() ? StoreRead::absent() : StoreRead::found(it->second);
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
