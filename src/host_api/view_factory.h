#pragma once

#include <functional>
#include <memory>

#include "host_api/view_context.h"

class QWidget;

namespace tuffle {

// Creates the widget that shows the view of a window. Wired by the
// executable, so the host does not depend on the views.
using ViewFactory = std::function<std::unique_ptr<QWidget>(ViewContext context)>;

}  // namespace tuffle
