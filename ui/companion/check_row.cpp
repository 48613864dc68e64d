#include "companion/check_row.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "companion/companion_palette.h"

namespace tuffle {

CheckRow::CheckRow(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize CheckRow::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 8 + kBoxSide, std::max(metrics.height(), kBoxSide)};
}

QRect CheckRow::boxRect() const {
    return {width() - kBoxSide, (height() - kBoxSide) / 2, kBoxSide, kBoxSide};
}

void CheckRow::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setPen(palette::kRowText);
    painter.setFont(font());
    const QRect textArea = rect().adjusted(0, 0, -(kBoxSide + 8), 0);
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, text());

    const QRectF box = QRectF(boxRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (hasFocus()) {
        QColor ring = palette::kAccent;
        ring.setAlpha(90);
        painter.setPen(QPen(ring, 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(-1.5, -1.5, 1.5, 1.5), 5, 5);
    }
    if (isChecked()) {
        painter.setPen(QPen(palette::kAccent, 1));
        painter.setBrush(isDown() ? palette::kAccent.darker(115) : palette::kAccent);
        painter.drawRoundedRect(box, 4, 4);
        QPainterPath tick;
        tick.moveTo(box.left() + 4, box.center().y() + 0.5);
        tick.lineTo(box.left() + 7, box.bottom() - 4.5);
        tick.lineTo(box.right() - 3.5, box.top() + 4.5);
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    } else {
        painter.setPen(QPen(isDown() ? palette::kAccent : palette::kBoxBorder, 1));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(box, 4, 4);
    }
}

}  // namespace tuffle
