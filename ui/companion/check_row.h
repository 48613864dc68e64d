#pragma once

#include <QAbstractButton>

namespace tuffle {

// A settings row that is the label of its checkbox: the text at the left, a
// 17 by 17 box at the right end, and a click (or the space key) anywhere on
// the row toggles the box.
class CheckRow final : public QAbstractButton {
public:
    static constexpr int kBoxSide = 17;

    CheckRow(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The box's place in the row.
    QRect boxRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace tuffle
