#pragma once

#include <QWidget>

#include <memory>

namespace tuffle {

// An ordinary decorated window of fixed content size that cannot be
// maximised or minimised: the frame of the settings and update views.
class CompanionWindow : public QWidget {
public:
    CompanionWindow(const QString& title, QSize contentSize);
};

// Placeholders until the views are built.
std::unique_ptr<QWidget> makeSettingsView();
std::unique_ptr<QWidget> makeUpdateView();

}  // namespace tuffle
