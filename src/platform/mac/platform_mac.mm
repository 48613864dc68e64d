#include <QWidget>

#include "platform.h"

namespace tuffle::platform {

void prepareProcess() {}

void preparePetWindow(QWidget& window) {
    // A frameless tool-like window must not hide when another application
    // becomes active. The Dock icon stays: the application is an ordinary one.
    window.setAttribute(Qt::WA_MacAlwaysShowToolWindow);
}

}  // namespace tuffle::platform
