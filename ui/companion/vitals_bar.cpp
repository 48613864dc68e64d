#include "companion/vitals_bar.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "companion/companion_palette.h"

namespace tuffle {

VitalsBar::VitalsBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void VitalsBar::setFill(double fill) {
    const double limited = std::isnan(fill) ? 0.0 : std::clamp(fill, 0.0, 1.0);
    if (limited != m_fill) {
        m_fill = limited;
        update();
    }
}

void VitalsBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // A corner radius of 8 on an 8-pixel bar makes round ends.
    const QRectF track(rect());
    const double radius = track.height() / 2;
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, radius, radius);
    painter.setBrush(palette::kTrack);
    painter.drawPath(trackPath);

    const double filled = track.width() * m_fill;
    if (filled <= 0) {
        return;
    }
    painter.setClipPath(trackPath);
    const QRectF part(track.left(), track.top(), filled, track.height());
    const double partRadius = std::min(radius, filled / 2);
    painter.setBrush(palette::kAccent);
    painter.drawRoundedRect(part, partRadius, radius);
}

}  // namespace tuffle
