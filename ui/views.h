#pragma once

#include "bridge/view_factory.h"

namespace tuffle {

// Creates each window's view from its address, as the view router picks it.
ViewFactory makeViewFactory();

}  // namespace tuffle
