/*
 * Checks a set that keeps a count for each element: insertion and removal, equality, the subset
 * relation, listing with repeats and copying. The tests compare both the count of one element and
 * the total over all of them, since a removal has to keep the two in step.
 */
#include "app/base/Multiset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace pelomar {
namespace {

TEST(Multiset, CountsInsertionsNotYetRemoved) {
    Multiset<std::uint16_t> universes;
    for (int i = 0; i < 3; ++i) universes.insert(7);
    universes.insert(9);
    universes.remove(7);
    universes.remove(7);
    EXPECT_EQ(universes.count(7), 1u);
    EXPECT_EQ(universes.count(9), 1u);
    EXPECT_EQ(universes.count(), 2u);

    // Removes the last of three 7s. The key itself must go with it, or the set would differ from
    // one built with just a 9.
    universes.remove(7);
    EXPECT_EQ(universes.count(7), 0u);
    EXPECT_EQ(universes.count(), 1u);
    EXPECT_EQ(universes, (Multiset<std::uint16_t>{9})) << "a count of zero leaves no key";
}

TEST(Multiset, RemovingANonMemberChangesNothing) {
    Multiset<int> set{1, 1, 2};
    const Multiset<int> before = set;
    set.remove(3);
    EXPECT_EQ(set, before);
    EXPECT_EQ(set.count(), 3u);

    Multiset<int> empty;
    empty.remove(1);
    EXPECT_EQ(empty.count(), 0u);
}

TEST(Multiset, EqualityAndSubsetCompareCountsPerElement) {
    using Set = Multiset<int>;
    struct Case {
        const char* name;
        Set lhs;
        Set rhs;
        bool equal;
        bool lhsSubsetOfRhs;
    };
    const Case cases[] = {
        {"same counts, other order", {1, 1, 2}, {2, 1, 1}, true, true},
        {"same keys, other counts", {1, 1, 2}, {1, 2, 2}, false, false},
        {"one element fewer", {1, 2}, {1, 1, 2}, false, true},
        {"one element more", {1, 1, 2}, {1, 2}, false, false},
        {"fewer of a kept key", {1}, {1, 1, 2}, false, true},
        {"more of a shared key", {1, 1}, {1, 2}, false, false},
        {"disjoint", {3}, {1, 2}, false, false},
        {"empty in non-empty", {}, {1}, false, true},
        {"both empty", {}, {}, true, true},
    };
    // Equality is asked both ways round, the subset relation from left to right. {1, 1} is no
    // subset of {1, 2}, because two 1s don't fit into one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.lhs == c.rhs, c.equal);
        EXPECT_EQ(c.rhs == c.lhs, c.equal);
        EXPECT_EQ(c.lhs.isSubset(c.rhs), c.lhsSubsetOfRhs);
    }
}

TEST(Multiset, AllItemsRepeatsEachElementByItsCountSideBySide) {
    const Multiset<int> set{7, 9, 7};
    const std::vector<int> items = set.allItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(std::count(items.begin(), items.end(), 7), 2);
    EXPECT_EQ(std::count(items.begin(), items.end(), 9), 1);
    auto firstSeven = std::find(items.begin(), items.end(), 7);
    // Equal elements must be neighbours while the order of the keys stays open: 7, 7, 9 and 9, 7,
    // 7 both pass, 7, 9, 7 does not.
    EXPECT_EQ(*(firstSeven + 1), 7);
}

TEST(Multiset, BuildsFromAnySequenceAndCopiesIndependently) {
    const std::vector<std::string> names{"a", "b", "a"};
    const Multiset<std::string> fromRange(names);
    EXPECT_EQ(fromRange, (Multiset<std::string>{"a", "a", "b"}));

    Multiset<std::string> copy = fromRange;
    copy.insert("a");
    copy.remove("b");
    EXPECT_EQ(fromRange.count("a"), 2u);
    EXPECT_EQ(fromRange.count("b"), 1u);
    EXPECT_EQ(fromRange.count(), 3u);
    EXPECT_EQ(copy.count("a"), 3u);
}

}  // namespace
}  // namespace pelomar
