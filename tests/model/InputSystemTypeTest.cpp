/*
 * Checks the table of input system types and the lookups that go with it. The first test walks the
 * table and fixes its order, the second compares names, codes, ports and world use for chosen
 * types, and the third reads raw numbers. Raw values and table positions are separate numberings.
 */
#include "model/InputSystemType.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelomar {
namespace {

using T = InputSystemType;

TEST(InputSystemType, TheTableListsEveryTypeOnceInMenuOrder) {
    std::vector<std::string> names;
    for (const InputSystemTypeRow& row : inputSystemTypeTable()) {
        names.emplace_back(row.displayName);
        // The name was just added, so the size less one is this row's position, and tableIndex
        // must lead back to it.
        EXPECT_EQ(tableIndex(row.type), names.size() - 1) << row.displayName;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"EN-NET14", "Foy", "Mardeck", "OSC", "OTP-4", "PosiStageNet 1",
                                               "PosiStageNet 2", "PRG", "sACN", "Spikemark (Watchout)", "STS",
                                               "Simotion (Stage Tech)", "User", "None"}));
}

TEST(InputSystemType, NamesCodesAndPortsFollowTheirRow) {
    struct Case {
        T type;
        std::string_view name;
        std::string_view code;
        std::uint16_t port;
        bool world;
    };
    // The two PosiStageNet types share a port but differ in the use of the world, so neither value
    // can be derived from the other.
    constexpr Case kCases[] = {
        {T::otp, "OTP-4", "OTP", 0, false},
        {T::mardeck, "Mardeck", "MRDCK", 6061, false},
        {T::stageTech, "Simotion (Stage Tech)", "SIM", 3014, true},
        {T::psn1, "PosiStageNet 1", "PSN1", 56565, true},
        {T::psn2, "PosiStageNet 2", "PSN2", 56565, false},
        {T::foy, "Foy", "FOY", 34980, false},
        {T::osc, "OSC", "OSC", 3003, false},
        {T::sAcn, "sACN", "sACN", 0, false},
        {T::user, "User", "USER", 0, false},
        {T::none, "None", "NONE", 0, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(displayName(c.type), c.name);
        EXPECT_EQ(code(c.type), c.code);
        EXPECT_EQ(defaultPort(c.type), c.port);
        EXPECT_EQ(usesWorld(c.type), c.world);
    }
}

TEST(InputSystemType, StrictAndLenientReadingsOfRawValues) {
    // An unknown number gives nothing in the strict reading, so a caller can tell it from a stored
    // 9999, which is a real none. The lenient reading turns both into none.
    EXPECT_EQ(inputSystemType(42), std::nullopt);
    EXPECT_EQ(inputSystemTypeFromRawValue(42), T::none);
    EXPECT_EQ(inputSystemTypeFromRawValue(-1), T::none);
    EXPECT_EQ(inputSystemType(1000), T::user);
    EXPECT_EQ(inputSystemType(9999), T::none);
    EXPECT_EQ(inputSystemType(103), T::otp);
    // Raw value 0 is Foy although Foy stands at position 1 in the table, so a menu index must not
    // be stored as a raw value.
    EXPECT_EQ(inputSystemTypeFromRawValue(0), T::foy);
    EXPECT_EQ(tableIndex(T::enNet14), 0u);
    EXPECT_EQ(tableIndex(T::foy), 1u);
    EXPECT_EQ(tableIndex(T::none), 13u);
    EXPECT_EQ(caseName(T::enNet14), "enNet14");
    EXPECT_EQ(caseName(T::sAcn), "sAcn");
}

}  // namespace
}  // namespace pelomar
