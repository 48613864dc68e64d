/*
 * Implements the companion windows' frame and keys, plus the font, label and header helpers the
 * pages build with. The constructor turns a config::WindowConfig into frame flags, a title and a
 * size. A page then registers its default button and Escape action, and keyPressEvent sends plain
 * Enter and Escape to them, because footer buttons do not take Enter themselves.
 */
#include "companion/companion_window.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "companion/companion_accessibility.h"

#include "fonts/text_font.h"

namespace tuffle {

namespace {

// CustomizeWindowHint makes the window manager show only the hinted frame buttons. The title and
// close button are always present; maximize and minimize appear only when the config allows them.
Qt::WindowFlags frameFlags(const config::WindowConfig& window) {
    Qt::WindowFlags flags =
        Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;
    flags.setFlag(Qt::WindowMaximizeButtonHint, window.maximizable);
    flags.setFlag(Qt::WindowMinimizeButtonHint, window.minimizable);
    return flags;
}

}  // namespace

CompanionWindow::CompanionWindow(const config::WindowConfig& window)
    : QWidget(nullptr, frameFlags(window)) {
    // Runs in every constructor, before any child exists, so the widgets of the first window are
    // already covered.
    installCompanionAccessibility();
    setWindowTitle(QString::fromUtf8(window.title));
    const QSize size(window.width, window.height);
    // A resizable window only starts at the configured size; otherwise the size is fixed, which
    // also stops the user resizing it.
    if (window.resizable) {
        resize(size);
    } else {
        setFixedSize(size);
    }
}

void CompanionWindow::setDefaultButton(QPushButton* button) {
    m_defaultButton = button;
}

void CompanionWindow::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is masked out, so the keypad's Enter counts as plain, while Ctrl+Enter
    // or Shift+Escape fall through to the base handler.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // Escape is handled here only when an action is set; otherwise it goes to QWidget like any
    // other key.
    if (plain && event->key() == Qt::Key_Escape && m_escape) {
        m_escape();
        return;
    }
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Buttons do not take Enter themselves (they are not auto-default):
        // it reaches the window from whatever has the focus.
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        // m_defaultButton is a QPointer, so a default button that has been deleted reads as null
        // here.
        QPushButton* target = focused != nullptr ? focused : m_defaultButton.data();
        // A disabled or hidden target lets Enter fall through to QWidget's handling instead of
        // clicking.
        if (target != nullptr && target->isEnabled() && target->isVisible()) {
            target->animateClick();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

QFont companionFont(int pixelSize, QFont::Weight weight) {
    QFont font;
    // Families are tried in order, and the style hint gives a sans-serif fallback when none of
    // them is present.
    font.setFamilies({QStringLiteral("Microsoft YaHei"), kTextFamily,
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("sans-serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setStyle(QFont::StyleNormal);
    return font;
}

QLabel* companionLabel(const QString& text, const char* name, const QFont& font, QWidget* parent) {
    // Named before it holds text: screen readers may look at it as soon as
    // its text is set, and its name decides how they read it (the badge).
    auto* made = new QLabel(parent);
    made->setObjectName(QString::fromLatin1(name));
    made->setFont(font);
    // Plain text keeps strings containing '<' from being read as markup.
    made->setTextFormat(Qt::PlainText);
    made->setText(text);
    return made;
}

// Lays out the 42-pixel badge beside a column holding the title above `line`, 4 pixels apart, with
// 12 pixels between badge and column; both are centred vertically.
QWidget* companionHeader(const QString& badge, const QString& title, QLabel* line) {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("header"));
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    QLabel* badgeLabel =
        companionLabel(badge, "badge", companionFont(16, QFont::ExtraBold), header);
    badgeLabel->setFixedSize(42, 42);
    badgeLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(badgeLabel, 0, Qt::AlignVCenter);

    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(4);
    titles->addWidget(companionLabel(title, "title", companionFont(18, QFont::Bold), header));
    // `line` may come without a parent; the header takes ownership of it here.
    line->setParent(header);
    titles->addWidget(line);
    layout->addLayout(titles, 1);
    layout->setAlignment(titles, Qt::AlignVCenter);
    return header;
}

}  // namespace tuffle
