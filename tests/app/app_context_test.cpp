/*
 * Checks that the application context is built from the embedded content with its default icon,
 * and that an empty content table throws instead.
 */
#include <gtest/gtest.h>

#include "app/app_context.h"

namespace tuffle {
namespace {

TEST(AppContext, CarriesTheDefaultIconAsRgba) {
    const AppContext context = buildAppContext(embeddedContent());
    EXPECT_EQ(context.content, &embeddedContent());
    EXPECT_EQ(context.defaultIcon.size(), QSize(256, 256));
    EXPECT_EQ(context.defaultIcon.format(), QImage::Format_RGBA8888);
    // 256 × 256 pixels at 4 bytes each gives 262144 bytes.
    EXPECT_EQ(context.defaultIcon.sizeInBytes(), 262144);
}

TEST(AppContext, FailsWithoutItsParts) {
    const std::vector<ContentEntry> none;
    // An empty table lacks the parts the context needs.
    EXPECT_THROW(buildAppContext(ContentTable(none)), ContextError);
}

}  // namespace
}  // namespace tuffle
