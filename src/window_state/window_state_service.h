#pragma once

#include "host_service.h"

namespace tuffle {

// Remembers the geometry of every window across runs. Registered first at
// start-up, so that windows are restored the moment they are created.
class WindowStateService final : public HostService {
public:
    std::string_view name() const override { return "window-state"; }
};

}  // namespace tuffle
