#pragma once

#include <QWidget>

namespace tuffle {

// A gauge bar 8 pixels high across its row: a rounded track with a rounded
// filled part for a share between 0 and 1.
class VitalsBar final : public QWidget {
public:
    static constexpr int kHeight = 8;

    explicit VitalsBar(QWidget* parent = nullptr);

    // Shares outside 0..1 are limited to its ends.
    void setFill(double fill);
    double fill() const { return m_fill; }

    QSize sizeHint() const override { return {100, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fill = 0;
};

}  // namespace tuffle
