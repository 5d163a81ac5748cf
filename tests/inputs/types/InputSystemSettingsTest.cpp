/*
 * Checks the extra settings rows that the input systems offer for editing: which rows each kind
 * shows, how an edited value is cleaned, clamped or refused, and which edits reach the log. Edits
 * go in through applySetting by row name and are read back through additionalSettings or the
 * kind's own getters. Where the log matters, the system is made before the log fixture, so that
 * the lines a system writes on creation do not mix with those of the edit.
 */
#include "inputs/types/InputSystem.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

using Rows = std::vector<InputOutputSetting>;

// Builds an expected row; the last two members are the same for all the rows expected here, so
// callers give just name, value and tooltip.
InputOutputSetting row(std::string key, InputOutputSetting::Value object, std::optional<std::string> tooltip = {}) {
    return {std::move(key), std::move(tooltip), std::move(object), std::nullopt, true};
}

// Keeps just the change lines, so other messages in the log folder do not disturb an exact
// comparison.
std::vector<std::string> settingChangeLines(const test::LogFolderFixture& log) {
    std::vector<std::string> lines;
    for (const std::string& line : log.messages())
        if (line.starts_with("[Settings] ")) lines.push_back(line);
    return lines;
}

// Rows are compared as whole lists, so their order and number count as well as their values. The
// sACN system and the plain base system must show none.
TEST(InputSystemSettings, EachKindShowsItsRowsInOrder) {
    const struct {
        const char* name;
        std::shared_ptr<InputSystem> system;
        Rows rows;
    } cases[] = {
        {"Foy", std::make_shared<InputSystem_Foy>(),
         {row("Source ID", std::string("10.0.10.3"), "First 4 Octets (XXX.XXX.XXX.XXX)."),
          row("Input Variables", std::int64_t{55})}},
        {"PosiStageNet", std::make_shared<InputSystem_PSN>(), {row("Multicast", std::string("236.10.10.10"))}},
        {"Mardeck", std::make_shared<InputSystem_Mardeck>(), {row("Multicast", std::string("239.195.0.1"))}},
        {"PRG", std::make_shared<InputSystem_PRG>(),
         {row("Properties per Axis", std::int64_t{1}), row("Position Index", std::int64_t{1})}},
        {"OTP", std::make_shared<InputSystem_OTP>(), {row("Systems (1>200)", std::string("1"))}},
        {"sACN", std::make_shared<InputSystem_SACN>(), {}},
        {"plain", std::make_shared<InputSystem>(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.system->additionalSettings(), c.rows);
    }
}

TEST(InputSystemSettings, EditedRowsApplyTheirEntryRules) {
    // Each edit on a new system of the kind, then the row it changed (or should have left).
    struct Case {
        const char* name;
        // A maker and not a finished system, so that each case edits a new one and no edit carries
        // over.
        std::function<std::shared_ptr<InputSystem>()> make;
        std::string key;
        InputOutputSetting::Value value;
        // Position of the row to read afterwards. For the foreign key it points at the source
        // address, because Foy has no "Multicast" row and the edit must leave that address as it
        // was.
        std::size_t rowIndex;
        InputOutputSetting::Value shown;
    };
    const auto foy = [] { return std::make_shared<InputSystem_Foy>(); };
    const auto prg = [] { return std::make_shared<InputSystem_PRG>(); };
    const auto otp = [] { return std::make_shared<InputSystem_OTP>(); };
    const auto psn = [] { return std::make_shared<InputSystem_PSN>(); };
    // A doubled sign changes the present number and a single one belongs to the new number: "++10"
    // on 55 gives 65, "--100" on 55 would be -45 and stops at 0, and "-3" is itself clamped to 0.
    // An unreadable count or address leaves the row alone. System lists are sorted, stripped of
    // repeats and cut to 1 to 200, so " 3, 1 ,x, 3, 300 , 2," becomes "1,2,3". A list with no
    // usable number shows "1", which is also what a new system shows.
    const Case cases[] = {
        {"count added", foy, "Input Variables", std::string("++10"), 1, std::int64_t{65}},
        {"count clamped at 0", foy, "Input Variables", std::string("--100"), 1, std::int64_t{0}},
        {"count clamped at 65535", foy, "Input Variables", std::string("70000"), 1, std::int64_t{65535}},
        {"count unreadable", foy, "Input Variables", std::string("many"), 1, std::int64_t{55}},
        {"source address", foy, "Source ID", std::string("192.168.1.10"), 0, std::string("192.168.1.10")},
        {"source IPv6", foy, "Source ID", std::string("fe80::1"), 0, std::string("fe80::1")},
        {"source not an address", foy, "Source ID", std::string("10.0.10"), 0, std::string("10.0.10.3")},
        {"source given a number", foy, "Source ID", std::int64_t{7}, 0, std::string("10.0.10.3")},
        {"foreign key", foy, "Multicast", std::string("239.1.2.3"), 0, std::string("10.0.10.3")},
        {"properties", prg, "Properties per Axis", std::string("4"), 0, std::int64_t{4}},
        {"properties clamped at 0", prg, "Properties per Axis", std::string("-3"), 0, std::int64_t{0}},
        {"index subtracted", prg, "Position Index", std::string("--1"), 1, std::int64_t{0}},
        {"multicast stored", psn, "Multicast", std::string("236.1.2.3"), 0, std::string("236.1.2.3")},
        {"systems sorted without repeats", otp, "Systems (1>200)", std::string("5,5,4"), 0, std::string("4,5")},
        {"systems in range kept", otp, "Systems (1>200)", std::string(" 3, 1 ,x, 3, 300 , 2,"), 0,
         std::string("1,2,3")},
        {"systems kept to 1 to 200", otp, "Systems (1>200)", std::string("255,+0,-1,200,201"), 0, std::string("200")},
        {"systems huge number dropped", otp, "Systems (1>200)", std::string("99999999999999999999,7"), 0,
         std::string("7")},
        {"systems all letters", otp, "Systems (1>200)", std::string("abc"), 0, std::string("1")},
        {"systems none in range", otp, "Systems (1>200)", std::string("0,256"), 0, std::string("1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<InputSystem> system = c.make();
        system->applySetting(c.key, c.value);
        // Reading with at makes a missing row throw, where a plain index would read past the end
        // of the list.
        EXPECT_EQ(system->additionalSettings().at(c.rowIndex).object, c.shown);
    }
}

// Of "0,7,201" just the 7 lies within 1 to 200, and each dropped number gets its own line in the
// log.
TEST(InputSystemSettings, OTPSystemsOutsideTheProtocolRangeAreDroppedWithALine) {
    auto otp = std::make_shared<InputSystem_OTP>();
    test::LogFolderFixture log;
    otp->applySetting("Systems (1>200)", std::string("0,7,201"));
    EXPECT_EQ(otp->systemNumbers(), (std::vector<std::int64_t>{7}));
    const auto messages = log.messages();
    // Each line is looked for anywhere in the log, so neither its place nor other messages matter.
    for (const char* line : {"[System] OTP system 0 dropped: system numbers are 1 to 200",
                             "[System] OTP system 201 dropped: system numbers are 1 to 200"})
        EXPECT_NE(std::find(messages.begin(), messages.end(), line), messages.end()) << line;
}

// The address with three parts must leave the default group in place and write nothing. The full
// address that follows must then account for the one change line, which an exact comparison of the
// list proves.
TEST(InputSystemSettings, OnlyAValidMulticastAddressIsStoredAndLogged) {
    auto mardeck = std::make_shared<InputSystem_Mardeck>();
    test::LogFolderFixture log;
    mardeck->applySetting("Multicast", std::string("239.1.2"));
    EXPECT_EQ(mardeck->multicastGroup(), "239.195.0.1");
    EXPECT_TRUE(settingChangeLines(log).empty());
    mardeck->applySetting("Multicast", std::string("239.1.2.3"));
    EXPECT_EQ(mardeck->multicastGroup(), "239.1.2.3");
    EXPECT_EQ(settingChangeLines(log),
              (std::vector<std::string>{"[Settings] [InputSystem] Mardeck : MulticastGroup : \"239.1.2.3\""}));
}

// The missing lines must not come from refused edits, so the getters confirm afterwards that all
// four values were stored.
TEST(InputSystemSettings, FoyAndPRGEditsWriteNoChangeLines) {
    auto foy = std::make_shared<InputSystem_Foy>();
    auto prg = std::make_shared<InputSystem_PRG>();
    auto otp = std::make_shared<InputSystem_OTP>();
    // Made after the three systems, because creating a Foy, PRG or OTP system writes change lines
    // of its own.
    test::LogFolderFixture log;
    foy->applySetting("Source ID", std::string("10.0.10.4"));
    foy->applySetting("Input Variables", std::string("12"));
    prg->applySetting("Position Index", std::string("0"));
    otp->applySetting("Systems (1>200)", std::string("9"));
    EXPECT_TRUE(settingChangeLines(log).empty());
    EXPECT_EQ(foy->sourceIP(), "10.0.10.4");
    EXPECT_EQ(foy->inputVariablesCount(), 12);
    EXPECT_EQ(prg->axisPositionIndex(), 0);
    EXPECT_EQ(otp->systemNumbers(), (std::vector<std::int64_t>{9}));
}

}  // namespace
}  // namespace pelomar
