/*
 * Paints the slider as the style draws it, then, only while it has keyboard focus, adds a white
 * 2.5-pixel ring centred in the handle.
 */
#include "companion/value_slider.h"

#include <QPainter>
#include <QStyleOptionSlider>

namespace tuffle {

ValueSlider::ValueSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void ValueSlider::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    if (!hasFocus()) {
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRectF handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2.5));
    painter.setBrush(Qt::NoBrush);
    // The ring sits 3.5 pixels inside the handle's edge, so a 20-pixel-wide handle gets a radius
    // of 6.5.
    const double radius = handle.width() / 2 - 3.5;
    painter.drawEllipse(handle.center(), radius, radius);
}

}  // namespace tuffle
