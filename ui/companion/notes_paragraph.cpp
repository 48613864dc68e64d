/*
 * Lays out and paints plain text with fixed line spacing, wrapped to the widget's width. layOut is
 * the one source of geometry: heightForWidth, linesAt and paintEvent each rebuild the layouts for
 * the width they need, so what is measured matches what is drawn. Changes to the text, the spacing
 * factor or the font call updateGeometry so the parent layout asks heightForWidth again. setText
 * also signals screen readers.
 */
#include "companion/notes_paragraph.h"

#include <QAccessible>

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tuffle {
namespace {

// The text's hard lines: "\r\n", "\r" and "\n" each end one.
QStringList hardLines(const QString& text) {
    QString unified = text;
    // "\r\n" is joined first so it does not become two breaks: "a\r\nb" gives ["a", "b"], not
    // ["a", "", "b"]. A trailing break gives a final empty entry.
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return unified.split(QLatin1Char('\n'));
}

}  // namespace

NotesParagraph::NotesParagraph(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // With height-for-width in the policy, the parent layout gives the paragraph the height its
    // wrapped text needs at the width it gets.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void NotesParagraph::setText(const QString& text) {
    // Equal text skips relayout, repaint and the accessibility event.
    if (text == m_text) {
        return;
    }
    m_text = text;
    updateGeometry();
    update();
    if (QAccessible::isActive()) {
        // NameChanged prompts an active screen reader to fetch the text again.
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void NotesParagraph::setLineHeightFactor(double factor) {
    m_lineHeightFactor = factor;
    updateGeometry();
    update();
}

void NotesParagraph::setColor(const QColor& color) {
    m_color = color;
    update();
}

double NotesParagraph::lineHeight() const {
    // pixelSize() is -1 for a font set in points, so the point size is used then. With factor 1.6
    // and a 16-pixel font, lines are 25.6 apart.
    const double size = font().pixelSize() > 0 ? font().pixelSize() : font().pointSizeF();
    return m_lineHeightFactor * size;
}

std::vector<std::unique_ptr<QTextLayout>> NotesParagraph::layOut(int width, int& lineCount) const {
    QTextOption option;
    // Breaks at word boundaries when it can and inside a word only when that word alone is wider
    // than the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const double step = lineHeight();
    // Each line box is `step` high with the glyphs centred in it.
    const double halfLeading = (step - QFontMetricsF(font()).height()) / 2;
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    lineCount = 0;
    if (m_text.isEmpty()) {
        return layouts;
    }
    for (const QString& hard : hardLines(m_text)) {
        auto layout = std::make_unique<QTextLayout>(hard, font());
        layout->setTextOption(option);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            // A zero or negative widget width still gives a line width of at least 1.
            line.setLineWidth(std::max(width, 1));
            line.setPosition(QPointF(0, lineCount * step + halfLeading));
            ++lineCount;
        }
        layout->endLayout();
        layouts.push_back(std::move(layout));
    }
    return layouts;
}

QStringList NotesParagraph::linesAt(int width) const {
    int count = 0;
    QStringList lines;
    for (const auto& layout : layOut(width, count)) {
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // Each line's text is cut from its hard line by its start and length.
            lines.push_back(layout->text().mid(line.textStart(), line.textLength()));
        }
    }
    return lines;
}

int NotesParagraph::heightForWidth(int width) const {
    int count = 0;
    layOut(width, count);
    // Lines times step, rounded up: 3 lines at 25.6 give ceil(76.8) = 77. The layouts are built
    // only to count lines.
    return static_cast<int>(std::ceil(count * lineHeight()));
}

QSize NotesParagraph::sizeHint() const {
    // Reports the height the text needs at the width the widget has now.
    const int width = std::max(this->width(), 1);
    return {width, heightForWidth(width)};
}

QSize NotesParagraph::minimumSizeHint() const {
    // A zero minimum lets layouts shrink the widget; its height comes from heightForWidth.
    return {0, 0};
}

void NotesParagraph::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // A colour set through setColor wins; otherwise the palette's window text colour is used.
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    int count = 0;
    for (const auto& layout : layOut(width(), count)) {
        // The line positions from layOut are already absolute, so every layout draws from the
        // origin.
        layout->draw(&painter, QPointF(0, 0));
    }
}

void NotesParagraph::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // A new font changes both the line height and the wrapping, so the parent layout must ask
        // for the height again.
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

}  // namespace tuffle
