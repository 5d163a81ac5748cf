/*
 * Checks how identifiers travel through a pasteboard as plain text: written as one comma-joined
 * string, read back in the same order, and picked out of text that holds other things. The rest
 * covers clearing, which also raises the change count, and the application's shared instance.
 */
#include "shell/ports/Pasteboard.h"

#include <gtest/gtest.h>

namespace pelomar {
namespace {

TEST(Pasteboard, CarriesIdentifiersAsOneTextJoinedByCommas) {
    Pasteboard pasteboard("test");
    const Uuid first = Uuid::generate();
    const Uuid second = Uuid::generate();
    const std::vector<Uuid> identifiers{first, second};
    pasteboard.writeIdentifiers(identifiers);
    EXPECT_EQ(pasteboard.string(), first.toString() + "," + second.toString());
    EXPECT_EQ(pasteboard.readIdentifiers(), identifiers);
}

TEST(Pasteboard, ReadsOnlyTheIdentifiersOfAForeignText) {
    Pasteboard pasteboard("test");
    const Uuid identifier = Uuid::generate();
    // Between the commas stand junk, an empty piece, the identifier, 1234 and a last empty piece;
    // one of the five is an identifier.
    pasteboard.setString("junk,," + identifier.toString() + ",1234,");
    EXPECT_EQ(pasteboard.readIdentifiers(), std::vector<Uuid>{identifier});
    pasteboard.setString("");
    EXPECT_TRUE(pasteboard.readIdentifiers().empty());
}

TEST(Pasteboard, ClearingRemovesTheItemsAndCountsAsAChange) {
    Pasteboard pasteboard("test");
    pasteboard.writeIdentifiers(std::vector<Uuid>{Uuid::generate()});
    const auto before = pasteboard.changeCount();
    pasteboard.clearContents();
    EXPECT_FALSE(pasteboard.string());
    EXPECT_TRUE(pasteboard.readIdentifiers().empty());
    EXPECT_GT(pasteboard.changeCount(), before);
}

TEST(Pasteboard, TheApplicationsOwnIsNamedAndShared) {
    EXPECT_EQ(appPasteboard().name(), "com.brenholt.Pelomar");
    // The addresses are compared, so both calls must return the same object, not an equal one.
    EXPECT_EQ(&appPasteboard(), &appPasteboard());
}

}  // namespace
}  // namespace pelomar
