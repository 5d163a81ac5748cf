/*
 * Turns one datagram of four fixed-layout formats into a result that holds inputs, an error text
 * or nothing, and keeps no state between datagrams. Each parser first refuses a datagram below its
 * minimum size. Three of them then check header fields and walk the records at a fixed stride,
 * while parseENNet14Packet takes a single value from fixed offsets. A failed header check yields
 * no inputs at all, whereas a record that does not qualify is merely left out. Identifiers go out
 * as decimal text and values as doubles.
 */
#include "inputs/parsers/AutomationPackets.h"

#include <cstring>
#include <string>

#include "app/base/ByteOrder.h"
#include "inputs/types/InputSystem.h"

namespace pelomar {

namespace {

constexpr std::size_t kFoyHeaderSize = 14;
constexpr std::size_t kFoyRecordSize = 24;
// Header plus one record, 14 + 24 = 38 bytes, so even a datagram that announces zero variables
// must be this long.
constexpr std::size_t kFoyMinimumSize = kFoyHeaderSize + kFoyRecordSize;
constexpr std::size_t kENNet14MinimumSize = 6;
constexpr std::uint32_t kSimotionHeader = 53423;
constexpr std::size_t kSimotionMinimumSize = 28;
constexpr std::size_t kSimotionRecordSize = 14;
constexpr char kMardeckTag[12] = "MARDECK NET";  // with its zero byte
constexpr std::size_t kMardeckHeaderSize = 30;
constexpr std::size_t kMardeckRecordSize = 10;
constexpr std::size_t kMardeckMinimumSize = kMardeckHeaderSize + kMardeckRecordSize;
constexpr std::uint16_t kMardeckMaximumVersion = 1;

}  // namespace

// Each parser checks the size a field needs before reading it, in the order that picks its
// error text; where a reader's own refusal cannot happen, it reads as 0.

PacketConversionResult parseFoyPacket(std::span<const std::uint8_t> data, const InputSystem_Foy& system) {
    if (data.size() < kFoyMinimumSize) return errorResult(packetSizeMessage(data.size(), kFoyMinimumSize));
    const std::string publisher = std::to_string(data[2]) + "." + std::to_string(data[3]) + "." +
                                  std::to_string(data[4]) + "." + std::to_string(data[5]);
    const std::string sourceIP = system.sourceIP();
    if (publisher != sourceIP) return errorResult("Ignoring packet with publisher " + publisher + ", must be " + sourceIP);
    // Compared as 64-bit numbers: a stored setting outside the field's range matches no datagram
    // rather than a truncated one.
    const std::uint16_t count = readUInt16LE(data, 8).value_or(0);
    const std::int64_t expected = system.inputVariablesCount();
    if (count != expected) {
        return errorResult("Ignoring packet with " + std::to_string(count) + " variables, must be " +
                     std::to_string(expected));
    }
    // The minimum size covers only one record; two need 14 + 48 = 62 bytes. One missing byte
    // refuses the whole datagram, and the unchecked data[record + 1] below relies on this.
    if (data.size() < kFoyRecordSize * count + kFoyHeaderSize) {
        return errorResult("Not enough data for number of variables expected");
    }
    std::vector<InputSystemInput> list;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t record = kFoyHeaderSize + kFoyRecordSize * i;
        // A record that does not match is passed over without an error, so the list can be shorter
        // than the count, or empty, and is still an inputs result.
        if (readUInt8(data, record) != system.dataType() || readUInt16LE(data, record + 4) != 16) continue;
        list.push_back({std::nullopt, std::to_string(data[record + 1]),
                        {readFloat32LE(data, record + 12).value_or(0.0f), readFloat32LE(data, record + 16).value_or(0.0f),
                         readFloat32LE(data, record + 20).value_or(0.0f)}});
    }
    return inputsResult(std::move(list));
}

// Both fields are signed: the bytes FF FF 00 00 01 00 give identifier "-1" and value 256. Bytes
// after the sixth are ignored.
PacketConversionResult parseENNet14Packet(std::span<const std::uint8_t> data) {
    if (data.size() < kENNet14MinimumSize) return errorResult(packetSizeMessage(data.size(), kENNet14MinimumSize));
    const std::int16_t identifier = readInt16(data, 0).value_or(0);
    const std::int32_t value = readInt32(data, 2).value_or(0);
    return inputsResult({{std::nullopt, std::to_string(identifier), {static_cast<double>(value)}}});
}

PacketConversionResult parseSimotionPacket(std::span<const std::uint8_t> data) {
    if (data.size() < kSimotionMinimumSize) return errorResult(packetSizeMessage(data.size(), kSimotionMinimumSize));
    const std::uint32_t header = readUInt32(data, 0).value_or(0);
    if (header != kSimotionHeader) {
        return errorResult("Ignoring packet with header " + std::to_string(header) + ", must be " +
                     std::to_string(kSimotionHeader));
    }
    const std::string world = std::to_string(readUInt32(data, 8).value_or(0));
    const std::uint32_t count = readUInt32(data, 12).value_or(0);
    // In 64 bits: a first identifier near the top of its range numbers on past 4294967295
    // instead of wrapping onto identifiers another axis owns.
    const std::uint64_t first = readUInt32(data, 20).value_or(0);
    std::vector<InputSystemInput> list;
    // The count comes from the datagram and can be as high as 4294967295, but the loop ends with
    // the data. Values lie at offsets 24, 38, 52 and so on, so a count of 3 in 42 bytes gives two
    // inputs.
    for (std::uint64_t i = 0; i < count; ++i) {
        // A record's value is its last four bytes; a record cut short ends the list.
        const std::optional<std::uint32_t> value = readUInt32(data, kSimotionMinimumSize - 4 + kSimotionRecordSize * i);
        if (!value) break;
        list.push_back({world, std::to_string(first + i), {static_cast<double>(*value)}});
    }
    return inputsResult(std::move(list));
}

PacketConversionResult parseMardeckNetPacket(std::span<const std::uint8_t> data) {
    if (data.size() < kMardeckMinimumSize) return errorResult(packetSizeMessage(data.size(), kMardeckMinimumSize));
    // The empty result carries no error text. The size is tested before the tag, so an untagged
    // datagram under 40 bytes still gets the size error.
    if (std::memcmp(data.data(), kMardeckTag, sizeof kMardeckTag) != 0) return {};
    const bool scaling = readUInt16(data, 14) == 1;
    const std::uint16_t version = readUInt16(data, 16).value_or(0);
    if (version > kMardeckMaximumVersion) {
        return errorResult("Protocol version " + std::to_string(version) + ", greater than maximum supported version " +
                     std::to_string(kMardeckMaximumVersion));
    }
    const std::uint8_t count = data[20];
    std::vector<InputSystemInput> list;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t record = kMardeckHeaderSize + kMardeckRecordSize * i;
        // The complete records are kept, where parseFoyPacket would refuse the datagram: a count
        // of 3 in 50 bytes gives two.
        if (data.size() < record + kMardeckRecordSize) break;
        // A non-zero last word drops this record only; the ones after it are still read.
        if (readUInt16(data, record + 8) != 0) continue;
        std::string identifier = std::to_string(readUInt16(data, record).value_or(0));
        double value = readInt32(data, record + 2).value_or(0);
        const char last = identifier.back();
        // The last decimal digit decides: with scaling on, 1250 under identifier 13 becomes 12.5,
        // but under 16 it stays 1250.
        if (scaling && (last == '3' || last == '4' || last == '5')) value /= 100.0;
        list.push_back({std::nullopt, std::move(identifier), {value}});
    }
    return inputsResult(std::move(list));
}

}  // namespace pelomar
