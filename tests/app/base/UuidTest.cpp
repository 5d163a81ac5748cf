/*
 * Checks the version bits and distinctness of generated identifiers, and that parsing takes either
 * case but only the full hyphenated form.
 */
#include "app/base/Uuid.h"

#include <gtest/gtest.h>

#include <set>

using pelomar::Uuid;

TEST(Uuid, GeneratedIdentifiersAreVersionFourAndDistinct) {
    std::set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        Uuid uuid = Uuid::generate();
        EXPECT_EQ(uuid.bytes()[6] >> 4, 4);
        // The top two bits must be 10, so 0x80 to 0xBF pass.
        EXPECT_EQ(uuid.bytes()[8] & 0xC0, 0x80);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(Uuid, TextIsUpperCaseAndReadsBackInEitherCase) {
    auto uuid = Uuid::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(Uuid::fromString(uuid->toString()), uuid);
    EXPECT_FALSE(uuid->isNil());
    EXPECT_TRUE(Uuid().isNil());
}

TEST(Uuid, RefusesAnythingButTheFullForm) {
    // The fourth text has the right length, 36 characters, but lacks the hyphens, so checking the
    // length alone isn't enough.
    for (const char* text : {"", "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF",
                             "E621E1F8C36C495A93FC0C247A3E6E5F0000", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Uuid::fromString(text));
    }
}
