/*
 * Checks the raw values, menu place and labels of the rotation format, then the archived form of a
 * position. The archive part goes through bytes both times: an object is encoded, unarchived
 * through the show's class registry and compared as a plain position.
 */
#include "inputs/parsers/RotationFormat.h"

#include <gtest/gtest.h>

#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "inputs/types/InputShowClasses.h"
#include "model/ShowArchive.h"

namespace pelomar {
namespace {

TEST(RotationFormat, RawValuesMenuOrderAndLabels) {
    EXPECT_EQ(rotationFormat(2), std::nullopt);
    EXPECT_EQ(rotationFormat(1), RotationFormat::radians);
    EXPECT_EQ(menuIndex(RotationFormat::radians), 1u);
    EXPECT_EQ(allRotationFormats()[0], RotationFormat::degrees);
    EXPECT_EQ(axisLabels().size(), 3u);
    EXPECT_EQ(axisLabelsWithRotation()[5], "Z Rot");
}

// The first archive holds a single key, x at 2.5, and must read as {0, 2.5, 0, 0}. The second goes
// through the real helper with four different values, so a swapped or lost member would show.
TEST(RotationFormat, APositionWithOnlyXReadsTheRestAsZero) {
    addInputShowClasses();
    struct OnlyX : archive::Archivable {
        std::vector<std::string> archiveClassChain() const override {
            // The record carries the helper's archived class name, so the registry decodes it as a
            // helper although another type wrote it.
            return {std::string(Position::HelperClass::kArchivedClassName), "NSObject"};
        }
        void encode(archive::KeyedArchiver& coder) const override { coder.encodeFloat("x", 2.5f); }
    } onlyX;
    auto read = archive::KeyedUnarchiver::unarchive<Position::HelperClass>(archive::KeyedArchiver::archivedData(onlyX),
                                                                            showClassRegistry());
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value()->position(), (Position{0, 2.5f, 0, 0}));
    const Position::HelperClass full(Position{7, 1, 2, 3});
    auto again = archive::KeyedUnarchiver::unarchive<Position::HelperClass>(archive::KeyedArchiver::archivedData(full),
                                                                             showClassRegistry());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value()->position(), (Position{7, 1, 2, 3}));
}

}  // namespace
}  // namespace pelomar
