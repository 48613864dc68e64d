#include "pet/update_check_after_start.h"

namespace tuffle {

void checkForUpdateAfterStart(HostBridge& bridge) {
    bridge.updateCheck([&bridge](const Result<Json>& answer) {
        // The found update's handle is not passed on: the update view finds
        // the update again by its own check. Only a described update counts;
        // null (none), a failure or an answer of another shape do nothing.
        if (!answer.ok() || !answer.value().is_object()) {
            return;
        }
        openOrFocus(bridge, config::kUpdateWindow.label);
    });
}

}  // namespace tuffle
