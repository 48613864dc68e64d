#pragma once

#include "bridge/bridge.h"

namespace tuffle {

// The pet view's one look for an update after start: asks the update service
// whether a newer release exists and, when one does, shows and focuses the
// update window or opens it (whose view then makes its own check). No update
// and every failure do nothing. Answers arriving after the pet view (its
// bridge) has ended are dropped by the bridge.
void checkForUpdateAfterStart(Bridge& bridge);

}  // namespace tuffle
