/*
 * Builds the settings page's font: a sans-serif face from an ordered list of families, at a pixel
 * size and weight, always upright.
 */
#include "settings_palette.h"

#include <QStringList>

namespace tuffle::palette {

QFont pageFont(int pixelSize, QFont::Weight weight) {
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("sans-serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setStyle(QFont::StyleNormal);
    return font;
}

}  // namespace tuffle::palette
