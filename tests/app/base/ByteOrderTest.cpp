/*
 * Pins down how numbers, UUIDs, raw bytes and text are read from and written to byte buffers.
 * Readers take an offset and give an empty optional when the field does not fit; append functions
 * grow the buffer at its end; write functions overwrite bytes in place and throw when the field
 * does not fit. Numbers are big-endian except in the readers whose names end in LE.
 */
#include "app/base/ByteOrder.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace pelomar {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The last four bytes, FF FF FF EC, are 2^32 - 20 unsigned and -20 signed. Their final two, FF EC,
// give -20 again as a 16-bit number, which shows sign extension at both widths.
TEST(ByteOrder, ReadsBigAndLittleEndianNumbers) {
    const Bytes bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF, 0xFF, 0xFF, 0xEC};
    EXPECT_EQ(readUInt8(bytes, 0), 0x01);
    EXPECT_EQ(readUInt16(bytes, 0), 0x0102);
    EXPECT_EQ(readUInt32(bytes, 0), 0x01020304u);
    EXPECT_EQ(readUInt64(bytes, 0), 0x0102030405060708ull);
    EXPECT_EQ(readUInt32(bytes, 8), 0xFFFFFFECu);
    EXPECT_EQ(readInt32(bytes, 8), -20);
    EXPECT_EQ(readInt16(bytes, 10), -20);
    EXPECT_EQ(readUInt16LE(bytes, 0), 0x0201);
    // 1.5f is 0x3FC00000.
    const Bytes one5 = {0x00, 0x00, 0xC0, 0x3F};
    EXPECT_EQ(readFloat32LE(one5, 0), 1.5f);
}

TEST(ByteOrder, EveryReaderRefusesAFieldPastTheEnd) {
    const Bytes bytes(12, 0xAA);
    constexpr std::size_t kFar = std::numeric_limits<std::size_t>::max();
    // The two huge offsets catch a bounds check that adds first: kFar + 1 and (kFar - 1) + 2 both
    // wrap to 0 and would seem to fit.
    for (std::size_t offset : {std::size_t{12}, std::size_t{13}, kFar - 1, kFar}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(readUInt8(bytes, offset), std::nullopt);
        EXPECT_EQ(readUInt16(bytes, offset), std::nullopt);
        EXPECT_EQ(readUUID(bytes, offset), std::nullopt);
        EXPECT_EQ(readBytes(bytes, offset, 1), std::nullopt);
        EXPECT_EQ(readText(bytes, offset, 1), std::nullopt);
    }
    // The last byte alone, or one short of the field's width.
    EXPECT_EQ(readUInt16(bytes, 11), std::nullopt);
    EXPECT_EQ(readUInt16LE(bytes, 11), std::nullopt);
    EXPECT_EQ(readInt16(bytes, 11), std::nullopt);
    // Four bytes from offset 9 would need index 12, one past the last.
    EXPECT_EQ(readUInt32(bytes, 9), std::nullopt);
    EXPECT_EQ(readInt32(bytes, 9), std::nullopt);
    EXPECT_EQ(readFloat32LE(bytes, 9), std::nullopt);
    EXPECT_EQ(readUInt64(bytes, 5), std::nullopt);
    EXPECT_EQ(readBytes(bytes, 4, 9), std::nullopt);
    // 4 + kFar wraps to 3, so the length has to be compared with what remains after the offset.
    EXPECT_EQ(readBytes(bytes, 4, kFar), std::nullopt);
    EXPECT_EQ(readText(bytes, 0, 13), std::nullopt);
    // A field that ends exactly at the end is there; so is an empty one at the end.
    EXPECT_EQ(readUInt32(bytes, 8), 0xAAAAAAAAu);
    EXPECT_EQ(readBytes(bytes, 12, 0)->size(), 0u);
    EXPECT_EQ(readUInt8(Bytes{}, 0), std::nullopt);
}

TEST(ByteOrder, ReadsAUUIDAndTextAsTheyLie) {
    // The leading byte moves the UUID to offset 1, so a reader that ignored the offset would fail.
    Bytes bytes = {0xAA};
    for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 0x11));
    EXPECT_EQ(readUUID(bytes, 1)->toString(), "00112233-4455-6677-8899-AABBCCDDEEFF");
    EXPECT_EQ(readUUID(bytes, 2), std::nullopt);  // 15 bytes from there

    const Bytes text = {'a', 0x00, 0xFF, 'b'};
    // Neither the zero byte nor the invalid 0xFF ends or alters the text. The literal is split
    // because b is a hex digit and would extend the escape.
    EXPECT_EQ(readText(text, 0, 4), std::string_view("a\0\xFF" "b", 4));
}

// Nearly every byte is different, so a swapped or misplaced field shows up. The widths 1 + 2 + 4 +
// 4 + 8 + 16 + 1 add up to the 36 expected bytes.
TEST(ByteOrder, WritesBigEndianFieldsInOrder) {
    Bytes bytes;
    appendUInt8(bytes, 0x01);
    appendUInt16(bytes, 0x0203);
    appendUInt32(bytes, 0x04050607);
    appendInt32(bytes, -20);
    appendUInt64(bytes, 0x08090A0B0C0D0E0Full);
    appendUUID(bytes, *Uuid::fromString("00112233-4455-6677-8899-aabbccddeeff"));
    appendBytes(bytes, Bytes{0x42});
    const Bytes expected = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xFF, 0xFF, 0xFF, 0xEC, 0x08,
                            0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x00, 0x11, 0x22, 0x33, 0x44,
                            0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x42};
    EXPECT_EQ(bytes, expected);
}

TEST(ByteOrder, PatchesFieldsInPlaceAndRefusesOffsetsPastTheEnd) {
    Bytes bytes(6, 0);
    writeUInt16(bytes, 0, 0x0102);
    writeUInt32(bytes, 2, 0x03040506);
    EXPECT_EQ(bytes, (Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
    // Both 5 + 2 and 3 + 4 reach 7 in a buffer of 6. These writes carry the value 0, so the final
    // comparison would expose a write that stored some bytes before throwing.
    EXPECT_THROW(writeUInt16(bytes, 5, 0), std::out_of_range);
    EXPECT_THROW(writeUInt32(bytes, 3, 0), std::out_of_range);
    EXPECT_THROW(writeUInt16(bytes, std::numeric_limits<std::size_t>::max(), 0), std::out_of_range);
    EXPECT_EQ(bytes, (Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
}

}  // namespace
}  // namespace pelomar
