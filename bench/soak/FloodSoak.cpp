// The floods of ./scripts/soak, against the built program in a private network namespace:
// hostile datagrams on every UDP port it listens on with genuine PosiStageNet traffic beside,
// 100,000 made-up identifiers a second on one input, 10,000 remote save commands, valid remote
// revolve zero commands at 1,000 a second, a backup's partner sending heartbeats and reset
// requests as fast as it can, and (in this process, on the program's own console link) a
// console that streams valid replies. It prints resident memory, the genuine input-to-output
// latency, remote start and stop latency, log growth and the time SIGTERM takes to end the
// program. Figures, not a test: nothing here passes or fails.
//
// pelomar_soak PROGRAM [SECONDS] [PHASES]: SECONDS of flood per port (60), PHASES a comma
// list of ports (or ports=N for port N alone), ids, saves, zero, heartbeats, console, term
// (all); keep leaves the program's home folder in place.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/FileIO.h"
#include "app/FreedMemory.h"
#include "app/dispatch/Queue.h"
#include "engine/backup/BackupState.h"
#include "engine/backup/BackupWire.h"
#include "engine/console/ConsoleClient.h"
#include "engine/console/ConsoleConnectionModel.h"
#include "engine/console/OSCStreamCodec.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "inputs/user_inputs/UserInputSystemKinds.h"
#include "model/CaptureSet.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/Device.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"
#include "protocols/osc/OSCMessage.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"

namespace pelomar::soak {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Used on both sides: writeShow() makes it the destination of the OSC output and OutputWatch binds
// it. If the two differed, no output would be seen and run() would give up after its 120 s wait.
constexpr std::uint16_t kOutputPort = 9000;  // where the program's OSC output goes
constexpr std::uint16_t kPSN2Port = 56565;
constexpr std::uint16_t kPSN1Port = 56566;
constexpr std::uint16_t kOSCPort = 3003;
constexpr const char* kPSNGroup = "236.10.10.10";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// MARK: the show

std::shared_ptr<InputSystem> enabled(std::shared_ptr<InputSystem> system) {
    system->setEnabled(true);
    return system;
}

// Every input on its default port (PosiStageNet 1 beside 2 on a port of its own), a tracker
// of PosiStageNet 2 followed by one conversion whose integer value goes out as OSC every 5 ms,
// a revolve that the remote zero command finds, output started by itself.
void writeShow(const fs::path& folder) {
    addInputShowClasses();
    addSpatialShowClasses();
    Settings show;
    show.setAutoStart(true);
    std::vector<std::shared_ptr<InputSystem>> inputs;
    for (const std::shared_ptr<InputSystem>& system : InputSystem::addMissingSystems({})) {
        if (system->type() == InputSystemType::psn1) system->setPorts({kPSN1Port});
        inputs.push_back(enabled(system));
    }
    setShowInputSystems(show, inputs);

    auto osc = std::make_shared<OutputSystem>();
    osc->setType(OutputSystemType::osc);
    osc->applyDestinationsText("127.0.0.1:" + std::to_string(kOutputPort));
    osc->setRate(5);
    osc->setEnabled(true);
    show.setOutputSystems(OutputSystem::addMissingSystems({osc}));

    auto coordinate = std::make_shared<Coordinate>();
    coordinate->setIdentifier(1);
    // X follows tracker "1" of PosiStageNet 2, the tracker that psn2Data() writes, with a
    // multiplier of 1 so that the position is passed on as it is.
    coordinate->setXSystem(static_cast<std::int64_t>(InputSystemType::psn2));
    coordinate->setXIdentifier("1");
    coordinate->setXVariableIdentifier("X");
    coordinate->setXMultiplier(1);
    setShowCoordinates(show, {coordinate});

    auto conversion = std::make_shared<Conversion>(false);
    conversion->setOutputSystemType(OutputSystemType::osc);
    conversion->setEnabled(true);
    conversion->setLinear(true);
    // The input maximum and the output corner are both 1,000,000, so a position leaves unscaled: a
    // tracker at 100001 comes out as 100001. OutputWatch needs that equality to pair an output
    // value with the time it was sent.
    conversion->setInputMaxX(1000000);
    conversion->setOutputCorner(Conversion::cornerIndex(2, 0, 0), 1000000);
    conversion->setCoordinateIdentifier(1);
    conversion->setOutput("/soak/x=%@");
    // OutputWatch::run() looks at an int32 first argument and passes over other types, so a float
    // output would give no latencies.
    conversion->setIntegerOutput(true);
    show.setConversions({conversion});

    auto revolve = std::make_shared<UserInputSystem_Revolve>();
    auto fields = revolve->fields();
    // The 7 is part of the address that floodSaves() and floodZeros() send, ".../revolve/7/zero".
    fields.oscIdentifier = 7;
    revolve->setFields(fields);
    setShowUserInputSystems(show, {revolve});

    fs::create_directories(folder);
    (void)replaceFile(folder / "Settings.pmf", archiveShow(show));
}

// MARK: datagrams

void putU16(Bytes& out, std::uint16_t v) {
    // Low byte first: 0x6755 goes out as 55 67.
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

Bytes chunk(std::uint16_t id, const Bytes& body, bool subchunks) {
    Bytes out;
    putU16(out, id);
    // The low 15 bits hold the body's length and the top bit says that the body is made of chunks
    // itself. A 16-byte body with sub-chunks gives 0x8010. The body must stay below 32,768 bytes,
    // or its length would run into that flag.
    putU16(out, static_cast<std::uint16_t>(body.size() | (subchunks ? 0x8000 : 0)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A PosiStageNet 2 data packet: tracker 1 at (x, 0, 0).
Bytes psn2Data(float x, std::uint8_t frame) {
    // The first eight bytes are the timestamp, left at zero. After the version come the frame
    // number and the number of packets in the frame, here 1.
    Bytes header(12, 0);
    header[8] = 2;  // version 2.3
    header[9] = 3;
    header[10] = frame;
    header[11] = 1;
    Bytes position(12, 0);
    std::memcpy(position.data(), &x, 4);
    // Built from the inside out, because a chunk's header carries the size of its body: position
    // 16 bytes, tracker 20, list 24. With the 16-byte header chunk and the outer chunk's own four
    // bytes the packet is 44 bytes. The tracker's chunk id, 1, is the tracker number that the
    // show's coordinate follows.
    const Bytes tracker = chunk(1, chunk(0, position, false), true);
    Bytes body = chunk(0, header, false);
    const Bytes list = chunk(1, tracker, true);
    body.insert(body.end(), list.begin(), list.end());
    return chunk(0x6755, body, true);
}

// Reads the fuzz corpus of one parser, one datagram per file. With the error_code a missing folder
// yields an empty list instead of an exception, and hostile() then falls back to a fixed filler.
std::vector<Bytes> seedsOf(const std::string& target) {
    std::vector<Bytes> seeds;
    const fs::path folder = fs::path(PELOMAR_SOURCE_DIR) / "fuzz/corpus" / target;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

struct Port {
    std::string name;
    std::uint16_t port;
    std::string host;           // a group for the multicast inputs
    std::vector<Bytes> genuine;  // what the hostile datagrams are cut and flipped from
};

// Reads the seed folders again at each call. floodPorts() keeps the returned vector alive for its
// whole loop, as its flooder threads refer to the entries.
std::vector<Port> ports() {
    return {
        {"PosiStageNet 2", kPSN2Port, kPSNGroup, seedsOf("psn2_packet_fuzz")},
        {"PosiStageNet 1", kPSN1Port, kPSNGroup, seedsOf("psn1_packet_fuzz")},
        {"Foy", 34980, "239.0.0.50", seedsOf("foy_packet_fuzz")},
        {"MARDECK NET", 6061, "239.195.0.1", seedsOf("mardeck_packet_fuzz")},
        {"EN-NET14", 3011, "127.0.0.1", seedsOf("ennet14_packet_fuzz")},
        {"STS", 3012, "127.0.0.1", seedsOf("sts_packet_fuzz")},
        {"Simotion", 3014, "127.0.0.1", seedsOf("simotion_packet_fuzz")},
        {"PRG", 55500, "127.0.0.1", seedsOf("prg_packet_fuzz")},
        {"Spikemark", 3040, "127.0.0.1", seedsOf("spikemark_packet_fuzz")},
        {"OSC", kOSCPort, "127.0.0.1", seedsOf("osc_packet_fuzz")},
        {"sACN/OTP", 5568, "239.159.2.1", seedsOf("otp_packet_fuzz")},
        {"backup heartbeat", 52173, "127.0.0.1", seedsOf("backup_heartbeat_fuzz")},
    };
}

// An unconnected UDP socket that takes its destination with each datagram. The object owns the
// descriptor and closes it. Threads that send make a Sender of their own instead of sharing one.
class Sender {
public:
    Sender() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        // Multicast is sent out through the loopback interface, so datagrams for the groups reach
        // a listener on this machine without a route to a real network.
        in_addr lo{};
        inet_pton(AF_INET, "127.0.0.1", &lo);
        ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &lo, sizeof lo);
        // Asks for 8 MiB; the kernel may grant less, up to its own limit.
        int big = 8 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    }
    ~Sender() { ::close(fd_); }
    // Does not block: when the socket buffer is full the datagram is dropped and the result
    // ignored. A flood thus keeps its pace, and counts kept by callers are of attempts, not
    // deliveries.
    void send(const Bytes& bytes, const std::string& host, std::uint16_t port) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, host.c_str(), &to.sin_addr);
        ::sendto(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

private:
    int fd_;
};

// Random, truncated, oversized and bit-flipped datagrams, in turn.
Bytes hostile(std::mt19937& random, const std::vector<Bytes>& genuine, std::uint64_t n) {
    auto pick = [&]() -> Bytes {
        // Without seeds the three kinds built from genuine data still have 64 bytes to work on,
        // and the modulo below is not taken by zero.
        if (genuine.empty()) return Bytes(64, 0x55);
        return genuine[random() % genuine.size()];
    };
    // The running number picks the kind, so four datagrams in a row hold one of each.
    switch (n % 4) {
    case 0: {
        // 0 to 1472 bytes; 1472 is what a 1500-byte Ethernet frame leaves for UDP data after 20
        // bytes of IP and 8 of UDP header.
        Bytes out(random() % 1473);
        for (auto& b : out) b = static_cast<std::uint8_t>(random());
        return out;
    }
    case 1: {
        Bytes out = pick();
        // The result is shorter than the seed: 44 bytes are cut to somewhere between 0 and 43. The
        // test for empty avoids a modulo by zero.
        out.resize(out.empty() ? 0 : random() % out.size());
        return out;
    }
    case 2: {
        // Oversized: past a network's frames, up to the largest datagram, one in forty.
        Bytes out = pick();
        // True for n = 2, 42, 82 and so on, numbers that also reach this case since they leave 2
        // when divided by 4. Sizes there run from 1,473 to 61,472 bytes; the other datagrams of
        // this case grow by 1 to 512. The padding is one random byte repeated.
        if (n % 40 == 2) out.resize(1473 + random() % 60000, static_cast<std::uint8_t>(random()));
        else out.resize(out.size() + 1 + random() % 512, static_cast<std::uint8_t>(random()));
        return out;
    }
    default: {
        Bytes out = pick();
        // One to four single-bit flips. Two of them may hit the same bit and cancel out, so now
        // and then a seed goes out unchanged.
        for (int flips = 1 + static_cast<int>(random() % 4); flips > 0 && !out.empty(); --flips)
            out[random() % out.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        return out;
    }
    }
}

// `perSecond` datagrams a second from `make` until `until`, in bursts every millisecond.
void paced(std::uint64_t perSecond, Clock::time_point until, const std::function<void(std::uint64_t)>& make) {
    // 50,000 a second makes 50 calls per tick. The division drops the remainder, and the minimum
    // of 1 turns slower rates into 1,000 a second.
    const std::uint64_t perTick = std::max<std::uint64_t>(1, perSecond / 1000);
    std::uint64_t n = 0;
    // The tick moves on by a fixed millisecond rather than from the current time. After a delay
    // sleep_until returns at once and the missed bursts are caught up, so the number of calls
    // follows from the duration: 10 s at 1,000 a second is about 10,000. Catching up can take the
    // loop past `until`.
    for (auto tick = Clock::now(); tick < until; tick += 1ms) {
        for (std::uint64_t i = 0; i < perTick; ++i) make(n++);
        std::this_thread::sleep_until(tick + 1ms);
    }
}

// MARK: what the program shows from outside

std::size_t residentOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    // Reached when the status file cannot be read or has no VmRSS line, as after the process has
    // exited. A sampled peak is unaffected by the 0, while report() shows an end of 0 as minus the
    // idle size.
    return 0;
}

// Adds up the regular files directly in the folder, without descending into subfolders. A folder
// that does not exist yet counts as 0, so a log folder made during a flood is counted from its
// first byte.
std::uintmax_t folderBytes(const fs::path& folder) {
    std::uintmax_t total = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file(error)) total += entry.file_size(error);
    return total;
}

// Samples in milliseconds. It has no lock of its own: OutputWatch guards its copy with mutex_, and
// floodConsole() waits for each sample to be stored before going on.
struct Stats {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    std::string text() const {
        if (values.empty()) return "none";
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        // Takes the element at q times the count, rounded down and held to the last one. With 200
        // samples the median is index 100 and the 99% figure index 198; with a single sample both
        // are index 0.
        auto at = [&](double q) { return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * sorted.size()))]; };
        char line[160];
        std::snprintf(line, sizeof line, "median %.1f ms, 99%% %.1f ms, max %.1f ms (%zu)", at(0.5), at(0.99),
                      sorted.back(), sorted.size());
        return line;
    }
};

// The program's OSC output: when each value was first seen, and when any message last came.
class OutputWatch {
public:
    OutputWatch() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(kOutputPort);
        inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        // Started in the body, not in the initialiser list: the mutex and the other state that
        // run() uses are declared after thread_ and exist by now, and the socket is bound.
        thread_ = std::thread([this] { run(); });
    }
    ~OutputWatch() {
        // run() wakes from poll at least every 50 ms and then sees stop_. The socket is closed
        // after the join, so the thread does not poll a closed descriptor.
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    // The genuine sender says when it sent each value.
    void sent(std::int32_t value) {
        std::lock_guard lock(mutex_);
        // A ring of 4,096 slots picked by the value: 100001 goes to slot 1697, as does 104097. At
        // 100 values a second a slot is overwritten after about 41 s. The value is stored beside
        // its time so that run() can tell whether the slot still belongs to the value it received.
        sentAt_[static_cast<std::size_t>(value) % sentAt_.size()] = {value, Clock::now()};
    }
    std::optional<Clock::time_point> lastMessage() {
        std::lock_guard lock(mutex_);
        return last_;
    }
    Stats takeLatencies() {
        std::lock_guard lock(mutex_);
        // Hands over the samples and starts an empty set. Phases also call this beforehand and
        // drop the result, so that samples from between phases are not counted.
        return std::exchange(latencies_, {});
    }
    // Waits until output has come (or gone, when `flowing` is false) for 300 ms; when it did.
    std::optional<Clock::time_point> waitFor(bool flowing, Clock::duration limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
            const auto last = lastMessage();
            // One message newer than ask() is enough. Before the first ask() the time is the
            // clock's epoch, so the first message of a newly started program qualifies.
            if (flowing && last && *last > asked_) return *last;
            // Silence of 300 ms means stopped, as the show sends every 5 ms. The time of the last
            // message is returned, not the present, so the 300 ms are not part of the stop
            // latency.
            if (!flowing && (!last || Clock::now() - *last > 300ms)) return last;
        }
        return std::nullopt;
    }
    // asked_ needs no lock, as run() does not touch it: ask() and waitFor() are called from the
    // same thread.
    void ask() { asked_ = Clock::now(); }

private:
    void run() {
        std::uint8_t buffer[2048];
        // A value counts when it first appears. Output repeats every 5 ms while the tracker moves
        // every 10 ms, and timing the repeats would add latencies that are too long.
        std::int32_t previous = -1;
        while (!stop_) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) continue;
            auto messages = osc::decodeOSCPacket(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)));
            const auto now = Clock::now();
            std::lock_guard lock(mutex_);
            // Set before the decode result is checked: for telling whether output flows, a
            // datagram that cannot be decoded counts too.
            last_ = now;
            if (!messages.ok()) continue;
            for (const osc::OSCMessage& message : *messages) {
                const auto* value = message.arguments.empty() ? nullptr : std::get_if<std::int32_t>(&message.arguments[0]);
                if (!value || *value == previous) continue;
                previous = *value;
                // A value a flooded datagram gave tracker 1 is none the sender sent.
                const auto& [sentValue, sentAt] = sentAt_[static_cast<std::size_t>(*value) % sentAt_.size()];
                // The second test rules out a slot not yet used. Those hold value 0 with the epoch
                // as time, so an output of 0 would otherwise match slot 0 and record an enormous
                // latency.
                if (sentValue == *value && sentAt != Clock::time_point{}) latencies_.add(ms(now - sentAt));
            }
        }
    }

    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::array<std::pair<std::int32_t, Clock::time_point>, 4096> sentAt_{};
    std::optional<Clock::time_point> last_;
    Stats latencies_;
    Clock::time_point asked_{};
};

// Genuine PosiStageNet 2 traffic at 100 Hz, tracker 1 moving one unit a datagram.
class Tracker {
public:
    // The thread starts in the initialiser list, which works because thread_ is the last member:
    // watch_ and stop_ are ready before run() reads them. The watch must outlive the tracker.
    explicit Tracker(OutputWatch& watch) : watch_(watch), thread_([this] { run(); }) {}
    ~Tracker() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        Sender sender;
        // Far from the small values a bit-flipped seed gives tracker 1, so those match none sent.
        std::int32_t value = 100000;
        for (auto tick = Clock::now(); !stop_; tick += 10ms) {
            // Counts up from 100001 to 900000 and then starts again at 1. That stays inside the
            // conversion's range of 1,000,000, and whole numbers of this size are exact in a
            // float, so the same integer can come back.
            value = value % 900000 + 1;
            // Recorded before the datagram leaves, or a quick answer could arrive ahead of its
            // entry and go uncounted.
            watch_.sent(value);
            sender.send(psn2Data(static_cast<float>(value), static_cast<std::uint8_t>(value)), kPSNGroup, kPSN2Port);
            std::this_thread::sleep_until(tick + 10ms);
        }
    }
    OutputWatch& watch_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

Bytes oscMessage(const std::string& address) { return osc::encodeOSCMessage({address, {}}).value(); }

// Remote stop then start, each timed until the output has gone or come back.
std::string remoteStopStart(OutputWatch& watch) {
    Sender sender;
    // Has no effect on the wait for silence, which ignores asked_; the later ask() is the one that
    // keeps output from before the start command from being taken for the restart.
    watch.ask();
    const auto stopAsked = Clock::now();
    sender.send(oscMessage("/pelomar/output/stop/primary"), "127.0.0.1", kOSCPort);
    const auto lastOut = watch.waitFor(false, 20s);
    std::this_thread::sleep_for(2s);  // networking is torn down a second after output ends
    watch.ask();
    const auto startAsked = Clock::now();
    sender.send(oscMessage("/pelomar/output/start/primary"), "127.0.0.1", kOSCPort);
    const auto firstOut = watch.waitFor(true, 20s);
    char line[160];
    // The temporary strings behind c_str() live until the end of this statement, long enough for
    // snprintf to copy them. An empty time, after 20 s without the awaited change, prints as "no
    // answer".
    std::snprintf(line, sizeof line, "stop %s, start %s",
                  lastOut ? (std::to_string(static_cast<int>(ms(*lastOut - stopAsked))) + " ms").c_str() : "no answer",
                  firstOut ? (std::to_string(static_cast<int>(ms(*firstOut - startAsked))) + " ms").c_str() : "no answer");
    return line;
}

// The launched process and the temporary home it runs in. pid is -1 until launch() has forked.
struct Program {
    pid_t pid = -1;
    fs::path home;
    // The path that follows from HOME when XDG_DATA_HOME is unset, as launch() arranges for the
    // child. The files written here before the start must be where the program looks for them.
    fs::path storage() const { return home / ".local/share/com.ostvale.Pelomar"; }
};

// A backup's partner is this machine: the floods send from 127.0.0.1.
void writeBackupDevice(const fs::path& folder) {
    Device device;
    device.setRunningMode(RunningMode::backup);
    device.setBackupIP("127.0.0.1");
    (void)replaceFile(folder / Device::kFileName, device.archivedData());
}

Program launch(const std::string& executable, RunningMode mode = RunningMode::single) {
    Program program;
    char pattern[] = "/tmp/pelomar-soak-XXXXXX";
    program.home = ::mkdtemp(pattern);
    // The show, and for a backup the device file, are in place before the fork, so the program
    // finds them when it starts.
    writeShow(program.storage());
    if (mode == RunningMode::backup) writeBackupDevice(program.storage());
    program.pid = ::fork();
    // The child gets a home of its own, and XDG_DATA_HOME is removed because it would take
    // precedence over HOME. Qt's offscreen platform needs no display. If exec fails, _exit ends
    // the child without running the exit handlers it copied from this process.
    if (program.pid == 0) {
        ::setenv("HOME", program.home.c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const fs::path log = program.home / "program.log";
        std::freopen(log.c_str(), "w", stdout);
        std::freopen(log.c_str(), "a", stderr);
        ::execl(executable.c_str(), executable.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return program;
}

// MARK: phases

std::string terminate(const Program& program) {
    const auto asked = Clock::now();
    ::kill(program.pid, SIGTERM);
    // Polls every 5 ms, which is also the resolution of the figure. The successful waitpid reaps
    // the child as well; after 30 s it is killed and waited for, so no zombie is left.
    for (auto deadline = asked + 30s; Clock::now() < deadline;) {
        int status = 0;
        if (::waitpid(program.pid, &status, WNOHANG) == program.pid)
            return std::to_string(static_cast<int>(ms(Clock::now() - asked))) + " ms";
        std::this_thread::sleep_for(5ms);
    }
    ::kill(program.pid, SIGKILL);
    ::waitpid(program.pid, nullptr, 0);
    return "more than 30 s (killed)";
}

// The log's growth over each whole minute of a flood, and per minute of the flood (what the
// writer queue still held when it ended counted in).
class LogGrowth {
public:
    // Members are initialised in the order of their declaration, and thread_ is declared last, so
    // run() finds the starting size, mutex and condition variable ready. Moving thread_ up would
    // let it start before they exist.
    explicit LogGrowth(fs::path folder)
        : folder_(std::move(folder)), start_(Clock::now()), before_(folderBytes(folder_)), thread_([this] { run(); }) {}
    ~LogGrowth() { stop(); }

    // Stops counting; "+8.31 MiB a minute (minutes: +8.29 ...)" for a flood of `flood`.
    std::string text(std::chrono::seconds flood) {
        // Stopping first ends the thread, after which minutes_ and total_ no longer change and can
        // be read without the lock.
        stop();
        const double seconds = static_cast<double>(std::max<std::chrono::seconds::rep>(flood.count(), 1));
        // Scaled by the length of the flood: 2 MiB over 10 s is "+12.00 MiB a minute". A flood of
        // 0 s counts as 1 to avoid dividing by zero.
        std::string out = mib(static_cast<double>(total_) * 60.0 / seconds) + " MiB a minute";
        if (!minutes_.empty()) {
            out += " (minutes:";
            for (std::uintmax_t bytes : minutes_) out += " " + mib(static_cast<double>(bytes));
            out += ")";
        }
        return out;
    }
    // Stays 0 until stop() has run, so callers ask for text() first.
    std::uintmax_t total() const { return total_; }

private:
    static std::string mib(double bytes) {
        char text[32];
        std::snprintf(text, sizeof text, "%+.2f", bytes / (1 << 20));
        return text;
    }
    void run() {
        std::uintmax_t minuteStart = before_;
        auto next = start_ + 60s;
        std::unique_lock lock(mutex_);
        while (!stopped_) {
            // Returns true when stopped and false when the minute is over. The minute in progress
            // at the stop is left out of minutes_ but is part of total_. The deadline advances by
            // a fixed 60 s, so time spent reading the folder does not add up.
            if (wake_.wait_until(lock, next, [this] { return stopped_; })) break;
            const std::uintmax_t now = folderBytes(folder_);
            minutes_.push_back(now - minuteStart);
            minuteStart = now;
            next += 60s;
        }
    }
    // May be called twice, by text() and then by the destructor; the flag makes the second call
    // return before another join. The lock is released before the join, since run() has to take
    // the mutex again to leave its wait.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = true;
        }
        wake_.notify_all();
        thread_.join();
        total_ = folderBytes(folder_) - before_;
    }

    const fs::path folder_;
    const Clock::time_point start_;
    const std::uintmax_t before_;
    std::uintmax_t total_ = 0;
    std::vector<std::uintmax_t> minutes_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::thread thread_;
};

// Lines of the log files that hold `text`.
std::size_t logLinesWith(const fs::path& folder, const std::string& text) {
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::ifstream in(entry.path());
        // The comparison adds 0 or 1, so a line that holds the text twice counts once.
        for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos;
    }
    return count;
}

// Resident sizes in bytes: before the flood, the highest during it, the highest in the 10 s after
// it, and at the end of those.
struct Phase {
    std::size_t idle = 0;
    std::size_t peak = 0;
    std::size_t tailPeak = 0;
    std::size_t end = 0;
};

void report(const std::string& name, const Phase& p, std::uintmax_t logGrowth, const std::string& more) {
    constexpr double kMiB = 1 << 20;
    // Sizes become doubles before the subtraction. Unsigned, memory that shrank would wrap to a
    // huge number; this way 90 MiB after an idle 100 prints as -10.0.
    std::printf("%-18s idle %6.1f MiB  peak %+7.1f MiB  10 s after %+7.1f MiB (peak %+7.1f)  log %+7.2f MiB  %s\n",
                name.c_str(), p.idle / kMiB, (static_cast<double>(p.peak) - p.idle) / kMiB,
                (static_cast<double>(p.end) - p.idle) / kMiB, (static_cast<double>(p.tailPeak) - p.idle) / kMiB,
                static_cast<double>(logGrowth) / kMiB, more.c_str());
    std::fflush(stdout);
}

// Runs `flood` for `seconds` while watching memory, then watches 10 s more.
Phase watched(pid_t pid, std::chrono::seconds seconds, const std::function<void(Clock::time_point)>& flood) {
    Phase phase;
    phase.idle = residentOf(pid);
    const auto until = Clock::now() + seconds;
    std::atomic<bool> done{false};
    // While it runs the sampler alone touches phase; this thread goes back to it after the join,
    // so no lock is needed.
    std::thread sampler([&] {
        while (!done) {
            phase.peak = std::max(phase.peak, residentOf(pid));
            std::this_thread::sleep_for(100ms);
        }
    });
    // Runs on the calling thread and has to return by itself. Sampling goes on until it does, even
    // past `until`.
    flood(until);
    done = true;
    sampler.join();
    for (auto tailEnd = Clock::now() + 10s; Clock::now() < tailEnd;) {
        phase.tailPeak = std::max(phase.tailPeak, residentOf(pid));
        std::this_thread::sleep_for(100ms);
    }
    phase.end = residentOf(pid);
    return phase;
}

void floodPorts(const Program& program, OutputWatch& watch, std::chrono::seconds seconds, std::uint64_t rate,
                const std::string& only) {
    for (const Port& port : ports()) {
        // An empty `only` takes every port; otherwise the number has to match in full.
        if (!only.empty() && std::to_string(port.port) != only) continue;
        const std::uintmax_t logBefore = folderBytes(program.storage() / "Logs");
        watch.takeLatencies();
        std::string remote;
        const Phase phase = watched(program.pid, seconds, [&](Clock::time_point until) {
            std::thread flooder([&] {
                Sender sender;
                // Seeded with the port number, so repeated runs draw the same random numbers for a
                // port.
                std::mt19937 random(port.port);
                paced(rate, until, [&](std::uint64_t n) { sender.send(hostile(random, port.genuine, n), port.host, port.port); });
            });
            // Remote control answered in the middle of the flood.
            std::this_thread::sleep_until(Clock::now() + std::min<Clock::duration>(seconds / 2, 10s));
            // Runs here while the flooder keeps sending from its own thread. With up to 20 s for
            // each answer and 2 s between them, a short flood can end before this does, and the
            // phase then lasts until both are finished.
            remote = remoteStopStart(watch);
            flooder.join();
        });
        // Taken after the 10 s tail, so the samples include that quiet stretch as well as the
        // flood.
        const Stats latency = watch.takeLatencies();
        report(port.name + " " + std::to_string(port.port), phase, folderBytes(program.storage() / "Logs") - logBefore,
               "input-to-output " + latency.text() + "; remote " + remote);
    }
}

// 100,000 identifiers a second on STS, 100 to a datagram, none of them seen before.
void floodIdentifiers(const Program& program, OutputWatch& watch, std::chrono::seconds seconds) {
    const std::uintmax_t logBefore = folderBytes(program.storage() / "Logs");
    watch.takeLatencies();
    const Phase phase = watched(program.pid, seconds, [&](Clock::time_point until) {
        Sender sender;
        std::uint64_t next = 0;
        paced(1000, until, [&](std::uint64_t) {
            std::string text;
            // `next` runs on from one datagram to the next: the first carries made-up-0 to
            // made-up-99, the second starts at made-up-100.
            for (int i = 0; i < 100; ++i) text += "made-up-" + std::to_string(next++) + ":1.5,0;";
            sender.send(Bytes(text.begin(), text.end()), "127.0.0.1", 3012);
        });
    });
    report("100,000 ids/s STS", phase, folderBytes(program.storage() / "Logs") - logBefore,
           "PosiStageNet 2 input-to-output beside it " + watch.takeLatencies().text());
}

// 10,000 remote revolve zero commands in 10 s; each would save the show.
void floodSaves(const Program& program) {
    // A save ends by renaming a finished file over the working copy, which inotify reports as a
    // move into the folder. IN_NONBLOCK lets the collector read until nothing is left and then
    // return to poll.
    const int watchFd = ::inotify_init1(IN_NONBLOCK);
    ::inotify_add_watch(watchFd, program.storage().c_str(), IN_MOVED_TO);
    std::mutex mutex;
    std::vector<Clock::time_point> saves;
    std::atomic<bool> done{false};
    // Each replacement of the working copy, when it happened.
    std::thread collector([&] {
        // Aligned for inotify_event, because the events are read in place through a cast.
        alignas(inotify_event) char buffer[4096];
        while (!done) {
            pollfd ready{watchFd, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            const auto now = Clock::now();
            for (ssize_t got; (got = ::read(watchFd, buffer, sizeof buffer)) > 0;) {
                for (char* at = buffer; at < buffer + got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(at);
                    std::lock_guard lock(mutex);
                    if (event->len > 0 && std::string(event->name) == "Settings.pmf") saves.push_back(now);
                    // Events vary in length: a fixed part followed by `len` bytes of padded name,
                    // so both are needed to reach the next one.
                    at += sizeof(inotify_event) + event->len;
                }
            }
        }
    });
    // Written by the flood, which watched() runs on this thread, so it needs no lock.
    Clock::time_point lastCommand;
    const Phase phase = watched(program.pid, 10s, [&](Clock::time_point until) {
        Sender sender;
        const Bytes zero = oscMessage("/pelomar/setup/userinput/revolve/7/zero");
        paced(1000, until, [&](std::uint64_t) {
            sender.send(zero, "127.0.0.1", kOSCPort);
            lastCommand = Clock::now();
        });
    });
    // Set after the 10 s tail of watched(), so saves that finish after the last command are still
    // collected.
    done = true;
    collector.join();
    ::close(watchFd);
    char line[200];
    // The collector has been joined, so `saves` is read without the mutex. The delay is negative
    // if the last save came before the last command.
    std::snprintf(line, sizeof line, "%zu saves, the last %.0f ms after the last command", saves.size(),
                  saves.empty() ? 0.0 : ms(saves.back() - lastCommand));
    report("10,000 saves", phase, 0, line);
}

// Valid remote revolve zero commands, 1,000 a second: the revolve's offset stays 0 after
// the first, as no tracker turns it.
void floodZeros(const Program& program, std::chrono::seconds seconds) {
    const fs::path logs = program.storage() / "Logs";
    // Earlier phases may have left such lines in the same logs, so just the difference is
    // reported.
    const std::size_t linesBefore = logLinesWith(logs, "OffsetRotation");
    LogGrowth growth(logs);
    const Phase phase = watched(program.pid, seconds, [&](Clock::time_point until) {
        Sender sender;
        const Bytes zero = oscMessage("/pelomar/setup/userinput/revolve/7/zero");
        paced(1000, until, [&](std::uint64_t) { sender.send(zero, "127.0.0.1", kOSCPort); });
    });
    // Has to come before growth.total(), which is filled in when text() stops the counting.
    const std::string perMinute = growth.text(seconds);
    report("1,000 zeros/s", phase, growth.total(),
           "log " + perMinute + "; " + std::to_string(logLinesWith(logs, "OffsetRotation") - linesBefore) +
               " OffsetRotation lines");
}

// A program that is the backup of this machine, and its partner's heartbeats and reset
// requests in turn, as fast as they go.
void floodHeartbeats(const std::string& executable, std::chrono::seconds seconds) {
    const Program program = launch(executable, RunningMode::backup);
    const fs::path logs = program.storage() / "Logs";
    // Waits up to 60 s for the log to say that the backup is listening, looking every 100 ms, and
    // goes on after that in either case.
    for (auto deadline = Clock::now() + 60s; Clock::now() < deadline; std::this_thread::sleep_for(100ms))
        if (logLinesWith(logs, "Listening for Primary") > 0) break;
    std::this_thread::sleep_for(2s);
    const auto reset = backup::buildHeartbeat(backup::kResetRequest);
    const auto alive = backup::buildHeartbeat(static_cast<std::uint8_t>(BackupState::alive));
    const Bytes resetBytes(reset.begin(), reset.end());
    const Bytes aliveBytes(alive.begin(), alive.end());
    LogGrowth growth(logs);
    std::uint64_t sent = 0;
    const Phase phase = watched(program.pid, seconds, [&](Clock::time_point until) {
        Sender sender;
        // The clock is read once per 512 datagrams to keep the loop quick. `sent` counts attempts,
        // including those a full socket buffer dropped.
        while (Clock::now() < until) {
            for (int i = 0; i < 256; ++i) {
                sender.send(resetBytes, "127.0.0.1", 52173);
                sender.send(aliveBytes, "127.0.0.1", 52173);
            }
            sent += 512;
        }
    });
    const std::string perMinute = growth.text(seconds);
    report("heartbeats", phase, growth.total(),
           "log " + perMinute + "; " + std::to_string(sent) + " datagrams sent; " +
               std::to_string(logLinesWith(logs, "Request to reset to backup received")) + " reset lines, " +
               std::to_string(logLinesWith(logs, "Connected to Primary")) + " connected lines");
    std::printf("%-18s %s\n", "SIGTERM (backup)", terminate(program).c_str());
    std::error_code ignored;
    fs::remove_all(program.home, ignored);
}

// A console that answers with valid patch replies as fast as TCP takes them, to this
// process's own console link; memory and the main queue's delay measured here.
void floodConsole(std::chrono::seconds seconds) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Lets a repeated run bind the port while connections of the previous one still linger.
    int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(3032);
    inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
    ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(listener, 4);

    Settings show;
    show.console()->setHostname("127.0.0.1");
    // Must match the framing given to frameOSCPacket() below, or the link could not find where a
    // reply ends. Channel 12, set next, is the one the replies name in their address.
    show.console()->setOSCStreamFraming(OSCStreamFraming::SLIP);
    auto channel = std::make_shared<Channel>();
    channel->setNumber(12);
    show.console()->setChannels({channel});
    dispatch::SerialQueue main("main");
    auto serial = [](const std::string& label) -> std::shared_ptr<dispatch::Queue> {
        return std::make_shared<dispatch::SerialQueue>(label);
    };
    // The services refer to `show` and `main`, so both are declared before the model and outlive
    // it. Saving does nothing here, as there is no show file.
    auto model = std::make_unique<ConsoleConnectionModel>(ConsoleConnectionModel::Services{
        .show = [&show]() -> Settings& { return show; },
        .main = main,
        .makeQueue = serial,
        .client = std::make_unique<ConsoleTcpClient>(serial("consoleConnectionQueue"), main),
        .save = [](Settings&) {},
        .channelAddressesChanged = {},
        .channelsChanged = {},
    });
    // The request gives the link a reason to connect. The listener is already open at this point,
    // and accept() below blocks until the connection comes.
    model->requestSync(ConnectOnDemand::channelInfo, show.console()->channels(), std::nullopt, CaptureSetTarget::all,
                       std::nullopt);
    const int peer = ::accept(listener, nullptr, nullptr);
    std::atomic<bool> done{false};
    std::thread console([&] {
        // The 64 framed replies are encoded once and sent over and over, so the pace is set by the
        // link and not by the encoding.
        Bytes stream;
        for (int i = 0; i < 64; ++i) {
            const osc::OSCMessage reply{"/eos/out/get/patch/12/1/list/0/6",
                                        {std::int32_t{12}, std::string("uid"), std::string("Spot " + std::to_string(i)),
                                         std::int32_t{0}, std::int32_t{0}, std::int32_t{1 + i}}};
            const Bytes framed = frameOSCPacket(osc::encodeOSCMessage(reply).value(), OSCStreamFraming::SLIP);
            stream.insert(stream.end(), framed.begin(), framed.end());
        }
        while (!done) ::send(peer, stream.data(), stream.size(), MSG_NOSIGNAL);
    });
    const std::size_t idle = residentBytes();
    std::size_t peak = idle;
    Stats delays;
    for (auto until = Clock::now() + seconds; Clock::now() < until;) {
        const auto asked = Clock::now();
        // The time until this task runs is the queue's backlog at that moment. The task refers to
        // `ran` and `asked` on this stack, so the loop waits for it before they go out of scope;
        // that wait also keeps two threads from using `delays` at once.
        std::atomic<bool> ran{false};
        main.async([&] {
            delays.add(ms(Clock::now() - asked));
            ran = true;
        });
        while (!ran) std::this_thread::sleep_for(1ms);
        peak = std::max(peak, residentBytes());
        std::this_thread::sleep_for(50ms);
    }
    // The flag comes first and the shutdown second: a send blocked on a full connection returns
    // with an error, and the loop then finds `done` set. Without the shutdown the join could wait
    // on that send.
    done = true;
    ::shutdown(peer, SHUT_RDWR);
    console.join();
    // The link's last replies and its end are worked off before the model goes: the main
    // queue hears of the end after every reply before it.
    model->disconnect();
    // Allows up to 1,000 times 10 ms, or 10 s, for the link to report its end.
    for (int i = 0; i < 1000 && model->connectionStatus() != ConsoleConnectionStatus::disconnected; ++i)
        std::this_thread::sleep_for(10ms);
    // An empty task on a serial queue returns after those queued before it, so none of them is
    // left to use the model when it is destroyed.
    main.sync([] {});
    model.reset();
    ::close(peer);
    ::close(listener);
    std::printf("%-18s idle %6.1f MiB  peak %+7.1f MiB  main queue answered: %s\n", "console replies",
                idle / double(1 << 20), (static_cast<double>(peak) - idle) / (1 << 20), delays.text().c_str());
}

int run(int argc, char** argv) {
    // Line buffering shows a finished line at once, also in a file or pipe, and leaves no
    // half-filled buffer for the forked child to copy.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [SECONDS] [ports,ids,saves,zero,heartbeats,console,term]\n", argv[0]);
        return 2;
    }
    const std::string executable = argv[1];
    const std::chrono::seconds seconds(argc > 2 ? std::atoi(argv[2]) : 60);
    const std::string phases = argc > 3 ? argv[3] : "ports,ids,saves,zero,heartbeats,console,term";
    // A plain substring search, so "ports=5568" also asks for "ports".
    auto wants = [&phases](const char* name) { return phases.find(name) != std::string::npos; };

    // Created before the program is launched, so the output port is bound when the first message
    // comes, and declared before the tracker, which refers to it.
    OutputWatch watch;
    std::optional<Program> program;
    // The console phase runs in this process and the heartbeat phase launches its own program, so
    // neither is listed here.
    if (wants("ports") || wants("ids") || wants("saves") || wants("zero") || wants("term")) {
        program = launch(executable);
        if (!watch.waitFor(true, 120s)) {
            std::fprintf(stderr, "the program sent no output; see %s/program.log\n", program->home.c_str());
            terminate(*program);
            return 1;
        }
        std::printf("program %d, home %s\n", program->pid, program->home.c_str());
    }
    std::optional<Tracker> tracker;
    if (program) {
        tracker.emplace(watch);
        std::this_thread::sleep_for(10s);
        const std::size_t idle = residentOf(program->pid);
        std::printf("%-18s %6.1f MiB resident; input-to-output %s; remote %s\n", "idle", idle / double(1 << 20),
                    watch.takeLatencies().text().c_str(), remoteStopStart(watch).c_str());
    }
    if (wants("ports")) {
        // "ports=5568" floods that port alone.
        const std::size_t at = phases.find("ports=");
        // For "ports=5568,ids" the comma is at index 10, and 10 - 0 - 6 leaves the four characters
        // "5568". Without a comma the length is huge and substr stops at the end of the string.
        const std::string only = at == std::string::npos ? std::string() : phases.substr(at + 6, phases.find(',', at) - at - 6);
        floodPorts(*program, watch, seconds, 50000, only);
    }
    if (wants("ids")) floodIdentifiers(*program, watch, seconds);
    if (wants("saves")) floodSaves(*program);
    if (wants("zero")) floodZeros(*program, seconds);
    if (wants("console")) floodConsole(seconds);
    // Joins the sender first, so the SIGTERM time is taken without tracker traffic coming in.
    tracker.reset();
    if (program) {
        std::printf("%-18s %s\n", "SIGTERM", terminate(*program).c_str());
        std::error_code ignored;
        if (!wants("keep")) fs::remove_all(program->home, ignored);
    }
    // Its own program, a backup: after the first has gone, as both take the same ports.
    if (wants("heartbeats")) floodHeartbeats(executable, seconds);
    return 0;
}

}  // namespace
}  // namespace pelomar::soak

int main(int argc, char** argv) { return pelomar::soak::run(argc, argv); }
