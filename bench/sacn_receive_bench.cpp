// Receiving and merging 8 sources x 64 universes at 44 Hz (about 22,500 packets a second),
// every slot changing in every frame, through real sockets on the loopback interface with
// the program's queues: the package's receiver group of 64 universes, the package-based
// engine and the default engine. The
// sources run in a child process, so the CPU counted (getrusage of the whole process, every
// thread) is the receiving side's alone. Two patterns: every source sends its frame in one
// burst, or the packets are spread evenly over the frame, each arriving on its own, as
// consoles out of phase send them. One iteration is one second of traffic; the target is at
// most 3 us of CPU per packet (cpu_us_per_packet) and no packet lost (lost_per_s, counted by
// the kernel). Beside them, what the kernel alone costs to hand over the same traffic.
// Runs only in a private network namespace whose multicast route is lo.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SACNBenchReceiver.h"
#include "app/dispatch/Queue.h"
#include "app/net/UdpSocket.h"
#include "protocols/sacn/ByteFields.h"
#include "protocols/sacn/ComponentSocket.h"
#include "protocols/sacn/DMPLayer.h"
#include "protocols/sacn/DataFramingLayer.h"
#include "protocols/sacn/MulticastAddress.h"
#include "protocols/sacn/ReceiverGroup.h"
#include "protocols/sacn/RootLayer.h"
#include "protocols/sacn/SharedReceiveSockets.h"
#include "sacn_service/hub/HubSocket.h"
#include "sacn_service/hub/SACNHub.h"
#include "sacn_service/service/SACNService.h"
#include "support/NetworkNamespace.h"
#include "support/ProcessCpu.h"

using namespace pelomar;
using namespace pelomar::sacn;

namespace {

constexpr int kUniverses = 64;
constexpr int kSources = 8;
// One frame at 44 Hz: 1 s / 44 is 22,727,272 ns. With 8 x 64 = 512 packets per frame this gives
// 22,528 packets a second.
constexpr auto kFrame = std::chrono::nanoseconds(22'727'272);

enum class Pattern { burst, phased };
// The benchmark casts its argument 0 straight to this type, so the order here must match the
// numbers registered with ArgsProduct.
enum class Receiving { group, service, hub, floor };

// The kernel's count of UDP datagrams dropped for a full receive buffer, in this namespace.
std::uint64_t receiveBufferErrors() {
    // The file holds pairs of lines, a line of column names and then a line of values with the
    // same prefix, so the loop takes two lines at a time.
    std::ifstream snmp("/proc/net/snmp");
    std::string names;
    std::string values;
    while (std::getline(snmp, names) && std::getline(snmp, values)) {
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. The colon keeps "UdpLite:" from passing as "Udp:".
        if (names.rfind("Udp:", 0) != 0) continue;
        std::istringstream n(names);
        std::istringstream v(values);
        std::string name;
        std::string value;
        // Names and values are walked in step, so the column is found by its name and not by a
        // fixed position. The first pair is the "Udp:" prefix on both lines.
        while (n >> name && v >> value) {
            if (name == "RcvbufErrors") return std::stoull(value);
        }
    }
    // Also the result when the file can't be opened, so the loss then reads as 0.
    return 0;
}

// The same identifier for the same number in every run, and a different one for each source,
// because only the last byte varies.
Uuid sourceCID(int n) {
    Uuid::Bytes bytes{};
    bytes[0] = 0xC0;
    bytes[15] = static_cast<std::uint8_t>(n);
    return Uuid(bytes);
}

// Builds the whole datagram once, before any timing. Later frames only overwrite the sequence
// number and the levels in place, so the layers are not built again while sending.
std::vector<std::uint8_t> packet(int source, int universe) {
    auto bytes = buildRootLayer(RootLayer::Vector::data, sourceCID(source));
    auto framing = buildDataFramingLayer(paddedStringData("Bench " + std::to_string(source), kSourceNameFieldLength),
                                         100, static_cast<std::uint16_t>(universe));
    auto dmp = buildDMPLayer(DMX::STARTCode::null, std::vector<std::uint8_t>(DMX::addressCount, 0));
    // The order root, framing, DMP is what the offsets used in runSources count on.
    bytes.insert(bytes.end(), framing.begin(), framing.end());
    bytes.insert(bytes.end(), dmp.begin(), dmp.end());
    return bytes;
}

// The child: every source sends all its universes each frame, with plain sockets (no
// threads of the parent survive a fork). Counts what it sent in `sent`.
[[noreturn]] void runSources(std::atomic<std::uint64_t>& sent, Pattern pattern) {
    // The value is in nanoseconds. The usual slack of 50 us is longer than the gap between two
    // phased packets, so the kernel could run several sleeps together and turn the even spread
    // into small bursts.
    prctl(PR_SET_TIMERSLACK, 1);  // a packet every 44 us when phased
    std::vector<int> sockets;
    for (int s = 0; s < kSources; ++s) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        in_addr loopback{};
        inet_pton(AF_INET, "127.0.0.1", &loopback);
        // Sends the multicast out through loopback, whichever interface the routing table would
        // choose.
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
        sockets.push_back(fd);
    }
    std::vector<std::vector<std::vector<std::uint8_t>>> packets(kSources);
    std::vector<sockaddr_in> groups(kUniverses);
    // Index u is zero-based while universes start at 1: groups[0] is the address of universe 1,
    // and packets[s][0] is the packet for it.
    for (int u = 0; u < kUniverses; ++u) {
        groups[u].sin_family = AF_INET;
        groups[u].sin_port = htons(kSACNPort);
        inet_pton(AF_INET, ipv4MulticastAddress(static_cast<std::uint16_t>(u + 1)).c_str(), &groups[u].sin_addr);
    }
    for (int s = 0; s < kSources; ++s) {
        for (int u = 0; u < kUniverses; ++u) packets[s].push_back(packet(s, u + 1));
    }
    // One set of headers serves all sources in turn: sendmmsg has copied the datagrams by the time
    // it returns, so the next source may refill them.
    std::vector<mmsghdr> headers(kUniverses);
    std::vector<iovec> vectors(kUniverses);
    // An absolute deadline, moved on by exactly one frame each time. A late wake-up shortens the
    // next sleep and doesn't shift the later frames, so the average rate stays at 44 Hz.
    auto next = std::chrono::steady_clock::now();
    const std::size_t values = kRootLayerLength + kDataFramingLayerLength + kDMPValuesOffset;
    // Makes every slot differ from the frame before. Sequence number and levels wrap at 256: for
    // frame 300, source 2, slot 10 the sequence number is 300 - 256 = 44 and the level 300 + 10 +
    // 32 = 342, stored as 86; in frame 301 it is 87. The step of 16 keeps the eight sources at
    // different levels in the same slot.
    auto stamp = [&](std::vector<std::uint8_t>& bytes, std::uint32_t frame, int s) {
        bytes[kDataPacketSequenceNumberOffset] = static_cast<std::uint8_t>(frame);
        for (std::size_t slot = 0; slot < DMX::addressCount; ++slot)
            bytes[values + slot] = static_cast<std::uint8_t>(frame + slot + static_cast<std::size_t>(s) * 16);
    };
    // The pattern never changes, so a phased child stays in this loop until it exits, and a burst
    // child skips it for the loop below.
    for (std::uint32_t frame = 0; pattern == Pattern::phased; ++frame) {
        // Source by source in turn, one packet every 1/512 of the frame.
        const auto start = next;
        for (int i = 0; i < kSources * kUniverses; ++i) {
            // The source changes fastest, so all eight send one universe before the next one
            // begins. For i = 9, s = 1 and u = 1: source 1 sends universe 2.
            const int s = i % kSources;
            const int u = i / kSources;
            auto& bytes = packets[s][u];
            stamp(bytes, frame, s);
            // Multiplied before dividing, and measured from the start of the frame, so rounding
            // doesn't add up: packet 1 is due at 44,389 ns and packet 511 at 22,682,882 ns.
            std::this_thread::sleep_until(start + kFrame * i / (kSources * kUniverses));
            if (::sendto(sockets[s], bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&groups[u]),
                         sizeof(sockaddr_in)) > 0)
                sent.fetch_add(1, std::memory_order_relaxed);
        }
        next += kFrame;
        std::this_thread::sleep_until(next);
        // A parent of 1 means the benchmark process has gone and this child was handed to init, so
        // it stops sending. _exit skips the exit handlers and static destructors copied from the
        // parent.
        if (getppid() == 1) _exit(0);
    }
    for (std::uint32_t frame = 0;; ++frame) {
        for (int s = 0; s < kSources; ++s) {
            for (int u = 0; u < kUniverses; ++u) {
                auto& bytes = packets[s][u];
                stamp(bytes, frame, s);
                vectors[u] = {bytes.data(), bytes.size()};
                headers[u] = {};
                headers[u].msg_hdr.msg_name = &groups[u];
                headers[u].msg_hdr.msg_namelen = sizeof(sockaddr_in);
                headers[u].msg_hdr.msg_iov = &vectors[u];
                headers[u].msg_hdr.msg_iovlen = 1;
            }
            int done = 0;
            // sendmmsg may take fewer messages than offered, so the loop goes on from the first
            // one not yet sent.
            while (done < kUniverses) {
                const int n = ::sendmmsg(sockets[s], headers.data() + done, kUniverses - done, 0);
                // On an error the rest of this source's frame is given up, not retried. Only the
                // datagrams already taken are added to the count.
                if (n <= 0) break;
                done += n;
            }
            sent.fetch_add(static_cast<std::uint64_t>(done), std::memory_order_relaxed);
        }
        next += kFrame;
        std::this_thread::sleep_until(next);
        if (getppid() == 1) _exit(0);
    }
}

// Counts merged reports for the group receiver. The count is atomic because the callbacks are
// given to a queue with its own thread while the benchmark thread reads it; relaxed order is
// enough, as no other data is published through it.
class CountingDelegate final : public sACNReceiverGroupDelegate {
public:
    void receiverGroupSocketClosed(const std::optional<std::string>&, const std::string&, std::uint16_t) override {}
    void receiverGroupMergedData(const sACNReceiverMergedData& data) override {
        benchmark::DoNotOptimize(data.levels.data());
        reports.fetch_add(1, std::memory_order_relaxed);
    }
    void receiverGroupStartedSampling(std::uint16_t) override {}
    void receiverGroupEndedSampling(std::uint16_t) override {}
    void receiverGroupLostSources(const std::vector<Uuid>&, std::uint16_t) override {}
    void receiverGroupExceededSourceLimit(std::uint16_t) override {}
    std::atomic<std::uint64_t> reports = 0;
};

// The same count for the two engines, which share this delegate interface.
class CountingEngineDelegate final : public SACNEngineDelegate {
public:
    void receivedLevels(std::uint16_t, const SACNLevels& levels) override {
        benchmark::DoNotOptimize(levels.data());
        reports.fetch_add(1, std::memory_order_relaxed);
    }
    void terminationFinished(CompletionAction) override {}
    void logError(const std::string&) override {}
    std::atomic<std::uint64_t> reports = 0;
};

std::shared_ptr<dispatch::Queue> serialQueue(const std::string& label) {
    return std::make_shared<dispatch::SerialQueue>(label);
}

std::vector<std::uint16_t> allUniverses() {
    std::vector<std::uint16_t> universes;
    for (int u = 1; u <= kUniverses; ++u) universes.push_back(static_cast<std::uint16_t>(u));
    return universes;
}

// One of the receiving sides, listening to every universe; counts its merged reports.
class Receiver {
public:
    // The benchmark holds its receiver through this base, so the virtual destructor is what lets a
    // derived class stop its engine or join its thread.
    virtual ~Receiver() = default;
    virtual bool started() const = 0;
    virtual std::uint64_t reports() const = 0;
};

class GroupReceiver final : public Receiver {
public:
    GroupReceiver() : delegateQueue_("bench.receive.delegate"), delegate_(std::make_shared<CountingDelegate>()) {
        group_ = std::make_unique<sACNReceiverGroup>(sACNReceiverSettings{}, delegateQueue_,
                                                     ReceiverEnvironment{serialQueue, &sockets_});
        group_->setDelegate(delegate_);
        // addUniverse stands before && so that it is called for every universe, even after one has
        // failed. A single failure leaves started_ false for good.
        for (std::uint16_t u : allUniverses()) started_ = group_->addUniverse(u).ok() && started_;
    }
    bool started() const override { return started_; }
    std::uint64_t reports() const override { return delegate_->reports.load(); }

private:
    // The group is given a pointer to this factory and a reference to the queue. Members are
    // destroyed in reverse order, so both must stay declared above group_ to outlive it.
    ComponentSocketFactory sockets_;
    dispatch::SerialQueue delegateQueue_;
    std::shared_ptr<CountingDelegate> delegate_;
    std::unique_ptr<sACNReceiverGroup> group_;
    bool started_ = true;
};

template <typename Engine>
class EngineReceiver final : public Receiver {
public:
    explicit EngineReceiver(std::unique_ptr<Engine> engine)
        : engine_(std::move(engine)), delegate_(std::make_shared<CountingEngineDelegate>()) {
        // The delegate is in place before receiving starts, so reports are counted from the first
        // one.
        engine_->setDelegate(delegate_);
        engine_->addReceiveUniverses(allUniverses());
        started_ = engine_->startReceiving({std::nullopt});
    }
    // Runs before the members are destroyed. delegate_ would go before engine_, so the engine is
    // stopped while both still exist.
    ~EngineReceiver() override { engine_->stopReceiving(); }
    bool started() const override { return started_; }
    std::uint64_t reports() const override { return delegate_->reports.load(); }

private:
    std::unique_ptr<Engine> engine_;
    std::shared_ptr<CountingEngineDelegate> delegate_;
    bool started_ = false;
};

// What the kernel alone costs: plain sockets holding the groups as the receivers' shared
// sockets do, one epoll wait and the same 1 ms gather per wake-up, every datagram read with
// recvmmsg and nothing done with it.
class FloorReceiver final : public Receiver {
public:
    FloorReceiver() {
        epoll_ = epoll_create1(0);
        constexpr int kPerSocket = SharedReceiveSockets::kGroupsPerSocket;
        // Each socket takes a run of consecutive universes, first to first + kPerSocket - 1. With
        // 16 per socket, for example, that would be 1-16, 17-32, 33-48 and 49-64.
        for (int first = 1; first <= kUniverses; first += kPerSocket) {
            const int fd = bench::plainLoopbackReceiveSocket(static_cast<std::uint16_t>(first),
                                                             static_cast<std::uint16_t>(first + kPerSocket - 1),
                                                             SOCK_NONBLOCK);
            const int buffer = net::kLargestDefaultReceiveBuffer;
            if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer) != 0) {
                started_ = false;
                continue;
            }
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
            sockets_.push_back(fd);
        }
        // Started last, when the epoll set is filled, and also when a socket has failed, so the
        // destructor can always join.
        thread_ = std::thread([this] { run(); });
    }
    ~FloorReceiver() override {
        // The thread sees the flag once its wait times out, about 100 ms at the latest when no
        // traffic comes. The descriptors are closed only after the join, so none is closed while
        // the thread still reads from it.
        running_ = false;
        thread_.join();
        for (int fd : sockets_) ::close(fd);
        ::close(epoll_);
    }
    bool started() const override { return started_; }
    // Nothing is merged here, so reports_per_packet is 0 for this side.
    std::uint64_t reports() const override { return 0; }

private:
    void run() {
        constexpr unsigned kBatch = 32;
        std::vector<std::array<std::uint8_t, 1500>> buffers(kBatch);
        std::array<iovec, kBatch> vectors{};
        std::array<sockaddr_storage, kBatch> senders{};
        std::array<mmsghdr, kBatch> headers{};
        std::array<epoll_event, 16> ready{};
        while (running_) {
            // The timeout lets the loop look at running_ without traffic. A count of 0 or -1 skips
            // the reading.
            const int count = epoll_wait(epoll_, ready.data(), static_cast<int>(ready.size()), 100);
            // Taken before the reading, so the time spent reading is part of the 1 ms and doesn't
            // lengthen it.
            const auto woken = std::chrono::steady_clock::now();
            for (int i = 0; i < count; ++i) {
                for (;;) {
                    // Rebuilt before every call, because recvmmsg writes the address length, flags
                    // and message length back into the headers.
                    for (unsigned k = 0; k < kBatch; ++k) {
                        vectors[k] = {buffers[k].data(), buffers[k].size()};
                        headers[k] = {};
                        headers[k].msg_hdr.msg_iov = &vectors[k];
                        headers[k].msg_hdr.msg_iovlen = 1;
                        headers[k].msg_hdr.msg_name = &senders[k];
                        headers[k].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
                    }
                    const int read = recvmmsg(ready[i].data.fd, headers.data(), kBatch, MSG_DONTWAIT, nullptr);
                    // A batch that isn't full, or -1 when nothing is waiting, means the socket is
                    // drained. With 70 datagrams queued the reads return 32, 32 and 6. Anything
                    // arriving later is reported by the next wait, as epoll is level-triggered
                    // here.
                    if (read < static_cast<int>(kBatch)) break;
                }
            }
            // Datagrams arriving meanwhile collect in the socket buffers. With phased traffic that
            // is about 22 per millisecond, read in one wake-up and not in 22.
            std::this_thread::sleep_until(woken + std::chrono::milliseconds(1));
        }
    }

    int epoll_ = -1;
    std::vector<int> sockets_;
    std::atomic<bool> running_ = true;
    bool started_ = true;
    std::thread thread_;
};

std::unique_ptr<Receiver> makeReceiver(Receiving kind) {
    // Static, because the engines are given pointers to these factories and outlive this call.
    static ComponentSocketFactory componentSockets;
    static UdpHubSocketFactory hubSockets;
    switch (kind) {
        case Receiving::group: return std::make_unique<GroupReceiver>();
        case Receiving::service: {
            SACNService::Settings settings;
            settings.sourceName = "Bench";
            settings.sourceCID = Uuid::generate();
            return std::make_unique<EngineReceiver<SACNService>>(std::make_unique<SACNService>(
                SACNServiceEnvironment{&dispatch::SystemClock::shared(), serialQueue, &componentSockets,
                                       &componentSockets},
                settings));
        }
        case Receiving::hub:
            return std::make_unique<EngineReceiver<SACNHub>>(
                std::make_unique<SACNHub>(SACNHubEnvironment{&dispatch::SystemClock::shared(), serialQueue, &hubSockets}));
        case Receiving::floor: return std::make_unique<FloorReceiver>();
    }
    return nullptr;
}

// Argument 0: the receiving side (0 the package's receiver group, 1 the package-based
// engine, 2 the default engine, 3 the kernel alone).
// Argument 1: 0 burst, 1 phased.
void BM_Receive8SourcesOn64UniversesOverLoopback(benchmark::State& state) {
    if (!test::hasLoopbackMulticastRoute()) {
        state.SkipWithError("needs unshare -n with 224.0.0.0/4 routed to lo");
        for (auto _ : state) {
        }
        return;
    }
    // A shared mapping stays the same memory in both processes after fork, so the parent sees the
    // child's count. An ordinary variable would become a separate copy in the child.
    auto* sent = static_cast<std::atomic<std::uint64_t>*>(
        mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1,
             0));
    new (sent) std::atomic<std::uint64_t>(0);

    const auto pattern = state.range(1) != 0 ? Pattern::phased : Pattern::burst;
    // Made before the fork, so every universe is being listened to before the first packet is
    // sent.
    std::unique_ptr<Receiver> receiver = makeReceiver(static_cast<Receiving>(state.range(0)));
    if (!receiver->started()) {
        state.SkipWithError("a universe did not start");
        for (auto _ : state) {
        }
        return;
    }

    const pid_t child = fork();
    // runSources doesn't return, so the child never reaches the measuring code below.
    if (child == 0) runSources(*sent, pattern);
    // Past the sampling period, every source admitted.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    // All four readings are running totals, so only their differences count. Taken after the wait,
    // they leave out the cost of starting up and of the sampling period.
    const double cpuStart = test::processCpuSeconds();
    const std::uint64_t sentStart = sent->load();
    const std::uint64_t reportsStart = receiver->reports();
    const std::uint64_t lostStart = receiveBufferErrors();
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const double cpu = test::processCpuSeconds() - cpuStart;
    const auto packets = static_cast<double>(sent->load() - sentStart);
    const auto reports = static_cast<double>(receiver->reports() - reportsStart);
    const auto lost = static_cast<double>(receiveBufferErrors() - lostStart);
    // The child sends until it is killed. waitpid then reaps it, so no source is still sending
    // when the next case starts.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    // Divided by the iterations, which last one second each, so the average is a rate per second.
    state.counters["packets_per_s"] = benchmark::Counter(packets, benchmark::Counter::kAvgIterations);
    state.counters["reports_per_packet"] = reports / std::max(packets, 1.0);
    // For example, 0.27 s of CPU over the 90,112 packets of four seconds is about 3.0 us per
    // packet, or 0.0675 of a core. The lower bound of 1 avoids dividing by zero when nothing was
    // sent.
    state.counters["cpu_us_per_packet"] = cpu * 1e6 / std::max(packets, 1.0);
    state.counters["cpu_share_of_a_core"] = cpu / static_cast<double>(state.iterations());
    state.counters["lost_per_s"] = lost / static_cast<double>(state.iterations());
    // Released after the child has gone: the child held copies of the receiver's descriptors from
    // the fork, which would have kept the sockets open.
    receiver.reset();
    munmap(sent, sizeof(std::atomic<std::uint64_t>));
}
// Eight cases, each receiving side with each pattern. The fixed count of 4 keeps the library from
// choosing its own number of these one-second rounds.
BENCHMARK(BM_Receive8SourcesOn64UniversesOverLoopback)
    ->ArgNames({"receiver", "phased"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

}  // namespace
