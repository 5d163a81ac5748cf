/*
 * Checks that conversion groups, which refer to each other by identifier, end up as a tree even
 * when their child lists contain loops or repeats. One test goes through saving and loading a
 * whole show; the others call the repair or the walk directly. The log is watched along the way,
 * because damage should be reported once and not once per bad link.
 */
#include "model/ConversionGroupTree.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"
#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

std::shared_ptr<ConversionGroup> group(std::string label) {
    auto made = std::make_shared<ConversionGroup>();
    made->setLabel(std::move(label));
    return made;
}

// Recognises an error by the text "[Error]" within a message, so other log lines do not count.
long errorLines(const test::LogFolderFixture& log) {
    const auto messages = log.messages();
    return std::count_if(messages.begin(), messages.end(),
                         [](const std::string& line) { return line.find("[Error]") != std::string::npos; });
}

TEST(ConversionGroupTree, ACyclicShowLoadsAsATreeWithEachGroupAtItsFirstPlace) {
    test::LogFolderFixture log;
    auto conversion = std::make_shared<Conversion>(false);
    auto a = group("A"), b = group("B"), c = group("C");
    Settings show;
    show.setConversions({conversion});
    // A lists itself and B; B lists A back and C; C lists the root; the root lists A twice.
    a->setChildren({a->identifier, b->identifier, conversion->identifier()});
    b->setChildren({a->identifier, c->identifier});
    c->setChildren({show.rootGroup()->identifier});
    show.setConversionGroups({a, b, c});
    // Four links have to go: the root's second A, A's link to itself, B's link back to A and C's
    // link to the root. What remains is root, A, B, C in a chain, with the conversion still under
    // A.
    show.rootGroup()->setChildren({a->identifier, a->identifier});

    auto read = unarchiveShow(archiveShow(show));
    ASSERT_TRUE(read.ok()) << read.error().errorDescription();
    const Settings& back = **read;
    const auto groups = back.conversionGroups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(back.rootGroup()->children(), std::vector<Uuid>{a->identifier});
    EXPECT_EQ(groups[0]->children(), (std::vector<Uuid>{b->identifier, conversion->identifier()}));
    EXPECT_EQ(groups[1]->children(), std::vector<Uuid>{c->identifier});
    EXPECT_TRUE(groups[2]->children().empty());
    // Four links were dropped, yet the load reports a single error.
    EXPECT_EQ(errorLines(log), 1);
}

TEST(ConversionGroupTree, GroupsOutsideTheTreeAreRepairedAndATreeIsLeftAlone) {
    test::LogFolderFixture log;
    auto root = group("Root"), a = group("A"), b = group("B"), c = group("C");
    // Only C hangs under the root. A and B refer to each other and cannot be reached from it, so a
    // walk from the root alone would never find their loop.
    root->setChildren({c->identifier});
    a->setChildren({b->identifier});
    b->setChildren({a->identifier});
    EXPECT_TRUE(repairConversionGroupTree(root, {a, b, c}));
    // A comes first in the list and keeps its child, so the loop is cut at B's link back.
    EXPECT_EQ(a->children(), std::vector<Uuid>{b->identifier});
    EXPECT_TRUE(b->children().empty());

    // The second run finds nothing to change, returns false and adds no error line, which keeps
    // the count below at 1.
    EXPECT_FALSE(repairConversionGroupTree(root, {a, b, c})) << "a forest stays as it is";
    EXPECT_EQ(errorLines(log), 1);
}

TEST(ConversionGroupTree, ADeepChainIsWalkedWithoutRecursion) {
    auto root = group("Root");
    ConversionGroupList chain;
    // Going one call deeper for each of 20000 levels could exhaust the stack, so the depth itself
    // is the test.
    for (int i = 0; i < 20000; ++i) chain.push_back(group("G"));
    root->setChildren({chain.front()->identifier});
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) chain[i]->setChildren({chain[i + 1]->identifier});
    // Closing the chain into a loop gives the repair something to cut at the far end, which shows
    // that the walk got there.
    chain.back()->setChildren({chain.front()->identifier});
    EXPECT_TRUE(repairConversionGroupTree(root, chain));
    EXPECT_TRUE(chain.back()->children().empty());
}

TEST(ConversionGroupTree, AWalkEntersEachGroupOnceAndReportsOnce) {
    test::LogFolderFixture log;
    ConversionGroup a, b;
    ConversionGroupWalk walk("Rows");
    EXPECT_TRUE(walk.enter(a));
    EXPECT_TRUE(walk.enter(b));
    // Both groups are refused on their second visit, but only the first refusal is logged.
    EXPECT_FALSE(walk.enter(a));
    EXPECT_FALSE(walk.enter(b));
    EXPECT_EQ(errorLines(log), 1);
}

}  // namespace
}  // namespace pelomar
