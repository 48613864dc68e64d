#pragma once

#include <QObject>

namespace tuffle {

// Benchmark aid: with TUFFLE_REPORT_FIRST_FRAME set, prints the monotonic
// clock's time when the pet window first paints ("first-frame <seconds>"),
// so the time from exec to the first frame can be measured from outside.
class FirstFrameReporter final : public QObject {
public:
    static void watch(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

}  // namespace tuffle
