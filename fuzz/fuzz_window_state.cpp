// The window-state file's text. A file that is understood gives a map that
// writes and reads back as itself; anything else gives nothing.

#include "fuzz_support.h"
#include "window_state/window_state_json.h"

using namespace tuffle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<WindowStateMap> states = parseWindowStates(fuzz::textOf(data, size));
    if (!states) {
        return 0;
    }
    const std::string written = serialiseWindowStates(*states);
    const std::optional<WindowStateMap> again = parseWindowStates(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *states);
    FUZZ_CHECK(serialiseWindowStates(*again) == written);
    return 0;
}
