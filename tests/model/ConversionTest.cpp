/*
 * Checks the state a Conversion holds and what its setters do beyond storing: recomputing
 * midpoints, passing values on to the conversion's monitor, clearing results that no longer apply
 * and writing setting-change lines. Most tests set fields on one conversion and read them back
 * from it or its monitor. The ConversionLog fixture gathers the logged lines, so its tests can
 * compare them in order. Two further tests cover writers that overlap, one from inside a modifying
 * callback and one from a second thread.
 */
#include "model/Conversion.h"

#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/Conversion3D.h"
#include "model/ConversionMonitor.h"
#include "model/StandInLogicAction.h"
#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Conversion, NewConversionDefaults) {
    for (bool shadow : {false, true}) {
        SCOPED_TRACE(shadow ? "shadow" : "primary");
        Conversion c(shadow);
        EXPECT_EQ(c.shadow(), shadow);
        // With 16-bit output the primary takes slots 1 and 2, so the shadow starts at 3 and the
        // two defaults do not overlap.
        EXPECT_EQ(c.outputAddress(), shadow ? 3 : 1);
        EXPECT_EQ(c.output(), shadow ? "/eos/user/99/chan/1000/param/tilt/dmx=%@"
                                     : "/eos/user/99/chan/1000/param/pan/dmx=%@");
        EXPECT_TRUE(c.bit16());
        EXPECT_TRUE(c.integerOutput());
        EXPECT_EQ(c.outputSystemType(), OutputSystemType::sAcn);
        EXPECT_EQ(c.outputUniverse(), 1);
        EXPECT_EQ(c.controlUniverse(), 1);
        EXPECT_EQ(c.controlAddress(), 1);
        EXPECT_EQ(c.controlRange(), 24);
        EXPECT_EQ(c.exitTime(), 3.0);
        EXPECT_EQ(c.label(), "Label");
        EXPECT_TRUE(c.logicIntensityEnabled());
        EXPECT_FALSE(c.enabled());
        EXPECT_EQ(c.conversionType(), ConversionType::array);
        EXPECT_EQ(c.dimensions(), Dimensions::oneX);
        EXPECT_EQ(c.conversion3D(), nullptr);
        EXPECT_EQ(c.logicAction(), nullptr);
        EXPECT_THAT(*c.mapPoints(), IsEmpty());
        EXPECT_THAT(*c.calibrationPoints(), IsEmpty());
        for (auto [min, mid, max] : {std::tuple{c.inputMinX(), c.input50X(), c.inputMaxX()},
                                     std::tuple{c.inputMinY(), c.input50Y(), c.inputMaxY()},
                                     std::tuple{c.inputMinZ(), c.input50Z(), c.inputMaxZ()}}) {
            EXPECT_EQ(min, 0.0);
            EXPECT_EQ(mid, 500.0);
            EXPECT_EQ(max, 1000.0);
        }
        EXPECT_EQ(c.outputCorners(), Conversion::OutputCorners{});
        EXPECT_EQ(c.monitor().dimensions(), Dimensions::oneX);
        EXPECT_FALSE(c.monitor().deskControlEnabled());
        EXPECT_FALSE(c.monitor().coordinateOverrideEnabled());
        // The offset starts as an all-zero pose, not as empty. Empty has its own meaning, which
        // appears once a controller clears it.
        EXPECT_EQ(c.monitor().targetOffset(), Pose{});
    }
    // Two conversions built the same way must still differ, because the identifier is what tells
    // them apart, in the log for instance.
    EXPECT_NE(Conversion(false).identifier(), Conversion(false).identifier());
}

TEST(Conversion, ExtentSettersKeepTheMidpoint) {
    Conversion c(false);
    c.setInputMinX(200);
    // Each extent setter recomputes the midpoint as the mean of both ends: (200 + 1000) / 2 = 600,
    // then (200 + 100) / 2 = 150. The ends are neither swapped nor clamped when the maximum falls
    // below the minimum.
    EXPECT_EQ(c.input50X(), 600);
    c.setInputMaxX(100);  // below the minimum is accepted
    EXPECT_EQ(c.input50X(), 150);
    c.setInputMaxY(-1000);
    EXPECT_EQ(c.input50Y(), -500);
    c.setInputMinZ(1000);
    EXPECT_EQ(c.input50Z(), 1000);
    EXPECT_EQ(c.inputMinX(), 200);
    EXPECT_EQ(c.inputMaxX(), 100);
}

TEST(Conversion, OffsetSettersFeedTheMonitorOnlyWhenTheyApply) {
    Conversion c(false);
    c.setInputXOffset(1);
    c.setInputYOffset(2);
    c.setInputZOffset(3);
    // The three offsets fill the position part of the pose and the rotations stay zero.
    EXPECT_EQ(c.monitor().targetOffset(), (Pose{1, 2, 3, 0, 0, 0}));
    // Desk control off: a controller change leaves the monitor alone.
    c.setInputXOffsetController(5);
    EXPECT_EQ(c.monitor().targetOffset(), (Pose{1, 2, 3, 0, 0, 0}));

    c.setDeskControl(true);
    EXPECT_TRUE(c.monitor().deskControlEnabled());
    // Desk control on: a stored offset does not reach the monitor, a controller clears it.
    c.setInputXOffset(9);
    // The value is stored although the monitor keeps its old pose, so the two may differ while
    // desk control is on.
    EXPECT_EQ(c.inputXOffset(), 9);
    EXPECT_EQ(c.monitor().targetOffset(), (Pose{1, 2, 3, 0, 0, 0}));
    c.setInputZOffsetController(7);
    EXPECT_EQ(c.monitor().targetOffset(), std::nullopt);
}

TEST(Conversion, CoordinateOverrideUniverseSwitchesTheMonitorsOverride) {
    Conversion c(false);
    c.setCoordinateIdentifierUniverse(4);
    EXPECT_TRUE(c.monitor().coordinateOverrideEnabled());
    // Universe 0 means none, so setting it switches the override off without a separate flag.
    c.setCoordinateIdentifierUniverse(0);
    EXPECT_FALSE(c.monitor().coordinateOverrideEnabled());
}

TEST(Conversion, TypeChangeClearsTheMonitorsResultsItNoLongerProduces) {
    // Gives each case a fresh conversion holding both results, so whatever is missing afterwards
    // was cleared by the type change.
    auto withResults = [] {
        auto c = std::make_shared<Conversion>(false);
        c->monitor().setPanTilt(PanTilt{10, 20});
        c->monitor().setDistance(4.0);
        return c;
    };
    auto distance = withResults();
    distance->setConversionType(ConversionType::sourceTargetDistance);
    EXPECT_EQ(distance->monitor().panTilt(), std::nullopt);
    EXPECT_EQ(distance->monitor().distance(), 4.0);

    auto panTilt = withResults();
    panTilt->setConversionType(ConversionType::sourceTargetPanTilt);
    EXPECT_EQ(panTilt->monitor().panTilt(), (PanTilt{10, 20}));
    EXPECT_EQ(panTilt->monitor().distance(), std::nullopt);

    auto array = withResults();
    array->setConversion3D(std::make_shared<Conversion3D>(array->identifier()));
    array->conversion3D()->solvePanTilt(std::nullopt, std::nullopt, StagePoint{0, 1, 0});
    // A precondition: the solve has to leave the configuration calculated, or the last check could
    // pass without the type change doing anything.
    ASSERT_FALSE(array->conversion3D()->configRequiresCalculation());
    // New conversions are already of this type, so setting the same type again still clears both
    // results and asks for a new calculation.
    array->setConversionType(ConversionType::array);
    EXPECT_EQ(array->monitor().panTilt(), std::nullopt);
    EXPECT_EQ(array->monitor().distance(), std::nullopt);
    EXPECT_TRUE(array->conversion3D()->configRequiresCalculation());
}

TEST(Conversion, HasEnoughCalibrationPoints) {
    Conversion c(false);
    // Repeats one shared point eight times, so what counts is the number of entries, not distinct
    // points. Eight is one short of a 3 by 3 grid, and the 27 used below is 3 * 3 * 3.
    c.setCalibrationPoints(CalibrationPointList(8, std::make_shared<CalibrationPoint>()));
    c.setDimensions(Dimensions::twoXY);
    EXPECT_FALSE(c.hasEnoughCalibrationPoints());
    c.setDimensions(Dimensions::oneZ);
    EXPECT_TRUE(c.hasEnoughCalibrationPoints());
    c.setCalibrationPoints(CalibrationPointList(27, std::make_shared<CalibrationPoint>()));
    c.setDimensions(Dimensions::threeXYZ);
    EXPECT_TRUE(c.hasEnoughCalibrationPoints());
}

TEST(Conversion, IsActiveWhenEnabledAndNotHeldByDeskControl) {
    Conversion c(false);
    EXPECT_FALSE(c.isActive());
    c.setEnabled(true);
    EXPECT_TRUE(c.isActive());
    // Desk control takes over from the enabled flag: the conversion is then active only if the
    // desk has enabled it as well.
    c.setDeskControl(true);
    EXPECT_FALSE(c.isActive());
    c.setDeskEnabled(true);
    EXPECT_TRUE(c.isActive());
}

TEST(Conversion, ModifyingCalibrationPointsKeepsAConcurrentWritersChange) {
    Conversion c(false);
    auto captured = std::make_shared<CalibrationPoint>();
    auto edited = std::make_shared<CalibrationPoint>();
    int runs = 0;
    // The first run sees an empty list, but the store made here outdates it. Its result {edited}
    // is discarded and the callback runs again on {captured}. A callback may therefore run more
    // than once and has to build its result from the list it is given.
    c.modifyCalibrationPoints([&](const CalibrationPointList& points) {
        // Another writer stores its list while this change is being made.
        if (runs++ == 0) c.setCalibrationPoints({captured});
        CalibrationPointList copy = points;
        copy.push_back(edited);
        return copy;
    });
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(*c.calibrationPoints(), (CalibrationPointList{captured, edited}));
}

// Gives each test its own log, so the expected lines can be listed in full without leftovers from
// another test.
class ConversionLog : public ::testing::Test {
protected:
    // The setting-change messages written so far, after "[Settings] ".
    std::vector<std::string> changes() const {
        std::vector<std::string> result;
        for (const std::string& message : log_.messages()) {
            // rfind with position 0 tests for a prefix without searching further, and 11 is the
            // length of that prefix.
            if (message.rfind("[Settings] ", 0) == 0) result.push_back(message.substr(11));
        }
        return result;
    }

    test::LogFolderFixture log_;
};

TEST_F(ConversionLog, LoggedSettersWriteTheirKeyAndValueBeforeStoring) {
    Conversion c(false);
    c.setLabel("Spot 1");  // the editors log the label themselves
    // Built after the label is set, because the label is part of the context that starts each
    // line.
    const std::string context = "[Conversion] \"Spot 1\" (" + c.identifier().toString() + ") : ";
    c.setBit16(false);
    c.setEnabled(true);
    c.setInputMinX(5);
    c.setCoordinateIdentifierUniverse(2);
    c.setCoordinateIdentifier(7);
    c.setOutputSystemType(OutputSystemType::osc);
    // Index 1 on each axis is the midpoint, hence the 50 for each axis in the logged key.
    c.setOutputCorner(Conversion::cornerIndex(1, 1, 1), 12.5);
    c.setInhibitLevel(50);
    // A null action is logged as "None", although the conversion had no action before. An action
    // that is set is logged by its label.
    c.setLogicAction(nullptr);
    auto action = std::make_shared<LogicAction>();
    action->setLabel("Gate");
    c.setLogicAction(action);
    c.setCalibrationPoints({});
    // Stored without a line.
    c.setLinear(true);
    c.setOutputAddress(9);
    c.setConversionType(ConversionType::map);
    // ElementsAre requires these lines in this order and no others, which is also what proves that
    // the label and the three setters just above wrote nothing.
    EXPECT_THAT(changes(), ElementsAre(context + "16Bit : \"false\"", context + "Enabled : \"true\"",
                                       context + "InputMinX : \"5.0\"", context + "CoordinateOverrideUniverse : \"2\"",
                                       context + "CoordinateIdentifier : \"7\"", context + "OutputSystemType : \"osc\"",
                                       context + "Output50X50Z50Y : \"12.5\"", context + "InhibitLevel : \"50.0\"",
                                       context + "LogicAction : \"None\"", context + "LogicAction : \"Gate\"",
                                       context + "CalibrationPoints : \"[]\""));
}

TEST_F(ConversionLog, AimingSettersLogUnderTheIdentifier) {
    Conversion3D aiming(Uuid::generate());
    // The ends are given as 65535 then 0. The range is logged from low to high, and the reversal
    // is kept in a separate inverted line.
    aiming.setPanOutputRange(std::optional<double>(65535), std::optional<double>(0));
    aiming.setMoveOptions(MoveOptions::tiltAlwaysNegative);
    aiming.setPanRange({-180, 180});
    const std::string context = "[Conversion] " + aiming.identifier().toString() + " : ";
    EXPECT_THAT(changes(), ElementsAre(context + "SourcePanOutputRange : \"0.0...65535.0\"",
                                       context + "PanOutputRangeInverted : \"true\"",
                                       context + "SourceMoveOptions : \"tiltAlwaysNegative\"",
                                       context + "SourcePanRange : \"-180.0...180.0\""));
}

TEST(Conversion, ConcurrentEditsAndEvaluationsKeepEveryReadWhole) {
    // The engine evaluates while an editor changes the grid: every result is one of the
    // values the grid can give, never a torn mixture of a field.
    auto c = std::make_shared<Conversion>(false);
    c->setLinear(true);
    std::thread editing([&] {
        // The even step comes first, so the corner goes from its initial 0 to 2000 and then
        // alternates with 1000.
        for (int i = 0; i < 2000; ++i) c->setOutputCorner(2, i % 2 ? 1000 : 2000);
    });
    for (int i = 0; i < 2000; ++i) {
        // X is at its default maximum of 1000, so the result is corner 2 itself and not a blend
        // with its neighbour. Any value besides the three allowed ones would mean a mixed read.
        const double v = *c->evaluate(EvaluationTarget{1000, 0, 0, 0, 0, 0}, std::nullopt, std::nullopt);
        ASSERT_TRUE(v == 0 || v == 1000 || v == 2000) << v;
    }
    // The thread uses c by reference, so it has to end before c goes out of scope.
    editing.join();
}

}  // namespace
}  // namespace pelomar
