/*
 * Checks how chooseView maps a page address to a view: only an exact, case-sensitive view value in
 * the query picks Settings or Update, and percent escapes are decoded first. Anything else falls
 * back to Pet, including a fragment, an empty value or a trailing plus.
 */
#include <gtest/gtest.h>

#include "view_router.h"

namespace tuffle {
namespace {

TEST(ViewRouter, PicksTheViewFromTheViewParameter) {
    struct Case {
        const char* address;
        ViewKind view;
    };
    const Case cases[] = {
        {"/?view=settings", ViewKind::Settings},
        {"/index.html?view=update", ViewKind::Update},
        {"/?lang=zh&view=settings#x", ViewKind::Settings},
        {"/?view=Settings", ViewKind::Pet},
        {"/?view=", ViewKind::Pet},
        {"/?view", ViewKind::Pet},
        {"/", ViewKind::Pet},
        {"/index.html", ViewKind::Pet},
        {"/#view=settings", ViewKind::Pet},
        {"/?view=%73ettings", ViewKind::Settings},
        {"/?view=settings+", ViewKind::Pet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(chooseView(c.address), c.view);
    }
}

}  // namespace
}  // namespace tuffle
