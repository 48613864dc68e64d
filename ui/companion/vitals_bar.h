#pragma once

#include <QWidget>

class QLabel;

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

// One vital: its name and rounded value on a line, the bar under it.
// Screen readers hear it as one progress bar ("心情", 76).
class VitalsRow final : public QWidget {
public:
    VitalsRow(const QString& name, QWidget* parent);

    // The value as shown (rounded) and the unrounded share of 0..1.
    void show(const QString& value, double fill);
    QString name() const;
    QString shownValue() const;
    double fill() const { return m_bar->fill(); }
    VitalsBar* bar() const { return m_bar; }

private:
    QLabel* m_name;
    QLabel* m_value;
    VitalsBar* m_bar;
};

}  // namespace tuffle
