#pragma once

#include <QFont>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>

#include "config/app_config.h"

class QLabel;

namespace tuffle {

// An ordinary decorated window: the frame of the settings and update views,
// made from the window's entry in config::kWindows (title, content size,
// the frame's buttons). The one place these are applied to the widget.
//
// Its keys, as in a dialog: Enter presses the focused button, or the
// window's default button when the focus is elsewhere; Escape does what
// the window's dismissing button does.
class CompanionWindow : public QWidget {
public:
    explicit CompanionWindow(const config::WindowConfig& window);

protected:
    void setDefaultButton(QPushButton* button);
    void setEscapeAction(std::function<void()> action) { m_escape = std::move(action); }
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<QPushButton> m_defaultButton;
    std::function<void()> m_escape;
};

// The views' font: "Microsoft YaHei", else Noto Sans CJK SC (the embedded
// subset first, then the system's), else the system's sans-serif face.
QFont companionFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// A plain-text label (never read as markup) with a style name and font.
QLabel* companionLabel(const QString& text, const char* name, const QFont& font, QWidget* parent);

// The views' header: a 42 x 42 badge, then the title above `line`.
QWidget* companionHeader(const QString& badge, const QString& title, QLabel* line);

}  // namespace tuffle
