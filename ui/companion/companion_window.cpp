#include "companion_window.h"

namespace tuffle {

CompanionWindow::CompanionWindow(const QString& title, QSize contentSize)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::CustomizeWindowHint) {
    setWindowTitle(title);
    setFixedSize(contentSize);
}

}  // namespace tuffle
