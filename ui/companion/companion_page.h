#pragma once

#include <QString>

#include <initializer_list>

class QPushButton;
class QScrollArea;
class QWidget;

namespace tuffle {

// The layout both companion pages (settings, update) share: a light page
// with a padded column of header, cards and a footer of buttons, inside a
// scroll area that fills the window.
inline constexpr int kPagePadding = 28;
inline constexpr int kCardPadding = 20;
inline constexpr int kCardBorder = 1;
inline constexpr int kCardRowGap = 18;

// What a page's style sheet adds to the shared rules.
struct CompanionStyle {
    const char* page;           // the page widget's object name
    const char* cards;          // selector of its cards ("#status-card")
    const char* primaryButton;  // object name of the footer's main button
    // The vertical scroll bar: the selector of the bar itself, and the one
    // its sub-controls hang from ("QScrollBar:vertical" and "QScrollBar").
    const char* scrollBar;
    const char* scrollBarParts;
    // The page's own rules. Colour names in braces ({text}, {muted},
    // {rowText}, {accent}, ...) are replaced by the palette's colours.
    QString rules;
};

// The whole style sheet of a page: the shared rules, then its own.
QString companionStyleSheet(const CompanionStyle& style);

// Makes `view` a light page whatever the desktop's theme: palette, font,
// cursor and the style sheet.
void styleCompanionView(QWidget& view, const QString& styleSheet);

// Fills `view` with a frameless scroll area holding `page`, without a
// horizontal bar; the scroll area takes no focus of its own.
QScrollArea* addCompanionScrollArea(QWidget& view, QWidget* page);

// The page: `header`, then the cards, then `footer`, top-aligned.
QWidget* companionPage(const char* name, QWidget* header, std::initializer_list<QWidget*> cards,
                       QWidget* footer);

// A white card with a column layout (its rows 18 pixels apart).
QWidget* companionCard(const char* name, QWidget* parent);

// A footer row; its buttons are added from the left and sit at the right.
QWidget* companionFooter();
// Its buttons show the focus as a ring inside their border; `primary` is the
// filled main button.
QPushButton* addFooterButton(QWidget* footer, const QString& text, const char* name,
                             bool primary = false);

}  // namespace tuffle
