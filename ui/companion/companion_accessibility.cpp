/*
 * Supplies screen-reader interfaces for the companion window's own widgets through one factory
 * registered with QAccessible. companionAccessible matches a widget by its C++ type, or for badges
 * by object name, and wraps it. Sliders expose their value in display units, vitals rows are
 * read-only progress bars from 0 to 100, notes are static text, and badges are hidden decorations.
 * Any other object gets nullptr, so Qt goes on to its other factories and built-in interfaces.
 * installCompanionAccessibility registers the factory only on its first call.
 */
#include "companion/companion_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QVariant>

#include <cmath>

#include "companion/companion_window.h"
#include "companion/notes_paragraph.h"
#include "companion/value_slider.h"
#include "companion/vitals_bar.h"

namespace tuffle {
namespace {

// A widget read with a fixed role and no children of its own.
class LeafAccessible : public QAccessibleWidget {
public:
    // Reporting no children makes a screen reader read the widget as one item rather than walking
    // the widgets inside it.
    LeafAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

class ValueSliderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ValueSliderAccessible(ValueSlider* slider)
        : QAccessibleWidget(slider, QAccessible::Slider) {}

    // Hands out the value side of this object when asked for ValueInterface; every other request
    // goes to the base.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override {
        // Reads the slider's own shown text as its value, not the raw step count.
        return kind == QAccessible::Value ? slider()->shownValue() : QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return inUnits(slider()->value()); }
    void setCurrentValue(const QVariant& value) override {
        // Converts a value in units back to whole steps. For example, 0.7 with unit 0.1 becomes
        // qRound(7.0) = 7.
        slider()->setValue(qRound(value.toDouble() / slider()->unit()));
    }
    QVariant maximumValue() const override { return inUnits(slider()->maximum()); }
    QVariant minimumValue() const override { return inUnits(slider()->minimum()); }
    QVariant minimumStepSize() const override { return inUnits(slider()->singleStep()); }

private:
    ValueSlider* slider() const { return static_cast<ValueSlider*>(widget()); }
    // Tenths divided, not multiplied: step 7 is 0.7, not 0.7000000000000001.
    QVariant inUnits(int steps) const {
        const double unit = slider()->unit();
        // A unit of 1 or more, or of 0 or less, multiplies instead. For example, unit 5 makes step
        // 3 report 15, and unit 0 makes every value 0.
        return unit > 0 && unit < 1 ? steps / std::round(1 / unit) : steps * unit;
    }
};

class VitalsRowAccessible final : public LeafAccessible, public QAccessibleValueInterface {
public:
    explicit VitalsRowAccessible(VitalsRow* row) : LeafAccessible(row, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return LeafAccessible::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override {
        switch (kind) {
            case QAccessible::Name:
                return row()->name();
            case QAccessible::Value:
                return row()->shownValue();
            default:
                return LeafAccessible::text(kind);
        }
    }

    // Scales fill by 100 so it matches the 0 to 100 bounds given below.
    QVariant currentValue() const override { return row()->fill() * 100; }
    void setCurrentValue(const QVariant&) override {}  // shown, never edited
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    // A step of 0, since the row has no way to be changed.
    QVariant minimumStepSize() const override { return 0; }

private:
    VitalsRow* row() const { return static_cast<VitalsRow*>(widget()); }
};

class NotesAccessible final : public LeafAccessible {
public:
    explicit NotesAccessible(NotesParagraph* notes)
        : LeafAccessible(notes, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name || kind == QAccessible::Value) {
            // Name and Value both give the full paragraph, so it is read whichever one a reader
            // asks for.
            return static_cast<NotesParagraph*>(widget())->text();
        }
        return LeafAccessible::text(kind);
    }
};

// A picture that says nothing the title does not: kept out of reading.
class DecorationAccessible final : public LeafAccessible {
public:
    explicit DecorationAccessible(QWidget* widget) : LeafAccessible(widget, QAccessible::Graphic) {}

    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::State state() const override {
        // Keeps the base state but marks it invisible, so readers skip the badge while it still
        // appears in the tree.
        QAccessible::State hidden = LeafAccessible::state();
        hidden.invisible = true;
        return hidden;
    }
};

QAccessibleInterface* companionAccessible(const QString& /*className*/, QObject* object) {
    // className is ignored. Only widgets are wrapped, and the first type match below decides the
    // interface.
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    if (auto* window = dynamic_cast<CompanionWindow*>(widget)) {
        // The window gets Qt's plain widget interface, with only its role set to Window.
        return new QAccessibleWidget(window, QAccessible::Window);
    }
    if (auto* slider = dynamic_cast<ValueSlider*>(widget)) {
        return new ValueSliderAccessible(slider);
    }
    if (auto* row = dynamic_cast<VitalsRow*>(widget)) {
        return new VitalsRowAccessible(row);
    }
    if (auto* notes = dynamic_cast<NotesParagraph*>(widget)) {
        return new NotesAccessible(notes);
    }
    // Only a QLabel named "badge" counts as a decoration; other labels fall through to Qt's
    // defaults.
    if (widget->objectName() == QLatin1String("badge") && qobject_cast<QLabel*>(widget)) {
        return new DecorationAccessible(widget);
    }
    return nullptr;
}

}  // namespace

void installCompanionAccessibility() {
    // The function-local static runs the lambda once, on the first call, so repeated calls do not
    // register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(companionAccessible);
        return true;
    }();
    (void)installed;
}

}  // namespace tuffle
