/*
 * Checks what the archive keeps of a Conversion and the objects it holds, and how the decoder
 * treats incomplete or malformed records. Random conversions are encoded, decoded and compared
 * field by field; hand-written records then leave keys out or give them values of the wrong kind.
 * Copying is checked beside archiving because it keeps live state that decoding resets. One test
 * hands the archive to Python's plistlib through runPython, so that key names and value kinds are
 * confirmed by an independent reader.
 */
#include "model/Conversion.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/archive/ClassRegistry.h"
#include "model/Channel.h"
#include "model/Conversion3D.h"
#include "model/ConversionMonitor.h"
#include "model/StandInLogicAction.h"
#include "model/Parameter.h"
#include "model/ArchiveRecord.h"
#include "support/TemporaryFolder.h"

// POSIX leaves it to the program to declare environ. runPython passes it on, so the child inherits
// this process's environment.
extern char** environ;

namespace pelomar {
namespace {

using test::record;
using test::roundTrip;

// A conversion with every archived field drawn at random.
std::shared_ptr<Conversion> randomConversion(std::mt19937& random) {
    // The ranges reach past what narrower storage could hold: 70000 does not fit in 16 bits, and
    // about half the integers are negative, so a decoder that truncates or clamps fails the
    // comparison.
    std::uniform_real_distribution<double> real(-1e6, 1e6);
    std::uniform_int_distribution<std::int64_t> integer(-70000, 70000);
    std::bernoulli_distribution flag;
    // pick(n) gives 0 to n - 1. For the enum casts below, n must not exceed the number of cases,
    // because the decoder rejects or replaces other raw values: pick(7) for the type stops at 6,
    // and a later test shows that a record with type 7 is left out.
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };

    auto c = std::make_shared<Conversion>(flag(random));
    if (flag(random)) {
        auto channel = std::make_shared<Channel>();
        channel->setLabel("Channel " + std::to_string(pick(1000)));
        c->setChannel(channel);
        c->setParameter(std::make_shared<Parameter>());
    }
    c->setConversionType(static_cast<ConversionType>(pick(7)));
    c->setEnabled(flag(random));
    c->setDeskControl(flag(random));
    c->setLinear(flag(random));
    c->setSneakOnEnable(flag(random));
    c->setSneakOnDisable(flag(random));
    c->setBit16(flag(random));
    c->setIntegerOutput(flag(random));
    c->setNativeFadeEligible(flag(random));
    c->setCoordinateIdentifier(integer(random));
    c->setOutputUniverse(integer(random));
    c->setOutputAddress(integer(random));
    c->setControlUniverse(integer(random));
    c->setControlAddress(integer(random));
    c->setControlRange(integer(random));
    c->setCoordinateIdentifierUniverse(integer(random));
    c->setCoordinateIdentifierAddress(integer(random));
    c->setInputXOffsetController(integer(random));
    c->setInputYOffsetController(integer(random));
    c->setInputZOffsetController(integer(random));
    c->setTimeController(integer(random));
    c->setInhibitLevel(real(random));
    c->setOutputSystemType(static_cast<OutputSystemType>(pick(3)));
    c->setDimensions(static_cast<Dimensions>(pick(7)));
    // Up to three points, with each axis present or absent on its own, so that both stored numbers
    // and absent axes pass through the archive.
    CalibrationPointList calibration;
    for (int i = pick(4); i > 0; --i) {
        auto point = std::make_shared<CalibrationPoint>();
        if (flag(random)) point->inputX = real(random);
        if (flag(random)) point->inputY = real(random);
        if (flag(random)) point->inputZ = real(random);
        point->output = real(random);
        calibration.push_back(point);
    }
    c->setCalibrationPoints(calibration);
    MapPointList points;
    for (int i = pick(5); i > 0; --i)
        points.push_back(std::make_shared<MapPoint>(real(random), real(random), real(random), real(random)));
    c->setMapPoints(points);
    c->setOrder(integer(random));
    c->setLowPassFilter({real(random), real(random)});
    c->setExitTime(real(random));
    c->setInputXOffset(real(random));
    c->setInputYOffset(real(random));
    c->setInputZOffset(real(random));
    // The quotation marks and the non-ASCII letter here, and the line break in some of the notes,
    // check that texts come back unchanged.
    c->setLabel("Label \"" + std::to_string(pick(100)) + "\" ü");
    c->setNotes(flag(random) ? "" : "notes\nover two lines");
    c->setOutput("/eos/user/99/chan/" + std::to_string(pick(100)) + "/param/zoom/dmx=%@");
    if (flag(random)) {
        auto aiming = std::make_shared<Conversion3D>(c->identifier());
        aiming->setSourceCoordinateIdentifier(pick(50));
        aiming->setSourcePose({real(random), real(random), real(random), real(random), real(random), real(random)});
        aiming->setSourceHangToFocus({static_cast<float>(pick(10)) / 4, -1.5f, 0.25f});
        aiming->setRotationScheme(static_cast<RotationScheme>(pick(6)));
        // The lower end is never above 0 and the upper never below it, so the ends are in order;
        // decoding would replace a reversed range with the default. The output ranges below may
        // have either end larger, since their order expresses inversion.
        aiming->setPanRange({static_cast<float>(-pick(540)), static_cast<float>(pick(540))});
        aiming->setTiltRange({static_cast<float>(-pick(270)), static_cast<float>(pick(270))});
        aiming->setPanOutputRange(std::optional<double>(real(random)), std::optional<double>(real(random)));
        aiming->setTiltOutputRange(std::optional<double>(real(random)), std::optional<double>(real(random)));
        aiming->setPanOutputZero(real(random));
        aiming->setTiltOutputZero(real(random));
        aiming->setPanOffset(static_cast<float>(pick(90)) - 45.5f);
        aiming->setTiltOffset(static_cast<float>(pick(90)) + 0.125f);
        aiming->setPanContinous(flag(random));
        aiming->setTiltContinous(flag(random));
        aiming->setMoveOptions(static_cast<MoveOptions>(pick(3)));
        if (flag(random)) aiming->assignShadowConversionIdentifier(Uuid::generate());
        c->setConversion3D(aiming);
    }
    for (int i = 0; i < Conversion::kOutputCornerCount; ++i) c->setOutputCorner(i, real(random));
    // Minimum and maximum are drawn independently, so the minimum can be the larger one. The
    // archive must keep such a pair as it is and not swap it.
    c->setInputMinX(real(random));
    c->setInputMaxX(real(random));
    c->setInputMinY(real(random));
    c->setInputMaxY(real(random));
    c->setInputMinZ(real(random));
    c->setInputMaxZ(real(random));
    if (flag(random)) {
        auto action = std::make_shared<LogicAction>();
        action->setLabel("Gate");
        c->setLogicAction(action);
    }
    return c;
}

// Compares by exact equality, floats included, so encoding must not round. The inversion flag
// follows from the order in which the two ends of an output range are written, so it cannot be
// recovered when they are equal and is compared only when they differ.
void expectSameAiming(const Conversion3D& a, const Conversion3D& b) {
    EXPECT_EQ(a.shadowConversionIdentifier(), b.shadowConversionIdentifier());
    EXPECT_EQ(a.sourceCoordinateIdentifier(), b.sourceCoordinateIdentifier());
    EXPECT_EQ(a.sourcePose(), b.sourcePose());
    EXPECT_EQ(a.sourceHangToFocus(), b.sourceHangToFocus());
    EXPECT_EQ(a.rotationScheme(), b.rotationScheme());
    EXPECT_EQ(a.panRange(), b.panRange());
    EXPECT_EQ(a.panOutputRange(), b.panOutputRange());
    EXPECT_EQ(a.panOutputZero(), b.panOutputZero());
    EXPECT_EQ(a.panOffset(), b.panOffset());
    EXPECT_EQ(a.panContinous(), b.panContinous());
    EXPECT_EQ(a.tiltRange(), b.tiltRange());
    EXPECT_EQ(a.tiltOutputRange(), b.tiltOutputRange());
    EXPECT_EQ(a.tiltOutputZero(), b.tiltOutputZero());
    EXPECT_EQ(a.tiltOffset(), b.tiltOffset());
    EXPECT_EQ(a.tiltContinous(), b.tiltContinous());
    EXPECT_EQ(a.moveOptions(), b.moveOptions());
    // Equal ends read back as inverted; otherwise the flag survives.
    if (a.panOutputRange().lower != a.panOutputRange().upper) {
        EXPECT_EQ(a.panOutputRangeInverted(), b.panOutputRangeInverted());
    }
    if (a.tiltOutputRange().lower != a.tiltOutputRange().upper) {
        EXPECT_EQ(a.tiltOutputRangeInverted(), b.tiltOutputRangeInverted());
    }
}

// Every field the archive holds; the live state a decoder resets is checked separately.
void expectSameArchivedFields(const Conversion& a, const Conversion& b) {
    EXPECT_EQ(a.identifier(), b.identifier());
    EXPECT_EQ(a.shadow(), b.shadow());
    // Decoding makes new objects, so identifiers are compared instead of pointers. The optionals
    // turn an object present on one side only into a failed comparison instead of a null
    // dereference.
    EXPECT_EQ(a.channel() ? std::optional(a.channel()->identifier()) : std::nullopt,
              b.channel() ? std::optional(b.channel()->identifier()) : std::nullopt);
    EXPECT_EQ(a.parameter() ? std::optional(a.parameter()->identifier()) : std::nullopt,
              b.parameter() ? std::optional(b.parameter()->identifier()) : std::nullopt);
    EXPECT_EQ(a.conversionType(), b.conversionType());
    EXPECT_EQ(a.enabled(), b.enabled());
    EXPECT_EQ(a.deskControl(), b.deskControl());
    EXPECT_EQ(a.linear(), b.linear());
    EXPECT_EQ(a.sneakOnEnable(), b.sneakOnEnable());
    EXPECT_EQ(a.sneakOnDisable(), b.sneakOnDisable());
    EXPECT_EQ(a.bit16(), b.bit16());
    EXPECT_EQ(a.integerOutput(), b.integerOutput());
    EXPECT_EQ(a.nativeFadeEligible(), b.nativeFadeEligible());
    EXPECT_EQ(a.coordinateIdentifier(), b.coordinateIdentifier());
    EXPECT_EQ(a.outputUniverse(), b.outputUniverse());
    EXPECT_EQ(a.outputAddress(), b.outputAddress());
    EXPECT_EQ(a.controlUniverse(), b.controlUniverse());
    EXPECT_EQ(a.controlAddress(), b.controlAddress());
    EXPECT_EQ(a.controlRange(), b.controlRange());
    EXPECT_EQ(a.coordinateIdentifierUniverse(), b.coordinateIdentifierUniverse());
    EXPECT_EQ(a.coordinateIdentifierAddress(), b.coordinateIdentifierAddress());
    EXPECT_EQ(a.inputXOffsetController(), b.inputXOffsetController());
    EXPECT_EQ(a.inputYOffsetController(), b.inputYOffsetController());
    EXPECT_EQ(a.inputZOffsetController(), b.inputZOffsetController());
    EXPECT_EQ(a.timeController(), b.timeController());
    EXPECT_EQ(a.inhibitLevel(), b.inhibitLevel());
    EXPECT_EQ(a.outputSystemType(), b.outputSystemType());
    EXPECT_EQ(a.dimensions(), b.dimensions());
    // The sizes are asserted because the loop indexes both lists. A failed ASSERT returns from
    // this helper alone, and the calling test goes on with its own checks.
    ASSERT_EQ(a.calibrationPoints()->size(), b.calibrationPoints()->size());
    for (std::size_t i = 0; i < a.calibrationPoints()->size(); ++i) {
        const CalibrationPoint& p = *(*a.calibrationPoints())[i];
        const CalibrationPoint& q = *(*b.calibrationPoints())[i];
        EXPECT_EQ(p.inputX, q.inputX);
        EXPECT_EQ(p.inputY, q.inputY);
        EXPECT_EQ(p.inputZ, q.inputZ);
        EXPECT_EQ(p.output, q.output);
    }
    ASSERT_EQ(a.mapPoints()->size(), b.mapPoints()->size());
    for (std::size_t i = 0; i < a.mapPoints()->size(); ++i) {
        // Map points must keep their identifiers; calibration points are matched by position and
        // values alone.
        EXPECT_EQ((*a.mapPoints())[i]->identifier(), (*b.mapPoints())[i]->identifier());
        EXPECT_EQ((*a.mapPoints())[i]->values(), (*b.mapPoints())[i]->values());
    }
    EXPECT_EQ(a.order(), b.order());
    // Only the factor of the filter is archived. Its running value restarts at 0 on decoding,
    // which the round-trip test checks.
    EXPECT_EQ(a.lowPassFilter().filterFactor, b.lowPassFilter().filterFactor);
    EXPECT_EQ(a.exitTime(), b.exitTime());
    EXPECT_EQ(a.inputXOffset(), b.inputXOffset());
    EXPECT_EQ(a.inputYOffset(), b.inputYOffset());
    EXPECT_EQ(a.inputZOffset(), b.inputZOffset());
    EXPECT_EQ(a.label(), b.label());
    EXPECT_EQ(a.notes(), b.notes());
    EXPECT_EQ(a.output(), b.output());
    // Once presence is known to be equal, the next line can dereference b's object whenever a has
    // one.
    ASSERT_EQ(a.conversion3D() != nullptr, b.conversion3D() != nullptr);
    if (a.conversion3D()) expectSameAiming(*a.conversion3D(), *b.conversion3D());
    EXPECT_EQ(a.inputMinX(), b.inputMinX());
    EXPECT_EQ(a.inputMaxX(), b.inputMaxX());
    EXPECT_EQ(a.inputMinY(), b.inputMinY());
    EXPECT_EQ(a.inputMaxY(), b.inputMaxY());
    EXPECT_EQ(a.inputMinZ(), b.inputMinZ());
    EXPECT_EQ(a.inputMaxZ(), b.inputMaxZ());
    EXPECT_EQ(a.outputCorners(), b.outputCorners());
    EXPECT_EQ(a.logicAction() ? std::optional(a.logicAction()->label()) : std::nullopt,
              b.logicAction() ? std::optional(b.logicAction()->label()) : std::nullopt);
}

TEST(ConversionArchive, RandomConversionsSurviveARoundTrip) {
    std::mt19937 random(20240501);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const std::shared_ptr<Conversion> original = randomConversion(random);
        // These four are live state outside the archive. They are set away from the values a
        // decoded conversion starts with, so the checks below would notice if any of them came
        // through.
        original->setDeskEnabled(true);
        original->setChangesInProgress(true);
        original->setDeskSyncValue(7);
        original->setLogicIntensityEnabled(false);
        auto decoded = roundTrip<Conversion>(*original);
        ASSERT_TRUE(decoded.ok()) << decoded.error().errorDescription();
        const Conversion& c = **decoded;
        expectSameArchivedFields(*original, c);

        // Derived or reset, never read.
        EXPECT_EQ(c.input50X(), c.inputMinX() + (c.inputMaxX() - c.inputMinX()) * 0.5);
        // The comparison is exact, so the decoder's midpoint must round as this expression does.
        // From -1 and 20 it gives -1 + 21 * 0.5 = 9.5, but for other values (min + max) / 2 may
        // differ in the last bit.
        EXPECT_EQ(c.input50Y(), c.inputMinY() + (c.inputMaxY() - c.inputMinY()) * 0.5);
        EXPECT_EQ(c.input50Z(), c.inputMinZ() + (c.inputMaxZ() - c.inputMinZ()) * 0.5);
        EXPECT_EQ(c.coordinateIdentifierRunning(), c.coordinateIdentifier());
        EXPECT_FALSE(c.deskEnabled());
        EXPECT_FALSE(c.changesInProgress());
        EXPECT_EQ(c.deskSyncValue(), std::nullopt);
        EXPECT_TRUE(c.logicIntensityEnabled());
        EXPECT_EQ(c.lowPassFilter().value, 0);
        EXPECT_EQ(c.previousControlLevel(), 0);
        // The monitor has to agree with the decoded fields: a nonzero coordinate identifier
        // universe turns the override on, and an offset is shown only while desk control is off.
        EXPECT_EQ(c.monitor().dimensions(), c.dimensions());
        EXPECT_EQ(c.monitor().deskControlEnabled(), c.deskControl());
        EXPECT_EQ(c.monitor().coordinateOverrideEnabled(), c.coordinateIdentifierUniverse() != 0);
        const std::optional<Pose> offset =
            c.deskControl() ? std::nullopt : std::optional(Pose{c.inputXOffset(), c.inputYOffset(), c.inputZOffset()});
        EXPECT_EQ(c.monitor().targetOffset(), offset);
        if (c.conversion3D()) {
            EXPECT_TRUE(c.conversion3D()->configRequiresCalculation());
        }
    }
}

// The keys a new conversion needs to be read at all.
void requiredTexts(archive::KeyedArchiver& coder) {
    // Empty text is enough for these, but a missing label or an output of another kind makes the
    // whole record unreadable, as the test of left-out records shows.
    coder.encodeString("label", "Old");
    coder.encodeString("notes", "");
    coder.encodeString("output", "/x=%@");
}

TEST(ConversionArchive, MissingKeysTakeTheirDefaults) {
    // The record carries the class name of a conversion but only the keys its callback encodes, so
    // everything except the three texts is missing.
    auto decoded = test::readBack<Conversion>(
        archive::KeyedArchiver::archivedData(*record("Pelomar.Conversion", requiredTexts)));
    ASSERT_TRUE(decoded.ok()) << decoded.error().errorDescription();
    const Conversion& c = **decoded;
    // A record without an identifier gets a fresh one, while a record whose identifier is not a
    // UUID is left out altogether.
    EXPECT_FALSE(c.identifier().isNil());
    EXPECT_FALSE(c.shadow());
    EXPECT_EQ(c.conversionType(), ConversionType::array);
    EXPECT_EQ(c.controlRange(), 24);
    EXPECT_EQ(c.timeController(), 0);
    EXPECT_EQ(c.inhibitLevel(), 0);
    EXPECT_EQ(c.exitTime(), 0);  // not the 3.0 of a new conversion
    EXPECT_EQ(c.outputSystemType(), OutputSystemType::osc);
    EXPECT_EQ(c.dimensions(), Dimensions::oneX);
    EXPECT_EQ(c.outputUniverse(), 0);
    EXPECT_FALSE(c.bit16());
    EXPECT_EQ(c.channel(), nullptr);
    EXPECT_EQ(c.conversion3D(), nullptr);
    EXPECT_TRUE(c.mapPoints()->empty());
    EXPECT_TRUE(c.calibrationPoints()->empty());
    EXPECT_EQ(c.label(), "Old");
}

TEST(ConversionArchive, EntriesOfAnotherClassReadAsNone) {
    auto decoded = test::readBack<Conversion>(archive::KeyedArchiver::archivedData(*record(
        "Pelomar.Conversion", [](archive::KeyedArchiver& coder) {
            requiredTexts(coder);
            // Each entry is a valid object of the wrong class: a logic action as the channel, a
            // parameter as the aiming and a channel as the logic action. They read as null and the
            // conversion is kept, whereas a wrong element inside mapPoints, tested next, costs the
            // whole record.
            auto action = std::make_shared<LogicAction>();
            coder.encodeObject("channel", std::shared_ptr<const archive::Archivable>(action));
            coder.encodeObject("conversion3D", std::shared_ptr<const archive::Archivable>(std::make_shared<Parameter>()));
            coder.encodeObject("logicAction", std::shared_ptr<const archive::Archivable>(std::make_shared<Channel>()));
        })));
    ASSERT_TRUE(decoded.ok()) << decoded.error().errorDescription();
    EXPECT_EQ((*decoded)->channel(), nullptr);
    EXPECT_EQ((*decoded)->conversion3D(), nullptr);
    EXPECT_EQ((*decoded)->logicAction(), nullptr);
}

// Reads a list of conversion records the way a show reads its conversions.
class ConversionList : public archive::Archivable {
public:
    // Both lists belong to the same key. encode writes records, which may hold any archivable
    // object, and the factory registered in the test reads the key back into conversions, leaving
    // records empty on a decoded list.
    std::vector<std::shared_ptr<archive::Archivable>> records;
    std::vector<std::shared_ptr<Conversion>> conversions;

    // The first name must match the one the test registers, or the list cannot be decoded.
    std::vector<std::string> archiveClassChain() const override { return {"Test.ConversionList", "NSObject"}; }
    void encode(archive::KeyedArchiver& coder) const override { coder.encodeObjects("conversions", records); }
};

TEST(ConversionArchive, RecordsTheEncoderNeverWritesAreLeftOutAndTheRestReads) {
    // Builds a conversion record with extra keys. Passing false for texts leaves out the required
    // ones, for cases that spoil one of them. Both arguments are captured by copy, so the callback
    // stays valid after withKeys has returned.
    auto withKeys = [](std::function<void(archive::KeyedArchiver&)> extra, bool texts = true) {
        return record("Pelomar.Conversion", [extra, texts](archive::KeyedArchiver& coder) {
            if (texts) requiredTexts(coder);
            extra(coder);
        });
    };
    struct Case {
        const char* name;
        std::shared_ptr<archive::Archivable> record;
    };
    const Case cases[] = {
        {"identifier not a UUID", withKeys([](auto& coder) { coder.encodeString("identifier", "not one"); })},
        {"type without a case", withKeys([](auto& coder) { coder.encodeInteger("type", 7); })},
        {"dimensions without a case", withKeys([](auto& coder) { coder.encodeInteger("dimensions", 9); })},
        {"output system without a case", withKeys([](auto& coder) { coder.encodeInteger("outputSystem", 3); })},
        {"map points not a list", withKeys([](auto& coder) { coder.encodeString("mapPoints", "none"); })},
        {"map points holding other things",
         withKeys([](auto& coder) { coder.encodeObjects("mapPoints", std::vector{std::make_shared<LogicAction>()}); })},
        {"no label", withKeys([](auto& coder) {
             coder.encodeString("notes", "");
             coder.encodeString("output", "");
         }, false)},
        {"output not a text", withKeys([](auto& coder) {
             coder.encodeString("label", "");
             coder.encodeString("notes", "");
             coder.encodeInteger("output", 5);
         }, false)},
    };
    // This registry is a local object, so the added list class stays within this test.
    archive::ClassRegistry registry = showClassRegistry();
    registry.registerClass("Test.ConversionList", [](archive::KeyedUnarchiver& coder) {
        auto list = std::make_shared<ConversionList>();
        list->conversions = coder.decodeObjects<Conversion>("conversions").value_or(std::vector<std::shared_ptr<Conversion>>{});
        return list;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto good = std::make_shared<Conversion>(false);
        ConversionList list;
        // The unreadable record stands first, so reading has to carry on past it. The identifier
        // then shows that the surviving entry is the good one.
        list.records = {c.record, good};
        auto decoded = archive::KeyedUnarchiver::unarchive<ConversionList>(archive::KeyedArchiver::archivedData(list),
                                                                           registry);
        ASSERT_TRUE(decoded.ok()) << decoded.error().errorDescription();
        ASSERT_EQ((*decoded)->conversions.size(), 1u);
        EXPECT_EQ((*decoded)->conversions[0]->identifier(), good->identifier());
    }
}

TEST(ConversionArchive, AimingRecordsThatCannotHoldTheirRangesReadSafely) {
    auto decoded = test::readBack<Conversion3D>(archive::KeyedArchiver::archivedData(*record(
        "Pelomar.Conversion3D", [](archive::KeyedArchiver& coder) {
            // Unlike a conversion, an aiming record with a malformed identifier is kept and takes
            // a new one. A malformed shadow identifier reads as none.
            coder.encodeString("identifier", "not a UUID");
            // Reversed ends make the range fall back to the default as a whole; they are neither
            // swapped nor kept in part.
            coder.encodeFloat("sourcePanRangeLower", 100);
            coder.encodeFloat("sourcePanRangeUpper", -100);
            // NaN compares false with every number, so a check for lower > upper would miss it.
            // The default must replace the whole range, even though the upper end of 10 is an
            // ordinary number.
            coder.encodeFloat("sourceTiltRangeLower", std::nanf(""));
            coder.encodeFloat("sourceTiltRangeUpper", 10);
            // The random conversions use rotation schemes 0 to 5 and move options 0 to 2. Both
            // numbers here lie outside those and read as zyx and shortest.
            coder.encodeInteger("sourceRotationScheme", 6);
            coder.encodeInteger("moveOptions", 7);
            coder.encodeDouble("sourcePanOutputRangeLower", 9);
            coder.encodeDouble("sourcePanOutputRangeUpper", 9);
            coder.encodeString("shadowConversionIdentifier", "not a UUID either");
        })));
    ASSERT_TRUE(decoded.ok()) << decoded.error().errorDescription();
    const Conversion3D& a = **decoded;
    EXPECT_FALSE(a.identifier().isNil());
    EXPECT_EQ(a.panRange(), Conversion3D::kDefaultPanRange);
    EXPECT_EQ(a.tiltRange(), Conversion3D::kDefaultTiltRange);
    EXPECT_EQ(a.rotationScheme(), RotationScheme::zyx);
    EXPECT_EQ(a.moveOptions(), MoveOptions::shortest);
    EXPECT_EQ(a.panOutputRange(), (ClosedRange{9, 9}));
    EXPECT_TRUE(a.panOutputRangeInverted());  // equal ends read as inverted
    EXPECT_EQ(a.shadowConversionIdentifier(), std::nullopt);
    EXPECT_EQ(a.sourcePose(), Pose{});  // absent numbers read as 0
}

TEST(ConversionArchive, CopyStartsDisabledUnderANewIdentifier) {
    auto original = std::make_shared<Conversion>(true);
    original->setEnabled(true);
    original->setOrder(5);
    original->setChannel(std::make_shared<Channel>());
    original->setParameter(std::make_shared<Parameter>());
    auto action = std::make_shared<LogicAction>();
    original->setLogicAction(action);
    original->setMapPoints({std::make_shared<MapPoint>(1, 2, 3, 4)});
    auto point = std::make_shared<CalibrationPoint>();
    // Zero is a real coordinate here, while inputX stays unset. The copy has to keep the two
    // apart.
    point->inputY = 0;
    point->output = 8;
    original->setCalibrationPoints({point});
    original->setConversion3D(std::make_shared<Conversion3D>(original->identifier()));
    original->conversion3D()->assignShadowConversionIdentifier(Uuid::generate());
    original->conversion3D()->setPanOffset(12);
    original->setDeskEnabled(true);
    original->setPreviousControlLevel(240);
    original->setDeskSyncValue(3);
    original->setLowPassFilter({17, 0.5});
    original->setInput50X(123);  // copied as it stands, not derived
    original->setDeskControl(true);

    // duplicate treats the parts in three ways. Channel, parameter and logic action are shared
    // with the original. Map points, calibration points and the aiming object are new objects with
    // the same values. The identifier, the enabled flags and the order start afresh, and the
    // aiming object's shadow link is dropped.
    const std::shared_ptr<Conversion> copy = original->duplicate();
    EXPECT_NE(copy->identifier(), original->identifier());
    EXPECT_TRUE(copy->shadow());
    EXPECT_FALSE(copy->enabled());
    EXPECT_FALSE(copy->deskEnabled());
    EXPECT_EQ(copy->order(), 0);
    EXPECT_EQ(copy->channel(), original->channel());
    EXPECT_EQ(copy->parameter(), original->parameter());
    EXPECT_EQ(copy->logicAction(), action);
    ASSERT_EQ(copy->mapPoints()->size(), 1u);
    EXPECT_NE((*copy->mapPoints())[0], (*original->mapPoints())[0]);
    EXPECT_NE((*copy->mapPoints())[0]->identifier(), (*original->mapPoints())[0]->identifier());
    EXPECT_EQ((*copy->mapPoints())[0]->values(), (MapPoint::Values{1, 2, 3, 4}));
    ASSERT_EQ(copy->calibrationPoints()->size(), 1u);
    EXPECT_NE((*copy->calibrationPoints())[0], point);
    EXPECT_EQ((*copy->calibrationPoints())[0]->inputY, 0.0);
    EXPECT_EQ((*copy->calibrationPoints())[0]->inputX, std::nullopt);
    ASSERT_NE(copy->conversion3D(), nullptr);
    EXPECT_EQ(copy->conversion3D()->identifier(), copy->identifier());
    EXPECT_EQ(copy->conversion3D()->panOffset(), 12);
    EXPECT_EQ(copy->conversion3D()->shadowConversionIdentifier(), std::nullopt);
    // Decoding resets this live state, but a copy takes it over: the control level of 240, the
    // desk value of 3 and both numbers of the filter.
    EXPECT_EQ(copy->previousControlLevel(), 240);
    EXPECT_EQ(copy->deskSyncValue(), 3);
    EXPECT_EQ(copy->lowPassFilter(), (LowPassFilter{17, 0.5}));
    EXPECT_EQ(copy->input50X(), 123);
    EXPECT_NE(&copy->monitor(), &original->monitor());
    EXPECT_EQ(copy->monitor().targetOffset(), std::nullopt);  // desk control: no offset shown
    EXPECT_TRUE(copy->monitor().deskControlEnabled());
}

TEST(ConversionArchive, AimingCopyComputesAfreshWithoutTheShadow) {
    Conversion3D original(Uuid::generate());
    original.setTiltRange({-90, 90});
    original.assignShadowConversionIdentifier(Uuid::generate());
    // Solving before the copy matters: on an unused original the last two checks could pass even
    // if copy carried computed state over.
    original.solvePanTilt(std::nullopt, std::nullopt, StagePoint{0, 1, -1});
    const Uuid identifier = Uuid::generate();
    const std::shared_ptr<Conversion3D> copy = original.copy(identifier);
    EXPECT_EQ(copy->identifier(), identifier);
    EXPECT_EQ(copy->tiltRange(), (AngleRange{-90, 90}));
    EXPECT_EQ(copy->shadowConversionIdentifier(), std::nullopt);
    EXPECT_TRUE(copy->configRequiresCalculation());
    EXPECT_EQ(copy->previousPanTilt(), std::nullopt);
}

// Runs a program with its standard output sent to a file. The result is its exit code, or -1 if it
// could not be started or waited for, or ended on a signal. Exit codes lie between 0 and 255, so
// -1 cannot be mistaken for one.
int runPython(const std::vector<std::string>& arguments, const std::filesystem::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is the child's standard output. The file is created or emptied before the
    // program starts, so output from an earlier run cannot be mixed in.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    // posix_spawn takes non-const pointers but leaves the strings alone. argv only borrows them,
    // so arguments must outlive the call, and a null pointer has to end the list.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first argument must be a path to the program. It
    // returns the error number itself instead of setting errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // Waiting also reaps the child, and the exit code has a meaning only when WIFEXITED holds.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(ConversionArchive, PythonsPlistlibReadsTheKeysAndKinds) {
    auto c = std::make_shared<Conversion>(false);
    // Each axis gets its own numbers, because the archive stores Z before Y in its lettering and
    // equal values would hide a swap.
    c->setInputXOffset(1);
    c->setInputYOffset(2);
    c->setInputZOffset(3);
    c->setInputXOffsetController(11);
    c->setInputYOffsetController(12);
    c->setInputZOffsetController(13);
    c->setInputMinX(-1);
    c->setInputMaxY(20);
    c->setInputMinZ(-3);
    // In cornerIndex, 0, 1 and 2 stand for the minimum, middle and maximum of an axis: (2, 0, 0)
    // is stored as outputMaxAMinB, (0, 2, 2) as outputMinAMaxBMaxC and (1, 1, 1) as
    // output50A50B50C.
    c->setOutputCorner(Conversion::cornerIndex(2, 0, 0), 2);
    c->setOutputCorner(Conversion::cornerIndex(0, 2, 2), 24);
    c->setOutputCorner(Conversion::cornerIndex(1, 1, 1), 13.5);
    c->setDeskControl(true);
    c->setMapPoints({std::make_shared<MapPoint>(5, 0, 0, 9)});
    auto aiming = std::make_shared<Conversion3D>(c->identifier());
    aiming->setPanOutputRangeInverted(true);
    aiming->setSourceHangToFocus({0, 0, -0.5f});
    c->setConversion3D(aiming);

    test::TemporaryFolder folder;
    const std::vector<std::uint8_t> bytes = archive::KeyedArchiver::archivedData(*c);
    test::writeFile(folder / "conversion.plist", std::string(bytes.begin(), bytes.end()));
    // PELOMAR_TEST_DIR has to expand to a string literal, since it is joined to the script's name
    // by literal concatenation. The script prints JSON, which runPython puts into keys.json.
    ASSERT_EQ(runPython({"/usr/bin/python3", PELOMAR_TEST_DIR "/describe_conversion.py",
                         (folder / "conversion.plist").string()},
                        folder / "keys.json"),
              0)
        << "python3's plistlib could not read the archive";
    const nlohmann::json described = nlohmann::json::parse(test::readFile(folder / "keys.json"));
    EXPECT_EQ(described["class"], (nlohmann::json{"Pelomar.Conversion", "NSObject"}));
    const nlohmann::json& keys = described["keys"];

    std::set<std::string> expected = {
        "identifier", "shadow", "channel", "parameter", "type", "enabled", "oscControl", "linear", "sneakOnEnable",
        "sneakOnDisable", "bit16", "integerOutput", "nativeFadeEligible", "inputIdentifier", "universe", "address",
        "controlUniverse", "controlAddress", "controlRange", "inputIdentifierUniverse", "inputIdentifierAddress",
        "inputAOffsetController", "inputBOffsetController", "inputCOffsetController", "timeController",
        "inhibitLevel", "outputSystem", "dimensions", "calibrationPoints", "mapPoints", "order", "smoothingFactor",
        "exitTime", "inputAOffset", "inputBOffset", "inputCOffset", "label", "notes", "output", "conversion3D",
        "inputMinA", "inputMaxA", "inputMinB", "inputMaxB", "inputMinC", "inputMaxC", "logicAction"};
    // Builds 27 corner names, three positions on each of three axes. The minimum of C adds nothing
    // to the name, so Min, Min and the empty text give outputMinAMinB.
    for (const char* x : {"Min", "50", "Max"})
        for (const char* z : {"Min", "50", "Max"})
            for (const char* y : {"", "50C", "MaxC"})
                expected.insert(std::string("output") + x + "A" + z + "B" + y);
    // The 47 names listed above and the 27 corners make 74. A name entered twice would vanish in
    // the set, and this count would show it.
    ASSERT_EQ(expected.size(), 74u);
    std::set<std::string> found;
    for (const auto& item : keys.items()) found.insert(item.key());
    // Whole sets are compared, so an extra key fails as well as a missing one. A newly archived
    // field needs its key added above.
    EXPECT_EQ(found, expected);

    // The script describes a value as a list that starts with its kind. The value follows, or for
    // an object its class name and then its own keys.
    auto kind = [&](const char* key) { return keys[key][0].get<std::string>(); };
    // Property lists keep booleans, integers and reals distinct, so a flag written as the integer
    // 1 would fail here even though its value looks right.
    for (const char* key : {"shadow", "enabled", "oscControl", "linear", "bit16", "integerOutput"})
        EXPECT_EQ(kind(key), "bool") << key;
    for (const char* key : {"type", "universe", "address", "controlRange", "inputIdentifier", "outputSystem",
                            "dimensions", "order", "inputAOffsetController"})
        EXPECT_EQ(kind(key), "integer") << key;
    for (const char* key : {"inhibitLevel", "smoothingFactor", "exitTime", "inputAOffset", "inputMinA",
                            "outputMinAMinB", "output50A50B50C"})
        EXPECT_EQ(kind(key), "real") << key;
    EXPECT_EQ(keys["identifier"], (nlohmann::json{"uuid", c->identifier().toString()}));
    // A missing channel or logic action is still written, as a null. A missing aiming object
    // leaves its key out, which the end of this test checks.
    EXPECT_EQ(kind("channel"), "null");
    EXPECT_EQ(kind("logicAction"), "null");
    EXPECT_EQ(keys["label"], (nlohmann::json{"text", "Label"}));
    EXPECT_EQ(keys["mapPoints"], (nlohmann::json{"list", {"Pelomar.MapPoint"}}));
    EXPECT_EQ(keys["calibrationPoints"], (nlohmann::json{"list", nlohmann::json::array()}));

    // A = X, B = Z, C = Y.
    EXPECT_EQ(keys["inputAOffset"][1], 1.0);
    EXPECT_EQ(keys["inputBOffset"][1], 3.0);
    EXPECT_EQ(keys["inputCOffset"][1], 2.0);
    EXPECT_EQ(keys["inputAOffsetController"][1], 11);
    EXPECT_EQ(keys["inputBOffsetController"][1], 13);
    EXPECT_EQ(keys["inputCOffsetController"][1], 12);
    EXPECT_EQ(keys["inputMinA"][1], -1.0);
    EXPECT_EQ(keys["inputMaxC"][1], 20.0);
    EXPECT_EQ(keys["inputMinB"][1], -3.0);
    EXPECT_EQ(keys["outputMaxAMinB"][1], 2.0);
    EXPECT_EQ(keys["outputMinAMaxBMaxC"][1], 24.0);
    EXPECT_EQ(keys["output50A50B50C"][1], 13.5);
    EXPECT_EQ(keys["oscControl"][1], true);

    const nlohmann::json& aimingKeys = keys["conversion3D"][2];
    EXPECT_EQ(keys["conversion3D"][1], "Pelomar.Conversion3D");
    EXPECT_EQ(aimingKeys["identifier"][1], c->identifier().toString());
    EXPECT_FALSE(aimingKeys.contains("shadowConversionIdentifier"));
    // The inverted range is stored as its ends: the value at the low end of the pan range first.
    EXPECT_EQ(aimingKeys["sourcePanOutputRangeLower"], (nlohmann::json{"real", 65535.0}));
    EXPECT_EQ(aimingKeys["sourcePanOutputRangeUpper"], (nlohmann::json{"real", 0.0}));
    // -0.5 is exact as a float, so widening it to a double and passing it through JSON leaves it
    // unchanged.
    EXPECT_EQ(aimingKeys["sourceHangToFocusZ"], (nlohmann::json{"real", -0.5}));
    EXPECT_EQ(aimingKeys["sourceRotationScheme"], (nlohmann::json{"integer", 5}));
    EXPECT_EQ(aimingKeys["sourcePanContinous"], (nlohmann::json{"bool", false}));
    EXPECT_EQ(aimingKeys["sourcePanRangeLower"], (nlohmann::json{"real", -270.0}));
    EXPECT_EQ(aimingKeys["moveOptions"], (nlohmann::json{"integer", 0}));

    auto withoutAiming = std::make_shared<Conversion>(false);
    const std::vector<std::uint8_t> plain = archive::KeyedArchiver::archivedData(*withoutAiming);
    test::writeFile(folder / "plain.plist", std::string(plain.begin(), plain.end()));
    ASSERT_EQ(runPython({"/usr/bin/python3", PELOMAR_TEST_DIR "/describe_conversion.py",
                         (folder / "plain.plist").string()},
                        folder / "plain.json"),
              0);
    EXPECT_FALSE(nlohmann::json::parse(test::readFile(folder / "plain.json"))["keys"].contains("conversion3D"));
}

TEST(MapPointArchive, RoundTripAndMissingKeys) {
    MapPoint point(1.5, -2, 3, 255);
    auto decoded = roundTrip<MapPoint>(point);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ((*decoded)->identifier(), point.identifier());
    EXPECT_EQ((*decoded)->values(), point.values());

    // Only inputX is written, so the other three numbers read as 0 and the point gets a new
    // identifier.
    auto sparse = test::readBack<MapPoint>(archive::KeyedArchiver::archivedData(
        *record("Pelomar.MapPoint", [](archive::KeyedArchiver& coder) { coder.encodeDouble("inputX", 4); })));
    ASSERT_TRUE(sparse.ok());
    EXPECT_NE((*sparse)->identifier(), point.identifier());
    EXPECT_EQ((*sparse)->values(), (MapPoint::Values{4, 0, 0, 0}));
}

TEST(MapPoint, CopyKeepsTheValuesUnderANewIdentifier) {
    MapPoint point;
    EXPECT_EQ(point.values(), MapPoint::Values{});
    EXPECT_NE(point.identifier(), MapPoint().identifier());
    point.setInputX(3);
    point.setOutput(9);
    // Decoding restores a point's identifier, but copy gives a new one, so that original and copy
    // remain distinct points.
    const std::shared_ptr<MapPoint> copy = point.copy();
    EXPECT_EQ(copy->values(), point.values());
    EXPECT_NE(copy->identifier(), point.identifier());
}

TEST(CalibrationPointArchive, AbsentAxesStayAbsent) {
    CalibrationPoint empty;
    auto decoded = roundTrip<CalibrationPoint>(empty);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ((*decoded)->inputX, std::nullopt);
    EXPECT_EQ((*decoded)->inputY, std::nullopt);
    EXPECT_EQ((*decoded)->inputZ, std::nullopt);

    // Zero is a valid coordinate and has to be written. An encoder that skipped zeros would turn
    // this into a point without a Y, since a missing key reads as an absent axis.
    CalibrationPoint zeroY;
    zeroY.inputY = 0;
    zeroY.output = 7;
    auto read = roundTrip<CalibrationPoint>(zeroY);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ((*read)->inputY, 0.0);
    EXPECT_EQ((*read)->inputX, std::nullopt);
    EXPECT_EQ((*read)->output, 7);

    // Only the keys present are read; a missing output reads 0.
    auto sparse = test::readBack<CalibrationPoint>(archive::KeyedArchiver::archivedData(
        *record("Pelomar.CalibrationPoint", [](archive::KeyedArchiver& coder) {
            coder.encodeDouble("inputX", 4.5);
            coder.encodeDouble("inputZ", -2);
        })));
    ASSERT_TRUE(sparse.ok());
    EXPECT_EQ((*sparse)->inputX, 4.5);
    EXPECT_EQ((*sparse)->inputY, std::nullopt);
    EXPECT_EQ((*sparse)->inputZ, -2.0);
    EXPECT_EQ((*sparse)->output, 0);
}

}  // namespace
}  // namespace pelomar
