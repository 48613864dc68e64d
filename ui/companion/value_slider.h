#pragma once

#include <QSlider>
#include <QString>

#include <functional>

namespace tuffle {

// A horizontal slider over whole steps that stand for another quantity (the
// walking speed in tenths: step 10 is 1.0×). Screen readers hear the value
// as the page shows it ("1.0×"); the focus shows as a white ring inside the
// handle.
class ValueSlider final : public QSlider {
public:
    explicit ValueSlider(QWidget* parent = nullptr);

    // The quantity one step stands for (0.1 for tenths).
    void setUnit(double unit) { m_unit = unit; }
    double unit() const { return m_unit; }
    // The page's text for a step's value.
    void setShownValue(std::function<QString(int)> shown) { m_shown = std::move(shown); }
    QString shownValue() const { return m_shown ? m_shown(value()) : QString::number(value()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_unit = 1;
    std::function<QString(int)> m_shown;
};

}  // namespace tuffle
