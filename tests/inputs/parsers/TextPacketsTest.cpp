/*
 * Runs the three text packet parsers over tables of datagrams and compares each result as one line
 * of text from resultText. The tables hold well-formed packets beside cut, blank, unreadable and
 * non-UTF-8 ones, so they fix which input drops one entry, which reads as zero and which refuses
 * the whole packet. The STS and Spikemark parsers need just the bytes, while the PRG parser also
 * takes a system that carries the group layout.
 */
#include "inputs/parsers/TextPackets.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "ParseResultText.h"
#include "inputs/types/InputSystem.h"

namespace pelomar {
namespace {

using Datagram = std::vector<std::uint8_t>;
using test::resultText;

Datagram datagram(std::string_view s) { return Datagram(s.begin(), s.end()); }
// 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue one, so the bytes are not valid
// text although the rest looks like an STS entry.
const Datagram kNotUTF8{'1', ':', 0xC3, 0x28, ',', '0'};

// Entries end at a semicolon and need three filled fields, parted by a colon or a comma:
// "2,3.75,x" gives 2=3.75, while "4:1.5" has two fields and "3:1e3:x:y" four, so both are dropped
// without an error. A value that is no finite number, such as "abc", "1.5 " or "1e999", keeps its
// entry and reads as 0. The blank in " 5" stays in the identifier, hence the two blanks in that
// expected text.
TEST(STSPacket, EdgeTable) {
    const struct {
        Datagram data;
        std::string expected;
    } cases[] = {
        {datagram("1:2.5,0;2,3.75,x;bad"), "inputs: 1=2.5 2=3.75"},
        {datagram("7:abc,1"), "inputs: 7=0"},
        {datagram("4:1.5"), "inputs:"},
        {datagram(" 5:1,0"), "inputs:  5=1"},
        {datagram("8:1.5 ,0"), "inputs: 8=0"},
        {datagram("9:,1;10:1:"), "inputs:"},
        {datagram("3:1e3:x:y;4:-0.5,0\n"), "inputs: 4=-0.5"},
        {datagram("5:1e999,0;6:nan,0"), "inputs: 5=0 6=0"},
        {datagram(""), "inputs:"},
        {kNotUTF8, "STS data not in format expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.data.begin(), c.data.end()));
        EXPECT_EQ(resultText(parseSTSPacket(c.data)), c.expected);
    }
}

// A group is an identifier followed by its properties, and the index counts from the identifier as
// 0. With 3 properties and index 2, " A1, x, 3.5, y" is one group of four fields and its value is
// 3.5; with 0 and 0 the identifier is its own value and reads as 0. A cut group after a whole one
// is dropped, but a packet shorter than one group is a layout error. A first identifier without
// its leading blank loses its group.
TEST(PRGPacket, EdgeTable) {
    const std::string layout = "PRG data contains unexpected axis properties";
    const struct {
        Datagram data;
        std::int64_t properties;
        std::int64_t index;
        std::string expected;
    } cases[] = {
        {datagram(" A1, 10.5, A2, 20.25"), 1, 1, "inputs: A1=10.5 A2=20.25"},
        {datagram("A1, 10.5, A2, 20.25"), 1, 1, "inputs: A2=20.25"},
        {datagram(" A1"), 1, 1, layout},
        {datagram(" A1, 10.5, A2"), 1, 1, "inputs: A1=10.5"},
        {datagram(" A1, -0000000000000012.500"), 1, 1, "inputs: A1=12.5"},
        {datagram(" A1, -12.5"), 1, 1, "inputs: A1=-12.5"},
        {datagram(" A1,\t10.5"), 1, 1, "inputs:"},
        {datagram(" A1, 10.5\r\n"), 1, 1, "inputs: A1=10.5"},
        {datagram(" \t, 10.5, A2,  "), 1, 1, "inputs:"},
        {datagram(" A1, 10.5x"), 1, 1, "inputs: A1=0"},
        {datagram(" A1, x, 3.5, y, B2, x, 4, y"), 3, 2, "inputs: A1=3.5 B2=4"},
        {datagram(" A1, B1"), 0, 0, "inputs: A1=0 B1=0"},
        {kNotUTF8, 1, 1, "PRG data not in format expected"},
        // Settings from a damaged show: refused with the layout error, never read outside the
        // text or divided by a group size of zero.
        {datagram(" A1, 10.5"), -1, 0, layout},
        {datagram(" A1, 10.5"), -5, 1, layout},
        {datagram(" A1, 10.5, A2, 20.25"), 1, 2, layout},
        {datagram(" A1, 10.5, A2, 20.25"), 1, -1, layout},
        {datagram(" A1, 10.5"), INT64_MAX, 1, layout},
        {datagram(" A1, 10.5"), 1, INT64_MIN, layout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.data.begin(), c.data.end()) + " / " + std::to_string(c.properties) + " / " +
                     std::to_string(c.index));
        // A new system for each row keeps one row's layout from reaching the next.
        InputSystem_PRG system;
        system.setAxisPropertiesCount(c.properties);
        system.setAxisPositionIndex(c.index);
        EXPECT_EQ(resultText(parsePRGPacket(c.data, system)), c.expected);
    }
}

// Three outcomes are kept apart. A wrong command or wrong quoting is an error; a right command
// with a missing or unreadable number, even one followed by a newline, gives nothing; and a
// readable number gives one input. A further number after the value is ignored, and an empty
// quoted name is accepted as an empty identifier.
TEST(SpikemarkPacket, EdgeTable) {
    const std::string unrecognised = "Spikemark data not recognised";
    const struct {
        Datagram data;
        std::string expected;
    } cases[] = {
        {datagram("setInput \"Tracker 1\" 12.5"), "inputs: Tracker 1=12.5"},
        {datagram("setInput \"Tracker 1\" 12.5 1000"), "inputs: Tracker 1=12.5"},
        {datagram("setInput \"Tracker 1\" fast"), "nothing"},
        {datagram("setInput \"Tracker 1\" 12.5\n"), "nothing"},
        {datagram("setInput \"Tracker 1\" "), "nothing"},
        {datagram("setInput Tracker 1 12.5"), unrecognised},
        {datagram("setInput \"Tracker 1 12.5"), unrecognised},
        {datagram("setInput \"A\" \"B\" 1"), unrecognised},
        {datagram("getInput \"Tracker 1\" 12.5"), unrecognised},
        {datagram("setInput"), unrecognised},
        {datagram("setInput \"\" -3"), "inputs: =-3"},
        {Datagram{'s', 'e', 't', 0xFF}, "Spikemark data not in format expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.data.begin(), c.data.end()));
        EXPECT_EQ(resultText(parseSpikemarkPacket(c.data)), c.expected);
    }
}

}  // namespace
}  // namespace pelomar
