/*
 * Checks the building and reading of sACN data packets against one packet written out by hand.
 * That golden packet is the shared reference: assembling from templates must reproduce it byte for
 * byte, and the root, framing and DMP readers must return its fields. Most other tests copy it,
 * alter a few bytes at fixed offsets and look at which reader still accepts it, so a change to its
 * layout shifts the offsets used throughout. The remaining tests cover the template's name and
 * priority bytes and the multicast address, and tshark decodes the same bytes as an independent
 * check.
 */
#include "sacn_service/hub/SACNHubPacket.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/FieldCases.h"
#include "support/NameFieldCases.h"
#include "support/SACNWire.h"
#include "support/TemporaryFolder.h"

using namespace pelomar;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The same sixteen bytes are spelled out at offsets 22 to 37 of the golden packet and in the text
// expected from tshark, so the three must change together.
const Uuid kCID = *Uuid::fromString("5A3F9C21-7B44-4E0D-8F61-2C9B13E7A055");

// A levels packet of universe 300, written out by hand from the E1.31 data packet table:
// sequence 7, priority 100, source "Pelomar Desk", slot 1 at 255, slot 2 at 128, slot 512
// at 1. The tshark test below checks that an outside dissector reads the same fields.
Bytes goldenPacket() {
    // Each length counts from its own flags field to the end of the 638 bytes: 638 - 16 = 622 for
    // the root layer, 638 - 38 = 600 for framing and 638 - 115 = 523 for DMP.
    Bytes bytes = {
        0x00, 0x10,                                                  // root preamble size
        0x00, 0x00,                                                  // root post-amble size
        'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0x00, 0x00, 0x00,  // ACN packet identifier
        0x72, 0x6E,                                                  // root flags 0x7, length 622
        0x00, 0x00, 0x00, 0x04,                                      // root vector: data
        0x5A, 0x3F, 0x9C, 0x21, 0x7B, 0x44, 0x4E, 0x0D,              // CID
        0x8F, 0x61, 0x2C, 0x9B, 0x13, 0xE7, 0xA0, 0x55,
        0x72, 0x58,                                                  // framing flags 0x7, length 600
        0x00, 0x00, 0x00, 0x02,                                      // framing vector: DMP
        'P', 'e', 'l', 'o', 'm', 'a', 'r', ' ', 'D', 'e', 's', 'k',  // source name, NUL-padded to 64
    };
    // The name starts at offset 44 and fills 64 bytes, so padding to 108 puts the priority, the
    // first byte of the tail, at its fixed offset.
    bytes.resize(44 + 64, 0x00);
    const Bytes tail = {
        0x64,        // priority 100
        0x00, 0x00,  // synchronization address
        0x07,        // sequence number
        0x00,        // options
        0x01, 0x2C,  // universe 300
        0x72, 0x0B,  // DMP flags 0x7, length 523
        0x02,        // DMP vector: set property
        0xA1,        // address type and data type
        0x00, 0x00,  // first property address
        0x00, 0x01,  // address increment
        0x02, 0x01,  // property value count 513
        0x00,        // START code: levels
    };
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    // The tail ends at 126, and 512 zero slots bring the packet to 638 bytes. Slot n lies at
    // offset 125 + n, which puts slot 512 at 637.
    bytes.resize(638, 0x00);
    bytes[126] = 255;  // slot 1
    bytes[127] = 128;  // slot 2
    bytes[637] = 1;    // slot 512
    return bytes;
}

// The slots set in the golden packet, indexed from zero: slot 512 is levels[511].
SACNLevels goldenLevels() {
    SACNLevels levels{};
    levels[0] = 255;
    levels[1] = 128;
    levels[511] = 1;
    return levels;
}

// Returns an empty vector when assembly is refused, so a comparison with a full packet fails
// instead of passing on a zeroed buffer.
Bytes assemble(const HubTemplates& templates, std::uint16_t universe, std::uint8_t sequence, bool terminated,
               sacn::DMX::STARTCode startCode, const SACNLevels& values) {
    HubPacket packet{};
    if (!assemblePacket(templates, universe, sequence, terminated, startCode, values, packet)) return {};
    return Bytes(packet.begin(), packet.end());
}

TEST(SACNHubPacket, AssemblesTheGoldenPacketFromItsTemplates) {
    const HubTemplates templates = HubTemplates::build(kCID, "Pelomar Desk", 100);
    const Bytes golden = goldenPacket();
    // The root layer takes the first 38 bytes, up to and including the CID. It holds neither
    // universe nor sequence, so the template can be compared whole.
    EXPECT_EQ(templates.rootLayerData, Bytes(golden.begin(), golden.begin() + 38));
    EXPECT_EQ(assemble(templates, 300, 7, false, sacn::DMX::STARTCode::null, goldenLevels()), golden);
}

// Starting from the golden packet, one byte differs in each case: the options at offset 112, where
// 0x40 marks the stream as terminated, or the START code at 125. Comparing whole packets shows
// that nothing else moved.
TEST(SACNHubPacket, TerminationAndPerSlotPriorityPacketsPatchOnlyTheirBytes) {
    const HubTemplates templates = HubTemplates::build(kCID, "Pelomar Desk", 100);
    Bytes terminated = goldenPacket();
    terminated[112] = 0x40;
    EXPECT_EQ(assemble(templates, 300, 7, true, sacn::DMX::STARTCode::null, goldenLevels()), terminated);
    Bytes priorities = goldenPacket();
    priorities[125] = 0xDD;
    EXPECT_EQ(assemble(templates, 300, 7, false, sacn::DMX::STARTCode::perAddressPriority, goldenLevels()), priorities);
}

TEST(SACNHubPacket, ReadsTheGoldenPacket) {
    const Bytes packet = goldenPacket();
    EXPECT_EQ(readRootLayer(packet), kCID);
    const auto framing = readFramingLayer(packet);
    ASSERT_TRUE(framing);
    // The zero padding stays in the name, as received.
    EXPECT_EQ(framing->sourceName, std::string("Pelomar Desk") + std::string(52, '\0'));
    EXPECT_EQ(framing->priority, 100);
    EXPECT_EQ(framing->sequence, 7);
    EXPECT_EQ(framing->universe, 300);
    EXPECT_EQ(readDMPLayer(packet), goldenLevels());
}

TEST(SACNHubPacket, IncompleteTemplatesBuildNothing) {
    HubTemplates templates = HubTemplates::build(kCID, "Pelomar Desk", 100);
    // One byte short is enough to be refused; otherwise the fields after the framing template
    // would land at the wrong offsets.
    templates.framingLayerStartData.pop_back();
    HubPacket packet{};
    EXPECT_FALSE(assemblePacket(templates, 1, 0, false, sacn::DMX::STARTCode::null, SACNLevels{}, packet));
    EXPECT_FALSE(assemblePacket(HubTemplates{}, 1, 0, false, sacn::DMX::STARTCode::null, SACNLevels{}, packet));
}

// Names the one layer whose reader must refuse a case, or none when all three must accept it.
enum class Layer { root, framing, dmp, none };

TEST(SACNHubPacket, RefusesEachBadFieldAtItsLayer) {
    struct Case {
        const char* name;
        std::size_t offset;
        Bytes bytes;
        Layer refusedBy;
    };
    // Offsets count from the start of the packet, and a two-byte field is mostly changed through
    // its low byte. For example, 0x6F at 17 turns the root length from 622 into 623, and 0x02 at
    // 124 turns the value count from 513 into 514.
    const Case cases[] = {
        {"preamble size", 1, {0x11}, Layer::root},
        {"post-amble size", 3, {0x01}, Layer::root},
        {"packet identifier", 4, {'B'}, Layer::root},
        {"root flags and length", 17, {0x6F}, Layer::root},
        {"root vector 8 (extended)", 21, {0x08}, Layer::root},
        {"framing flags and length", 39, {0x59}, Layer::framing},
        {"framing vector", 43, {0x03}, Layer::framing},
        {"preview data", 112, {0x80}, Layer::framing},
        {"universe 64000", 113, {0xFA, 0x00}, Layer::framing},
        {"DMP flags and length", 116, {0x0C}, Layer::dmp},
        {"DMP vector", 117, {0x03}, Layer::dmp},
        {"address and data type", 118, {0xA2}, Layer::dmp},
        {"first property address", 120, {0x01}, Layer::dmp},
        {"address increment", 122, {0x02}, Layer::dmp},
        {"property value count", 124, {0x02}, Layer::dmp},
        {"START code 0xDD", 125, {0xDD}, Layer::dmp},
        {"stream terminated is read", 112, {0x40}, Layer::none},
        {"other option bits are ignored", 112, {0x20}, Layer::none},
        {"sequence is not checked", 111, {0xFF}, Layer::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes packet = test::withField(goldenPacket(), c.offset, c.bytes);
        // Every reader runs on every case. A bad field must be refused by its own layer and leave
        // the other two readers accepting, so a caller needs all three results before it can rely
        // on a packet.
        EXPECT_EQ(readRootLayer(packet).has_value(), c.refusedBy != Layer::root);
        EXPECT_EQ(readFramingLayer(packet).has_value(), c.refusedBy != Layer::framing);
        EXPECT_EQ(readDMPLayer(packet).has_value(), c.refusedBy != Layer::dmp);
    }
}

// Universes 1 to 63999 are accepted. The high byte comes first: 0xF9FF is 63999 and 0xFA00 is
// 64000.
TEST(SACNHubPacket, UniverseRangeAtTheEdges) {
    for (auto [high, low, accepted] : {std::tuple{0x00, 0x00, false}, {0x00, 0x01, true}, {0xF9, 0xFF, true},
                                       {0xFA, 0x00, false}}) {
        Bytes packet = goldenPacket();
        packet[113] = static_cast<std::uint8_t>(high);
        packet[114] = static_cast<std::uint8_t>(low);
        EXPECT_EQ(readFramingLayer(packet).has_value(), accepted) << high * 256 + low;
    }
}

TEST(SACNHubPacket, OnlyWholePacketsAreRead) {
    Bytes packet = goldenPacket();
    // The extra byte makes 639 while the length fields still describe 638, so each layer refuses
    // it.
    packet.push_back(0);
    EXPECT_FALSE(readRootLayer(packet));
    EXPECT_FALSE(readFramingLayer(packet));
    EXPECT_FALSE(readDMPLayer(packet));
    const Bytes golden = goldenPacket();
    // Cuts at every length from 0 to 637, including inside headers, where a reader must check the
    // size before it touches a field.
    for (std::size_t length = 0; length < 638; ++length) {
        const Bytes prefix(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(readRootLayer(prefix) || readFramingLayer(prefix) || readDMPLayer(prefix)) << length;
    }
}

// Sources may send fewer than 512 slots; the lengths must still agree with the datagram.
TEST(SACNHubPacket, ShortPacketsAreReadWhenTheirLengthsAgree) {
    auto shortened = [](std::size_t slots) { return test::shortDataPacket(goldenPacket(), slots); };
    for (std::size_t slots : {0u, 1u, 2u, 5u, 200u, 511u}) {
        SCOPED_TRACE(slots);
        const Bytes packet = shortened(slots);
        EXPECT_EQ(readRootLayer(packet), kCID);
        ASSERT_TRUE(readFramingLayer(packet));
        EXPECT_EQ(readFramingLayer(packet)->universe, 300);
        // Slots that were not sent read as zero. Even at 511 slots the level 1 of slot 512 is cut
        // off, so slots 1 and 2 are the only ones that can be non-zero.
        SACNLevels expected{};
        if (slots >= 1) expected[0] = 255;
        if (slots >= 2) expected[1] = 128;
        EXPECT_EQ(readDMPLayer(packet), expected);
    }
    // A count that disagrees with the length, and lengths left at those of 512 slots.
    EXPECT_FALSE(readDMPLayer(test::withField(shortened(5), 124, Bytes{0x07})));
    Bytes cut = goldenPacket();
    // 131 bytes is 126 plus five slots, a size accepted above when the lengths match. Here they
    // still describe 638 bytes, so the refusal comes from the lengths alone.
    cut.resize(131);
    EXPECT_FALSE(readRootLayer(cut) || readFramingLayer(cut) || readDMPLayer(cut));
}

TEST(SACNHubPacket, NameThatIsNotUTF8ReadsAsEmpty) {
    Bytes packet = goldenPacket();
    // A bad name empties the name but does not refuse the packet, so the framing result must still
    // be present.
    packet[44] = 0xC3;  // a lead byte followed by 'e'
    const auto framing = readFramingLayer(packet);
    ASSERT_TRUE(framing);
    EXPECT_EQ(framing->sourceName, "");
}

TEST(SACNHubPacket, SourceNameFieldKeepsWholeCharactersAndItsTerminator) {
    std::string twoByte30, twoByte33;
    for (int i = 0; i < 30; ++i) twoByte30 += "\xC3\xA9";
    // 33 characters take 66 bytes, but 63 are usable before the terminator. Cutting at 63 would
    // split the 32nd character, so 31 characters, 62 bytes, are kept.
    twoByte33 = twoByte30 + "\xC3\xA9\xC3\xA9\xC3\xA9";
    std::vector<pelomar::test::NameFieldCase> cases = pelomar::test::nameFieldCases(64);
    cases.push_back({"70 ASCII characters: the first 63 and a terminator", std::string(70, 'x'), 63});
    cases.push_back({"30 two-byte characters: whole, 4 zero bytes", twoByte30, 60});
    cases.push_back({"33 two-byte characters: 31 of them", twoByte33, 62});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes layer = buildFramingLayerTemplate(c.text, 100);
        ASSERT_EQ(layer.size(), kFramingLayerTemplateLength);
        // Within the framing template the name follows two bytes of flags and length and four of
        // vector, so it spans 6 to 69, and the priority sits at 70.
        const Bytes field(layer.begin() + 6, layer.begin() + 70);
        Bytes expected(c.text.begin(), c.text.begin() + static_cast<std::ptrdiff_t>(c.kept));
        expected.resize(64, 0x00);
        EXPECT_EQ(field, expected);
    }
}

TEST(SACNHubPacket, PriorityAbove200IsSentAs100) {
    // 200 is the highest priority kept as given; 201 falls back to 100 rather than being clamped
    // to 200.
    for (auto [given, sent] : {std::pair{0, 0}, {200, 200}, {201, 100}, {255, 100}}) {
        EXPECT_EQ(buildFramingLayerTemplate("x", static_cast<std::uint8_t>(given))[70], sent) << given;
    }
}

// The last two parts of the address are the universe's high and low bytes: 300 = 1 * 256 + 44
// gives 1.44, and 63999 = 249 * 256 + 255 gives 249.255.
TEST(SACNHubPacket, MulticastGroupOfAUniverse) {
    EXPECT_EQ(multicastGroup(1), "239.255.0.1");
    EXPECT_EQ(multicastGroup(300), "239.255.1.44");
    EXPECT_EQ(multicastGroup(63999), "239.255.249.255");
}

TEST(SACNHubPacket, TsharkDecodesTheSameFields) {
    if (!pelomar::test::hasTshark()) GTEST_SKIP() << "tshark is not installed";
    pelomar::test::TemporaryFolder folder;
    const auto path = folder.path() / "hub.pcap";
    pelomar::test::writePcap(path.string(), {{"239.255.1.44", {"127.0.0.1", 50000}, goldenPacket()}});
    const std::string fields =
        pelomar::test::runCommand("tshark -r '" + path.string() +
            "' --enable-heuristic acn -o acn.dmx_enable:TRUE -T fields -E separator=, -e acn.cid "
            "-e acn.dmx.source_name -e acn.dmx.priority -e acn.dmx.seq_number -e acn.dmx.option_s "
            "-e acn.dmx.universe -e acn.dmx.start_code2 -e acn.dmx.count 2>/dev/null");
    // The final 513 counts the START code and 512 slots. Error output is discarded by the command,
    // so the text must match exactly, newline included.
    EXPECT_EQ(fields, "5a3f9c21-7b44-4e0d-8f61-2c9b13e7a055,Pelomar Desk,100,7,0,300,0,513\n");
    // The slot dump: hex, ".." for zero, the last slot in decimal.
    const std::string data = pelomar::test::runCommand("tshark -r '" + path.string() +
                                 "' --enable-heuristic acn -o acn.dmx_enable:TRUE -T fields -e acn.dmx.data 2>/dev/null");
    EXPECT_NE(data.find("001-020: FF 80 .. .."), std::string::npos) << data;
    // Twelve entries follow the label, slots 501 to 512, so the closing 1 is the last slot of the
    // golden packet.
    EXPECT_NE(data.find("500-520: .. .. .. .. .. .. .. .. .. .. | ..  1"), std::string::npos) << data;
}

}  // namespace
