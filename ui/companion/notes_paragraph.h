#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QTextLayout;

namespace tuffle {

// Plain text drawn as a paragraph: every line break and run of spaces kept,
// long lines wrapped at the widget's width (inside a word when one word is
// wider than the line), lines a fixed factor of the font's pixel size apart.
// The text is never read as markup.
class NotesParagraph final : public QWidget {
public:
    explicit NotesParagraph(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    // Distance between baselines as a multiple of the font's pixel size.
    void setLineHeightFactor(double factor);
    void setColor(const QColor& color);

    // The wrapped lines at a width, as drawn: what each line shows.
    QStringList linesAt(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The text laid out at `width`, one layout per hard line, each line
    // placed in its box; `lineCount` receives the number of lines.
    std::vector<std::unique_ptr<QTextLayout>> layOut(int width, int& lineCount) const;
    double lineHeight() const;

    QString m_text;
    double m_lineHeightFactor = 1.6;
    QColor m_color;
};

}  // namespace tuffle
