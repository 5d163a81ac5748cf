/*
 * Checks the filter functions that pick conversions out of a list by address, coordinate, channel,
 * parameter, fixture or identifier. Each test builds a few conversions by hand, passes the
 * complete list as the last argument and compares the result with an exact expected list or
 * pointer. Shared pointers are compared, so a filter has to hand back the very objects it was
 * given.
 */
#include "shell/main_window/ConversionFilters.h"

#include <gtest/gtest.h>

#include "model/Channel.h"
#include "model/Conversion.h"
#include "model/Fixture.h"
#include "model/Parameter.h"

namespace pelomar {
namespace {

// Fills either the control pair or the output pair, never both, so a test can tell which pair a
// filter reads.
std::shared_ptr<Conversion> at(std::int64_t universe, std::int64_t address, bool control = false) {
    auto made = std::make_shared<Conversion>(false);
    if (control) {
        made->setControlUniverse(universe);
        made->setControlAddress(address);
    } else {
        made->setOutputUniverse(universe);
        made->setOutputAddress(address);
    }
    return made;
}

TEST(ConversionFilters, AddressesMatchBothMembersOfTheChosenFields) {
    // Each near miss differs from 1/300 in one member: 1/301 shares the universe, 3/300 the
    // address.
    auto hit = at(1, 300), nextAddress = at(1, 301), otherUniverse = at(3, 300), control = at(1, 300, true);
    control->setOutputUniverse(9);
    const ConversionList all{hit, nextAddress, otherUniverse, control};
    EXPECT_EQ(conversionsWithAddresses({{1, 300}}, AddressType::output, all), (ConversionList{hit}));
    EXPECT_EQ(conversionsWithAddresses({{1, 300}}, AddressType::control, all), (ConversionList{control}));
    hit->setCoordinateIdentifier(4);
    EXPECT_EQ(conversionsWithCoordinates({4, 7}, all), (ConversionList{hit}));
}

TEST(ConversionFilters, PanTiltPairsAreFoundThroughEitherHalf) {
    auto channel = std::make_shared<Channel>(), other = std::make_shared<Channel>();
    auto fixture = std::make_shared<Fixture>();
    channel->setFixture(fixture);
    auto pan = std::make_shared<Parameter>(), tilt = std::make_shared<Parameter>();
    auto [primary, shadow] = Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, channel, pan, channel,
                                                          tilt, 0, "99");
    auto plain = std::make_shared<Conversion>(false);
    plain->setChannel(other);
    const ConversionList all{primary, shadow, plain};
    ASSERT_EQ(shadowOf(*primary, all), shadow);
    EXPECT_EQ(shadowOf(*plain, all), nullptr);

    // With one half given, the missing half comes back; with both given there is nothing left to
    // add.
    EXPECT_EQ(panTiltPartners({shadow}, all), (ConversionList{primary}));
    EXPECT_TRUE(panTiltPartners({primary, shadow}, all).empty());
    EXPECT_EQ(conversionsUsingChannel(channel, all), (ConversionList{primary})) << "the shadow half is left out";
    EXPECT_EQ(conversionsUsingFixture(fixture, all), (ConversionList{primary}));
    EXPECT_EQ(conversionsUsingParameter(tilt, all), (ConversionList{shadow})) << "shadows included";
    EXPECT_EQ(conversionsWithChannels({channel}, all), (ConversionList{primary, shadow}));
    // Both conditions must hold: plain is on a listed channel but lacks tilt, and primary holds
    // pan.
    EXPECT_EQ(conversionsWithChannelsAndParameters({channel, other}, {tilt}, all), (ConversionList{shadow}));

    // The order of the identifiers decides, not that of the list: plain is last in the list, yet
    // its identifier comes first.
    EXPECT_EQ(conversionWithFirstIdentifierOf({plain->identifier(), primary->identifier()}, all), plain);
    EXPECT_EQ(conversionWithFirstIdentifierOf({}, all), nullptr);
    EXPECT_EQ(conversionWithFirstIdentifierOf({Uuid::generate()}, all), nullptr);
}

}  // namespace
}  // namespace pelomar
