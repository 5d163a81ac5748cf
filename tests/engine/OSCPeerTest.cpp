// What our OSC senders put on loopback, read back by liblo's oscdump: every message must
// reach that independent decoder with the address, type tags and values ours reads.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/net/UdpSocket.h"
#include "engine/OutputSenders.h"
#include "protocols/osc/OSCMessage.h"

namespace pelomar {
namespace {

bool hasOscdump() { return std::system("command -v oscdump > /dev/null 2>&1") == 0; }

// A free loopback port: bound, read back, let go.
std::uint16_t freePort() {
    net::UdpSocket probe;
    EXPECT_TRUE(probe.bindToPortOnInterface(0, "lo").ok());
    return probe.localEndpoint().value().port;
}

// oscdump on a port, its lines read with a deadline so a silent peer fails the test
// instead of hanging it.
class Oscdump {
public:
    explicit Oscdump(std::uint16_t port) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            const std::string text = std::to_string(port);
            execlp("oscdump", "oscdump", "-L", text.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
    }
    ~Oscdump() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        close(out_);
    }

    // The next line without its time tag, or none after the wait.
    std::optional<std::string> line(int waitMs = 10000) {
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string whole = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return whole.substr(whole.find(' ') + 1);
            }
            pollfd ready{out_, POLLIN, 0};
            if (poll(&ready, 1, waitMs) <= 0) return std::nullopt;
            char chunk[512];
            const ssize_t got = read(out_, chunk, sizeof chunk);
            if (got <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// Our decoder's reading of the bytes in oscdump's layout: address, tags, values.
std::string asOscdumpLine(const osc::Bytes& bytes) {
    const auto decoded = osc::decodeOSCPacket(bytes);
    EXPECT_TRUE(decoded.ok() && decoded->size() == 1);
    if (!decoded.ok() || decoded->empty()) return {};
    const osc::OSCMessage& message = decoded->front();
    std::ostringstream line;
    line << message.address << ' ' << message.typeTags().substr(1);
    for (const osc::OSCArgument& argument : message.arguments) {
        line << ' ';
        if (const auto* i = std::get_if<std::int32_t>(&argument)) line << *i;
        if (const auto* f = std::get_if<float>(&argument)) {
            char text[64];
            std::snprintf(text, sizeof text, "%f", static_cast<double>(*f));
            line << text;
        }
        if (const auto* s = std::get_if<std::string>(&argument)) line << '"' << *s << '"';
    }
    return line.str();
}

TEST(OSCPeer, EverySendDecodesInOscdumpAsInOurDecoder) {
    if (!hasOscdump()) GTEST_SKIP() << "oscdump is not installed (Debian package liblo-tools)";
    using Send = OutputCache_OSC::MessageSend;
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

    const std::uint16_t port = freePort();
    Oscdump peer(port);
    OSCPacketSender sender;
    sender.setPort(port);
    sender.setHost("127.0.0.1");
    ASSERT_TRUE(sender.bindSocket());
    // oscdump listens a moment after it starts: knock until it answers.
    std::optional<std::string> first;
    for (int tries = 0; tries < 100 && !first; ++tries) {
        sender.send(osc::OSCMessage{"/ready", {}});
        first = peer.line(100);
    }
    ASSERT_TRUE(first) << "oscdump printed nothing";
    while (peer.line(200)) {
    }

    for (const osc::OSCMessage& message : messages) {
        SCOPED_TRACE(message.address);
        const auto bytes = osc::encodeOSCMessage(message);
        ASSERT_TRUE(bytes.ok());
        ASSERT_TRUE(sender.send(bytes.value()));
        const std::optional<std::string> seen = peer.line();
        ASSERT_TRUE(seen);
        EXPECT_EQ(*seen, asOscdumpLine(bytes.value()));
    }
}

}  // namespace
}  // namespace pelomar
