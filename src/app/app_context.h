#pragma once

#include <QImage>

#include <stdexcept>

#include "base/content_table.h"

namespace tuffle {

// Everything the host needs that is fixed for the life of the process.
struct AppContext {
    const ContentTable* content = nullptr;
    QImage defaultIcon;  // 256 by 256, 8-bit RGBA
};

struct ContextError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Builds the context from the compiled-in configuration and the embedded
// content; throws ContextError when a part of it is missing or broken.
AppContext buildAppContext(const ContentTable& content);

}  // namespace tuffle
