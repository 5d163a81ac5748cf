/*
 * Checks LogicAction, a rule that gives true or false for a list of coordinate inputs. A rule
 * either asks whether a zone is on the left coordinate's zone path, or compares one axis of the
 * left and right coordinates' poses. Its setters keep a state up to date that tells which of these
 * forms is fully filled in. RuleFixture builds inputs and rules for the evaluation tests; the
 * others cover defaults, logging, copying and stored records.
 */
#include "spatial/LogicAction.h"

#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SpatialTestSupport.h"
#include "spatial/Coordinate.h"
#include "spatial/Zone.h"

namespace pelomar {
namespace {

using Equality = LogicAction::Equality;
using State = LogicAction::State;
using ::testing::ElementsAre;

TEST(LogicAction, StartsInvalidAndFalse) {
    LogicAction action;
    EXPECT_EQ(action.label(), "Label");
    EXPECT_EQ(action.logicType(), LogicActionType::intensity);
    EXPECT_EQ(action.equality(), Equality::isIn);
    EXPECT_TRUE(action.permit());
    EXPECT_EQ(action.state(), State::invalid);
    EXPECT_EQ(action.lastResult(), std::nullopt);
    EXPECT_FALSE(action.evaluate({}));
    // Titles are found by position, so these checks pin the order of the menu entries as well as
    // their text.
    EXPECT_EQ(LogicAction::equalityTitles()[3].title, "Is Greater Than");
    EXPECT_EQ(LogicAction::menuIndex(Equality::isNotIn), 1u);
    EXPECT_EQ(logicActionTypeTitles()[1].title, "Control");
}

// isIn needs a left coordinate and a right zone; isLessThan needs a left coordinate, an axis and a
// right coordinate. The state is derived again as fields change, and drops back to invalid when a
// needed one is missing.
TEST(LogicAction, TheStateFollowsTheFieldsTheComparisonNeeds) {
    LogicAction action;
    auto coordinate = std::make_shared<Coordinate>();
    action.setLeftCoordinate(coordinate);
    EXPECT_EQ(action.state(), State::invalid);
    action.setRightZone(coordinate->rootZone());
    EXPECT_EQ(action.state(), State::zone);
    // The zone is still set, but it is of no use to this comparison, so the rule is invalid until
    // the axis and the right coordinate arrive.
    action.setEquality(Equality::isLessThan);
    EXPECT_EQ(action.state(), State::invalid);
    action.setCoordinateAxis("X");
    action.setRightCoordinate(std::make_shared<Coordinate>());
    EXPECT_EQ(action.state(), State::compare);
    action.setCoordinateAxis("anything");
    EXPECT_EQ(action.state(), State::compare) << "the axis text is not examined";
    action.setLeftCoordinate(nullptr);
    EXPECT_EQ(action.state(), State::invalid);
}

// The label line still shows the old name, as the label is stored after the name is taken.
// Clearing a reference is logged with an empty value, the axis line carries no text, and setOrder
// adds no line.
TEST(LogicAction, SettersLogTheirKeysAndEmptyValuesForReferences) {
    test::LogFolderFixture log;
    LogicAction action;
    action.setLabel("Gate");
    action.setLogicType(LogicActionType::control);
    action.setCoordinateAxis("Y");
    action.setEquality(Equality::isGreaterThan);
    action.setPermit(false);
    action.setLeftCoordinate(nullptr);
    action.setRightZone(nullptr);
    action.setRightCoordinate(nullptr);
    action.setOrder(3);
    EXPECT_THAT(test::settingsLines(log), ElementsAre("[Settings] [LogicAction] Label : Label : \"Gate\"",
                                                      "[Settings] [LogicAction] Gate : LogicType : \"control\"",
                                                      "[Settings] [LogicAction] Gate : Axis : \"\"",
                                                      "[Settings] [LogicAction] Gate : Comparison : \"isGreaterThan\"",
                                                      "[Settings] [LogicAction] Gate : Permit : \"false\"",
                                                      "[Settings] [LogicAction] Gate : Left Coordinate : \"\"",
                                                      "[Settings] [LogicAction] Gate : Zone : \"\"",
                                                      "[Settings] [LogicAction] Gate : Right Coordinate : \"\""));
}

// Two coordinates with a zone A holding child A1, and a second zone B beside A.
struct RuleFixture : ::testing::Test {
    std::shared_ptr<Coordinate> left = std::make_shared<Coordinate>();
    std::shared_ptr<Coordinate> right = std::make_shared<Coordinate>();
    std::shared_ptr<Zone> a = std::make_shared<Zone>();
    std::shared_ptr<Zone> a1 = std::make_shared<Zone>();
    std::shared_ptr<Zone> b = std::make_shared<Zone>();

    // Puts x in the first slot of the pose and 0 in the rest. Without a path the entry gets the
    // coordinate's root zone, so an input from here has at least one zone.
    CoordinateInput entry(const std::shared_ptr<Coordinate>& coordinate, double x, Zone::ZoneList zones = {}) const {
        if (zones.empty()) zones = {coordinate->rootZone()};
        return CoordinateInput{coordinate, Pose{x, 0, 0, 0, 0, 0}, false, std::move(zones)};
    }
    // Fills in just what a zone rule needs, so its state becomes zone when the zone is not null.
    std::shared_ptr<LogicAction> zoneRule(Equality equality, std::shared_ptr<Zone> zone) const {
        auto rule = std::make_shared<LogicAction>();
        rule->setLeftCoordinate(left);
        rule->setEquality(equality);
        rule->setRightZone(std::move(zone));
        return rule;
    }
    // The axis is passed on unchecked, so tests can hand in text that names no axis.
    std::shared_ptr<LogicAction> compareRule(Equality equality, std::string axis) const {
        auto rule = std::make_shared<LogicAction>();
        rule->setLeftCoordinate(left);
        rule->setEquality(equality);
        rule->setCoordinateAxis(std::move(axis));
        rule->setRightCoordinate(right);
        return rule;
    }
};

// A zone counts as entered when it is anywhere on the path, not only at its end. With the path
// root, A, A1, isIn is true for all three, while B is not on it and so satisfies isNotIn.
TEST_F(RuleFixture, ZoneRulesLookAtTheZonePathOnly) {
    const std::vector<CoordinateInput> inA1{entry(left, 0, {left->rootZone(), a, a1})};
    EXPECT_TRUE(zoneRule(Equality::isIn, a)->evaluate(inA1));
    EXPECT_TRUE(zoneRule(Equality::isIn, a1)->evaluate(inA1));
    EXPECT_TRUE(zoneRule(Equality::isIn, left->rootZone())->evaluate(inA1));
    EXPECT_FALSE(zoneRule(Equality::isIn, b)->evaluate(inA1)) << "a zone the path does not hold";
    EXPECT_TRUE(zoneRule(Equality::isNotIn, b)->evaluate(inA1));
    EXPECT_FALSE(zoneRule(Equality::isNotIn, a)->evaluate(inA1));

    // A missing left entry is false both ways; so is a rule without its zone.
    const std::vector<CoordinateInput> otherOnly{entry(right, 0)};
    EXPECT_FALSE(zoneRule(Equality::isIn, a)->evaluate(otherOnly));
    // isNotIn is not simply the opposite of isIn: with no entry for the left coordinate, both are
    // false.
    EXPECT_FALSE(zoneRule(Equality::isNotIn, a)->evaluate(otherOnly));
    auto noZone = zoneRule(Equality::isNotIn, a);
    noZone->setRightZone(nullptr);
    // The state is forced last, because the setters derive it from the fields and would overwrite
    // it.
    noZone->setState(State::zone);  // as a damaged file may store it
    EXPECT_FALSE(noZone->evaluate(inA1));
}

// Equal values satisfy neither comparison, and NaN fails both. The axis text must match exactly: 1
// is less than 2 on "X" but the rule is false on "x". On "Y" both entries hold 0, so the strict
// comparison is false there too.
TEST_F(RuleFixture, CompareRulesAreStrictOnTheNamedAxis) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double leftX, rightX;
        Equality equality;
        const char* axis;
        bool result;
    };
    const Case cases[] = {
        {1, 2, Equality::isLessThan, "X", true},       {1, 2, Equality::isGreaterThan, "X", false},
        {3, 2, Equality::isGreaterThan, "X", true},    {2, 2, Equality::isLessThan, "X", false},
        {2, 2, Equality::isGreaterThan, "X", false},   {1, 2, Equality::isLessThan, "x", false},
        {1, 2, Equality::isLessThan, "Y", false},      {nan, 2, Equality::isLessThan, "X", false},
        {nan, 2, Equality::isGreaterThan, "X", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.leftX << " " << caseName(c.equality) << " " << c.rightX << " on "
                                        << c.axis);
        EXPECT_EQ(compareRule(c.equality, c.axis)->evaluate({entry(left, c.leftX), entry(right, c.rightX)}), c.result);
    }
    EXPECT_FALSE(compareRule(Equality::isLessThan, "X")->evaluate({entry(left, 1)})) << "no right entry";
}

// Evaluation goes by the equality and not by the state: isIn is tested against the zone path
// although the state says compare.
TEST_F(RuleFixture, TheStoredComparisonDecidesEvenWhenTheStoredStateDisagrees) {
    auto rule = zoneRule(Equality::isIn, a);
    rule->setState(State::compare);
    EXPECT_TRUE(rule->evaluate({entry(left, 0, {left->rootZone(), a})}));
}

TEST_F(RuleFixture, ACopySharesTheReferencesAndHasNoResult) {
    auto rule = compareRule(Equality::isGreaterThan, "Z");
    // Adds a zone that this comparison does not use, to show that it is copied along and that the
    // state still comes out as compare.
    rule->setRightZone(a);
    rule->setLastResult(true);
    rule->setOrder(5);
    // The copy points to the same coordinates and zone, which are not duplicated. It gets a new
    // identifier, order 0 in place of 5, and no last result.
    std::shared_ptr<LogicAction> copy = rule->copy();
    EXPECT_NE(copy->identifier(), rule->identifier());
    EXPECT_EQ(copy->leftCoordinate(), left);
    EXPECT_EQ(copy->rightCoordinate(), right);
    EXPECT_EQ(copy->rightZone(), a);
    EXPECT_EQ(copy->coordinateAxis(), "Z");
    EXPECT_EQ(copy->state(), State::compare);
    EXPECT_EQ(copy->order(), 0);
    EXPECT_EQ(copy->lastResult(), std::nullopt);
}

TEST(LogicAction, AbsentKeysReadAsZeroOrFalseAndBadCasesDoNotRead) {
    // The label is the one key this record holds, and it is enough for the rule to be read.
    std::shared_ptr<LogicAction> old =
        test::readRecord<LogicAction>("Pelomar.LogicAction", [](auto& coder) { coder.encodeString("label", "Old"); });
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->permit()) << "an absent permit reads false, not a new rule's true";
    EXPECT_EQ(old->logicType(), LogicActionType::intensity);
    EXPECT_EQ(old->equality(), Equality::isIn);
    EXPECT_EQ(old->state(), State::invalid);
    EXPECT_EQ(old->leftCoordinate(), nullptr);
    EXPECT_EQ(old->coordinateAxis(), std::nullopt);

    // Here the values have the wrong type: a number where the axis text belongs and text where a
    // reference belongs. Both read as unset, and the rest of the record is kept. The stored state
    // 1 comes back as zone even though the rule has no left coordinate.
    std::shared_ptr<LogicAction> odd = test::readRecord<LogicAction>("Pelomar.LogicAction", [](auto& coder) {
        coder.encodeString("label", "Odd");
        coder.encodeInteger("coordinateAxis", 4);
        coder.encodeString("leftCoordinate", "nope");
        coder.encodeInteger("state", 1);
    });
    ASSERT_TRUE(odd) << "a reference or axis of another kind reads as none";
    EXPECT_EQ(odd->coordinateAxis(), std::nullopt);
    EXPECT_EQ(odd->leftCoordinate(), nullptr);
    EXPECT_EQ(odd->state(), State::zone) << "taken as stored";

    // A number outside its enum, above or below, makes the whole record unreadable, in contrast to
    // the wrong types above.
    for (const auto& bad :
         {std::pair{"logicType", 2}, std::pair{"equality", 4}, std::pair{"state", 3}, std::pair{"equality", -1}}) {
        SCOPED_TRACE(bad.first);
        EXPECT_FALSE(test::readRecord<LogicAction>("Pelomar.LogicAction", [&](auto& coder) {
            coder.encodeString("label", "Bad");
            coder.encodeInteger(bad.first, bad.second);
        }));
    }
    // Without a label the record is refused, even though it holds another valid key.
    EXPECT_FALSE(
        test::readRecord<LogicAction>("Pelomar.LogicAction", [](auto& coder) { coder.encodeInteger("order", 1); }));
}

}  // namespace
}  // namespace pelomar
