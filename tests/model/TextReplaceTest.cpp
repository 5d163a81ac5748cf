/*
 * Checks replacement in place, first on small cases with overlapping, adjacent and empty patterns,
 * then on one long text.
 */
#include "model/TextReplace.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace pelomar {
namespace {

TEST(ReplaceAll, ReplacesEveryMatchLeftToRightWithoutRescanningWhatItPutIn) {
    struct Case {
        std::string text;
        std::string_view from, to;
        std::string expected;
    };
    // Put-in text is not searched again: "aaaa" with "aa" to "a" gives "aa", where a rescan would
    // shrink it to "a". An empty pattern matches nothing, so the text stays as it is.
    const Case cases[] = {
        {"/eos/chan/1", "/chan/", "/newcmd/chan/", "/eos/newcmd/chan/1"},
        {"/chan//chan/", "/chan/", "/newcmd/chan/", "/newcmd/chan//newcmd/chan/"},
        {"a=%@", "=%@", "", "a"},
        {"=%@=%@=%@", "=%@", "", ""},
        {"aaaa", "aa", "a", "aa"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"no match", "/param", "", "no match"},
        {"", "x", "y", ""},
        {"keep", "", "y", "keep"},
        {"&@ and &@", "&@", "Spot 1", "Spot 1 and Spot 1"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        replaceAll(text, c.from, c.to);
        EXPECT_EQ(text, c.expected) << c.text << " " << c.from << " -> " << c.to;
    }
}

TEST(ReplaceAll, ALongTextWithManyMatchesKeepsEveryCharacterBetweenThem) {
    std::string text;
    std::string expected;
    // The running number after each match makes a lost, doubled or shifted character show up in
    // the comparison.
    for (int i = 0; i < 20000; ++i) {
        text += "/chan/" + std::to_string(i);
        expected += "/newcmd/chan/" + std::to_string(i);
    }
    replaceAll(text, "/chan/", "/newcmd/chan/");
    EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace pelomar
