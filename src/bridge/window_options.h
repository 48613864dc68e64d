#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/desktop_backend.h"
#include "config/app_config.h"

namespace tuffle {

class Bridge;

// The options that open one of the program's windows (config::kWindows).
WindowOptions windowOptions(const config::WindowConfig& window);

// The options of the windows that views open: every window of the program
// but the pet's. Nothing for any other label.
std::optional<WindowOptions> companionWindowOptions(std::string_view label);

// Shows and focuses the window if it is open, else creates it with its
// fixed options. Failures are ignored.
void openOrFocus(Bridge& bridge, const std::string& label);

}  // namespace tuffle
