#pragma once

#include <QWidget>

namespace tuffle {

// An ordinary decorated window of fixed content size that cannot be
// maximised or minimised: the frame of the settings and update views.
class CompanionWindow : public QWidget {
public:
    CompanionWindow(const QString& title, QSize contentSize);
};

}  // namespace tuffle
