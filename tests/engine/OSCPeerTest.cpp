// What our OSC senders put on loopback, read back by liblo's oscdump: every message must
// reach that independent decoder with the address, type tags and values ours reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Oscdump.h"
#include "app/net/UdpSocket.h"
#include "engine/OutputSenders.h"
#include "protocols/osc/OSCMessage.h"

namespace pelomar {
namespace {

using test::hasOscdump;
using test::Oscdump;

// Our decoder's reading of the bytes in oscdump's layout: address, tags, values.
std::string asOscdumpLine(const osc::Bytes& bytes) {
    const auto decoded = osc::decodeOSCPacket(bytes);
    EXPECT_TRUE(decoded.ok() && decoded->size() == 1);
    // EXPECT only records the failure and carries on, so this return keeps front() from being
    // called on an empty list.
    if (!decoded.ok() || decoded->empty()) return {};
    const osc::OSCMessage& message = decoded->front();
    std::ostringstream line;
    // The tag string opens with a comma, which oscdump does not print, so it is cut off: ",if"
    // becomes "if".
    line << message.address << ' ' << message.typeTags().substr(1);
    for (const osc::OSCArgument& argument : message.arguments) {
        line << ' ';
        // An argument holds one type, so at most one of these three tests matches and adds its
        // text after the space.
        if (const auto* i = std::get_if<std::int32_t>(&argument)) line << *i;
        if (const auto* f = std::get_if<float>(&argument)) {
            char text[64];
            // Six decimals, as oscdump prints floats: 127.5 becomes 127.500000.
            std::snprintf(text, sizeof text, "%f", static_cast<double>(*f));
            line << text;
        }
        // The quotes keep an empty string visible as "", distinct from a message with no argument.
        if (const auto* s = std::get_if<std::string>(&argument)) line << '"' << *s << '"';
    }
    return line.str();
}

TEST(OSCPeer, EverySendDecodesInOscdumpAsInOurDecoder) {
    if (!hasOscdump()) GTEST_SKIP() << "oscdump is not installed (Debian package liblo-tools)";
    using Send = OutputCache_OSC::MessageSend;
    // The values include fractions, a negative and 4294967301, which is 2^32 + 5 and does not fit
    // 32 bits. Only agreement between the two decoders is checked, not which number each value
    // turns into.
    const std::vector<osc::OSCMessage> messages = {
        oscOutputMessage(Send{"/eos/user/99/chan/1000/param/intens/dmx", std::vector<double>{127.5}, false}),
        oscOutputMessage(Send{"/eos/user/99/chan/1000/param/intens/dmx", std::vector<double>{127.9}, true}),
        oscOutputMessage(Send{"/level", std::vector<double>{0.1}, false}),
        oscOutputMessage(Send{"/level", std::vector<double>{4294967301.0}, true}),
        oscOutputMessage(Send{"/level", std::vector<double>{-3.7}, true}),
        oscOutputMessage(Send{"/eos/user/99/newcmd/chan/1000/intens/sneak/3.0/#", std::nullopt, false}),
        oscOutputMessage(Send{"no slash", std::vector<double>{1}, false}),
        directOSCMessage("/zone/enter", std::nullopt, std::nullopt, std::string("Stage left")),
        directOSCMessage("/zone/empty", std::nullopt, std::nullopt, std::string()),
        directOSCMessage("/zone/none", std::nullopt, std::nullopt, std::nullopt),
        directOSCMessage("/zone/both", 7, 2.5, std::nullopt),
    };

    const std::uint16_t port = test::freePort();
    Oscdump peer(port);
    OSCPacketSender sender;
    sender.setPort(port);
    sender.setHost("127.0.0.1");
    ASSERT_TRUE(sender.bindSocket());
    // oscdump listens a moment after it starts: knock until it answers.
    std::optional<std::string> first;
    // Datagrams sent before oscdump has bound its port are lost, hence the repeats: up to 100
    // knocks, each waiting about 100 ms for a line, some ten seconds in all.
    for (int tries = 0; tries < 100 && !first; ++tries) {
        sender.send(osc::OSCMessage{"/ready", {}});
        first = peer.line(100);
    }
    ASSERT_TRUE(first) << "oscdump printed nothing";
    // Several knocks may have been answered. Reading on until 200 ms pass in silence discards
    // them, so that the first line read below belongs to the first message and not to a late
    // /ready.
    while (peer.line(200)) {
    }

    for (const osc::OSCMessage& message : messages) {
        SCOPED_TRACE(message.address);
        const auto bytes = osc::encodeOSCMessage(message);
        ASSERT_TRUE(bytes.ok());
        // The encoded bytes themselves are sent, so both decoders read the same packet. Each
        // message waits for its line before the next goes out, which keeps lines and messages
        // paired.
        ASSERT_TRUE(sender.send(bytes.value()));
        const std::optional<std::string> seen = peer.line();
        ASSERT_TRUE(seen);
        EXPECT_EQ(*seen, asOscdumpLine(bytes.value()));
    }
}

}  // namespace
}  // namespace pelomar
