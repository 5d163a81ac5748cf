#include "inputs/parsers/ByteReaders.h"

#include <gtest/gtest.h>

#include <array>

#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "inputs/parsers/RotationFormat.h"
#include "inputs/types/InputShowClasses.h"
#include "model/ShowArchive.h"

namespace pelomar {
namespace {

TEST(ByteReaders, FixedStringsKeepZeroBytesAndRefuseBadUTF8) {
    const std::array<std::uint8_t, 6> bytes{0x41, 0x42, 0x00, 0x00, 0x41, 0xFF};
    EXPECT_EQ(readFixedString(bytes, 0, 4), std::string("AB\0\0", 4));
    EXPECT_EQ(readFixedString(bytes, 4, 2), "");
    EXPECT_EQ(readFixedString(bytes, 1, 0), "");
}

TEST(ByteReaders, UUIDBytesReadInTextOrder) {
    std::array<std::uint8_t, 18> bytes{};
    for (std::size_t i = 0; i < 16; ++i) bytes[i + 2] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(readUUIDBytes(bytes, 2).toString(), "00010203-0405-0607-0809-0A0B0C0D0E0F");
}

TEST(RotationFormat, RawValuesMenuOrderAndLabels) {
    EXPECT_EQ(rotationFormat(2), std::nullopt);
    EXPECT_EQ(rotationFormat(1), RotationFormat::radians);
    EXPECT_EQ(menuIndex(RotationFormat::radians), 1u);
    EXPECT_EQ(allRotationFormats()[0], RotationFormat::degrees);
    EXPECT_EQ(axisLabels().size(), 3u);
    EXPECT_EQ(axisLabelsWithRotation()[5], "Z Rot");
}

TEST(RotationFormat, APositionWithOnlyXReadsTheRestAsZero) {
    addInputShowClasses();
    struct OnlyX : archive::Archivable {
        std::vector<std::string> archiveClassChain() const override {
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
