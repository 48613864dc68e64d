#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window_state/window_state_record.h"

namespace tuffle {

// The text of ".window-state.json": every remembered window by label.

using WindowStateMap = std::map<std::string, WindowStateRecord, std::less<>>;

// The reader takes no larger text, and the writer never makes one.
inline constexpr std::size_t kMaxWindowStateFileSize = 1 << 20;

// Reads the JSON text: one object of records, each holding all ten keys
// exactly once, with whole numbers in range and booleans; other keys are
// ignored, whatever their value. Anything else (not JSON, text after the
// object, a missing, repeated or mistyped key, a repeated label) gives
// nothing, never a partial map.
std::optional<WindowStateMap> parseWindowStates(std::string_view text);

// The JSON text: two-space indentation, the ten keys in their fixed order,
// labels sorted, no line break at the end.
std::string serialiseWindowStates(const WindowStateMap& states);

// The text for `states` within `limit` bytes. When the whole map is larger
// (a file written compactly by hand or another program is read back, and
// written again with indentation, or holds a great many labels), the
// records labelled in `first` are kept, then the others in label order,
// each that still fits; the rest are removed from `states`. Nothing, and
// `states` unchanged, when the records of `first` alone are too large.
std::optional<std::string> serialiseWindowStatesWithin(WindowStateMap& states,
                                                       const std::vector<std::string>& first,
                                                       std::size_t limit = kMaxWindowStateFileSize);

}  // namespace tuffle
