/*
 * Paints a checkable row with its text at the left and a rounded box at the right end. The whole
 * row responds to clicks because hitButton accepts any point in rect(), and QAbstractButton
 * supplies toggling, the pressed state and focus. sizeHint, boxRect and paintEvent share one
 * layout: kBoxSide for the box plus an 8 px gap before it.
 */
#include "companion/check_row.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "companion/companion_palette.h"

namespace tuffle {

// Checkable makes a click or the space key flip isChecked. Strong focus lets both Tab and clicks
// give the row focus, which paintEvent then shows as a ring.
CheckRow::CheckRow(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize CheckRow::sizeHint() const {
    const QFontMetrics metrics(font());
    // Text width, the 8 px gap, then the box. For example, text 100 px wide gives 125, and the
    // height is the taller of one text line and 17.
    return {metrics.horizontalAdvance(text()) + 8 + kBoxSide, std::max(metrics.height(), kBoxSide)};
}

QRect CheckRow::boxRect() const {
    // Flush with the right edge and centred vertically by integer division. A row 20 high puts the
    // box at top 1.
    return {width() - kBoxSide, (height() - kBoxSide) / 2, kBoxSide, kBoxSide};
}

void CheckRow::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setPen(palette::kRowText);
    painter.setFont(font());
    // Keeps the text out of the box and the gap before it.
    const QRect textArea = rect().adjusted(0, 0, -(kBoxSide + 8), 0);
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, text());

    // A half-pixel inset puts the 1 px outline on pixel centres, so it stays sharp and inside the
    // box's pixels.
    const QRectF box = QRectF(boxRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isChecked()) {
        painter.setPen(QPen(palette::kAccent, 1));
        // While pressed, the fill is the accent darkened to 1/1.15 of its brightness.
        painter.setBrush(isDown() ? palette::kAccent.darker(115) : palette::kAccent);
        painter.drawRoundedRect(box, 4, 4);
        // The tick runs from 4 px in at mid-height, down to 7 px in near the bottom, then up to
        // near the top-right corner.
        QPainterPath tick;
        tick.moveTo(box.left() + 4, box.center().y() + 0.5);
        tick.lineTo(box.left() + 7, box.bottom() - 4.5);
        tick.lineTo(box.right() - 3.5, box.top() + 4.5);
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    } else {
        // An unchecked box shows the accent on its border only while pressed.
        painter.setPen(QPen(isDown() ? palette::kAccent : palette::kBoxBorder, 1));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(box, 4, 4);
    }
    if (hasFocus()) {
        // Inside the box (the row leaves no room around it): a dark ring
        // over the plain box's border and white, a white one inside the
        // filled box; either well over 3:1 against the unfocused look.
        painter.setBrush(Qt::NoBrush);
        if (isChecked()) {
            painter.setPen(QPen(Qt::white, 2));
            painter.drawRoundedRect(box.adjusted(1.75, 1.75, -1.75, -1.75), 2.5, 2.5);
        } else {
            painter.setPen(QPen(palette::kAccentFocus, 3));
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
        }
    }
}

}  // namespace tuffle
