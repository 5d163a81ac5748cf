#pragma once

// sACN datagrams caught on loopback, written as a pcap and read back by tshark.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/dispatch/Queue.h"
#include "app/net/UdpSocket.h"

namespace pelomar::test {

inline constexpr std::uint16_t kSACNWirePort = 5568;

using Bytes = std::vector<std::uint8_t>;

struct Captured {
    std::string group;
    net::Endpoint from;
    Bytes bytes;
};

// The same E1.31 data packet as a source sends that has only `slots` slots: the datagram cut
// after them, its three lengths and its property value count made to agree.
inline Bytes shortDataPacket(Bytes packet, std::size_t slots) {
    packet.resize(126 + slots);
    auto put = [&packet](std::size_t offset, std::size_t value) {
        packet[offset] = static_cast<std::uint8_t>(value >> 8);
        packet[offset + 1] = static_cast<std::uint8_t>(value);
    };
    put(16, 0x7000 | (packet.size() - 16));
    put(38, 0x7000 | (packet.size() - 38));
    put(115, 0x7000 | (packet.size() - 115));
    put(123, slots + 1);
    return packet;
}

// What a receiver that merges by per-slot priority last heard of one universe from one
// source: per slot its level (-1 before any) and its priority. The receiver takes a slot from
// the source, at that level, while the priority is above the other sources'.
struct HeardFromSource {
    std::array<int, 512> level;
    std::array<int, 512> priority{};
    HeardFromSource() { level.fill(-1); }
    void hear(const Bytes& packet) {
        if (packet.size() != 638) return;
        if ((packet[112] & 0x40) != 0) {
            priority.fill(0);  // the stream ended
            return;
        }
        std::array<int, 512>& into = packet[125] == 0xDD ? priority : level;
        for (std::size_t i = 0; i < 512; ++i) into[i] = packet[126 + i];
    }
};

// Joins one universe's group on lo and keeps every datagram, in arrival order, in `into`.
class GroupCapture {
public:
    GroupCapture(std::string group, dispatch::Queue& queue, std::function<void(Captured)> sink)
        : group_(std::move(group)), queue_(queue) {
        EXPECT_TRUE(socket_.enablePortReuse().ok());
        EXPECT_TRUE(socket_.bindToPortOnAllInterfaces(kSACNWirePort).ok());
        EXPECT_TRUE(socket_.joinGroupOnInterface(group_, "lo").ok());
        EXPECT_TRUE(socket_.startReceiving(queue, [this, sink = std::move(sink)](std::span<const std::uint8_t> bytes,
                                                                                 const net::Endpoint& from) {
                               sink({group_, from, {bytes.begin(), bytes.end()}});
                           }).ok());
    }
    // A delivery already running on the queue outlasts close: it ends before its sink's owner
    // goes on to destroy what the sink fills.
    ~GroupCapture() {
        socket_.close();
        if (!queue_.isCurrent()) queue_.sync([] {});
    }

private:
    std::string group_;
    dispatch::Queue& queue_;
    net::UdpSocket socket_;
};

inline void putLE32(std::ostream& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void putLE16(std::ostream& out, std::uint16_t v) {
    out.put(static_cast<char>(v & 0xFF));
    out.put(static_cast<char>(v >> 8));
}

inline std::array<std::uint8_t, 4> ipv4Bytes(const std::string& text) {
    std::array<std::uint8_t, 4> out{};
    std::istringstream in(text);
    for (auto& byte : out) {
        int part = 0;
        char dot = 0;
        in >> part;
        in >> dot;
        byte = static_cast<std::uint8_t>(part);
    }
    return out;
}

// A pcap of raw IPv4 (link type 101): each datagram in an IPv4 and a UDP header.
inline void writePcap(const std::string& path, const std::vector<Captured>& datagrams) {
    std::ofstream out(path, std::ios::binary);
    putLE32(out, 0xA1B2C3D4);
    putLE16(out, 2);
    putLE16(out, 4);
    putLE32(out, 0);
    putLE32(out, 0);
    putLE32(out, 65535);
    putLE32(out, 101);
    std::uint32_t second = 1;
    for (const Captured& c : datagrams) {
        Bytes packet;
        const std::size_t total = 20 + 8 + c.bytes.size();
        const auto src = ipv4Bytes(c.from.address);
        const auto dst = ipv4Bytes(c.group);
        packet = {0x45, 0, static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total), 0, 1, 0x40, 0,
                  1, 17, 0, 0};
        packet.insert(packet.end(), src.begin(), src.end());
        packet.insert(packet.end(), dst.begin(), dst.end());
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < 20; i += 2) sum += (packet[i] << 8) | packet[i + 1];
        while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
        packet[10] = static_cast<std::uint8_t>(~sum >> 8);
        packet[11] = static_cast<std::uint8_t>(~sum);
        const std::size_t udpLength = 8 + c.bytes.size();
        const Bytes udp{static_cast<std::uint8_t>(c.from.port >> 8), static_cast<std::uint8_t>(c.from.port),
                        static_cast<std::uint8_t>(kSACNWirePort >> 8), static_cast<std::uint8_t>(kSACNWirePort & 0xFF),
                        static_cast<std::uint8_t>(udpLength >> 8), static_cast<std::uint8_t>(udpLength), 0, 0};
        packet.insert(packet.end(), udp.begin(), udp.end());
        packet.insert(packet.end(), c.bytes.begin(), c.bytes.end());
        putLE32(out, second++);
        putLE32(out, 0);
        putLE32(out, static_cast<std::uint32_t>(packet.size()));
        putLE32(out, static_cast<std::uint32_t>(packet.size()));
        out.write(reinterpret_cast<const char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
    }
}

inline std::string runCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    pclose(pipe);
    return output;
}

// One frame as tshark decoded it.
struct Decoded {
    std::string cid;
    std::string sourceName;
    int universe = -1;
    int priority = -1;
    int sequence = -1;
    int options = -1;
    int startCode = -1;
    std::vector<int> slots;  // from the dissector's level grid
    bool malformed = false;
};

inline std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, separator)) parts.push_back(part);
    if (!line.empty() && line.back() == separator) parts.emplace_back();
    return parts;
}

// The grid reads "001-020: FF 80 1 .. | .. ..": hex values, ".." for zero.
inline std::vector<int> gridValues(const std::string& grid) {
    std::vector<int> values;
    for (const std::string& line : split(grid, ',')) {
        const auto colon = line.find(": ");
        if (colon == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
        std::istringstream words(line.substr(colon + 2));
        std::string word;
        while (words >> word) {
            if (word == "|") continue;
            values.push_back(word == ".." ? 0 : std::stoi(word, nullptr, 16));
        }
    }
    return values;
}

inline std::vector<Decoded> decodeWithTshark(const std::string& pcap) {
    const std::string command =
        "tshark -r '" + pcap +
        "' --enable-heuristic acn -o acn.dmx_enable:TRUE -T fields -E separator=/t"
        " -e acn.cid -e acn.dmx.source_name -e acn.dmx.universe -e acn.dmx.priority -e acn.dmx.seq_number"
        " -e acn.dmx.options -e acn.dmx.start_code2 -e _ws.malformed -e acn.dmx.data 2>/dev/null";
    std::vector<Decoded> frames;
    std::istringstream lines(runCommand(command));
    std::string line;
    auto number = [](const std::string& text) { return text.empty() ? -1 : std::stoi(text, nullptr, 0); };
    while (std::getline(lines, line)) {
        const auto fields = split(line, '\t');
        if (fields.size() < 9) continue;
        frames.push_back({fields[0], fields[1], number(fields[2]), number(fields[3]), number(fields[4]),
                          number(fields[5]), number(fields[6]), gridValues(fields[8]), !fields[7].empty()});
    }
    return frames;
}

inline bool hasTshark() {
    return std::system("command -v tshark > /dev/null 2>&1") == 0;
}

}  // namespace pelomar::test
