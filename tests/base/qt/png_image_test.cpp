#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/content_table.h"
#include "base/qt/png_image.h"

namespace tuffle {
namespace {

std::string mappedFiles() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str();
}

// The program's pictures decode without loading a single image plugin.
TEST(PngImageTest, DecodesThePicturesWithoutLoadingImagePlugins) {
    const auto icon = embeddedContent().read("/icons/icon.png");
    ASSERT_TRUE(icon);
    const QImage image = decodePng(icon->data(), icon->size());
    EXPECT_EQ(image.size(), QSize(256, 256));
    EXPECT_EQ(mappedFiles().find("/imageformats/"), std::string::npos);

    // Bytes that are no PNG (a JPEG's start, half a PNG) give a null image.
    const unsigned char jpeg[] = {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
    EXPECT_TRUE(decodePng(jpeg, sizeof jpeg).isNull());
    EXPECT_TRUE(decodePng(icon->data(), icon->size() / 2).isNull());
    EXPECT_EQ(mappedFiles().find("/imageformats/"), std::string::npos);
}

}  // namespace
}  // namespace tuffle
