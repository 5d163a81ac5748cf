/*
 * Exercises the life of a conversion group: its state when new, what a copy keeps, and what
 * survives being archived and read back. The archive tests send either a real group or a record
 * built by hand through the same round trip, so that absent fields can be tried one at a time.
 */
#include "model/ConversionGroup.h"

#include <gtest/gtest.h>

#include "ArchiveRecord.h"

namespace pelomar {
namespace {

TEST(ConversionGroup, StartsFoldedAndEmptyUnderItsOwnIdentifier) {
    ConversionGroup a;
    ConversionGroup b;
    EXPECT_EQ(a.label(), "Label");
    EXPECT_FALSE(a.expanded());
    EXPECT_TRUE(a.children().empty());
    EXPECT_NE(a.identifier, b.identifier);
}

// The copy gets a new identifier and none of the children. Only the label carries over.
TEST(ConversionGroup, CopyIsAnEmptyFoldedGroupWithTheSameLabel) {
    ConversionGroup group;
    group.setLabel("Movers");
    group.setExpanded(true);
    group.setChildren({Uuid::generate(), Uuid::generate(), Uuid::generate()});
    const std::shared_ptr<ConversionGroup> copy = group.copy();
    EXPECT_EQ(copy->label(), "Movers");
    EXPECT_FALSE(copy->expanded());
    EXPECT_TRUE(copy->children().empty());
    EXPECT_NE(copy->identifier, group.identifier);
}

TEST(ConversionGroup, RoundTripsAndReadsAMissingExpandedFlagAsFolded) {
    ConversionGroup group;
    group.setLabel("Front");
    group.setExpanded(true);
    const std::vector<Uuid> children{Uuid::generate(), Uuid::generate()};
    group.setChildren(children);
    auto read = test::roundTrip<ConversionGroup>(group);
    ASSERT_TRUE(read.ok()) << read.error().errorDescription();
    EXPECT_EQ((*read)->identifier, group.identifier);
    EXPECT_EQ((*read)->label(), "Front");
    EXPECT_TRUE((*read)->expanded());
    EXPECT_EQ((*read)->children(), children);

    // The record is written field by field so that the expanded flag can be left out. That must
    // read as folded rather than fail.
    auto old = test::roundTrip<ConversionGroup>(*test::record("Pelomar.ConversionGroup", [&](archive::KeyedArchiver& coder) {
        coder.encodeUUID("identifier", group.identifier);
        coder.encodeString("label", "Old");
        coder.encodeUUIDs("children", children);
    }));
    ASSERT_TRUE(old.ok());
    EXPECT_FALSE((*old)->expanded());

    // The other three fields are required. Each pass leaves out just one of them, so a failed read
    // can be put down to that field.
    for (const char* missing : {"identifier", "label", "children"}) {
        SCOPED_TRACE(missing);
        auto bad = test::roundTrip<ConversionGroup>(*test::record("Pelomar.ConversionGroup", [&](archive::KeyedArchiver& coder) {
            if (std::string(missing) != "identifier") coder.encodeUUID("identifier", group.identifier);
            if (std::string(missing) != "label") coder.encodeString("label", "x");
            if (std::string(missing) != "children") coder.encodeUUIDs("children", children);
        }));
        EXPECT_FALSE(bad.ok());
    }
}

}  // namespace
}  // namespace pelomar
