#pragma once

#include <ostream>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// Helpers for widget tests of what keyboard and screen-reader users meet:
// the focus, keys, and the accessible name, role and value of a widget.
namespace tuffle::test {

// What a screen reader reads of a widget.
struct ReaderView {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString value;
    bool operator==(const ReaderView&) const = default;
};

// Failures show what a screen reader hears.
inline void PrintTo(const ReaderView& view, std::ostream* out) {
    *out << "{role " << static_cast<int>(view.role) << ", \"" << view.name.toStdString() << "\", \""
         << view.value.toStdString() << "\"}";
}

inline ReaderView readerView(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    if (iface == nullptr) {
        return {};
    }
    return {iface->role(), iface->text(QAccessible::Name), iface->text(QAccessible::Value)};
}

// Shows `window` and makes it the active window, as a click on it would.
inline void activate(QWidget& window) {
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
}

inline void pressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target != nullptr ? target : QApplication::activeWindow(), &press);
    QApplication::processEvents();
}

// Runs the event loop for `ms` milliseconds (a button pressed with a key
// shows itself down for a moment before it clicks).
inline void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Relative luminance and contrast ratio, as WCAG defines them.
inline double luminance(QRgb rgb) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
           0.0722 * channel(qBlue(rgb));
}

inline double contrast(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How many pixels of `widget` change by at least 3:1 when it takes the
// focus (its window must be active).
inline int focusIndicatorPixels(QWidget& widget) {
    widget.clearFocus();
    QApplication::processEvents();
    const QImage unfocused = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    widget.setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QImage focused = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const char* folder = std::getenv("TUFFLE_FOCUS_PICTURES")) {
        // For a look with one's own eyes: unfocused above focused.
        QImage both(unfocused.width(), unfocused.height() * 2, QImage::Format_RGB32);
        QPainter painter(&both);
        painter.drawImage(0, 0, unfocused);
        painter.drawImage(0, unfocused.height(), focused);
        painter.end();
        both.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + widget.objectName() +
                  QStringLiteral(".png"));
    }
    int strong = 0;
    for (int y = 0; y < std::min(unfocused.height(), focused.height()); ++y) {
        for (int x = 0; x < std::min(unfocused.width(), focused.width()); ++x) {
            if (contrast(unfocused.pixel(x, y), focused.pixel(x, y)) >= 3.0) {
                ++strong;
            }
        }
    }
    return strong;
}

}  // namespace tuffle::test
