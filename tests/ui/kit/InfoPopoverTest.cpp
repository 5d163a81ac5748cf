/*
 * Presents a popover on a visible anchor and checks its text, and that one made from std::nullopt
 * has an empty text.
 */
#include "ui/kit/InfoPopover.h"

#include <gtest/gtest.h>

#include "support/QtTestApplication.h"

namespace pelomar {
namespace {

TEST(InfoPopover, ShowsTheTextItWasMadeWith) {
    test::qtApplication();
    QWidget anchor;
    anchor.show();
    InfoPopover* popover = InfoPopover::present(&anchor, QString("Universes 1 to 63999."));
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->text(), "Universes 1 to 63999.");
    EXPECT_EQ(InfoPopover(std::nullopt).text(), "");
    popover->close();
}

}  // namespace
}  // namespace pelomar
