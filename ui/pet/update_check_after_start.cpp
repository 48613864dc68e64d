#include "pet/update_check_after_start.h"

namespace tuffle {

void checkForUpdateAfterStart(Bridge& bridge) {
    bridge.updateCheck([&bridge](const Result<Json>& answer) {
        // The found update's handle is not passed on: the update view finds
        // the update again by its own check. Only a found update (it has a
        // handle) counts; null (none), a failure, a package manager's
        // install or an answer of another shape do nothing.
        if (!answer.ok() || !answer.value().is_object() || !answer.value().contains("rid")) {
            return;
        }
        openOrFocus(bridge, config::kUpdateWindow.label);
    });
}

}  // namespace tuffle
