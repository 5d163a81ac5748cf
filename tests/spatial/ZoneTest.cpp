/*
 * Checks the zone tree: building it, validating bounds, logging changes, copying and archiving. A
 * zone holds bounds, actions and child zones, and its valid flag is a stored result rather than
 * something worked out on demand. Editing a bound refreshes the flag of that zone alone,
 * validateChildren refreshes one level below, and updateValidity goes through the tree. Bounds
 * that break a rule are still stored, so many tests look at both the value and the flag. Copies
 * and archives carry the flag along as it stands, and only copies given a registry add desk
 * observers.
 */
#include "spatial/Zone.h"

#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SpatialFakes.h"
#include "SpatialTestSupport.h"
#include "spatial/ZoneAction.h"

namespace pelomar {
namespace {

using test::RecordingRegistry;
using ::testing::ElementsAre;

constexpr Dimensions kZoneXYZ = Dimensions::threeXYZ;

// The order is min and max for x, then y, then z; the tables below write their boxes in that
// order, so {1, 2, 50, 60, -9, -8} has y from 50 to 60.
struct Box {
    double minX, maxX, minY, maxY, minZ, maxZ;
};

// A zone with the given bounds; its flag is whatever the setters left, so the tests
// validate before they read it.
std::shared_ptr<Zone> boxZone(const Box& b, std::string label = "Label") {
    auto zone = std::make_shared<Zone>();
    zone->setLabel(std::move(label));
    // An unbounded parent without children, so the setters have something to validate against. A
    // minimum set before its maximum can give a reversed range for a moment; the value is stored
    // anyway, and the returned status is dropped on purpose.
    const auto anywhere = Zone::makeRoot();
    for (auto [setter, value] :
         {std::pair{&Zone::setMinX, b.minX}, std::pair{&Zone::setMaxX, b.maxX}, std::pair{&Zone::setMinY, b.minY},
          std::pair{&Zone::setMaxY, b.maxY}, std::pair{&Zone::setMinZ, b.minZ}, std::pair{&Zone::setMaxZ, b.maxZ}})
        (void)((*zone).*setter)(value, *anywhere, kZoneXYZ);
    return zone;
}

// The children keep whatever flags they came with, so tests that depend on validity run
// updateValidity or validate afterwards.
std::shared_ptr<Zone> rootWith(std::vector<std::shared_ptr<Zone>> children) {
    auto root = Zone::makeRoot();
    root->setZones(std::move(children));
    return root;
}

TEST(Zone, ANewZoneAndARootZoneHoldTheirDefaults) {
    Zone plain;
    EXPECT_EQ(plain.label(), "Label");
    EXPECT_EQ(plain.colorIndex(), 0);
    EXPECT_EQ(plain.maxZ(), 0.0);
    EXPECT_FALSE(plain.valid());
    EXPECT_TRUE(plain.actions().empty());
    EXPECT_TRUE(plain.zones().empty());

    auto root = Zone::makeRoot();
    EXPECT_EQ(root->label(), "");
    // The root's bounds are the largest finite doubles rather than infinities, so any finite
    // position lies within them.
    EXPECT_EQ(root->minX(), -1.7976931348623157e308);
    EXPECT_EQ(root->maxY(), 1.7976931348623157e308);
    // Even a root starts as not valid; a flag becomes true only through validation or setValid.
    EXPECT_FALSE(root->valid());
    EXPECT_NE(root->identifier(), plain.identifier());
}

// Zone::make both adds the zone to the parent and validates it. Only the flag's change from false
// to true is logged, not the default label or bounds.
TEST(Zone, ANewZoneInAnEmptyRootIsValidAndLogsIt) {
    test::LogFolderFixture log;
    auto root = Zone::makeRoot();
    auto zone = Zone::make(root, 0, true, kZoneXYZ);
    EXPECT_TRUE(zone->valid());
    EXPECT_THAT(root->zones(), ElementsAre(zone));
    EXPECT_THAT(test::settingsLines(log), ElementsAre("[Settings] [Zone] Label : Valid : \"true\""));
}

// A new zone has 0 for each bound, so it is a single point at the origin. A sibling from -1 to 1
// has that point inside it and makes the zone invalid; a sibling from 0 to 1 merely touches it,
// which is allowed.
TEST(Zone, ANewZoneIsInvalidWhereItsOriginPointOverlapsASibling) {
    for (auto [bounds, valid] : {std::pair{Box{-1, 1, -1, 1, -1, 1}, false}, std::pair{Box{0, 1, 0, 1, 0, 1}, true}}) {
        auto root = rootWith({boxZone(bounds)});
        auto zone = Zone::make(root, 0, true, kZoneXYZ);
        EXPECT_EQ(zone->valid(), valid);
        // An invalid zone is still added, so the flag is the only sign of the conflict.
        EXPECT_EQ(root->zones().back(), zone);
    }
}

// Append wins over the index: index 0 with append set still ends up last, at position 2. Index 2
// equals the number of children and so means the end as well. The smallest 64-bit value guards
// against arithmetic on a negative index.
TEST(Zone, ANewZoneGoesToItsIndexAndANegativeOrTooLargeIndexAppends) {
    auto first = boxZone({5, 6, 5, 6, 5, 6}, "first");
    auto second = boxZone({7, 8, 7, 8, 7, 8}, "second");
    struct Case {
        std::int64_t index;
        bool append;
        std::size_t position;
    };
    for (const Case c : {Case{0, false, 0}, Case{1, false, 1}, Case{0, true, 2}, Case{2, false, 2}, Case{-1, false, 2},
                         Case{std::numeric_limits<std::int64_t>::min(), false, 2}}) {
        SCOPED_TRACE(c.index);
        // A fresh root for each case, since make inserts into the list and would shift the
        // positions of the next case.
        auto root = rootWith({first, second});
        auto zone = Zone::make(root, c.index, c.append, kZoneXYZ);
        ASSERT_EQ(root->zones().size(), 3u);
        EXPECT_EQ(root->zones()[c.position], zone);
    }
}

// Here the parent is given but the dimensions are not. The result is a root zone, recognizable by
// its empty label, and the parent's list stays untouched.
TEST(Zone, WithoutParentOrDimensionsMakeGivesALonelyRoot) {
    auto parent = Zone::makeRoot();
    auto zone = Zone::make(parent, 0, false, std::nullopt);
    EXPECT_EQ(zone->label(), "");
    EXPECT_TRUE(parent->zones().empty());
}

// Each row breaks the rules in its own way; the first test that fails decides the error.
TEST(Zone, ValidationReportsTheFirstFailingTestInItsOrder) {
    // The tests run in this order: reversed range, outside the parent, overlap with a sibling,
    // smaller than the children. Rows that break two rules show which one wins; 20 to 15 in a
    // parent of 0 to 10, for instance, is reported as reversed, not as outside.
    struct Case {
        const char* name;
        Box zone;
        std::optional<Box> sibling;
        std::optional<Box> child;
        Dimensions dimensions;
        std::optional<ZoneError> error;
    };
    const Box parentBox{0, 10, 0, 10, 0, 10};
    // The reversed test looks at x even when the dimensions are oneY, while the parent and sibling
    // tests use only the axes in play, so a zone far out on y passes in oneX. Limits are
    // inclusive: a maximum of 10 fits a parent ending at 10, and boxes that meet at x = 2 do not
    // overlap. An overlap needs each axis in play to overlap, so zones apart on y are fine in
    // twoXY. A nan fails every comparison: it does not count as reversed, but it cannot be shown
    // to lie within the parent.
    const Case cases[] = {
        {"inside", {1, 2, 1, 2, 1, 2}, std::nullopt, std::nullopt, kZoneXYZ, std::nullopt},
        {"equal to the parent's max", {1, 10, 1, 10, 1, 10}, std::nullopt, std::nullopt, kZoneXYZ, std::nullopt},
        {"reversed x", {2, 1, 1, 2, 1, 2}, std::nullopt, std::nullopt, kZoneXYZ, ZoneError::reversedRange},
        {"reversed x in oneY",
         {2, 1, 1, 2, 1, 2},
         std::nullopt,
         std::nullopt,
         Dimensions::oneY,
         ZoneError::reversedRange},
        {"equal x bounds", {1, 1, 1, 2, 1, 2}, std::nullopt, std::nullopt, kZoneXYZ, std::nullopt},
        {"reversed and outside", {20, 15, 1, 2, 1, 2}, std::nullopt, std::nullopt, kZoneXYZ, ZoneError::reversedRange},
        {"y far out, threeXYZ", {1, 2, 50, 60, -9, -8}, std::nullopt, std::nullopt, kZoneXYZ, ZoneError::outsideParent},
        {"y far out, oneX", {1, 2, 50, 60, -9, -8}, std::nullopt, std::nullopt, Dimensions::oneX, std::nullopt},
        {"outside and overlapping",
         {-1, 2, 1, 2, 1, 2},
         Box{1, 3, 1, 3, 1, 3},
         std::nullopt,
         kZoneXYZ,
         ZoneError::outsideParent},
        {"overlapping", {1, 3, 1, 3, 1, 3}, Box{2, 4, 2, 4, 2, 4}, std::nullopt, kZoneXYZ, ZoneError::overlapsSibling},
        {"sharing a face", {1, 2, 1, 2, 1, 2}, Box{2, 3, 1, 2, 1, 2}, std::nullopt, kZoneXYZ, std::nullopt},
        {"overlap on x only, twoXY apart on y",
         {1, 3, 1, 2, 1, 2},
         Box{2, 4, 5, 6, 1, 2},
         std::nullopt,
         Dimensions::twoXY,
         std::nullopt},
        {"overlap on x only, oneX",
         {1, 3, 1, 2, 1, 2},
         Box{2, 4, 5, 6, 1, 2},
         std::nullopt,
         Dimensions::oneX,
         ZoneError::overlapsSibling},
        {"child pokes out",
         {1, 3, 1, 3, 1, 3},
         std::nullopt,
         Box{2, 4, 2, 3, 2, 3},
         kZoneXYZ,
         ZoneError::smallerThanChildren},
        {"overlapping and too small",
         {1, 3, 1, 3, 1, 3},
         Box{2, 4, 2, 4, 2, 4},
         Box{2, 4, 2, 3, 2, 3},
         kZoneXYZ,
         ZoneError::overlapsSibling},
        {"nan bound",
         {std::numeric_limits<double>::quiet_NaN(), 2, 1, 2, 1, 2},
         std::nullopt,
         std::nullopt,
         kZoneXYZ,
         ZoneError::outsideParent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = boxZone(parentBox);
        auto zone = boxZone(c.zone);
        // The zone is itself in the parent's list, so the sibling test has to skip it; compared
        // with its own box it would overlap in nearly each row.
        parent->setZones(c.sibling ? Zone::ZoneList{zone, boxZone(*c.sibling)} : Zone::ZoneList{zone});
        if (c.child) zone->setZones({boxZone(*c.child)});
        zone->setValid(c.error.has_value());  // the opposite of the answer, so validation must set it

        Status<ZoneError> result = zone->validate(*parent, c.dimensions);
        EXPECT_EQ(result.ok(), !c.error);
        if (c.error && !result.ok()) {
            EXPECT_EQ(result.error(), *c.error);
        }
        EXPECT_EQ(zone->valid(), !c.error);
    }
}

TEST(Zone, ASingleBoundEditValidatesOnlyTheEditedZone) {
    auto left = boxZone({0, 1, 0, 1, 0, 1});
    auto right = boxZone({1, 2, 0, 1, 0, 1});
    auto root = rootWith({left, right});
    root->updateValidity(kZoneXYZ);
    EXPECT_TRUE(left->valid());
    EXPECT_TRUE(right->valid());

    // The log starts after the tree is built, so it holds only the lines of the rename and the
    // edit. The bound's line comes before the line for the flag it changes.
    test::LogFolderFixture log;
    right->setLabel("Right");
    Status<ZoneError> edit = right->setMinX(0.5, *root, kZoneXYZ);
    EXPECT_THAT(test::settingsLines(log),
                ElementsAre("[Settings] [Zone] Label : Label : \"Right\"", "[Settings] [Zone] Right : MinX : \"0.5\"",
                            "[Settings] [Zone] Right : Valid : \"false\""));
    ASSERT_FALSE(edit.ok());
    EXPECT_EQ(edit.error(), ZoneError::overlapsSibling);
    EXPECT_EQ(right->minX(), 0.5) << "the value stays stored";
    EXPECT_FALSE(right->valid());
    EXPECT_TRUE(left->valid()) << "the sibling keeps its old flag";

    // Only now is the overlap seen from both sides: validating the whole tree marks the left zone
    // invalid too, though its own bounds never changed.
    root->updateValidity(kZoneXYZ);
    EXPECT_FALSE(left->valid());
    EXPECT_FALSE(right->valid());
}

// The two flags disagree for a while. The edit marks the parent as too small for its child, and
// the child learns that it is outside only when it is validated itself.
TEST(Zone, AShrunkParentIsSmallerThanItsChildAndTheChildGoesOutsideAtTheNextTreeValidation) {
    auto child = boxZone({1, 2, 1, 2, 1, 2});
    auto parent = boxZone({0, 5, 0, 5, 0, 5});
    parent->setZones({child});
    auto root = rootWith({parent});
    root->updateValidity(kZoneXYZ);
    EXPECT_TRUE(child->valid());

    // The child spans 1 to 2 on x, so a parent ending at 1.5 cuts through it.
    Status<ZoneError> shrink = parent->setMaxX(1.5, *root, kZoneXYZ);
    ASSERT_FALSE(shrink.ok());
    EXPECT_EQ(shrink.error(), ZoneError::smallerThanChildren);
    EXPECT_TRUE(child->valid());
    root->updateValidity(kZoneXYZ);
    EXPECT_FALSE(child->valid());

    // validateChildren reaches one level only.
    child->setValid(true);
    // Called on the root this validates only the parent, so the true set by hand on the child
    // stays. The call on the parent is the one that reaches the child.
    root->validateChildren(kZoneXYZ);
    EXPECT_TRUE(child->valid());
    parent->validateChildren(kZoneXYZ);
    EXPECT_FALSE(child->valid());
}

// Renaming logs under the old label, later changes under the new one. A whole number is written
// with its decimal, as "2.0". The minimum of 1.5 on y lies above the maximum of 0, which reverses
// the range and turns the flag to false.
TEST(Zone, SettersLogTheLabelBeforeTheChange) {
    test::LogFolderFixture log;
    auto root = Zone::makeRoot();
    Zone zone;
    zone.setLabel("Stage");
    zone.setColorIndex(3);
    (void)zone.setMaxX(2, *root, kZoneXYZ);
    (void)zone.setMinY(1.5, *root, kZoneXYZ);
    EXPECT_THAT(
        test::settingsLines(log),
        ElementsAre("[Settings] [Zone] Label : Label : \"Stage\"", "[Settings] [Zone] Stage : ColorIndex : \"3\"",
                    "[Settings] [Zone] Stage : MaxX : \"2.0\"", "[Settings] [Zone] Stage : Valid : \"true\"",
                    "[Settings] [Zone] Stage : MinY : \"1.5\"", "[Settings] [Zone] Stage : Valid : \"false\""));
}

// A root with A (children A1 and A2, A1 with a desk-controlled action) and B.
struct Tree {
    std::shared_ptr<Zone> root = Zone::makeRoot();
    std::shared_ptr<Zone> a = boxZone({0, 10, 0, 10, 0, 10}, "A");
    std::shared_ptr<Zone> a1 = boxZone({1, 2, 1, 2, 1, 2}, "A1");
    std::shared_ptr<Zone> a2 = boxZone({3, 4, 3, 4, 3, 4}, "A2");
    std::shared_ptr<Zone> b = boxZone({20, 30, 0, 10, 0, 10}, "B");

    explicit Tree(DeskUniverseRegistry& registry) {
        // The only registered observer of the tree comes from this action, so the registry tests
        // expect one for universe 5. The plain action beside it checks that the command and the
        // order of actions are kept.
        auto desk = std::make_shared<ZoneAction>();
        desk->setControlUniverse(5);
        desk->updateDeskControl(registry, true);
        auto plain = std::make_shared<ZoneAction>();
        plain->setCommand("/cue/1/fire");
        a1->setActions({desk, plain});
        a->setZones({a1, a2});
        a->setColorIndex(4);
        root->setZones({a, b});
        // The zones were built against an unbounded parent, so the flags are set properly only
        // once the tree is complete.
        root->updateValidity(kZoneXYZ);
    }
};

// A copy of a desk-controlled action needs an observer of its own. Without one, releasing the copy
// would take away the observer that the original still needs.
TEST(Zone, DeepCopyGivesTheSameShapeUnderNewIdentifiersAndBalancedRegistrations) {
    RecordingRegistry registry;
    Tree tree(registry);
    ASSERT_EQ(registry.openObservers(), (std::map<std::uint16_t, int>{{5, 1}}));

    (void)tree.root->deepCopy();
    EXPECT_EQ(registry.openObservers(), (std::map<std::uint16_t, int>{{5, 1}})) << "a plain copy registers nothing";
    std::shared_ptr<Zone> copy = tree.root->deepCopy(registry);
    EXPECT_EQ(registry.openObservers(), (std::map<std::uint16_t, int>{{5, 2}})) << "one observer per copied action";

    // Both lists come in the same order, which lets the loop compare them by index. The root
    // itself is not in them, so its identifier is checked separately.
    const auto originals = tree.root->allZones();
    const auto copies = copy->allZones();
    // Must hold before the loop, which indexes both lists with the same i.
    ASSERT_EQ(copies.size(), originals.size());
    EXPECT_NE(copy->identifier(), tree.root->identifier());
    for (std::size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(originals[i]->label());
        EXPECT_NE(copies[i], originals[i]);
        EXPECT_NE(copies[i]->identifier(), originals[i]->identifier());
        EXPECT_EQ(copies[i]->label(), originals[i]->label());
        EXPECT_EQ(copies[i]->colorIndex(), originals[i]->colorIndex());
        EXPECT_EQ(copies[i]->minX(), originals[i]->minX());
        EXPECT_EQ(copies[i]->maxZ(), originals[i]->maxZ());
        EXPECT_EQ(copies[i]->valid(), originals[i]->valid());
        EXPECT_EQ(copies[i]->zones().size(), originals[i]->zones().size());
        ASSERT_EQ(copies[i]->actions().size(), originals[i]->actions().size());
        for (std::size_t k = 0; k < copies[i]->actions().size(); ++k) {
            EXPECT_NE(copies[i]->actions()[k]->identifier(), originals[i]->actions()[k]->identifier());
            EXPECT_EQ(copies[i]->actions()[k]->command(), originals[i]->actions()[k]->command());
        }
    }

    // Releasing every desk-controlled action of both trees leaves nothing registered.
    for (const auto& zones : {originals, copies})
        for (const auto& zone : zones)
            for (const auto& action : zone->actions()) action->updateDeskControl(registry, false);
    // The registrations balance only if each tree released its own observer; a copy that had not
    // registered would have left the count wrong.
    EXPECT_TRUE(registry.openObservers().empty());
}

// setDeskControl sets the flag without a registry, as a file that was read in might hold it.
// Universe 0 cannot be received, so the copy keeps desk control on but makes no registry call at
// all.
TEST(Zone, DeepCopyOfADeskActionOnUniverseZeroRegistersNothing) {
    RecordingRegistry registry;
    auto action = std::make_shared<ZoneAction>();
    action->setControlUniverse(0);
    action->setDeskControl(true);
    auto zone = Zone::makeRoot();
    zone->setActions({action});
    std::shared_ptr<Zone> copy = zone->deepCopy(registry);
    EXPECT_TRUE(registry.calls.empty());
    ASSERT_EQ(copy->actions().size(), 1u);
    EXPECT_TRUE(copy->actions()[0]->deskControl());
}

TEST(Zone, ArchivesTheWholeSubtree) {
    RecordingRegistry registry;
    Tree tree(registry);
    // B's bounds are in order, so validating it again would give true. The false set by hand shows
    // whether reading keeps the stored flag.
    tree.b->setValid(false);
    std::shared_ptr<Zone> read = test::roundTrip<Zone>(*tree.root);
    ASSERT_TRUE(read);
    const auto originals = tree.root->allZones();
    const auto copies = read->allZones();
    ASSERT_EQ(copies.size(), originals.size());
    // Reading restores the same identifiers, whereas deepCopy gives new ones.
    EXPECT_EQ(read->identifier(), tree.root->identifier());
    EXPECT_EQ(read->minX(), -1.7976931348623157e308);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(originals[i]->label());
        EXPECT_EQ(copies[i]->identifier(), originals[i]->identifier());
        EXPECT_EQ(copies[i]->label(), originals[i]->label());
        EXPECT_EQ(copies[i]->colorIndex(), originals[i]->colorIndex());
        EXPECT_EQ(copies[i]->minY(), originals[i]->minY());
        EXPECT_EQ(copies[i]->maxX(), originals[i]->maxX());
        EXPECT_EQ(copies[i]->valid(), originals[i]->valid()) << "read back unchanged, not validated again";
        EXPECT_EQ(copies[i]->actions().size(), originals[i]->actions().size());
    }
    // The list is in depth-first order without the root: A, A1, A2, B. Index 1 is therefore A1,
    // and its second action is the plain one with the cue command.
    EXPECT_EQ(read->allZones()[1]->actions()[1]->command(), "/cue/1/fire");
}

TEST(Zone, RecordsWithoutTheirRequiredKeysDoNotRead) {
    // Writes the four required keys except the one named by skip; an empty skip writes them all.
    // Bounds, color and flag are left out each time, so the readable record also shows their
    // defaults.
    const auto full = [](archive::KeyedArchiver& coder, std::string_view skip) {
        if (skip != "identifier") coder.encodeUUID("identifier", Uuid::generate());
        if (skip != "label") coder.encodeString("label", "Old");
        if (skip != "actions") coder.encodeObjects("actions", std::vector<std::shared_ptr<ZoneAction>>{});
        if (skip != "zones") coder.encodeObjects("zones", std::vector<std::shared_ptr<Zone>>{});
    };
    std::shared_ptr<Zone> old = test::readRecord<Zone>("Pelomar.Zone", [&](auto& coder) { full(coder, ""); });
    ASSERT_TRUE(old);
    EXPECT_EQ(old->colorIndex(), 0);
    EXPECT_EQ(old->maxX(), 0.0);
    EXPECT_FALSE(old->valid());
    // Leaving out any one of the four is enough to make the record unreadable, even where an empty
    // list might seem a natural default.
    for (std::string_view key : {"identifier", "label", "actions", "zones"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(test::readRecord<Zone>("Pelomar.Zone", [&](auto& coder) { full(coder, key); }));
    }
    // The text label is skipped first so that the key is present once, with an integer in it. A
    // key of the wrong type fails just as a missing one does.
    EXPECT_FALSE(test::readRecord<Zone>("Pelomar.Zone", [&](auto& coder) {
        full(coder, "label");
        coder.encodeInteger("label", 4);
    }));
}

}  // namespace
}  // namespace pelomar
