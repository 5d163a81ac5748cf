/*
 * Exercises Coordinate through its public calls: a test builds one, changes it with setters, then
 * reads the result from getters, from the settings log, or from a second object made by copying or
 * by an archive round trip. The setters named for an axis and the accessors that take an axis
 * reach the same fields, so tests mix them freely. Dimensions are worked out when updateDimensions
 * is called, so a test that changes a system calls it before checking them. The last two tests
 * feed hand-written records to the reader, starting from the keys that requiredKeys writes.
 */
#include "spatial/Coordinate.h"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SpatialFakes.h"
#include "SpatialTestSupport.h"
#include "spatial/Zone.h"
#include "spatial/ZoneAction.h"

namespace pelomar {
namespace {

using test::RecordingRegistry;
using ::testing::ElementsAre;

// One list drives the loops over the accessors that take an axis, so x, y and z get the same
// checks for position and rotation.
constexpr std::array kAxes{CoordinateAxis::x, CoordinateAxis::y, CoordinateAxis::z};

// A new coordinate has system 9999 on each axis, yet its dimensions read threeXYZ. The next test
// shows that this value marks an axis as not bound, and that having no bound axis counts as having
// three.
TEST(Coordinate, StartsWithTheDefaults) {
    Coordinate c;
    EXPECT_EQ(c.identifier(), 1);
    EXPECT_EQ(c.label(), "Label");
    EXPECT_EQ(c.order(), 0);
    EXPECT_EQ(c.dimensions(), Dimensions::threeXYZ);
    EXPECT_EQ(c.rotDimensions(), Dimensions::threeXYZ);
    EXPECT_FALSE(c.usesRotation());
    EXPECT_EQ(c.rotationScheme(), RotationScheme::zyx);
    for (CoordinateAxis axis : kAxes) {
        EXPECT_EQ(c.axisSystem(axis), 9999);
        EXPECT_EQ(c.axisWorld(axis), "0");
        EXPECT_EQ(c.axisIdentifier(axis), "0");
        EXPECT_EQ(c.axisVariableIdentifier(axis), "Axis");
        EXPECT_EQ(c.axisOffset(axis), 0.0);
        EXPECT_EQ(c.axisMultiplier(axis), 1.0);
        EXPECT_EQ(c.rotSystem(axis), 9999);
        EXPECT_EQ(c.rotWorld(axis), "0");
        EXPECT_EQ(c.rotIdentifier(axis), "0");
        EXPECT_EQ(c.rotVariableIdentifier(axis), "Axis");
        EXPECT_EQ(c.rotMultiplier(axis), 1.0);
        EXPECT_EQ(c.rotOffset(axis), 0.0);
        EXPECT_EQ(c.rotFormat(axis), RotationFormat::degrees);
    }
    // ASSERT stops the test here on a null root zone, because the next line dereferences it.
    ASSERT_TRUE(c.rootZone());
    // This is the largest finite double, so the default root zone puts no practical limit on x.
    EXPECT_EQ(c.rootZone()->maxX(), 1.7976931348623157e308);
    EXPECT_EQ(c.displayName(), "\"Label\" (1)");
}

// The axes whose system is not 9999 give the dimensions. Y and Z on 4 with X unbound give twoYZ;
// putting both back to 9999 leaves none bound and gives threeXYZ again. The setters alone log only
// their own key, and the Dimensions line follows from the explicit call.
TEST(Coordinate, DerivesItsDimensionsFromTheBoundAxesAndLogsEachTime) {
    test::LogFolderFixture log;
    Coordinate c;
    c.setYSystem(4);
    c.setZSystem(4);
    c.updateDimensions(false);
    EXPECT_EQ(c.dimensions(), Dimensions::twoYZ);
    c.setYSystem(9999);
    c.setZSystem(9999);
    c.updateDimensions(false);
    EXPECT_EQ(c.dimensions(), Dimensions::threeXYZ);
    c.setXRotSystem(103);
    // The flag picks the half to derive: true works on the rotation systems, false on the position
    // systems. Only X rotation is bound here, so the result is oneX.
    c.updateDimensions(true);
    EXPECT_EQ(c.rotDimensions(), Dimensions::oneX);
    // Nothing changed since the last call, but the line is still logged again, which is why the
    // expected list ends with the same entry twice.
    c.updateDimensions(true);
    EXPECT_THAT(test::settingsLines(log),
                ElementsAre("[Settings] [Coordinate] \"Label\" (1) : YSystem : \"4\"",
                            "[Settings] [Coordinate] \"Label\" (1) : ZSystem : \"4\"",
                            "[Settings] [Coordinate] \"Label\" (1) : Dimensions : \"twoYZ\"",
                            "[Settings] [Coordinate] \"Label\" (1) : YSystem : \"9999\"",
                            "[Settings] [Coordinate] \"Label\" (1) : ZSystem : \"9999\"",
                            "[Settings] [Coordinate] \"Label\" (1) : Dimensions : \"threeXYZ\"",
                            "[Settings] [Coordinate] \"Label\" (1) : XRotSystem : \"103\"",
                            "[Settings] [Coordinate] \"Label\" (1) : Rotation Dimensions : \"oneX\"",
                            "[Settings] [Coordinate] \"Label\" (1) : Rotation Dimensions : \"oneX\""));
}

// ElementsAre demands these lines in this order and no others. Fifteen setters run and twelve
// lines come out, because setIdentifier, setUsesRotation and setOrder leave none. Numbers are
// logged with a decimal part, so 2 shows as 2.0 and 90 as 90.0.
TEST(Coordinate, EverySetterLogsItsKeyUnderTheDisplayName) {
    test::LogFolderFixture log;
    Coordinate c;
    c.setIdentifier(12);
    // The label's own line still carries the old name, "Label" (12), so the display name is taken
    // before the new label is stored. Later lines show "Stage".
    c.setLabel("Stage");
    c.setXWorld("w");
    c.setYIdentifier("7");
    // The logged key differs from the setter's name: variable identifiers are written as
    // ZVariableID and YRotVariableID.
    c.setZVariableIdentifier("Z");
    c.setXOffset(2.5);
    c.setYMultiplier(2);
    c.setZRotWorld("1");
    c.setXRotIdentifier("3");
    c.setYRotVariableIdentifier("Pan");
    c.setZRotOffset(90);
    c.setXRotMultiplier(-1);
    c.setYRotFormat(RotationFormat::radians);
    c.setUsesRotation(true);
    c.setOrder(4);
    EXPECT_THAT(test::settingsLines(log),
                ElementsAre("[Settings] [Coordinate] \"Label\" (12) : Label : \"Stage\"",
                            "[Settings] [Coordinate] \"Stage\" (12) : XWorld : \"w\"",
                            "[Settings] [Coordinate] \"Stage\" (12) : YIdentifier : \"7\"",
                            "[Settings] [Coordinate] \"Stage\" (12) : ZVariableID : \"Z\"",
                            "[Settings] [Coordinate] \"Stage\" (12) : XOffset : \"2.5\"",
                            "[Settings] [Coordinate] \"Stage\" (12) : YMultiplier : \"2.0\"",
                            "[Settings] [Coordinate] \"Stage\" (12) : ZRotWorld : \"1\"",
                            "[Settings] [Coordinate] \"Stage\" (12) : XRotIdentifier : \"3\"",
                            "[Settings] [Coordinate] \"Stage\" (12) : YRotVariableID : \"Pan\"",
                            "[Settings] [Coordinate] \"Stage\" (12) : ZRotOffset : \"90.0\"",
                            "[Settings] [Coordinate] \"Stage\" (12) : XRotMultiplier : \"-1.0\"",
                            "[Settings] [Coordinate] \"Stage\" (12) : YRotFormat : \"radians\""));
    EXPECT_EQ(c.displayName(), "\"Stage\" (12)");
}

TEST(Coordinate, TheNextFreeNumberIsTheFirstGapBelowAThousand) {
    // Builds coordinates in the order of the given numbers, so a test can also pass them unsorted.
    auto numbered = [](std::vector<std::int64_t> identifiers) {
        std::vector<std::shared_ptr<Coordinate>> list;
        for (std::int64_t identifier : identifiers) {
            list.push_back(std::make_shared<Coordinate>());
            list.back()->setIdentifier(identifier);
        }
        return list;
    };
    std::vector<std::int64_t> all999(999);
    // Index i holds i + 1, which fills the list with 1 to 999 and leaves no gap below a thousand.
    for (std::int64_t i = 0; i < 999; ++i) all999[static_cast<std::size_t>(i)] = i + 1;
    std::vector<std::int64_t> all1000 = all999;
    all1000.push_back(1000);
    EXPECT_EQ(Coordinate::nextFreeIdentifier(numbered({1, 2, 4})), 3);
    EXPECT_EQ(Coordinate::nextFreeIdentifier({}), 1);
    // The order of the list does not matter: 1 to 4 are taken in some order, so 5 is the first
    // free number.
    EXPECT_EQ(Coordinate::nextFreeIdentifier(numbered({4, 2, 1, 3})), 5);
    EXPECT_EQ(Coordinate::nextFreeIdentifier(numbered(all999)), 1000);
    // 1000 is the ceiling. It is returned even though a coordinate already has it, so a caller
    // cannot rely on the result being unique once the numbers are used up.
    EXPECT_EQ(Coordinate::nextFreeIdentifier(numbered(all1000)), 1000);
}

// The copy takes over the number, label, bindings and rotation settings, but gets a new unique
// identifier and order 0. Its zones and their actions are duplicated rather than shared, so
// editing the copy's tree leaves the source alone.
TEST(Coordinate, ACopyKeepsItsNumberAndSettingsUnderANewIdentityWithItsOwnZoneTree) {
    // Set up before anything else so that registry calls made while the action is configured or
    // the coordinate is copied would be recorded and fail the last check.
    RecordingRegistry registry;
    Coordinate source;
    source.setIdentifier(7);
    source.setLabel("Truss");
    source.setOrder(3);
    source.setXSystem(5);
    source.setZRotFormat(RotationFormat::radians);
    source.setUsesRotation(true);
    source.setRotationScheme(RotationScheme::xzy);
    // X is the one bound position axis, so the source holds oneX before it is copied.
    source.updateDimensions(false);
    // Making the zone with the root as its parent also puts it in the root's list, which is where
    // the copy's single child comes from.
    auto zone = Zone::make(source.rootZone(), 0, true, Dimensions::oneX);
    auto desk = std::make_shared<ZoneAction>();
    desk->setControlUniverse(8);
    desk->setDeskControl(true);
    zone->setActions({desk});

    std::shared_ptr<Coordinate> copy = Coordinate::copying(source);
    EXPECT_NE(copy->uniqueIdentifier(), source.uniqueIdentifier());
    EXPECT_EQ(copy->identifier(), 7);
    EXPECT_EQ(copy->label(), "Truss");
    // The source has order 3, but the copy starts at 0, the same as a new coordinate.
    EXPECT_EQ(copy->order(), 0);
    EXPECT_EQ(copy->xSystem(), 5);
    EXPECT_EQ(copy->dimensions(), Dimensions::oneX);
    EXPECT_EQ(copy->zRotFormat(), RotationFormat::radians);
    EXPECT_TRUE(copy->usesRotation());
    EXPECT_EQ(copy->rotationScheme(), RotationScheme::xzy);
    EXPECT_NE(copy->rootZone(), source.rootZone());
    EXPECT_EQ(copy->rootZone()->minX(), source.rootZone()->minX());
    ASSERT_EQ(copy->rootZone()->zones().size(), 1u);
    // The zones are compared by pointer: the child must be a different object, while the checks
    // below show that its content came along.
    EXPECT_NE(copy->rootZone()->zones()[0], zone);
    ASSERT_EQ(copy->rootZone()->zones()[0]->actions().size(), 1u);
    EXPECT_TRUE(copy->rootZone()->zones()[0]->actions()[0]->deskControl());
    EXPECT_TRUE(registry.calls.empty());  // the engine registers it once it joins the show
}

TEST(Coordinate, ArchivesEveryFieldAndEachRotationAxisKeepsItsOwnFormat) {
    Coordinate c;
    c.setIdentifier(42);
    c.setLabel("Actor");
    c.setOrder(6);
    c.setUsesRotation(true);
    c.setRotationScheme(RotationScheme::yxz);
    // The value grows by 0.25 before each use, so offsets and multipliers all differ and a
    // mixed-up key would show. The first axis gets offset 1.25, multiplier 1.5, rotation
    // multiplier 1.75 and rotation offset 2.0; the second starts at 2.25. Quarters are exact in
    // binary, so plain equality works after reading.
    double value = 1;
    for (CoordinateAxis axis : kAxes) {
        const auto n = std::to_string(static_cast<int>(axis));
        c.setAxisSystem(axis, 4 + static_cast<int>(axis));
        c.setAxisWorld(axis, "w" + n);
        c.setAxisIdentifier(axis, "id" + n);
        c.setAxisVariableIdentifier(axis, "v" + n);
        c.setAxisOffset(axis, value += 0.25);
        c.setAxisMultiplier(axis, value += 0.25);
        c.setRotSystem(axis, 103);
        c.setRotWorld(axis, "rw" + n);
        c.setRotIdentifier(axis, "rid" + n);
        c.setRotVariableIdentifier(axis, "rv" + n);
        c.setRotMultiplier(axis, value += 0.25);
        c.setRotOffset(axis, value += 0.25);
    }
    // The formats alternate, so a reader that used one axis's format for its neighbour would fail.
    c.setXRotFormat(RotationFormat::radians);
    c.setYRotFormat(RotationFormat::degrees);
    c.setZRotFormat(RotationFormat::radians);
    c.updateDimensions(false);
    // Unbinding Y after the loop leaves X and Z rotation bound, giving twoXZ while the position
    // stays threeXYZ. With different values, swapping the two stored dimensions would be noticed.
    c.setYRotSystem(9999);
    c.updateDimensions(true);
    auto zone = Zone::make(c.rootZone(), 0, true, c.dimensions());
    zone->setLabel("Downstage");

    std::shared_ptr<Coordinate> read = test::roundTrip<Coordinate>(c);
    ASSERT_TRUE(read);
    // Unlike a copy, a coordinate read back is the same one: its unique identifier survives, and
    // so does its order.
    EXPECT_EQ(read->uniqueIdentifier(), c.uniqueIdentifier());
    EXPECT_EQ(read->identifier(), 42);
    EXPECT_EQ(read->label(), "Actor");
    EXPECT_EQ(read->order(), 6);
    EXPECT_EQ(read->dimensions(), Dimensions::threeXYZ);
    EXPECT_EQ(read->rotDimensions(), Dimensions::twoXZ);
    EXPECT_TRUE(read->usesRotation());
    EXPECT_EQ(read->rotationScheme(), RotationScheme::yxz);
    for (CoordinateAxis axis : kAxes) {
        SCOPED_TRACE(static_cast<int>(axis));
        EXPECT_EQ(read->axisSystem(axis), c.axisSystem(axis));
        EXPECT_EQ(read->axisWorld(axis), c.axisWorld(axis));
        EXPECT_EQ(read->axisIdentifier(axis), c.axisIdentifier(axis));
        EXPECT_EQ(read->axisVariableIdentifier(axis), c.axisVariableIdentifier(axis));
        EXPECT_EQ(read->axisOffset(axis), c.axisOffset(axis));
        EXPECT_EQ(read->axisMultiplier(axis), c.axisMultiplier(axis));
        EXPECT_EQ(read->rotSystem(axis), c.rotSystem(axis));
        EXPECT_EQ(read->rotWorld(axis), c.rotWorld(axis));
        EXPECT_EQ(read->rotIdentifier(axis), c.rotIdentifier(axis));
        EXPECT_EQ(read->rotVariableIdentifier(axis), c.rotVariableIdentifier(axis));
        EXPECT_EQ(read->rotMultiplier(axis), c.rotMultiplier(axis));
        EXPECT_EQ(read->rotOffset(axis), c.rotOffset(axis));
        EXPECT_EQ(read->rotFormat(axis), c.rotFormat(axis));
    }
    ASSERT_EQ(read->rootZone()->zones().size(), 1u);
    EXPECT_EQ(read->rootZone()->zones()[0]->label(), "Downstage");
    // The root zone keeps its identifier too, so it is restored from the record and not made anew.
    EXPECT_EQ(read->rootZone()->identifier(), c.rootZone()->identifier());
}

// The keys an old record must hold to be read at all.
void requiredKeys(archive::KeyedArchiver& coder, std::string_view skip = {}) {
    if (skip != "label") coder.encodeString("label", "Old");
    for (const char* axis : {"x", "y", "z"}) {
        for (const char* suffix : {"World", "Identifier", "VariableIdentifier"}) {
            const std::string key = std::string(axis) + suffix;
            if (key != skip) coder.encodeString(key, "0");
        }
    }
}

TEST(Coordinate, AbsentKeysFallBackAsStoredFilesNeed) {
    // Two identical records are read because the order fallback only shows by comparison: the
    // second must be exactly one higher than the first.
    std::shared_ptr<Coordinate> first =
        test::readRecord<Coordinate>("Pelomar.Coordinate", [](auto& coder) { requiredKeys(coder); });
    std::shared_ptr<Coordinate> second =
        test::readRecord<Coordinate>("Pelomar.Coordinate", [](auto& coder) { requiredKeys(coder); });
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->order(), first->order() + 1) << "orders come from the process-wide counter";
    // Some fallbacks differ from a new object's defaults. The number reads 0 where a new
    // coordinate has 1, and xSystem reads 0 where a new one has 9999, while the rotation system
    // does fall back to 9999.
    EXPECT_EQ(first->identifier(), 0);
    EXPECT_EQ(first->xSystem(), 0) << "read without a presence test";
    EXPECT_EQ(first->xRotSystem(), 9999);
    EXPECT_EQ(first->xMultiplier(), 1.0);
    EXPECT_EQ(first->zRotMultiplier(), 1.0);
    EXPECT_EQ(first->yRotVariableIdentifier(), "Axis");
    EXPECT_EQ(first->xRotWorld(), "0");
    EXPECT_EQ(first->dimensions(), Dimensions::threeXYZ);
    EXPECT_EQ(first->rotationScheme(), RotationScheme::zyx);
    EXPECT_EQ(first->rootZone()->label(), "") << "a default root zone";

    // Unknown numbers for the scheme and the format do not reject the record but turn into the
    // defaults, zyx and degrees. The valid 1 for Y shows that a good value beside them is still
    // honoured.
    std::shared_ptr<Coordinate> odd = test::readRecord<Coordinate>("Pelomar.Coordinate", [](auto& coder) {
        requiredKeys(coder);
        coder.encodeInteger("rotationScheme", 9);
        coder.encodeInteger("xRotFormat", 7);
        coder.encodeInteger("yRotFormat", 1);
    });
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->rotationScheme(), RotationScheme::zyx);
    EXPECT_EQ(odd->xRotFormat(), RotationFormat::degrees);
    EXPECT_EQ(odd->yRotFormat(), RotationFormat::radians);
}

TEST(Coordinate, DamagedRecordsDoNotRead) {
    // The four keys cover the label and each of the three suffixes, spread over the axes. Leaving
    // out just one is enough for the read to return null.
    for (std::string_view key : {"label", "xWorld", "yIdentifier", "zVariableIdentifier"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(
            test::readRecord<Coordinate>("Pelomar.Coordinate", [&](auto& coder) { requiredKeys(coder, key); }));
    }
    using Body = std::function<void(archive::KeyedArchiver&)>;
    // Each entry spoils an otherwise readable record with one value. Dimensions outside the enum
    // are refused, in contrast to the rotation scheme and format above, which fall back.
    const std::pair<const char*, Body> damaged[] = {
        {"dimensions 7", [](auto& coder) { coder.encodeInteger("dimensions", 7); }},
        {"rotDimensions -1", [](auto& coder) { coder.encodeInteger("rotDimensions", -1); }},
        {"uniqueIdentifier text", [](auto& coder) { coder.encodeString("uniqueIdentifier", "nope"); }},
        {"rotation text number", [](auto& coder) { coder.encodeInteger("yRotWorld", 1); }},
        {"zone of another kind", [](auto& coder) { coder.encodeString("zone", "root"); }},
    };
    for (const auto& entry : damaged) {
        SCOPED_TRACE(entry.first);
        EXPECT_FALSE(test::readRecord<Coordinate>("Pelomar.Coordinate", [&](auto& coder) {
            // The required keys go in first, so a refusal can only come from the bad value added
            // after them.
            requiredKeys(coder);
            entry.second(coder);
        }));
    }
}

}  // namespace
}  // namespace pelomar
