/*
 * Checks that OSC packets are framed for a byte stream, with a length prefix (PLH) or SLIP, and
 * that the decoder finds them again however the stream is cut into reads. Encoding is compared
 * with literal bytes. The streams given to the decode helper are literal too, not made by the
 * encoder, so a mistake shared by both sides would still show. The reset test feeds one decoder
 * directly, because the helper makes a new one for each stream.
 */
#include "engine/console/OSCStreamCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelomar {
namespace {

using Bytes = std::vector<std::uint8_t>;

// "/eos/subscribe" ,i 1: the message the link sends first.
const Bytes kSubscribe = {
    '/', 'e', 'o', 's', '/', 's', 'u', 'b', 's', 'c', 'r', 'i', 'b', 'e', 0, 0,  // address, padded to 16
    ',', 'i', 0, 0,                                                              // type tags
    0x00, 0x00, 0x00, 0x01,                                                      // int32 1
};

// "/x" ,i 0xC0DB0001: its argument holds both bytes SLIP must escape.
const Bytes kSpecial = {'/', 'x', 0, 0, ',', 'i', 0, 0, 0xC0, 0xDB, 0x00, 0x01};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// An error does not clear the packets: those completed before it stay in the list. No error means
// the decoder took the whole stream.
struct Decoded {
    std::vector<Bytes> packets;
    std::optional<OSCStreamError> error;
};

// Feeds `stream` in reads of `chunk` bytes.
Decoded decode(OSCStreamFraming framing, const Bytes& stream, std::size_t chunk,
               std::size_t maxPacket = OSCStreamDecoder::kMaxPacketSize) {
    OSCStreamDecoder decoder(framing, maxPacket);
    Decoded out;
    // Stops at the first error, since the decoder refuses what follows until it is reset. chunk
    // must be above 0, or the position would not move.
    for (std::size_t at = 0; at < stream.size() && !out.error; at += chunk) {
        const std::span<const std::uint8_t> read(stream.data() + at, std::min(chunk, stream.size() - at));
        auto status = decoder.feed(read, [&out](std::span<const std::uint8_t> p) { out.packets.emplace_back(p.begin(), p.end()); });
        if (!status.ok()) out.error = status.error();
    }
    return out;
}

TEST(OSCStreamCodec, FramesAPacketWithALengthPrefixOrSLIP) {
    // The prefix counts the packet without itself: 16 address, 4 tag and 4 argument bytes make 24,
    // which is 0x18.
    EXPECT_EQ(frameOSCPacket(kSubscribe, OSCStreamFraming::PLH), concat({{0x00, 0x00, 0x00, 0x18}, kSubscribe}));
    EXPECT_EQ(frameOSCPacket(kSubscribe, OSCStreamFraming::SLIP), concat({{0xC0}, kSubscribe, {0xC0}}));
    // Each special byte becomes two, 0xC0 as DB DC and 0xDB as DB DD, so the 12 bytes grow to 14
    // and the two ENDs make 16.
    EXPECT_EQ(frameOSCPacket(kSpecial, OSCStreamFraming::SLIP),
              (Bytes{0xC0, '/', 'x', 0, 0, ',', 'i', 0, 0, 0xDB, 0xDC, 0xDB, 0xDD, 0x00, 0x01, 0xC0}));
}

TEST(OSCStreamCodec, DecodesPacketsWhateverTheReadBoundaries) {
    struct Case {
        const char* name;
        OSCStreamFraming framing;
        Bytes stream;
    };
    const Case cases[] = {
        {"PLH", OSCStreamFraming::PLH,
         concat({{0, 0, 0, 24}, kSubscribe, {0, 0, 0, 12}, kSpecial, {0, 0, 0, 24}, kSubscribe})},
        {"SLIP", OSCStreamFraming::SLIP,
         concat({{0xC0}, kSubscribe, {0xC0, 0xC0},
                 {'/', 'x', 0, 0, ',', 'i', 0, 0, 0xDB, 0xDC, 0xDB, 0xDD, 0x00, 0x01},
                 {0xC0, 0xC0}, kSubscribe, {0xC0}})},
        // A sender that ends each packet with one END only, as RFC 1055 has it.
        {"SLIP single END", OSCStreamFraming::SLIP,
         concat({kSubscribe, {0xC0}, {'/', 'x', 0, 0, ',', 'i', 0, 0, 0xDB, 0xDC, 0xDB, 0xDD, 0x00, 0x01}, {0xC0},
                 kSubscribe, {0xC0}})},
    };
    const std::vector<Bytes> expected = {kSubscribe, kSpecial, kSubscribe};
    // Small reads cut through the framing itself. With 3 bytes at a time the first read of the PLH
    // stream ends before the 24 of its prefix, and with 1 byte 0xDB and 0xDC arrive in separate
    // reads.
    for (const Case& c : cases) {
        // One read for all three packets, then every read size down to one byte at a time.
        for (std::size_t chunk : {c.stream.size(), std::size_t{13}, std::size_t{5}, std::size_t{3}, std::size_t{1}}) {
            SCOPED_TRACE(std::string(c.name) + " in reads of " + std::to_string(chunk));
            const Decoded out = decode(c.framing, c.stream, chunk);
            EXPECT_FALSE(out.error);
            EXPECT_EQ(out.packets, expected);
        }
    }
}

TEST(OSCStreamCodec, HoldsAnIncompletePacketBack) {
    const Bytes stream = concat({{0, 0, 0, 24}, kSubscribe});
    // Cuts run from 0 to 27 of the 28 bytes, so even a packet short of its last byte must not be
    // handed over.
    for (std::size_t cut = 0; cut < stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_TRUE(decode(OSCStreamFraming::PLH, Bytes(stream.begin(), stream.begin() + cut), 1).packets.empty());
    }
    // The 24 bytes are complete, but without the closing END the decoder cannot know that.
    EXPECT_TRUE(decode(OSCStreamFraming::SLIP, concat({{0xC0}, kSubscribe}), 1).packets.empty());
    // An empty PLH packet and empty SLIP frames carry nothing.
    EXPECT_EQ(decode(OSCStreamFraming::PLH, concat({{0, 0, 0, 0, 0, 0, 0, 24}, kSubscribe}), 1).packets,
              std::vector<Bytes>{kSubscribe});
    EXPECT_TRUE(decode(OSCStreamFraming::SLIP, Bytes{0xC0, 0xC0, 0xC0}, 1).packets.empty());
}

TEST(OSCStreamCodec, AStreamThatIsNotFramedOSCEndsWithItsError) {
    using Kind = OSCStreamError::Kind;
    const std::string http = "HTTP/1.1 200 OK\r\n\r\n";
    struct Case {
        const char* name;
        OSCStreamFraming framing;
        Bytes stream;
        OSCStreamError error;
        std::string text;
    };
    // The cap is 256 here, so 257 is the smallest size refused. The 300 plain bytes fail inside
    // the 37th read (bytes 253 to 259), and the size reported is where the cap was passed, not
    // where the read ended.
    const Case cases[] = {
        {"text read as a length", OSCStreamFraming::PLH, Bytes(http.begin(), http.end()),
         {Kind::packetTooLarge, 0x48545450, 0}, "A packet of 1213486160 bytes is too large for the console stream."},
        {"length above the cap", OSCStreamFraming::PLH, Bytes{0x00, 0x00, 0x01, 0x01},
         {Kind::packetTooLarge, 257, 0}, "A packet of 257 bytes is too large for the console stream."},
        {"escape of a plain byte", OSCStreamFraming::SLIP, Bytes{0xC0, '/', 0xDB, 'A', 0xC0},
         {Kind::invalidEscape, 0, 'A'}, "Invalid SLIP escape 0x41 in the console stream."},
        {"no END within the cap", OSCStreamFraming::SLIP, Bytes(300, 'a'),
         {Kind::packetTooLarge, 257, 0}, "A packet of 257 bytes is too large for the console stream."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded out = decode(c.framing, c.stream, 7, 256);
        ASSERT_TRUE(out.error);
        EXPECT_EQ(*out.error, c.error);
        EXPECT_EQ(out.error->errorDescription(), c.text);
    }
}

TEST(OSCStreamCodec, RefusesBytesAfterAnErrorUntilReset) {
    OSCStreamDecoder decoder(OSCStreamFraming::SLIP);
    int packets = 0;
    auto count = [&packets](std::span<const std::uint8_t>) { ++packets; };
    EXPECT_FALSE(decoder.feed(Bytes{0xDB, 0x00}, count).ok());
    const Bytes good = frameOSCPacket(kSubscribe, OSCStreamFraming::SLIP);
    // This frame is well formed; it is refused because the error stays with the decoder.
    EXPECT_FALSE(decoder.feed(good, count).ok());
    EXPECT_EQ(packets, 0);
    // Reset clears the error and changes the framing too, so the next packet must come with a
    // length prefix.
    decoder.reset(OSCStreamFraming::PLH);
    EXPECT_TRUE(decoder.feed(frameOSCPacket(kSubscribe, OSCStreamFraming::PLH), count).ok());
    EXPECT_EQ(packets, 1);
}

}  // namespace
}  // namespace pelomar
