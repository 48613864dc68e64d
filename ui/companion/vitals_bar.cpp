/*
 * Draws a gauge as a rounded track with a filled share, and puts it under a name and value line in
 * one row that screen readers follow. VitalsRow::show writes the label and the bar together. When
 * either changed, it reports the bar's limited share, times 100, as an accessible value change.
 */
#include "companion/vitals_bar.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "companion/companion_palette.h"
#include "companion/companion_window.h"

namespace tuffle {

VitalsBar::VitalsBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void VitalsBar::setFill(double fill) {
    // std::clamp would pass NaN through unchanged, so NaN becomes 0; a repaint is requested only
    // when the stored share actually changes.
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

    // The fill covers this share of the track's width: a 200-pixel track at 0.25 fills 50 pixels.
    // An empty share leaves the track alone.
    const double filled = track.width() * m_fill;
    if (filled <= 0) {
        return;
    }
    // Clipping to the track path keeps the filled part's left end inside the track's round end.
    painter.setClipPath(trackPath);
    const QRectF part(track.left(), track.top(), filled, track.height());
    // A part narrower than the bar is high gets a horizontal radius of half its width: with an
    // 8-pixel bar, a 6-pixel part gets 3 instead of 4. This keeps the radius within the part's own
    // rectangle.
    const double partRadius = std::min(radius, filled / 2);
    painter.setBrush(palette::kAccent);
    painter.drawRoundedRect(part, partRadius, radius);
}

VitalsRow::VitalsRow(const QString& name, QWidget* parent) : QWidget(parent) {
    setAccessibleName(name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    m_name = companionLabel(name, "gauge-name", companionFont(12, QFont::Bold), this);
    line->addWidget(m_name);
    line->addStretch(1);
    m_value = companionLabel(QString(), "gauge-value", companionFont(12, QFont::Bold), this);
    line->addWidget(m_value);
    layout->addLayout(line);
    m_bar = new VitalsBar(this);
    m_bar->setObjectName(QStringLiteral("gauge-bar"));
    layout->addWidget(m_bar);
}

void VitalsRow::show(const QString& value, double fill) {
    // The change is judged against what is shown before the label and the bar are overwritten.
    const bool changed = value != m_value->text() || fill != m_bar->fill();
    m_value->setText(value);
    m_bar->setFill(fill);
    if (changed && QAccessible::isActive()) {
        // The reported value is the stored, limited share in percent: a share of 0.76 is reported
        // as 76.
        QAccessibleValueChangeEvent event(this, m_bar->fill() * 100);
        QAccessible::updateAccessibility(&event);
    }
}

QString VitalsRow::name() const {
    return m_name->text();
}

QString VitalsRow::shownValue() const {
    return m_value->text();
}

}  // namespace tuffle
