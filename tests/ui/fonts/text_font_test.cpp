#include <gtest/gtest.h>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QRawFont>
#include <QRegularExpression>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/content_table.h"
#include "companion/companion_window.h"
#include "fonts/text_font.h"

namespace tuffle {
namespace {

// Every string literal of a C++ source, with universal character names
// ("\u2665") decoded.
std::vector<QString> stringLiterals(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)")re"));
    static const QRegularExpression escaped(QStringLiteral(R"(\\u([0-9A-Fa-f]{4}))"));
    std::vector<QString> found;
    const QString source = QString::fromStdString(text.str());
    for (auto it = literal.globalMatch(source); it.hasNext();) {
        QString value = it.next().captured(1);
        QRegularExpressionMatch match;
        while ((match = escaped.match(value)).hasMatch()) {
            value.replace(match.capturedStart(), match.capturedLength(),
                          QChar(match.captured(1).toUShort(nullptr, 16)));
        }
        found.push_back(value);
    }
    return found;
}

class TextFontTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registered = registerTextFont(); }
    static inline bool registered = false;
};

TEST_F(TextFontTest, RegistersBothFacesFirstInTheApplicationFont) {
    ASSERT_TRUE(registered);
    const QStringList styles = QFontDatabase::styles(kTextFamily);
    EXPECT_TRUE(styles.contains(QStringLiteral("Regular"))) << styles.join(u',').toStdString();
    EXPECT_TRUE(styles.contains(QStringLiteral("Bold"))) << styles.join(u',').toStdString();
    EXPECT_EQ(QGuiApplication::font().families().value(0), kTextFamily);
    // Stored uncompressed, so that Qt reads the faces in place.
    EXPECT_TRUE(embeddedContent().stored("/fonts/tuffle-sans-regular.otf").has_value());
    EXPECT_TRUE(embeddedContent().stored("/fonts/tuffle-sans-bold.otf").has_value());
    // Without "Microsoft YaHei" on the machine the views draw with the subset.
    if (!QFontDatabase::hasFamily(QStringLiteral("Microsoft YaHei"))) {
        EXPECT_EQ(QFontInfo(companionFont(12, QFont::Bold)).family(), kTextFamily);
    }
}

// Every literal in the program's sources that holds more than ASCII is a text
// the program may show; the subset must draw each of its characters, so that
// a new label can never fall back to the system's large font (or to boxes).
TEST_F(TextFontTest, DrawsEveryTextTheSourcesHold) {
    ASSERT_TRUE(registered);
    QFont font(kTextFamily);
    const QRawFont regular = QRawFont::fromFont(font);
    font.setBold(true);
    const QRawFont bold = QRawFont::fromFont(font);
    ASSERT_EQ(regular.familyName(), kTextFamily);
    ASSERT_EQ(bold.familyName(), kTextFamily);

    int checked = 0;
    const std::filesystem::path top(TUFFLE_SOURCE_DIR);
    for (const char* folder : {"src", "ui"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top / folder)) {
            const auto extension = entry.path().extension();
            if (extension != ".cpp" && extension != ".h" && extension != ".in") {
                continue;
            }
            for (const QString& text : stringLiterals(entry.path())) {
                const bool ascii = std::all_of(text.begin(), text.end(),
                                               [](QChar c) { return c.unicode() < 0x80; });
                if (ascii) {
                    continue;
                }
                ++checked;
                for (const QChar c : text) {
                    EXPECT_TRUE(regular.supportsCharacter(c) && bold.supportsCharacter(c))
                        << "U+" << std::hex << static_cast<int>(c.unicode()) << " of \""
                        << text.toStdString() << "\" in "
                        << entry.path().lexically_relative(top).string();
                }
            }
        }
    }
    EXPECT_GT(checked, 50) << "the sources' texts were not found";
}

}  // namespace
}  // namespace tuffle
