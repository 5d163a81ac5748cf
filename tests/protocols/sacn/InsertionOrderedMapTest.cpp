#include "protocols/sacn/InsertionOrderedMap.h"

#include <gtest/gtest.h>

#include <string>

using namespace pelomar::sacn;

// find guesses from the entry it found last; after erasing, re-adding and clearing, a
// guess that now points at another entry, or past the end, must not be handed out.
TEST(InsertionOrderedMap, FindGivesTheEntryOfTheKeyAfterEntriesMoveUnderItsGuess) {
    InsertionOrderedMap<int, std::string> map;
    EXPECT_EQ(map.find(1), nullptr);
    map.insert(1, "one");
    map.insert(2, "two");
    map.insert(3, "three");
    for (int round = 0; round < 2; ++round) {
        for (int key = 1; key <= 3; ++key) {
            ASSERT_NE(map.find(key), nullptr);
            EXPECT_EQ(map.find(key), map.find(key));
        }
    }
    EXPECT_EQ(*map.find(3), "three");

    // The guess now sits on the last position: its entry goes and the one after wraps.
    ASSERT_NE(map.find(2), nullptr);
    map.erase(2);
    EXPECT_EQ(map.find(2), nullptr);
    EXPECT_EQ(*map.find(3), "three");
    EXPECT_EQ(map.find(2), nullptr);
    EXPECT_EQ(*map.find(1), "one");

    // Another key takes the place of a lost one, at the position just guessed.
    ASSERT_NE(map.find(3), nullptr);
    map.erase(3);
    map.insert(4, "four");
    EXPECT_EQ(map.find(3), nullptr);
    EXPECT_EQ(*map.find(4), "four");
    EXPECT_EQ(*map.find(1), "one");

    map.eraseIf([](int key, const std::string&) { return key == 1; });
    EXPECT_EQ(map.find(1), nullptr);
    EXPECT_EQ(*map.find(4), "four");

    map.clear();
    EXPECT_EQ(map.find(4), nullptr);
    map.insert(5, "five");
    EXPECT_EQ(map.find(4), nullptr);
    EXPECT_EQ(*map.find(5), "five");
    const auto& constMap = map;
    EXPECT_EQ(*constMap.find(5), "five");
}
