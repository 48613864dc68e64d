#pragma once

#include <memory>
#include <string>

#include "bridge/content_table.h"
#include "bridge/host_bridge.h"
#include "bridge/key_value_store.h"

namespace tuffle {

// What a new view receives from the host: its window's label and address,
// its bridge to the host, the shared store and the embedded content.
struct ViewContext {
    std::string label;
    std::string address;
    std::unique_ptr<HostBridge> bridge;
    KeyValueStore& store;
    const ContentTable& content;
};

}  // namespace tuffle
