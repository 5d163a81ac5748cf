/*
 * Tests four kinds of derived input: a revolve angle turned into a point or degrees, a position
 * from three distances, a centre and angle from two readings, and an arithmetic expression. With
 * Rig, a reading goes into the store, an edit requests the computation, the hand-run queues are
 * drained and the result is taken from the user cache. Other tests call compute with inputs built
 * on the spot and need no store. Edits go through applySetting, which parses and logs, while
 * setFields puts values in place as given. The store is reached through one current pointer, so a
 * test uses a single Rig.
 */
#include "inputs/user_inputs/UserInputSystemKinds.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/General/PeerTraffic.h"
#include "app/dispatch/Queue.h"
#include "inputs/caches/InputCaches.h"
#include "inputs/types/InputSystem.h"
#include "inputs/user_inputs/UserInputMath.h"
#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

using Type = InputSystemType;
using V = UserInputSystem::Values;

// A running store with one input system per type and the given user input systems, its
// queues drained by hand; edits reach it as they would while networking runs.
class Rig {
public:
    // The systems are shared with the test, which goes on editing the same objects after the store
    // has taken them.
    Rig(std::vector<Type> types, std::vector<std::shared_ptr<UserInputSystem>> systems) {
        std::vector<std::shared_ptr<InputSystem>> inputSystems;
        for (Type type : types) {
            inputSystems.push_back(std::make_shared<InputSystem>());
            inputSystems.back()->setType(type);
        }
        // The store owns the queues; the raw pointers kept here let drain() run them and stay
        // valid while store_ lives. Passing the same clock_ gives the queues a common time.
        store_ = std::make_unique<InputCaches>(inputSystems, systems, [this](std::string label) {
            auto queue = std::make_unique<dispatch::ManualQueue>(std::move(label), clock_);
            queues_.push_back(queue.get());
            return std::unique_ptr<dispatch::Queue>(std::move(queue));
        });
        // applySetting is not handed a store, so an edit has to find this one through the current
        // pointer.
        InputCaches::setCurrent(store_.get());
    }
    // The destructor body runs before the members are destroyed, so the current pointer is cleared
    // while the store it names still exists.
    ~Rig() { InputCaches::setCurrent(nullptr); }

    // Feeds one reading without a world and returns after the queued work has run, so the next
    // call sees the new value.
    void input(Type type, std::string identifier, std::vector<double> values) {
        store_->update(std::vector<InputSystemInput>{{std::nullopt, std::move(identifier), std::move(values)}}, type);
        drain();
    }
    // Edits the system and gives its derived input once the requested computation ran.
    V edit(UserInputSystem& system, std::string_view key, const InputOutputSetting::Value& value) {
        system.applySetting(key, value);
        drain();
        for (const Input& input : store_->cache(Type::user)->inputs()) {
            // A derived input carries its system's identifier as text, which tells the systems in
            // one Rig apart.
            if (input.identifier != std::to_string(system.identifier())) continue;
            // A non-fatal check, because ASSERT needs a function returning void. With fewer than
            // three variables the at() calls below throw.
            EXPECT_EQ(input.variables.size(), 3u);
            return {input.variables.at(0).value, input.variables.at(1).value, input.variables.at(2).value};
        }
        ADD_FAILURE() << "no derived input";
        return {};
    }
    InputCaches& store() { return *store_; }

private:
    // Work on one queue can post to another, so passes repeat until a full pass runs nothing. The
    // |= does not short-circuit, so the remaining queues are still drained after one has run
    // something.
    void drain() {
        for (bool ran = true; ran;) {
            ran = false;
            for (dispatch::ManualQueue* queue : queues_) ran |= queue->drain() > 0;
        }
    }
    // Declared before store_ so that it is destroyed after it, since the store's queues were made
    // with this clock.
    dispatch::ManualClock clock_;
    std::vector<dispatch::ManualQueue*> queues_;
    std::unique_ptr<InputCaches> store_;
};

// The default 1001 shows up in log lines and sets a numbered system apart from a fresh one, which
// is logged as (1).
template <typename Kind>
std::shared_ptr<Kind> numbered(std::int64_t identifier = 1001) {
    auto system = std::make_shared<Kind>();
    system->setIdentifier(identifier);
    return system;
}

// The prefix is 29 characters long, so substr(29) leaves the text from the label on. The two have
// to change together.
std::vector<std::string> kindChangeLines(const test::LogFolderFixture& log) {
    std::vector<std::string> lines;
    for (const std::string& line : log.messages())
        if (line.starts_with("[Settings] [UserInputSystem] ")) lines.push_back(line.substr(29));
    return lines;
}

std::vector<std::string> keysOf(const std::vector<InputOutputSetting>& rows) {
    std::vector<std::string> keys;
    for (const InputOutputSetting& row : rows) keys.push_back(row.key);
    return keys;
}

// MARK: Revolve

TEST(RevolveUserInput, MapsTheAxisOntoTheCircleInWholeUnits) {
    auto revolve = numbered<UserInputSystem_Revolve>();
    Rig rig({Type::sts}, {revolve});
    struct Case {
        double value;
        bool clockwise;
        V expected;
    };
    // Angle 0 points along +y and clockwise turns towards +x, so x follows the sine and y the
    // cosine: 30 gives 5000 and 8660.25, rounded to 8660. Counter-clockwise flips the sign of x.
    // Angles outside one turn land where the circle puts them, 450 like 90.
    const Case cases[] = {
        {90, true, {10000.0, 0.0, 0.0}},   {90, false, {-10000.0, 0.0, 0.0}}, {45, true, {7071.0, 7071.0, 0.0}},
        {45, false, {-7071.0, 7071.0, 0.0}}, {30, true, {5000.0, 8660.0, 0.0}}, {0, true, {0.0, 10000.0, 0.0}},
        {180, true, {0.0, -10000.0, 0.0}}, {270, true, {-10000.0, 0.0, 0.0}}, {450, true, {10000.0, 0.0, 0.0}},
        {-90, true, {-10000.0, 0.0, 0.0}}, {360, true, {0.0, 10000.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << (c.clockwise ? " clockwise" : " counter-clockwise"));
        rig.input(Type::sts, "Revolve", {c.value});
        // This edit sets the direction and also triggers the computation whose result it returns.
        const V got = rig.edit(*revolve, "Clockwise", c.clockwise);
        EXPECT_EQ(got, c.expected);
        // -0.0 == 0.0 is true, so the comparison above cannot see the sign. In doubles the cosine
        // of 270 degrees comes out just below zero and would round to -0.
        for (double coordinate : got)
            if (coordinate == 0.0) {
                EXPECT_FALSE(std::signbit(coordinate)) << "no negative zero";
            }
    }
}

TEST(RevolveUserInput, OffsetsFractionDegreesAndAFlatRange) {
    auto revolve = numbered<UserInputSystem_Revolve>();
    Rig rig({Type::sts, Type::sAcn}, {revolve});
    // Variables 5 and 6 serve below as percentage and angle offset, chosen by number; the number 0
    // switches such a reference off again.
    rig.input(Type::sAcn, "5", {50.0});
    rig.input(Type::sAcn, "6", {-100.0});

    rig.input(Type::sts, "Revolve", {0.0});
    // 50 percent halves the distance from the centre, so the point at angle 0 moves from 10000 to
    // 5000.
    EXPECT_EQ(rig.edit(*revolve, "% from Centre", std::int64_t{5}), (V{0.0, 5000.0, 0.0}));
    rig.edit(*revolve, "% from Centre", std::int64_t{0});

    // With degrees as output, the three coordinates carry the same angle.
    rig.edit(*revolve, "Output Degrees", true);
    rig.input(Type::sts, "Revolve", {350.0});
    // 350 + 20 = 370, which wraps to 10.
    EXPECT_EQ(rig.edit(*revolve, "Offset Rotation", std::string("20")), (V{10.0, 10.0, 10.0}));
    rig.edit(*revolve, "Offset Rotation", std::string("0"));
    rig.input(Type::sts, "Revolve", {10.0});
    EXPECT_EQ(rig.edit(*revolve, "Object Offset", std::int64_t{6}), (V{-90.0, -90.0, -90.0}))
        << "a negative sum is not wrapped";

    rig.edit(*revolve, "Output Degrees", false);
    rig.edit(*revolve, "Object Offset", std::int64_t{0});
    // With minimum and maximum both 100 the input range has no width to divide by. The result is
    // then the point of angle 0, although the reading is 73.
    rig.edit(*revolve, "Min Input (0°)", std::string("100"));
    rig.input(Type::sts, "Revolve", {73.0});
    EXPECT_EQ(rig.edit(*revolve, "Max Input (360°)", std::string("100")), (V{0.0, 10000.0, 0.0}));

    rig.edit(*revolve, "ID", std::string("Other"));
    // A missing input gives the centre, which differs from a reading of 0, whose point is (0,
    // 10000, 0).
    EXPECT_EQ(rig.edit(*revolve, "Max Input (360°)", std::string("360")), (V{0.0, 0.0, 0.0})) << "no such input";
}

TEST(RevolveUserInput, AnInputWithAnotherWorldDoesNotMatch) {
    UserInputSystem_Revolve revolve;
    auto f = revolve.fields();
    f.inputWorld = "Stage";
    revolve.setFields(f);
    // compute takes its inputs directly, so a world can be set here, which Rig::input leaves
    // empty.
    const Input other{std::string("Pit"), "Revolve", std::nullopt, std::nullopt, {{"Axis", 90.0}}};
    const Input worldless{std::nullopt, "Revolve", std::nullopt, std::nullopt, {{"Axis", 90.0}}};
    EXPECT_EQ(revolve.compute({other}, {}), (V{0.0, 0.0, 0.0}));
    EXPECT_EQ(revolve.compute({other, worldless}, {}), (V{10000.0, 0.0, 0.0}));
}

TEST(RevolveUserInput, OffsetEntriesWrapAndAreAlwaysLogged) {
    struct Case {
        std::int64_t current;
        std::string entry;
        std::int64_t stored;
    };
    // A positive sum loses its whole turns: 725 - 720 = 5, and ++370 on 0 gives 10. A negative one
    // becomes 0 and is not wrapped to 330, as -30 and 5 - 10 show. Text that is no number keeps
    // the stored 40.
    const Case cases[] = {{0, "725", 5}, {0, "-30", 0}, {0, "++370", 10}, {5, "--10", 0}, {40, "turn", 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        UserInputSystem_Revolve revolve;
        auto f = revolve.fields();
        f.offsetRotation = c.current;
        revolve.setFields(f);
        test::LogFolderFixture log;
        revolve.applySetting("Offset Rotation", c.entry);
        EXPECT_EQ(revolve.fields().offsetRotation, c.stored);
        EXPECT_EQ(kindChangeLines(log),
                  std::vector<std::string>{"\"Label\" (1) : OffsetRotation : \"" + std::to_string(c.stored) + "\""});
    }
}

TEST(RevolveUserInput, NumberEditsThatDoNotReadAreDroppedQuietly) {
    UserInputSystem_Revolve revolve;
    test::LogFolderFixture log;
    // A diameter has to read as a number above 0 from its first character on, so a leading space
    // is enough to refuse it.
    for (const char* entry : {"0", "-5", "wide", " 5", "nan"}) revolve.applySetting("Diameter", std::string(entry));
    revolve.applySetting("OSC ID", std::string("1.5"));
    revolve.applySetting("Min Input (0°)", std::string("inf"));
    revolve.applySetting("Variable", std::int64_t{4}) /* sts offers one name: always "Axis" */;
    revolve.applySetting("Diameter", std::string("15000"));
    EXPECT_EQ(revolve.fields().range, 15000.0);
    EXPECT_EQ(kindChangeLines(log), (std::vector<std::string>{"\"Label\" (1) : InputVariable : \"Axis\"",
                                                          "\"Label\" (1) : Range : \"15000.0\""}));
    // psn2 offers six names, so 5 is the last index that is accepted. The index is turned into the
    // name, and the name is what gets stored.
    revolve.setType(Type::psn2);
    revolve.applySetting("Variable", std::int64_t{6});
    revolve.applySetting("Variable", std::int64_t{-1});
    EXPECT_EQ(revolve.fields().inputVariable, "Axis") << "an index outside the list stores nothing";
    revolve.applySetting("Variable", std::int64_t{5});
    EXPECT_EQ(revolve.fields().inputVariable, "Z Rot");
}

TEST(RevolveUserInput, RemoteZeroRoundsTheMeasuredAngleAndSkipsANaN) {
    auto revolve = numbered<UserInputSystem_Revolve>();
    auto other = numbered<UserInputSystem_Revolve>(1002);
    auto f = other->fields();
    f.oscIdentifier = 2;
    other->setFields(f);
    Rig rig({Type::sts}, {revolve, other});
    // The angle is rounded first, halves up, and then taken from 360: 180.5 becomes 181 and gives
    // 179, and 0.5 becomes 1 and gives 359. Rounding the difference instead would give 180 and 0.
    // A full 360 is stored as 0.
    const std::pair<double, std::int64_t> cases[] = {{89.6, 270}, {180.5, 179}, {0.3, 0},
                                                     {359.5, 0},  {359.7, 0},   {0.5, 359}};
    for (const auto& [angle, stored] : cases) {
        SCOPED_TRACE(angle);
        // The offset from the case before is still in place here, yet the result follows from the
        // reading alone, so the measured angle does not include the offset.
        rig.input(Type::sts, "Revolve", {angle});
        EXPECT_EQ(zeroRevolves({revolve, other}, 1, &rig.store()), 1u);
        EXPECT_EQ(revolve->fields().offsetRotation, stored);
        EXPECT_EQ(other->fields().offsetRotation, 0) << "another OSC identifier";
    }

    // Created after the cases above so that their change lines stay out of it. The last case has
    // left the offset at 359, which the NaN must not alter.
    test::LogFolderFixture log;
    rig.input(Type::sts, "Revolve", {std::nan("")});
    EXPECT_EQ(zeroRevolves({revolve}, 1, &rig.store()), 0u);
    EXPECT_EQ(revolve->fields().offsetRotation, 359);
    std::vector<std::string> errors;
    for (const std::string& line : log.messages())
        if (line.find("not zeroed") != std::string::npos) errors.push_back(line);
    EXPECT_EQ(errors, std::vector<std::string>{"[Network] Revolve \"Label\" (1001) not zeroed: its angle is not a number"});
    EXPECT_EQ(kindChangeLines(log), std::vector<std::string>{});

    EXPECT_EQ(zeroRevolves({revolve}, 1, nullptr), 1u) << "no caches: the angle 0";
    EXPECT_EQ(revolve->fields().offsetRotation, 0);
}

// A remote sender repeating the zero command: the offset it already has writes no line
// again, while the operator's edit of the same value is logged as every edit is.
TEST(RevolveUserInput, ARemoteZeroThatKeepsTheOffsetWritesNoChangeLine) {
    auto revolve = numbered<UserInputSystem_Revolve>();
    Rig rig({Type::sts}, {revolve});
    rig.input(Type::sts, "Revolve", {90.0});
    test::LogFolderFixture log;
    {
        // Marks the calls in this block as coming from a peer. The block ends before the two edits
        // below, so those count as the operator's.
        const PeerTraffic peer;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(zeroRevolves({revolve}, 1, &rig.store()), 1u);
    }
    EXPECT_EQ(revolve->fields().offsetRotation, 270);
    revolve->applySetting("Offset Rotation", std::string("270"));
    revolve->applySetting("Offset Rotation", std::string("270"));
    // The first zero changes 0 to 270 and logs one line, its two repeats log none, and the two
    // edits add one each, which makes three.
    EXPECT_EQ(kindChangeLines(log), std::vector<std::string>(3, "\"Label\" (1001) : OffsetRotation : \"270\""));
}

TEST(RevolveUserInput, RowsFollowTheInputTypeAndNorth) {
    UserInputSystem_Revolve revolve;
    // These rows come after the ones that depend on the input type, so the expected lists differ
    // in their head.
    const std::vector<std::string> tail{"Clockwise",        "Offset Rotation", "North",        "Min Input (0°)",
                                        "Max Input (360°)", "Diameter",        "% from Centre", "Object Offset",
                                        "Output Degrees",   "OSC ID"};
    auto with = [&tail](std::vector<std::string> head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    EXPECT_EQ(keysOf(revolve.additionalSettings()), with({"ID"}));
    revolve.setType(Type::psn1);
    auto rows = revolve.additionalSettings();
    EXPECT_EQ(keysOf(rows), with({"World", "ID", "Variable"}));
    // Row 2 is the Variable row. Its object is the index of the stored name within objects, and -1
    // when the name is not among them.
    EXPECT_EQ(rows[2].objects, (std::vector<std::string>{"X", "Y", "Z"}));
    EXPECT_EQ(rows[2].object, InputOutputSetting::Value{std::int64_t{-1}}) << "Axis is not offered";
    revolve.setType(Type::psn2);
    // For psn2 the six names are in row 1, one place earlier than the names of psn1.
    EXPECT_EQ(revolve.additionalSettings()[1].objects->size(), 6u);
    revolve.setType(Type::sAcn);
    EXPECT_EQ(revolve.additionalSettings()[0].objects, std::vector<std::string>{"InputSystemVariable_sACN"});

    // Clockwise, north shows 360 less the offset, 360 - 90 = 270; counter-clockwise it shows the
    // offset itself. An offset of 0 reads as 0° and not as 360°.
    const std::tuple<std::int64_t, bool, std::string> north[] = {{0, true, "0°"}, {90, true, "270°"}, {90, false, "90°"}};
    for (const auto& [offset, clockwise, text] : north) {
        auto f = revolve.fields();
        f.offsetRotation = offset;
        f.clockwise = clockwise;
        revolve.setFields(f);
        EXPECT_EQ(revolve.northText(), text);
    }
    EXPECT_FALSE(revolve.additionalSettings()[3].editable);
}

TEST(RevolveUserInput, ATypeChangeResetsVariableIdentifierAndWorld) {
    const std::tuple<Type, std::string, std::string> cases[] = {
        {Type::mardeck, "Axis", "101"}, {Type::otp, "X", "1/1/1"}, {Type::sAcn, "Axis", "0"}};
    for (const auto& [type, variable, identifier] : cases) {
        UserInputSystem_Revolve revolve;
        revolve.setType(type);
        // setType alone leaves the stored variable name as it was. This second call puts in the
        // defaults of the new type, so it has to come after the type is set.
        revolve.resetForInputType();
        const auto f = revolve.fields();
        EXPECT_EQ(f.inputVariable, variable);
        EXPECT_EQ(f.inputIdentifier, identifier);
        EXPECT_EQ(f.inputWorld, "0");
    }
}

TEST(RevolveUserInput, ARemovedVariableIsForgotten) {
    auto revolve = numbered<UserInputSystem_Revolve>();
    Rig rig({Type::sts, Type::sAcn}, {revolve});
    rig.input(Type::sAcn, "6", {-100.0});
    rig.edit(*revolve, "Output Degrees", true);
    rig.input(Type::sts, "Revolve", {10.0});
    EXPECT_EQ(rig.edit(*revolve, "Object Offset", std::int64_t{6}), (V{-90.0, -90.0, -90.0}));
    test::LogFolderFixture log;
    // Reading 6 stays in the sACN cache, so the result below loses its -100 because the reference
    // was cleared, not because the value is gone.
    revolve->inputVariableRemoved(6, Type::sAcn);
    EXPECT_EQ(kindChangeLines(log), std::vector<std::string>{"\"Label\" (1001) : ObjectOffsetID : \"0\""});
    // The edit of North leaves the result's other settings alone and serves to request a
    // computation.
    EXPECT_EQ(rig.edit(*revolve, "North", std::string()), (V{10.0, 10.0, 10.0}));
}

// MARK: Foy trilateration

TEST(FoyTrilaterationUserInput, FindsTheLowerIntersectionOfTheDefaultPoints) {
    auto foy = numbered<UserInputSystem_FoyTrilaterate>();
    Rig rig({Type::foy}, {foy});
    // The default points are (0, -100, 100), (-50, 0, 100) and (50, 0, 100). They share the plane
    // z = 100, so two solutions mirror each other about it, such as z 30 and z 170, and the lower
    // one is expected.
    struct Case {
        const char* name;
        std::array<double, 3> distances;
        Point3D expected;
        // Close to the plane the height comes from the root of a difference near zero, which
        // enlarges rounding errors, hence 1e-6 there. Spheres that do not meet have to give exact
        // zeros.
        double tolerance;
    };
    const Case cases[] = {
        {"origin", {141.4213562373095, 111.80339887498948, 111.80339887498948}, {0, 0, 0}, 1e-13},
        {"10, 20, 30", {139.2838827718412, 94.33981132056604, 83.06623862918075}, {10, 20, 30}, 1e-12},
        {"in the plane", {100.0, 50.0, 50.0}, {0, 0, 100}, 1e-6},
        {"spheres apart", {10, 10, 10}, {0, 0, 0}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Given backwards: each point still takes its own input.
        for (int n = 3; n >= 1; --n) rig.input(Type::foy, std::to_string(n), {0.0, 7.0, c.distances[n - 1]});
        // The point has this identifier already; writing it again makes the store compute.
        const V got = rig.edit(*foy, "Point 1 ID", std::string("1"));
        EXPECT_NEAR(got[0], c.expected.x, c.tolerance);
        EXPECT_NEAR(got[1], c.expected.y, c.tolerance);
        EXPECT_NEAR(got[2], c.expected.z, c.tolerance);
    }
}

TEST(FoyTrilaterationUserInput, DistancesComeFromZLessXOfEachInput) {
    UserInputSystem_FoyTrilaterate foy;
    EXPECT_EQ(foy.compute({}, {}), (V{0.0, 0.0, 0.0}));
    // The distances of (10, 20, 30); point 1's reading has no X.
    const Input one{std::nullopt, "1", std::nullopt, std::nullopt, {{"Z", 139.2838827718412}}};
    // 99.3398 - 5 = 94.3398 is the true distance to point 2, so ignoring X would move the result.
    const Input two{std::nullopt, "2", std::nullopt, std::nullopt, {{"X", 5.0}, {"Z", 99.33981132056604}}};
    const Input three{std::nullopt, "3", std::nullopt, std::nullopt, {{"X", 0.0}, {"Z", 83.06623862918075}}};
    const V got = foy.compute({one, two, three}, {});
    EXPECT_NEAR(got[0], 10.0, 1e-9);
    EXPECT_NEAR(got[1], 20.0, 1e-9);
    EXPECT_NEAR(got[2], 30.0, 1e-9);

    auto f = foy.fields();
    // Point 3 now reads input 2 as well, so input 3 goes unused and r2 stands for both radii.
    f.inputIdentifier3 = "2";
    foy.setFields(f);
    const double r2 = 99.33981132056604 - 5.0;
    const auto expected =
        bestTrilateration(trilaterate(f.inputPosition1, f.inputPosition2, f.inputPosition3, 139.2838827718412, r2, r2));
    ASSERT_TRUE(expected);
    EXPECT_EQ(foy.compute({one, two, three}, {}), (V{expected->x, expected->y, expected->z}))
        << "two points on one input both take its distance";
    // Centres that coincide or lie in a line span no plane, so there is no pair of mirrored
    // solutions to compute and the list stays empty.
    EXPECT_EQ(trilaterate({0, 0, 0}, {0, 0, 0}, {1, 0, 0}, 1, 1, 1).size(), 0u) << "equal centres";
    EXPECT_EQ(trilaterate({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 1, 1, 1).size(), 0u) << "centres in a line";
    // The three spheres of radius 1 meet at (1, 0, 0) alone, so the two mirrored solutions fall
    // together into one.
    EXPECT_EQ(trilaterate({0, 0, 0}, {2, 0, 0}, {1, 1, 0}, 1, 1, 1).size(), 1u) << "spheres touching";
}

TEST(FoyTrilaterationUserInput, ACoordinateEntryLogsTheWholePoint) {
    UserInputSystem_FoyTrilaterate foy;
    test::LogFolderFixture log;
    // ++10 adds to the stored x of 0. The unreadable entry keeps z at 100 and still logs its
    // point, while there is no Point 4 and so no line for it.
    foy.applySetting("Point 1 X", std::string("++10"));
    foy.applySetting("Point 3 Z", std::string("high"));
    foy.applySetting("Point 4 X", std::string("1"));
    EXPECT_EQ(foy.fields().inputPosition1, (Point3D{10.0, -100.0, 100.0}));
    EXPECT_EQ(kindChangeLines(log), (std::vector<std::string>{
                                    "\"Label\" (1) : InputPosition1 : \"x: 10.0, y: -100.0, z: 100.0\"",
                                    "\"Label\" (1) : InputPosition3 : \"x: 50.0, y: 0.0, z: 100.0\""}));
    // Three points take four rows each, an ID and three coordinates, so index 4 begins the second
    // point.
    EXPECT_EQ(keysOf(foy.additionalSettings()).size(), 12u);
    EXPECT_EQ(keysOf(foy.additionalSettings())[4], "Point 2 ID");
}

// MARK: Dual point

TEST(DualPointUserInput, GivesTheCentreAndTheAngleOfTheTwoReadings) {
    auto dual = numbered<UserInputSystem_DualPoint>();
    Rig rig({Type::sts}, {dual});
    struct Case {
        std::optional<double> value1, value2;
        bool invert;
        double centre, angle;
    };
    // The centre is the mean of the readings, and the angle is the arcsine of their difference
    // over the spacing of 1000, in degrees: 300 and a missing second reading, taken as 0, give 150
    // and asin(0.3) = 17.46. A difference of 1200 exceeds the spacing, has no arcsine and gives 0.
    const Case cases[] = {
        {300, std::nullopt, false, 150.0, 17.457603123722095}, {300, std::nullopt, true, 150.0, -17.457603123722095},
        {250, 750, false, 500.0, -30.000000000000004},         {500, -500, false, 0.0, 90.0},
        {1200, 0, false, 600.0, 0.0},                          {40, 40, false, 40.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << *c.value1 << " " << c.value2.value_or(-1) << " " << c.invert);
        rig.input(Type::sts, "1", {*c.value1});
        // Input 2 is written even when the case has none and is removed right after, so no value
        // from the case before is left in the cache.
        rig.input(Type::sts, "2", {c.value2.value_or(0.0)});
        if (!c.value2) rig.store().cache(Type::sts)->removeInput("2");
        const V got = rig.edit(*dual, "Invert", c.invert);
        EXPECT_EQ(got[0], c.centre);
        EXPECT_EQ(got[1], c.angle);
        EXPECT_EQ(got[2], 0.0);
    }
    // The cache takes -0 for 0, so the sign shows only in the computation itself.
    const Input equal1{std::nullopt, "1", std::nullopt, std::nullopt, {{"Axis", 40.0}}};
    const Input equal2{std::nullopt, "2", std::nullopt, std::nullopt, {{"Axis", 40.0}}};
    rig.edit(*dual, "Invert", true);
    EXPECT_TRUE(std::signbit(dual->compute({equal1, equal2}, {})[1])) << "inverted equal values";
    rig.edit(*dual, "Point 1 ID", std::string("9"));
    // The zeros are expected once both inputs are missing, so the result of the edit before is not
    // looked at.
    EXPECT_EQ(rig.edit(*dual, "Point 2 ID", std::string("8")), (V{0.0, 0.0, 0.0}));
}

TEST(DualPointUserInput, TheLastMatchingInputWinsAndWorldsMustAgree) {
    UserInputSystem_DualPoint dual;
    auto f = dual.fields();
    f.inputWorld1 = "Stage";
    dual.setFields(f);
    const Input first{std::nullopt, "1", std::nullopt, std::nullopt, {{"Axis", 100.0}}};
    const Input later{std::nullopt, "1", std::nullopt, std::nullopt, {{"Axis", 300.0}}};
    const Input elsewhere{std::string("Pit"), "1", std::nullopt, std::nullopt, {{"Axis", 900.0}}};
    // Of the two inputs that match, the later 300 counts, and with point 2 missing the centre is
    // 300 / 2 = 150. Taking the one from Pit would give 450.
    EXPECT_EQ(dual.compute({first, later, elsewhere}, {})[0], 150.0);
}

TEST(DualPointUserInput, SpacingEditsMustBePositiveNumbers) {
    UserInputSystem_DualPoint dual;
    test::LogFolderFixture log;
    // The spacing divides the difference of the readings, so a zero must not get in. Spaces before
    // or after the number are refused as well.
    for (const char* entry : {"0", "-5", "far", " 1500", "1500 "}) dual.applySetting("Spacing", std::string(entry));
    EXPECT_EQ(dual.fields().spacing, 1000.0);
    dual.applySetting("Spacing", std::string("1500"));
    EXPECT_EQ(dual.fields().spacing, 1500.0);
    EXPECT_EQ(kindChangeLines(log), std::vector<std::string>{"\"Label\" (1) : Spacing : \"1500.0\""});
}

TEST(DualPointUserInput, RowsAndTheResetFollowTheInputType) {
    UserInputSystem_DualPoint dual;
    EXPECT_EQ(keysOf(dual.additionalSettings()),
              (std::vector<std::string>{"Point 1 ID", "Point 2 ID", "Spacing", "Invert"}));
    dual.setType(Type::psn1);
    // The extra rows for psn1 come in pairs, grouped by field and not by point.
    EXPECT_EQ(keysOf(dual.additionalSettings()),
              (std::vector<std::string>{"Point 1 World", "Point 2 World", "Point 1 ID", "Point 2 ID",
                                        "Point 1 Variable", "Point 2 Variable", "Spacing", "Invert"}));
    const std::tuple<Type, std::string, std::string> cases[] = {
        {Type::psn2, "X", "1"}, {Type::otp, "X", "1/1/1"}, {Type::mardeck, "Axis", "101"}, {Type::sAcn, "Axis", "0"}};
    // The cases share one object, so a reset has to overwrite what the type before it left behind.
    for (const auto& [type, variable, identifier] : cases) {
        dual.setType(type);
        dual.resetForInputType();
        const auto f = dual.fields();
        EXPECT_EQ((std::vector<std::string>{f.inputVariable1, f.inputVariable2}),
                  (std::vector<std::string>{variable, variable}));
        EXPECT_EQ((std::vector<std::string>{f.inputIdentifier1, f.inputIdentifier2}),
                  (std::vector<std::string>{identifier, identifier}));
        EXPECT_EQ((std::vector<std::string>{f.inputWorld1, f.inputWorld2}), (std::vector<std::string>{"0", "0"}));
    }
    // The type is still sAcn from the last case. The integer is stored as text, because
    // identifiers are compared as strings.
    dual.applySetting("Point 2 ID", std::int64_t{12});
    EXPECT_EQ(dual.fields().inputIdentifier2, "12") << "an sACN variable chosen in the popup";
}

// MARK: Maths

TEST(MathsUserInput, EvaluatesTheExpressionOverTheTwoInputs) {
    auto maths = numbered<UserInputSystem_Maths>();
    Rig rig({Type::sts}, {maths});
    // The equation in place from the start gives 100 here, where the other kinds give zeros
    // without their inputs.
    EXPECT_EQ(rig.edit(*maths, "Variable A ID", std::string("1")), (V{100.0, 100.0, 100.0})) << "no inputs";
    rig.input(Type::sts, "1", {2.0});
    rig.input(Type::sts, "2", {3.0});
    // The filter drops spaces and the decimal point, so 1.5 turns into 15 and 2 * 3 + 15 makes 21.
    // Brackets stay: 2 * 2 - 3 / 4 is 3.25. Division by zero counts as evaluated, so $b/0 is
    // stored and gives infinity.
    struct Case {
        std::string entry;
        std::string stored;
        double value;
    };
    // An entry that cannot be evaluated once filtered keeps the equation before it.
    const Case cases[] = {
        {"$a*$b+100", "$a*$b+100", 106.0},
        {"$a * $b + 1.5", "$a*$b+15", 21.0},
        {"2*$a - ($b/4)", "2*$a-($b/4)", 3.25},
        {"hello", "2*$a-($b/4)", 3.25},
        {"$a*", "2*$a-($b/4)", 3.25},
        {"a*b", "2*$a-($b/4)", 3.25},
        {"$a * 2.5 + $c", "2*$a-($b/4)", 3.25},
        {"", "2*$a-($b/4)", 3.25},
        {"$b/0", "$b/0", INFINITY},
    };
    // The order of the cases matters: a refused entry is checked against the equation an earlier
    // case left, which is why 3.25 repeats.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(rig.edit(*maths, "Equation", c.entry), (V{c.value, c.value, c.value}));
        EXPECT_EQ(maths->fields().maths, c.stored);
    }
}

TEST(MathsUserInput, AStoredExpressionThatCannotBeEvaluatedGivesZero) {
    UserInputSystem_Maths maths;
    const Input a{std::nullopt, "1", std::nullopt, std::nullopt, {{"Axis", 2.0}}};
    // Shows keep their text unfiltered: other variables, other syntax, any length.
    std::string longSum = "1";
    while (longSum.size() <= kMaxMathsExpressionLength) longSum += "+1";
    // 2^3^2 groups from the right, 2^9 = 512, where grouping from the left would give 64. The
    // function sin works, while % and the variable $c make the result 0. longSum grows until it
    // just passes the length limit, so a valid sum fails by its length alone.
    const std::pair<std::string, double> cases[] = {
        {"$c*2", 0.0}, {"sin(0)+$a", 2.0}, {"2^3^2", 512.0}, {"7%2", 0.0}, {longSum, 0.0}, {"((($a)))", 2.0},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text.substr(0, 20));
        auto f = maths.fields();
        f.maths = text;
        // setFields bypasses the filter that edits pass through, so the text reaches compute as
        // written.
        maths.setFields(f);
        EXPECT_EQ(maths.compute({a}, {}), (V{value, value, value}));
    }
}

TEST(MathsUserInput, RowsUseTheVariableNames) {
    UserInputSystem_Maths maths;
    // stageTech inputs have worlds but no choice of variable, so the rows go straight from the
    // worlds to the identifiers.
    maths.setType(Type::stageTech);
    EXPECT_EQ(keysOf(maths.additionalSettings()),
              (std::vector<std::string>{"Variable A World", "Variable B World", "Variable A ID", "Variable B ID",
                                        "Equation"}));
    maths.setType(Type::psn2);
    maths.resetForInputType();
    const auto f = maths.fields();
    EXPECT_EQ(f.inputVariable1, "X");
    EXPECT_EQ(f.inputIdentifier2, "1");
    EXPECT_EQ(f.inputWorld1, "0");
    EXPECT_EQ(f.inputIdentifier3, "3") << "the third and fourth inputs stay";
}

}  // namespace
}  // namespace pelomar
