/*
 * Builds the shared look and layout of the companion pages. companionStyleSheet joins the shared
 * rules with a page's own rules and swaps each {name} colour placeholder for a palette colour.
 * styleCompanionView gives the view a light palette, font and cursor whatever the desktop theme. A
 * page is built from companionHeader, companionCard, companionFooter and addFooterButton, joined
 * by companionPage, then handed to addCompanionScrollArea, which gives the view its layout. The
 * main footer button's object name must match CompanionStyle::primaryButton to be filled by the
 * sheet; `primary` only chooses its focus ring.
 */
#include "companion/companion_page.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

#include "companion/companion_palette.h"
#include "companion/companion_window.h"

namespace tuffle {
namespace {

// Swaps every occurrence of each placeholder for QColor::name(), the colour as "#rrggbb", so
// "color: {muted};" ends up holding kMuted's hex form. A placeholder missing from the table stays
// in the text unchanged.
QString withColours(QString rules) {
    // Holds references to the palette's global colours, which outlive this call.
    const std::pair<const char*, const QColor&> colours[] = {
        {"{page}", palette::kPage},
        {"{cardBorder}", palette::kCardBorder},
        {"{badge}", palette::kBadge},
        {"{text}", palette::kText},
        {"{muted}", palette::kMuted},
        {"{rowText}", palette::kRowText},
        {"{accent}", palette::kAccent},
        {"{accentFocus}", palette::kAccentFocus},
        {"{buttonBorder}", palette::kButtonBorder},
    };
    // Each key includes its closing brace, so replacing "{accent}" cannot touch "{accentFocus}",
    // whatever the order of the table.
    for (const auto& [name, colour] : colours) {
        rules.replace(QLatin1String(name), colour.name());
    }
    return rules;
}

// A footer button whose focus shows as a ring inside its border: white on
// the filled main button, the dark accent on the others (both well over
// 3:1 against the button's own colour there).
class FooterButton final : public QPushButton {
public:
    FooterButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

    // Picks the ring colour for the focus ring painted below; addFooterButton sets it right after
    // construction.
    void setFilled(bool filled) { m_filled = filled; }

protected:
    // Paints the styled button first, then, only while it has the focus, draws the ring over it.
    void paintEvent(QPaintEvent* event) override {
        QPushButton::paintEvent(event);
        if (!hasFocus()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_filled ? QColor(Qt::white) : palette::kAccentFocus, 2));
        painter.setBrush(Qt::NoBrush);
        // The 2-pixel pen is centred on a path 3 pixels in from each edge, so the stroke covers 2
        // to 4 pixels in, inside the 1-pixel styled border; 6 is the corner radius.
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 6, 6);
    }

private:
    // False draws the ring in kAccentFocus, true in white.
    bool m_filled = false;
};

}  // namespace

// Fills %1 to %5 of the shared template with the page's names and selectors, appends the page's
// own rules, then resolves colours over the joined text, so both parts can use {accent} and the
// rest. The page's rules come last, so they win over shared rules of equal specificity.
QString companionStyleSheet(const CompanionStyle& style) {
    // %1 and %3 are object names, written after '#' here; %2, %4 and %5 are complete selectors.
    // The multi-argument QString::arg fills all five placeholders in one pass and leaves the
    // braces for withColours.
    const QString shared =
        QStringLiteral(R"(
#%1, QScrollArea, QScrollArea > QWidget > QWidget { background: {page}; }
QScrollArea { border: none; }
%2 { background: #ffffff; border: 1px solid {cardBorder}; border-radius: 14px; }
#badge { background: {badge}; color: #ffffff; border-radius: 12px; }
#title { color: {text}; }
QPushButton {
    border: 1px solid {buttonBorder}; border-radius: 9px; background: #ffffff; color: {rowText};
    padding: 8px 12px;
}
QPushButton:focus { border-color: {accent}; }
QPushButton#%3 { border-color: {accent}; background: {accent}; color: #ffffff; }
QPushButton#%3:focus { border-color: {accentFocus}; }
%4 { background: transparent; width: 6px; border: none; }
%5::handle:vertical {
    background: rgba(53, 40, 75, 0.32); border-radius: 3px; min-height: 24px;
}
%5::add-line, %5::sub-line { height: 0; border: none; }
%5::add-page, %5::sub-page { background: transparent; }
)")
            .arg(QLatin1String(style.page), QLatin1String(style.cards),
                 QLatin1String(style.primaryButton), QLatin1String(style.scrollBar),
                 QLatin1String(style.scrollBarParts));
    // Colours are substituted after the join, so placeholders in style.rules are resolved too.
    return withColours(shared + style.rules);
}

// The palette covers whatever paints from palette colours rather than the sheet, such as
// NotesParagraph's default text colour. WA_StyledBackground lets the sheet's background rule paint
// this plain QWidget.
void styleCompanionView(QWidget& view, const QString& styleSheet) {
    view.setAttribute(Qt::WA_StyledBackground);
    QPalette colours = view.palette();
    colours.setColor(QPalette::Window, palette::kPage);
    colours.setColor(QPalette::WindowText, palette::kText);
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, palette::kText);
    colours.setColor(QPalette::Button, Qt::white);
    colours.setColor(QPalette::ButtonText, palette::kRowText);
    colours.setColor(QPalette::Highlight, palette::kAccent);
    colours.setColor(QPalette::HighlightedText, Qt::white);
    view.setPalette(colours);
    // Children inherit this 16-pixel font and the arrow cursor unless they set their own; footer
    // buttons, for one, set the pointing hand.
    view.setFont(companionFont(16));
    view.setCursor(Qt::ArrowCursor);
    view.setStyleSheet(styleSheet);
}

// The scroll area becomes the view's only child in a new layout, so the view should have no layout
// yet.
QScrollArea* addCompanionScrollArea(QWidget& view, QWidget* page) {
    auto* scroll = new QScrollArea(&view);
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget follows the viewport's width, so cards stretch with the window and the
    // page's height follows its content.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the page.
    scroll->setWidget(page);
    // The page holds the controls; the scroll area itself is no Tab stop
    // (the wheel and the keys of a focused control still scroll it).
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(&view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    return scroll;
}

// The widgets sit in a column with zero spacing and explicit gaps. With two cards the order is:
// header, 24, card, 14, card, 22, footer, then a stretch that keeps everything at the top when the
// window is taller than the content. The page takes ownership of every widget passed in.
QWidget* companionPage(const char* name, QWidget* header, std::initializer_list<QWidget*> cards,
                       QWidget* footer) {
    auto* page = new QWidget;
    // The object name is what the shared sheet's "#%1" rule matches to paint the page background.
    page->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
    layout->setSpacing(0);
    layout->addWidget(header);
    int gap = 24;  // below the header; 14 between cards
    for (QWidget* card : cards) {
        layout->addSpacing(gap);
        layout->addWidget(card);
        gap = 14;
    }
    layout->addSpacing(22);
    layout->addWidget(footer);
    layout->addStretch(1);
    return page;
}

// The inset is 1 + 20 = 21 pixels on each side, so the rows start inside the border and padding
// drawn by the style sheet. The card is styled through its object name, which the page's
// CompanionStyle::cards selector must name, and WA_StyledBackground lets that rule paint it.
QWidget* companionCard(const char* name, QWidget* parent) {
    auto* card = new QWidget(parent);
    card->setObjectName(QString::fromLatin1(name));
    card->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(card);
    const int inset = kCardBorder + kCardPadding;
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(kCardRowGap);
    return card;
}

// The stretch goes in first, so every button added later lands after it, pushed to the right in
// the order it was added.
QWidget* companionFooter() {
    auto* footer = new QWidget;
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addStretch(1);
    return footer;
}

// Adds to footer->layout(), so `footer` must have a layout, as companionFooter's does.
// Auto-default is off so Enter is left to CompanionWindow::keyPressEvent, which picks the button
// to click. The minimum width keeps short labels at least 84 pixels wide.
QPushButton* addFooterButton(QWidget* footer, const QString& text, const char* name, bool primary) {
    auto* button = new FooterButton(text, footer);
    button->setFilled(primary);
    button->setObjectName(QString::fromLatin1(name));
    button->setMinimumWidth(84);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(companionFont(16));
    button->setAutoDefault(false);
    footer->layout()->addWidget(button);
    return button;
}

}  // namespace tuffle
