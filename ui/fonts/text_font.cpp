#include "fonts/text_font.h"

#include <QByteArray>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

#include "base/content_table.h"

namespace tuffle {

namespace {

constexpr const char* kFaces[] = {"/fonts/tuffle-sans-regular.otf", "/fonts/tuffle-sans-bold.otf"};

}  // namespace

bool registerTextFont() {
    bool loaded = true;
    for (const char* face : kFaces) {
        // The faces are stored uncompressed in the executable: Qt reads them
        // in place for as long as the program runs.
        const auto bytes = embeddedContent().stored(face);
        if (!bytes) {
            return false;
        }
        const QByteArray data = QByteArray::fromRawData(
            reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
        loaded = QFontDatabase::addApplicationFontFromData(data) >= 0 && loaded;
    }
    if (!loaded) {
        return false;
    }
    QFont font = QGuiApplication::font();
    QStringList families = font.families();
    if (families.isEmpty()) {
        families.append(font.family());
    }
    families.prepend(kTextFamily);
    font.setFamilies(families);
    QGuiApplication::setFont(font);
    return true;
}

}  // namespace tuffle
