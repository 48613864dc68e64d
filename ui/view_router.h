#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tuffle {

enum class ViewKind { Pet, Settings, Update };

// Picks the view of a window from its address's `view` query parameter:
// exactly the parameter of a companion window's address (config::kWindows:
// "settings", "update") chooses that view, anything else (missing, empty,
// other spellings) the pet view.
ViewKind chooseView(std::string_view address);

// The value of one query parameter of an address, form-decoded; nothing
// when absent.
std::optional<std::string> queryParameter(std::string_view address, std::string_view name);

}  // namespace tuffle
