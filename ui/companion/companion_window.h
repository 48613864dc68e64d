#pragma once

#include <QFont>
#include <QWidget>

class QLabel;

namespace tuffle {

// An ordinary decorated window of fixed content size that cannot be
// maximised or minimised: the frame of the settings and update views.
class CompanionWindow : public QWidget {
public:
    CompanionWindow(const QString& title, QSize contentSize);
};

// The views' font: "Microsoft YaHei", else Noto Sans CJK SC, else the
// system's sans-serif face.
QFont companionFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// A plain-text label (never read as markup) with a style name and font.
QLabel* companionLabel(const QString& text, const char* name, const QFont& font, QWidget* parent);

// The views' header: a 42 x 42 badge, then the title above `line`.
QWidget* companionHeader(const QString& badge, const QString& title, QLabel* line);

}  // namespace tuffle
