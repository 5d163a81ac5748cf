/*
 * Checks how conversions are built: bare by type, from one channel and parameter, or as a linked
 * primary and shadow pair that aims a light by pan and tilt. Channel data such as address,
 * universe, pose and fixture, and parameter data such as offset and ranges, go into the factory
 * calls, and the tests read the results back from the conversion and its aiming settings. The last
 * tests cover the sneak command derived from an output address and the search for conversions that
 * drive the same output. The fixture points the user data folder at a temporary one before each
 * test body runs.
 */
#include "model/Conversion.h"

#include <gtest/gtest.h>

#include "app/System.h"
#include "model/Channel.h"
#include "model/Conversion3D.h"
#include "model/Fixture.h"
#include "model/Parameter.h"
#include "support/LogFolderFixture.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

// The OSC addresses fill in the current show's console user: the current show is read
// from a working copy of its own (a default show, user "99").
class ConversionConstruction : public ::testing::Test {
protected:
    // Members are constructed before the constructor body runs, so home_ already has a path here.
    ConversionConstruction() { System::setUserDataFolder(home_.path()); }

    // Builds a 16-bit parameter with no output system type of its own, so a conversion made from
    // it falls back to the channel's type. Tests that need another width or type change the
    // returned object.
    static std::shared_ptr<Parameter> parameter(std::string label, std::int64_t offset, ClosedRange range,
                                                ClosedRange outputRange, double zero) {
        auto p = std::make_shared<Parameter>();
        p->setLabel(std::move(label));
        p->setOffset(offset);
        p->setBit16(true);
        p->setRange(range);
        p->setOutputRange(outputRange);
        p->setOutputZero(zero);
        return p;
    }

    // Universe 2, the xzy scheme and OSC output are the same for each channel built here; the
    // tests look for these values in the conversions to show that they were carried over.
    static std::shared_ptr<Channel> channel(std::int64_t number, std::int64_t address, Pose pose) {
        auto c = std::make_shared<Channel>();
        c->setNumber(number);
        c->setUniverse(2);
        c->setAddress(address);
        c->setPose(pose);
        c->setRotationScheme(RotationScheme::xzy);
        c->setOutputSystemType(OutputSystemType::osc);
        return c;
    }

    test::TemporaryFolder home_;
};

TEST_F(ConversionConstruction, MakeByType) {
    const auto mapIntensity = Conversion::make(ConversionType::mapIntensity, false, 1.5);
    EXPECT_EQ(mapIntensity->conversionType(), ConversionType::mapIntensity);
    EXPECT_EQ(mapIntensity->output(), Conversion::kIntensityOutput);
    EXPECT_TRUE(mapIntensity->linear());
    EXPECT_EQ(mapIntensity->conversion3D(), nullptr);
    EXPECT_EQ(mapIntensity->dimensions(), Dimensions::oneX);
    EXPECT_EQ(mapIntensity->exitTime(), 1.5);

    const auto distance = Conversion::make(ConversionType::sourceTargetDistanceIntensity, false, 3);
    EXPECT_EQ(distance->output(), Conversion::kIntensityOutput);
    ASSERT_NE(distance->conversion3D(), nullptr);
    // The aiming settings carry the same identifier as the conversion that owns them, so either
    // one leads to the other.
    EXPECT_EQ(distance->conversion3D()->identifier(), distance->identifier());
    EXPECT_EQ(distance->dimensions(), Dimensions::threeXYZ);

    const auto tilt = Conversion::make(ConversionType::sourceTargetPanTilt, true, 3);
    // No user is passed to make, so the 99 comes from the current show. With no channel given, the
    // address uses channel 1000, and the true flag selects tilt where false would give pan.
    EXPECT_EQ(tilt->output(), "/eos/user/99/chan/1000/param/tilt/dmx=%@");
    EXPECT_NE(tilt->conversion3D(), nullptr);
    EXPECT_FALSE(Conversion::make(ConversionType::map, false, 3)->output().empty());
    EXPECT_TRUE(Conversion::make(ConversionType::map, false, 3)->linear());
    EXPECT_FALSE(Conversion::make(ConversionType::array, false, 3)->linear());
}

// The conversion's own fields are stored without change lines; only the aiming settings
// of a source-target conversion go through their logged setters.
TEST_F(ConversionConstruction, ANewConversionWritesNoChangeLineOfItsOwn) {
    for (ConversionType type : {ConversionType::array, ConversionType::arrayIntensity, ConversionType::map,
                                ConversionType::mapIntensity, ConversionType::sourceTargetDistanceIntensity}) {
        SCOPED_TRACE(static_cast<int>(type));
        test::LogFolderFixture log;
        auto light = channel(101, 101, {});
        auto zoom = parameter("Zoom", 2, {0, 100}, {0, 255}, 0);
        // Counted after the channel and parameter are set up, so lines their setters may write
        // stay out of the check.
        const std::size_t before = log.messages().size();
        Conversion::applyChannelAndParameter(type, light, zoom, nullptr, nullptr, false, 3, "99");
        const std::vector<std::string> messages = log.messages();
        for (std::size_t i = before; i < messages.size(); ++i) {
            // A conversion's own lines name it by its label in quotes; its aiming settings' by identifier.
            EXPECT_FALSE(messages[i].starts_with("[Settings] [Conversion] \"")) << messages[i];
        }
    }
}

TEST_F(ConversionConstruction, AimedAtOneChannelParameter) {
    auto light = channel(101, 101, {});
    auto zoom = parameter("Zoom", 2, {0, 100}, {0, 255}, 0);
    zoom->setBit16(false);
    const auto c = Conversion::applyChannelAndParameter(ConversionType::array, light, zoom, nullptr, nullptr, false, 3, "99");
    EXPECT_EQ(c->outputUniverse(), 2);
    // The parameter's offset is added to the channel's address: 101 + 2 = 103.
    EXPECT_EQ(c->outputAddress(), 103);
    EXPECT_FALSE(c->bit16());
    // The parameter's label goes into the address in lower case, while the conversion's own label
    // keeps "Zoom" as written.
    EXPECT_EQ(c->output(), "/eos/user/99/chan/101/param/zoom/dmx=%@");
    EXPECT_EQ(c->outputSystemType(), OutputSystemType::osc);  // the parameter names none
    EXPECT_EQ(c->channel(), light);
    EXPECT_EQ(c->parameter(), zoom);
    EXPECT_EQ(c->label(), "101 - Zoom");

    // A type set on the parameter wins over the channel's, which is still OSC.
    zoom->setOutputSystemType(OutputSystemType::udp);
    EXPECT_EQ(Conversion::applyChannelAndParameter(ConversionType::array, light, zoom, nullptr, nullptr, false, 3, "99")
                  ->outputSystemType(),
              OutputSystemType::udp);
}

TEST_F(ConversionConstruction, IntegerOutputRoundsAndClampsTheOutputRanges) {
    auto light = channel(5, 1, {});
    // The output values are fractional on purpose: 0.4 rounds to 0, 65535.6 rounds to 65536 and is
    // clamped to 65535, and the zero point 32767.5 rounds up to 32768.
    auto pan = parameter("Pan", 0, {-270, 270}, {0.4, 65535.6}, 32767.5);
    pan->setSourceOffset(12.5);
    pan->setContinous(true);
    const auto c =
        Conversion::applyChannelAndParameter(ConversionType::sourceTargetPanTilt, light, pan, nullptr, nullptr, false, 3, "99");
    const auto aiming = c->conversion3D();
    ASSERT_NE(aiming, nullptr);
    EXPECT_EQ(aiming->panOutputRange(), (ClosedRange{0, 65535}));
    EXPECT_EQ(aiming->panOutputZero(), 32768);
    EXPECT_EQ(aiming->panRange(), (AngleRange{-270, 270}));
    EXPECT_EQ(aiming->panOffset(), 12.5f);
    EXPECT_TRUE(aiming->panContinous());
    // Without a paired parameter the tilt keeps its defaults.
    EXPECT_EQ(aiming->tiltRange(), Conversion3D::kDefaultTiltRange);
    EXPECT_EQ(aiming->tiltOutputZero(), 32768);
}

TEST_F(ConversionConstruction, PairOnOneChannel) {
    auto fixture = std::make_shared<Fixture>();
    fixture->setHangToFocus({0, 0, -0.5f});
    auto light = channel(101, 11, {1, 2, 3, 0, 0, 90});
    light->setFixture(fixture);
    auto pan = parameter("Pan", 0, {-270, 270}, {0, 65535}, 32768);
    // The tilt ranges and zero differ from the pan ones, so a mix-up of the two axes would fail
    // below.
    auto tilt = parameter("Tilt", 2, {-135, 135}, {100, 60000}, 30000);
    tilt->setOutputRangeInverted(true);
    const auto [primary, shadow] =
        Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, light, pan, light, tilt, 2, "99");

    EXPECT_FALSE(primary->shadow());
    EXPECT_TRUE(shadow->shadow());
    // Both parameters sit on the same channel, so its number appears once in the label; two
    // channels would each be named.
    EXPECT_EQ(primary->label(), "101 - Pan/Tilt");
    EXPECT_EQ(shadow->label(), "101 - Pan/Tilt");
    EXPECT_EQ(primary->outputAddress(), 11);
    // Each half writes to its own parameter's address on the shared channel: 11 + 0 for pan and 11
    // + 2 for tilt.
    EXPECT_EQ(shadow->outputAddress(), 13);
    EXPECT_EQ(shadow->parameter(), tilt);
    EXPECT_EQ(primary->conversion3D()->shadowConversionIdentifier(), shadow->identifier());
    // The link runs one way, from primary to shadow.
    EXPECT_EQ(shadow->conversion3D()->shadowConversionIdentifier(), std::nullopt);
    // Both halves hold the complete settings for pan and tilt, not just those of the axis they
    // output.
    for (const auto& c : {primary, shadow}) {
        const auto aiming = c->conversion3D();
        EXPECT_EQ(aiming->sourcePose(), (Pose{1, 2, 3, 0, 0, 90}));
        EXPECT_EQ(aiming->rotationScheme(), RotationScheme::xzy);
        EXPECT_EQ(aiming->sourceHangToFocus(), (HangToFocus{0, 0, -0.5f}));
        EXPECT_EQ(aiming->panOutputRange(), (ClosedRange{0, 65535}));
        EXPECT_EQ(aiming->tiltOutputRange(), (ClosedRange{100, 60000}));
        EXPECT_TRUE(aiming->tiltOutputRangeInverted());
        EXPECT_EQ(aiming->tiltOutputZero(), 30000);
    }
    EXPECT_EQ(primary->exitTime(), 2);
}

TEST_F(ConversionConstruction, PanTiltPairOnTwoChannels) {
    // The two poses differ and neither is the default, so copying either one into the aiming
    // settings would be noticed.
    auto first = channel(101, 1, {5, 5, 5, 0, 0, 0});
    auto second = channel(102, 21, {6, 6, 6, 0, 0, 0});
    auto pan = parameter("Pan", 0, {-200, 200}, {0, 65535}, 32768);
    auto tilt = parameter("Tilt", 0, {-100, 100}, {0, 65535}, 32768);
    const auto [primary, shadow] =
        Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, first, pan, second, tilt, 3, "99");
    EXPECT_EQ(primary->label(), "101 - Pan/102 - Tilt");
    EXPECT_EQ(shadow->label(), "101 - Pan/102 - Tilt");
    EXPECT_EQ(primary->channel(), first);
    EXPECT_EQ(shadow->channel(), second);
    EXPECT_EQ(shadow->outputAddress(), 21);
    for (const auto& c : {primary, shadow}) {
        const auto aiming = c->conversion3D();
        EXPECT_EQ(aiming->sourcePose(), Pose{});  // no one pose serves both
        EXPECT_EQ(aiming->panRange(), (AngleRange{-200, 200}));
        EXPECT_EQ(aiming->tiltRange(), (AngleRange{-100, 100}));
    }
    EXPECT_EQ(primary->conversion3D()->shadowConversionIdentifier(), shadow->identifier());
}

TEST_F(ConversionConstruction, PairWithoutAChannelOrWithoutAPairedParameter) {
    // All channels and parameters may be null and the user empty: a linked pair still comes back.
    // The requested distance type is replaced by pan/tilt on both halves.
    const auto [primary, shadow] =
        Conversion::linkConversion3D(ConversionType::sourceTargetDistance, nullptr, nullptr, nullptr, nullptr, 3, {});
    EXPECT_EQ(primary->conversionType(), ConversionType::sourceTargetPanTilt);
    EXPECT_EQ(shadow->conversionType(), ConversionType::sourceTargetPanTilt);
    EXPECT_TRUE(shadow->shadow());
    EXPECT_EQ(primary->conversion3D()->shadowConversionIdentifier(), shadow->identifier());

    auto light = channel(7, 1, {0, 0, 4, 0, 0, 0});  // no fixture: hang-to-focus stays at 0
    auto pan = parameter("Pan", 0, {-270, 270}, {0, 65535}, 32768);
    const auto [withChannel, plainShadow] =
        Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, light, pan, nullptr, nullptr, 3, "99");
    EXPECT_EQ(plainShadow->channel(), nullptr);
    // The shadow has no channel, yet it gets the pose of the primary's channel.
    EXPECT_EQ(plainShadow->conversion3D()->sourcePose(), (Pose{0, 0, 4, 0, 0, 0}));
    EXPECT_EQ(withChannel->conversion3D()->sourceHangToFocus(), HangToFocus{});
    EXPECT_EQ(withChannel->label(), "7 - Pan");
}

TEST_F(ConversionConstruction, SneakCommandAddress) {
    // The command is built from the conversion's output address: user, channel and parameter name
    // are taken over, and the time text is inserted unchanged. A fresh conversion has the default
    // address, hence channel 1000 and pan.
    EXPECT_EQ(Conversion(false).sneakCommandAddress("3.0"), "/eos/user/99/newcmd/chan/1000/pan/sneak/3.0/#");
    Conversion zoom(false);
    zoom.setOutput("/eos/user/99/chan/7/param/zoom/dmx=%@");
    EXPECT_EQ(zoom.sneakCommandAddress("1.5"), "/eos/user/99/newcmd/chan/7/zoom/sneak/1.5/#");
}

TEST_F(ConversionConstruction, ConversionsSharingOutput) {
    auto make = [](std::int64_t address, bool enabled, bool desk, bool deskEnabled) {
        auto c = std::make_shared<Conversion>(false);
        c->setOutputAddress(address);
        c->setEnabled(enabled);
        c->setDeskControl(desk);
        c->setDeskEnabled(deskEnabled);
        return c;
    };
    // Of the conversions at address 5 in the same universe, a disabled one does not count, and one
    // under desk control counts only while its desk is enabled. That leaves released and self;
    // held fails on the desk flag.
    auto self = make(5, true, false, false);
    auto disabled = make(5, false, false, false);
    auto held = make(5, true, true, false);
    auto released = make(5, true, true, true);
    auto elsewhere = make(6, true, false, false);
    auto otherUniverse = make(5, true, false, false);
    otherUniverse->setOutputUniverse(2);
    // Released stands before self, so the expected result also shows that the order of the list is
    // kept.
    const std::vector<std::shared_ptr<Conversion>> all{disabled, released, self, held, elsewhere, otherUniverse};
    EXPECT_EQ(self->conversionsSharingOutput(all), (std::vector{released, self}));
    // The conversion asked need not be in the result: self finds itself, but disabled is left out
    // of its own answer.
    EXPECT_EQ(disabled->conversionsSharingOutput(all), (std::vector{released, self}));
}

}  // namespace
}  // namespace pelomar
