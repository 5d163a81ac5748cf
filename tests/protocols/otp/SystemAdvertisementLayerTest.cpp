/*
 * Checks building and parsing of the layer that either asks for system numbers or lists them. The
 * builder leaves the length unset, so withSystemAdvertisementLength has to fill it in before a
 * layer parses; single bytes are then overwritten to reach the other cases. Numbers out of range
 * are dropped and reported, whereas a bad vector, a bad length or a reply without numbers fails
 * the whole layer.
 */
#include "protocols/otp/SystemAdvertisementLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace pelomar::otp {
namespace {

Bytes withSystemAdvertisementLength(Bytes layer) {
    // The length counts what follows the first four bytes: a reply with two numbers has 11 bytes
    // and gets 7.
    writeUInt16(layer, kSystemAdvertisementLayerLengthOffset, static_cast<std::uint16_t>(layer.size() - 4));
    return layer;
}

TEST(SystemAdvertisementLayer, ReportsAndDropsNumbersOutOfRangeInListOrder) {
    // 200 is the highest number kept, while 0 and 201 lie just outside the range on either side.
    const std::uint8_t systems[] = {1, 0, 200, 201, 7};
    std::vector<std::string> reports;
    const auto parsed =
        parseSystemAdvertisementLayer(withSystemAdvertisementLength(buildSystemAdvertisementLayer(systems)),
                                      [&](const std::string& text) { reports.push_back(text); });
    ASSERT_TRUE(parsed.ok());
    EXPECT_FALSE(parsed->isRequest);
    EXPECT_EQ(parsed->systemNumbers, (std::vector<std::uint8_t>{1, 200, 7}));
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "Invalid System Number 0 in List of System Numbers in System Advertisement Layer.",
                           "Invalid System Number 201 in List of System Numbers in System Advertisement Layer.",
                       }));

    // Without a reporter the same numbers are dropped, and the parse still succeeds.
    EXPECT_EQ(parseSystemAdvertisementLayer(withSystemAdvertisementLength(buildSystemAdvertisementLayer(systems)))
                  .value()
                  .systemNumbers,
              (std::vector<std::uint8_t>{1, 200, 7}));
}

TEST(SystemAdvertisementLayer, RequestsAndReplies) {
    EXPECT_EQ(buildSystemAdvertisementLayer({}), (Bytes{0, 1, 0, 0, 0x00, 0, 0, 0, 0}));
    EXPECT_TRUE(parseSystemAdvertisementLayer(withSystemAdvertisementLength(buildSystemAdvertisementLayer({})))
                    .value()
                    .isRequest);

    Bytes request = buildSystemAdvertisementLayer({});
    // The top bit of byte 4 tells a reply from a request. 0x7F sets the other seven bits, and the
    // layer is still a request.
    request[4] = 0x7F;
    EXPECT_TRUE(parseSystemAdvertisementLayer(withSystemAdvertisementLength(request)).value().isRequest);

    const std::uint8_t systems[] = {9, 3};
    const Bytes reply = withSystemAdvertisementLength(buildSystemAdvertisementLayer(systems));
    EXPECT_EQ(reply, (Bytes{0, 1, 0, 7, 0x80, 0, 0, 0, 0, 9, 3}));
}

TEST(SystemAdvertisementLayer, BadLayersGiveTheirTexts) {
    // An empty list makes the builder produce a request, so a reply without numbers is reached by
    // setting the reply bit by hand.
    Bytes emptyReply = buildSystemAdvertisementLayer({});
    emptyReply[4] = 0x80;
    const std::uint8_t one[] = {1};
    Bytes vector3 = withSystemAdvertisementLength(buildSystemAdvertisementLayer(one));
    vector3[1] = 3;

    struct Case { std::string_view name; Bytes bytes; std::string_view text; };
    // Eight bytes are one short of the nine that a request takes up, so the last case fails on its
    // size before its zero vector is judged.
    const Case cases[] = {
        {"reply without numbers", withSystemAdvertisementLength(emptyReply),
         "Invalid List of System Numbers in System Advertisement Layer."},
        {"vector 3", vector3, "Invalid Vector 3 in System Advertisement Layer."},
        {"length not set", buildSystemAdvertisementLayer(one), "Invalid Length in System Advertisement Layer."},
        {"eight bytes", Bytes(8, 0), "Insufficient length for System Advertisement Layer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseSystemAdvertisementLayer(c.bytes).error().logDescription(), c.text);
    }
}

}  // namespace
}  // namespace pelomar::otp
