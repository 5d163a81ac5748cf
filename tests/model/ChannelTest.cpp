/*
 * Checks a channel's patch, the lines it logs when it changes, and what its archive record keeps.
 * The address range comes from the channel's universe and address together with the footprint of
 * its fixture, so the fixture tests vary these one at a time. Archive tests go through a Console
 * where the sharing of a fixture matters, and through hand-written records where keys are missing
 * or hold unknown values.
 */
#include "model/Channel.h"

#include <gtest/gtest.h>

#include "model/Console.h"
#include "model/Fixture.h"
#include "support/LogFolderFixture.h"
#include "ArchiveRecord.h"

namespace pelomar {
namespace {

std::shared_ptr<Fixture> fixtureWithFootprint(std::int64_t footprint) {
    auto fixture = std::make_shared<Fixture>();
    fixture->setFootprint(footprint);
    return fixture;
}

// The range is half open: address 510 with footprint 3 gives 510 to 513 and covers slots 510, 511
// and 512. It is not cut off at the end of a universe, so footprint 4 ends at 514. A footprint of
// 0 gives an empty range, which is not the same as no range.
TEST(Channel, OccupiesItsFixturesFootprintOnlyWhilePatched) {
    Channel channel;
    EXPECT_EQ(channel.outputSystemType(), OutputSystemType::sAcn);
    EXPECT_EQ(channel.addressRange(), std::nullopt);

    channel.setUniverse(2);
    channel.setAddress(510);
    EXPECT_EQ(channel.addressRange(), std::nullopt) << "no fixture";
    channel.setFixture(fixtureWithFootprint(3));
    EXPECT_EQ(channel.addressRange(), (SlotRange{510, 513}));
    channel.setFixture(fixtureWithFootprint(4));
    EXPECT_EQ(channel.addressRange(), (SlotRange{510, 514}));
    channel.setFixture(fixtureWithFootprint(0));
    ASSERT_TRUE(channel.addressRange());
    EXPECT_TRUE(channel.addressRange()->isEmpty());
    // Universe 0 means unpatched. With an explicit footprint the range is still computed from the
    // address alone: 510 + 2 is 512, whatever the fixture says.
    channel.setUniverse(0);
    EXPECT_EQ(channel.addressRange(), std::nullopt);
    EXPECT_EQ(channel.addressRange(2), (SlotRange{510, 512}));
}

TEST(Channel, NewChannelLikeAnotherIsUnpatched) {
    Channel source;
    source.setLabel("Spot");
    source.setFixture(fixtureWithFootprint(12));
    source.setUniverse(3);
    source.setAddress(101);
    source.setOutputSystemType(OutputSystemType::osc);
    source.setPose({1, 2, 3, 0, 90, 0});
    source.setRotationScheme(RotationScheme::xyz);
    // The number comes from the argument and the fixture object is shared with the source.
    // Universe and address go back to 0; carrying over 3 and 101 would put two channels on the
    // same slots.
    Channel made(7, source);
    EXPECT_NE(made.identifier(), source.identifier());
    EXPECT_EQ(made.number(), 7);
    EXPECT_EQ(made.label(), "Spot");
    EXPECT_EQ(made.fixture(), source.fixture());
    EXPECT_EQ(made.universe(), 0);
    EXPECT_EQ(made.address(), 0);
    EXPECT_EQ(made.outputSystemType(), OutputSystemType::osc);
    EXPECT_EQ(made.pose(), source.pose());
    EXPECT_EQ(made.rotationScheme(), RotationScheme::xyz);
}

TEST(Channel, ChangeLinesNameTheChannelWithoutParentheses) {
    test::LogFolderFixture log;
    Channel channel;
    channel.setLabel("Spot");
    auto fixture = fixtureWithFootprint(1);
    channel.setFixture(fixture);
    channel.setFixture(nullptr);
    channel.setOutputSystemType(OutputSystemType::udp);
    channel.setRotationScheme(RotationScheme::yzx);
    const std::string context = "[Settings] [Channel] \"Spot\" " + channel.identifier().toString() + " : ";
    std::vector<std::string> lines;
    // The four setters called after setLabel must give one line each, and setLabel itself none
    // under this prefix. The size is asserted first because the lines are then indexed.
    for (const std::string& message : log.messages()) {
        if (message.starts_with("[Settings] [Channel] \"Spot\"")) lines.push_back(message);
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], context + "Fixture : \"" + fixture->identifier().toString() + "\"");
    EXPECT_EQ(lines[1], context + "Fixture : \"removed\"");
    EXPECT_EQ(lines[2], context + "OutputSystemType : \"udp\"");
    EXPECT_EQ(lines[3], context + "RotationScheme : \"yzx\"");
}

TEST(Channel, RoundTripsEveryFieldAndSharesItsFixtureWithTheConsole) {
    auto fixture = fixtureWithFootprint(16);
    auto channel = std::make_shared<Channel>();
    channel->setNumber(101);
    channel->setLabel("Spot");
    channel->setFixture(fixture);
    channel->setUniverse(4);
    channel->setAddress(33);
    channel->setOutputSystemType(OutputSystemType::udp);
    channel->setPose({1.5, -2, 3, 10, 20, 30});
    channel->setRotationScheme(RotationScheme::xzy);
    Console console;
    console.setFixtures({fixture});
    console.setChannels({channel});

    // The console holds the fixture twice, in its own list and through the channel. Comparing
    // pointers after decoding shows that both references lead to one object again.
    auto read = test::roundTrip<Console>(console);
    ASSERT_TRUE(read.ok()) << read.error().errorDescription();
    ASSERT_EQ((*read)->channels().size(), 1u);
    const std::shared_ptr<Channel> back = (*read)->channels().front();
    EXPECT_EQ(back->identifier(), channel->identifier());
    EXPECT_EQ(back->number(), 101);
    EXPECT_EQ(back->label(), "Spot");
    EXPECT_EQ(back->universe(), 4);
    EXPECT_EQ(back->address(), 33);
    EXPECT_EQ(back->outputSystemType(), OutputSystemType::udp);
    EXPECT_EQ(back->pose(), (Pose{1.5, -2, 3, 10, 20, 30}));
    EXPECT_EQ(back->rotationScheme(), RotationScheme::xzy);
    ASSERT_EQ((*read)->fixtures().size(), 1u);
    EXPECT_EQ(back->fixture(), (*read)->fixtures().front()) << "one fixture object, not two";
}

TEST(Channel, DecodesAbsentAndUnknownValuesAsTheirDefaults) {
    const Uuid identifier = Uuid::generate();
    struct Case {
        const char* name;
        std::function<void(archive::KeyedArchiver&)> extra;
        RotationScheme scheme;
    };
    // A missing key must not be read as 0: 0 is the valid scheme xyz, while a missing key and the
    // unknown value 9 both give zyx.
    const Case cases[] = {
        {"no rotation scheme", [](archive::KeyedArchiver&) {}, RotationScheme::zyx},
        {"rotation scheme 9", [](archive::KeyedArchiver& coder) { coder.encodeInteger("rotationScheme", 9); },
         RotationScheme::zyx},
        {"rotation scheme 0", [](archive::KeyedArchiver& coder) { coder.encodeInteger("rotationScheme", 0); },
         RotationScheme::xyz},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = test::roundTrip<Channel>(*test::record("Pelomar.Channel", [&](archive::KeyedArchiver& coder) {
            coder.encodeUUID("identifier", identifier);
            coder.encodeString("label", "A");
            // A fixture entry of another class reads as none.
            coder.encodeObject("fixture", std::make_shared<Console>());
            c.extra(coder);
        }));
        ASSERT_TRUE(read.ok()) << read.error().errorDescription();
        EXPECT_EQ((*read)->rotationScheme(), c.scheme);
        // A record without an output system reads as osc, although a new channel starts as sAcn.
        EXPECT_EQ((*read)->outputSystemType(), OutputSystemType::osc);
        EXPECT_EQ((*read)->fixture(), nullptr);
        EXPECT_EQ((*read)->number(), 0);
    }
    EXPECT_FALSE(test::roundTrip<Channel>(*test::record("Pelomar.Channel", [&](archive::KeyedArchiver& coder) {
                     coder.encodeUUID("identifier", identifier);
                 })).ok())
        << "a channel needs its label";
}

}  // namespace
}  // namespace pelomar
