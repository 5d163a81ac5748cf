/*
 * Checks the name advertisement layer, which is either a request or a reply listing points with
 * their names. Bit 7 of the options byte, at offset 4, tells the two apart, and the builder sets
 * it when its list is not empty. Built layers get their Length from withNameAdvertisementLength
 * before parsing. The parser is strict about the layer's structure, where a fault fails the whole
 * layer, but lenient about a single name, where only that entry is dropped.
 */
#include "protocols/otp/NameAdvertisementLayer.h"

#include <gtest/gtest.h>

#include <string_view>

#include "support/NameFieldCases.h"

namespace pelomar::otp {
namespace {

// Length leaves out its own two bytes and the vector's: a layer with one entry has 48 bytes and
// gets 44.
Bytes withNameAdvertisementLength(Bytes layer) {
    writeUInt16(layer, kNameAdvertisementLayerLengthOffset, static_cast<std::uint16_t>(layer.size() - 4));
    return layer;
}

TEST(NameAdvertisementLayer, AnEmptyListIsARequestAnyOtherAReply) {
    const Bytes request = buildNameAdvertisementLayer({});
    // The builder leaves Length at 0, so a built layer cannot be parsed until it has been filled
    // in.
    EXPECT_EQ(request, (Bytes{0, 1, 0, 0, 0x00, 0, 0, 0, 0}));
    const AddressPointDescription two[] = {{1, 1, 1, "Left"}, {1, 1, 2, "Right"}};
    const Bytes reply = withNameAdvertisementLength(buildNameAdvertisementLayer(two));
    // A 9-byte header and two entries of 39: system 1, group 2, point 4 and name 32 bytes.
    EXPECT_EQ(reply.size(), 9u + 78u);
    EXPECT_EQ(reply[4], 0x80);

    const auto parsed = parseNameAdvertisementLayer(reply);
    ASSERT_TRUE(parsed.ok());
    EXPECT_FALSE(parsed->isRequest);
    ASSERT_EQ(parsed->addressPointDescriptions.size(), 2u);
    EXPECT_EQ(parsed->addressPointDescriptions[0].pointName, "Left");
    EXPECT_EQ(parsed->addressPointDescriptions[1].pointName, "Right");
    EXPECT_EQ(parsed->addressPointDescriptions[1].address(), (OTPAddress{1, 1, 2}));
}

// A point name of the field's whole width travels whole and reads back unchanged.
TEST(NameAdvertisementLayer, PointNamesAtTheFieldsEdgeFillItAndReadBack) {
    for (const test::NameFieldCase& c : test::nameFieldCases(kNameFieldWidth, kNameFieldWidth)) {
        SCOPED_TRACE(c.name);
        const AddressPointDescription one[] = {{1, 2, 3, c.text}};
        const Bytes reply = withNameAdvertisementLength(buildNameAdvertisementLayer(one));
        ASSERT_EQ(reply.size(), 9u + 39u);
        // The first `kept` bytes of the text are what the field should hold; the rest of its width
        // is zeros.
        Bytes expected(c.text.begin(), c.text.begin() + static_cast<std::ptrdiff_t>(c.kept));
        expected.resize(kNameFieldWidth, 0);
        // The name starts after the 9-byte header and the entry's 7 address bytes.
        EXPECT_EQ(Bytes(reply.begin() + 9 + 7, reply.end()), expected);
        const auto parsed = parseNameAdvertisementLayer(reply);
        ASSERT_TRUE(parsed.ok());
        ASSERT_EQ(parsed->addressPointDescriptions.size(), 1u);
        EXPECT_EQ(parsed->addressPointDescriptions[0].pointName, c.text.substr(0, c.kept));
    }
}

TEST(NameAdvertisementLayer, OptionsBitSevenClearIsARequestWhateverFollows) {
    // 0x7F sets each bit but the one that counts, so the other option bits must not turn a request
    // into a reply.
    for (std::uint8_t options : {std::uint8_t{0x00}, std::uint8_t{0x7F}}) {
        Bytes request = buildNameAdvertisementLayer({});
        request[4] = options;
        // Three bytes could not be a list of 39-byte entries. They pass because the list of a
        // request is not looked at.
        request.insert(request.end(), {1, 2, 3});  // stray bytes, counted by Length
        const auto parsed = parseNameAdvertisementLayer(withNameAdvertisementLength(request));
        ASSERT_TRUE(parsed.ok());
        EXPECT_TRUE(parsed->isRequest);
        EXPECT_TRUE(parsed->addressPointDescriptions.empty());
    }
}

TEST(NameAdvertisementLayer, EntriesWithNamesThatAreNotUTF8AreLeftOut) {
    const AddressPointDescription three[] = {{1, 1, 1, "One"}, {1, 1, 2, "Two"}, {1, 1, 3, "Three"}};
    Bytes reply = withNameAdvertisementLength(buildNameAdvertisementLayer(three));
    // Header, first entry, then the second entry's address: offset 55 is the T of "Two". The byte
    // 0xFF occurs nowhere in valid UTF-8.
    reply[9 + 39 + 7] = 0xFF;  // the second name
    const auto parsed = parseNameAdvertisementLayer(reply);
    ASSERT_TRUE(parsed.ok());
    ASSERT_EQ(parsed->addressPointDescriptions.size(), 2u);
    EXPECT_EQ(parsed->addressPointDescriptions[0].pointName, "One");
    EXPECT_EQ(parsed->addressPointDescriptions[1].pointName, "Three");
}

TEST(NameAdvertisementLayer, BadLayersGiveTheirTexts) {
    // An empty list builds a request, so the reply bit has to be set by hand to get a reply with
    // nothing in it.
    Bytes emptyReply = buildNameAdvertisementLayer({});
    emptyReply[4] = 0x80;
    const AddressPointDescription one[] = {{1, 1, 1, "One"}};
    Bytes fortyBytes = buildNameAdvertisementLayer(one);
    // One byte more than a whole entry. The Length set in the table below counts it, so the list
    // check is the one that fails.
    fortyBytes.push_back(0);
    Bytes vector2 = withNameAdvertisementLength(buildNameAdvertisementLayer(one));
    vector2[1] = 2;

    struct Case { std::string_view name; Bytes bytes; std::string_view text; };
    const Case cases[] = {
        {"reply without entries", withNameAdvertisementLength(emptyReply),
         "Invalid List of Address Point Descriptions in Name Advertisement Layer."},
        {"40-byte list", withNameAdvertisementLength(fortyBytes),
         "Invalid List of Address Point Descriptions in Name Advertisement Layer."},
        {"vector 2", vector2, "Invalid Vector 2 in Name Advertisement Layer."},
        {"length not set", buildNameAdvertisementLayer(one), "Invalid Length in Name Advertisement Layer."},
        {"eight bytes", Bytes(8, 0), "Insufficient length for Name Advertisement Layer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseNameAdvertisementLayer(c.bytes).error().logDescription(), c.text);
    }
}

}  // namespace
}  // namespace pelomar::otp
