#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/content_table.h"
#include "base/key_value_store.h"
#include "bridge/bridge.h"

class QWidget;

namespace tuffle {

// What a new view receives from the host: its window's label and address,
// its bridge to the host, the shared store and the embedded content.
struct ViewContext {
    std::string label;
    std::string address;
    std::unique_ptr<Bridge> bridge;
    KeyValueStore& store;
    const ContentTable& content;
};

// Creates the widget that shows the view of a window. Wired by the
// executable, so the host does not depend on the views.
using ViewFactory = std::function<std::unique_ptr<QWidget>(ViewContext context)>;

}  // namespace tuffle
