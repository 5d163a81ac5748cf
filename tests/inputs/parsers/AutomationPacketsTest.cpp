#include "inputs/parsers/AutomationPackets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "ParseResultText.h"
#include "inputs/types/InputSystem.h"

namespace pelomar {
namespace {

using Packet = std::vector<std::uint8_t>;
using test::resultText;

void putLE16(Packet& out, std::size_t at, std::uint16_t v) {
    out.at(at) = static_cast<std::uint8_t>(v);
    out.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}
void putBE16(Packet& out, std::size_t at, std::uint16_t v) {
    out.at(at) = static_cast<std::uint8_t>(v >> 8);
    out.at(at + 1) = static_cast<std::uint8_t>(v);
}
void putBE32(Packet& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.at(at + i) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void putFloatLE(Packet& out, std::size_t at, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) out.at(at + i) = static_cast<std::uint8_t>(bits >> (8 * i));
}
Packet resized(Packet bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// Foy: 14-byte header (publisher at 2, count at 8), then 24-byte records.
struct FoyRecord {
    std::uint8_t dataType = 6;
    std::uint8_t identifier = 0;
    std::uint16_t size = 16;
    float x = 0, y = 0, z = 0;
};
Packet foyPacket(std::array<std::uint8_t, 4> publisher, std::uint16_t count, const std::vector<FoyRecord>& records) {
    Packet out(14 + 24 * records.size(), 0);
    std::copy(publisher.begin(), publisher.end(), out.begin() + 2);
    putLE16(out, 8, count);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::size_t at = 14 + 24 * i;
        out.at(at) = records[i].dataType;
        out.at(at + 1) = records[i].identifier;
        putLE16(out, at + 4, records[i].size);
        putFloatLE(out, at + 12, records[i].x);
        putFloatLE(out, at + 16, records[i].y);
        putFloatLE(out, at + 20, records[i].z);
    }
    return out;
}

TEST(FoyPacket, EdgeTable) {
    const std::array<std::uint8_t, 4> ours{10, 0, 10, 3};
    const Packet two = foyPacket(ours, 2, {{6, 1, 16, 1.5f, -2.25f, 3}, {6, 2, 16, 4, 5, 6}});
    struct Case {
        const char* name;
        Packet data;
        std::int64_t variables;
        std::int64_t dataType;
        std::string expected;
    };
    const Case cases[] = {
        {"two records", two, 2, 6, "inputs: 1=1.5,-2.25,3 2=4,5,6"},
        {"37 bytes", resized(foyPacket(ours, 1, {{}}), 37), 1, 6, "Ignoring packet of size 37, must be at least 38"},
        {"other publisher", foyPacket({10, 0, 10, 4}, 55, {{}}), 55, 6,
         "Ignoring packet with publisher 10.0.10.4, must be 10.0.10.3"},
        {"other count", foyPacket(ours, 54, {{}}), 55, 6, "Ignoring packet with 54 variables, must be 55"},
        {"60 bytes for two", resized(two, 60), 2, 6, "Not enough data for number of variables expected"},
        {"62 bytes for two", resized(two, 62), 2, 6, "inputs: 1=1.5,-2.25,3 2=4,5,6"},
        {"count zero", foyPacket(ours, 0, {{}}), 0, 6, "inputs:"},
        {"other data type left out", foyPacket(ours, 2, {{7, 1}, {6, 2, 16, 1, 1, 1}}), 2, 6, "inputs: 2=1,1,1"},
        {"size field 15 left out", foyPacket(ours, 2, {{6, 1, 15}, {6, 2, 16, 1, 1, 1}}), 2, 6, "inputs: 2=1,1,1"},
        {"identifier 255", foyPacket(ours, 1, {{6, 255}}), 1, 6, "inputs: 255=0,0,0"},
        // A stored count or type beyond the field's width matches nothing, never a truncated value.
        {"count 65591 is not 55", foyPacket(ours, 55, {{}}), 65591, 6,
         "Ignoring packet with 55 variables, must be 65591"},
        {"data type 262 is not 6", foyPacket(ours, 1, {{6, 1}}), 1, 262, "inputs:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputSystem_Foy system;
        system.setInputVariablesCount(c.variables);
        system.setDataType(c.dataType);
        EXPECT_EQ(resultText(parseFoyPacket(c.data, system)), c.expected);
    }
}

TEST(FoyPacket, ThePublisherIsComparedWithTheSettingAsText) {
    InputSystem_Foy system;
    system.setInputVariablesCount(1);
    system.setSourceIP("192.168.1.10");
    EXPECT_EQ(resultText(parseFoyPacket(foyPacket({0xC0, 0xA8, 0x01, 0x0A}, 1, {{6, 9}}), system)), "inputs: 9=0,0,0");
    system.setSourceIP("192.168.001.010");
    EXPECT_EQ(resultText(parseFoyPacket(foyPacket({0xC0, 0xA8, 0x01, 0x0A}, 1, {{6, 9}}), system)),
              "Ignoring packet with publisher 192.168.1.10, must be 192.168.001.010");
}

TEST(ENNet14Packet, EdgeTable) {
    const struct {
        Packet data;
        std::string expected;
    } cases[] = {
        {{0x00, 0x07, 0xFF, 0xFF, 0xFF, 0xFE}, "inputs: 7=-2"},
        {{0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xAA}, "inputs: -1=2147483647"},
        {{0x80, 0x00, 0x80, 0x00, 0x00, 0x00}, "inputs: -32768=-2147483648"},
        {{0x00, 0x07, 0xFF, 0xFF, 0xFF}, "Ignoring packet of size 5, must be at least 6"},
        {{}, "Ignoring packet of size 0, must be at least 6"},
    };
    for (const auto& c : cases) EXPECT_EQ(resultText(parseENNet14Packet(c.data)), c.expected);
}

// Simotion: header 53423, world at 8, count at 12, first identifier at 20, values at 24 + 14 i.
Packet simotionPacket(std::uint32_t world, std::uint32_t count, std::uint32_t first, const std::vector<std::uint32_t>& values,
                     std::uint32_t header = 53423) {
    Packet out(24 + 14 * values.size(), 0xEE);
    putBE32(out, 0, header);
    putBE32(out, 8, world);
    putBE32(out, 12, count);
    putBE32(out, 20, first);
    for (std::size_t i = 0; i < values.size(); ++i) putBE32(out, 24 + 14 * i, values[i]);
    return out;
}

TEST(SimotionPacket, EdgeTable) {
    const Packet three = simotionPacket(2, 3, 100, {10, 11, 12});
    const struct {
        const char* name;
        Packet data;
        std::string expected;
    } cases[] = {
        {"56 bytes hold three", resized(three, 56), "inputs: 2/100=10 2/101=11 2/102=12"},
        {"55 bytes hold two", resized(three, 55), "inputs: 2/100=10 2/101=11"},
        {"count below the records", simotionPacket(2, 1, 100, {10, 11}), "inputs: 2/100=10"},
        {"count zero", simotionPacket(2, 0, 100, {10}), "inputs:"},
        {"unsigned value", simotionPacket(0, 1, 1, {0xFFFFFFFF}), "inputs: 0/1=4294967295"},
        {"27 bytes", resized(three, 27), "Ignoring packet of size 27, must be at least 28"},
        {"header", simotionPacket(2, 1, 1, {1}, 0x0000D0AE), "Ignoring packet with header 53422, must be 53423"},
        {"header read unsigned", simotionPacket(2, 1, 1, {1}, 0xFFFFFFFF),
         "Ignoring packet with header 4294967295, must be 53423"},
        // Numbered on past the 32-bit range rather than wrapping to 0, which another axis owns.
        {"identifiers past 32 bits", simotionPacket(7, 2, 0xFFFFFFFF, {1, 2}),
         "inputs: 7/4294967295=1 7/4294967296=2"},
        {"huge count in a short datagram", simotionPacket(1, 0xFFFFFFFF, 5, {1}), "inputs: 1/5=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resultText(parseSimotionPacket(c.data)), c.expected);
    }
}

// MARDECK NET: tag, scaling at 14, version at 16, count at 20, records of 10 bytes from 30.
struct MardeckRecord {
    std::uint16_t identifier = 0;
    std::int32_t value = 0;
    std::uint16_t tail = 0;
};
Packet mardeckPacket(std::uint16_t scaling, std::uint16_t version, std::uint8_t count,
                    const std::vector<MardeckRecord>& records) {
    Packet out(30 + 10 * records.size(), 0);
    std::memcpy(out.data(), "MARDECK NET", 12);
    putBE16(out, 14, scaling);
    putBE16(out, 16, version);
    out.at(20) = count;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::size_t at = 30 + 10 * i;
        putBE16(out, at, records[i].identifier);
        putBE32(out, at + 2, static_cast<std::uint32_t>(records[i].value));
        putBE16(out, at + 8, records[i].tail);
    }
    return out;
}

TEST(MardeckNetPacket, EdgeTable) {
    const std::vector<MardeckRecord> pair{{13, 4500}, {12, 4500}};
    Packet blankTag = mardeckPacket(0, 1, 1, {{1, 1}});
    blankTag[11] = ' ';
    const struct {
        const char* name;
        Packet data;
        std::string expected;
    } cases[] = {
        {"scaling on", mardeckPacket(1, 1, 2, pair), "inputs: 13=45 12=4500"},
        {"scaling off", mardeckPacket(0, 1, 2, pair), "inputs: 13=4500 12=4500"},
        {"scaling flag 257 is off", mardeckPacket(257, 0, 2, pair), "inputs: 13=4500 12=4500"},
        {"scaled identifiers end in 3, 4 or 5", mardeckPacket(1, 1, 4, {{3, 1}, {24, -250}, {105, 7}, {6, 9}}),
         "inputs: 3=0.01 24=-2.5 105=0.070000000000000007 6=9"},
        {"version 2", mardeckPacket(0, 2, 1, {{1, 1}}),
         "Protocol version 2, greater than maximum supported version 1"},
        {"tag with a blank for its zero", blankTag, "nothing"},
        {"39 bytes", resized(mardeckPacket(0, 1, 1, {{1, 1}}), 39), "Ignoring packet of size 39, must be at least 40"},
        {"count zero", mardeckPacket(0, 1, 0, pair), "inputs:"},
        {"record with a tail skipped", mardeckPacket(0, 1, 2, {{1, 1, 1}, {2, 2}}), "inputs: 2=2"},
        {"list ends early", mardeckPacket(0, 1, 200, pair), "inputs: 13=4500 12=4500"},
        {"last record cut short", resized(mardeckPacket(0, 1, 2, pair), 49), "inputs: 13=4500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resultText(parseMardeckNetPacket(c.data)), c.expected);
    }
}

}  // namespace
}  // namespace pelomar
