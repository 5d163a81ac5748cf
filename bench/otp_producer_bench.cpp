// A producer of 200 points (10 systems × 20) moving every point 100 times a second and
// sending every 10 ms over real loopback sockets, to a consumer in a child process that asks
// for position and rotation (points_delivered_per_s: what that consumer reported). One
// iteration is one second; the target is under 2 % of one core (percent_of_core: the
// producer process's CPU, every thread). Argument 0 moves each point's modules one call at a
// time, argument 1 in one batch per frame.
//
// Beside it the kernel's share alone: the same tick's datagrams handed to one sendmmsg every
// 10 ms from a plain socket, to a plain reader of the ten groups in a child process. On
// loopback the sender pays for the delivery, so this is the floor any producer stands on.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include "OTPBenchPeers.h"
#include "protocols/otp/OTPMulticastGroups.h"
#include "support/NetworkNamespace.h"
#include "support/ProcessCpu.h"

using namespace pelomar;

namespace {

// A reader of the ten transform groups, as the consumer's multicast socket is; counts what
// it reads into `received`. Runs in a child forked from a process that may have threads, so
// it makes system calls only and allocates nothing.
[[noreturn]] void readTransformGroups(const std::vector<ip_mreqn>& memberships, std::atomic<std::uint64_t>& received) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    const int off = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
    const timeval timeout{0, 100'000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(otp::kOTPPort);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    for (const ip_mreqn& membership : memberships)
        ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership);
    constexpr unsigned kBatch = 32;
    static std::uint8_t buffers[kBatch][1500];
    iovec vectors[kBatch];
    mmsghdr headers[kBatch];
    while (!bench::orphaned()) {
        for (unsigned i = 0; i < kBatch; ++i) {
            vectors[i] = {buffers[i], sizeof buffers[i]};
            headers[i] = {};
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        const int count = ::recvmmsg(fd, headers, kBatch, MSG_WAITFORONE, nullptr);
        if (count > 0) received += static_cast<std::uint64_t>(count);
    }
    _exit(0);
}

void BM_BareSendmmsgFloor(benchmark::State& state) {
    if (!test::hasLoopbackMulticastRoute()) {
        state.SkipWithError(test::kNeedsLoopbackMulticast);
        for (auto _ : state) {
        }
        return;
    }
    static std::atomic<std::uint64_t>* const received = bench::sharedCounter();
    std::vector<sockaddr_in> groups;
    std::vector<ip_mreqn> memberships;
    std::vector<otp::Bytes> datagrams;
    const Uuid cid = Uuid::generate();
    for (std::uint8_t s = 1; s <= bench::kOTPSystems; ++s) {
        sockaddr_in group{};
        group.sin_family = AF_INET;
        group.sin_port = htons(otp::kOTPPort);
        inet_pton(AF_INET, otp::transformGroupIPv4(s).c_str(), &group.sin_addr);
        ip_mreqn membership{};
        membership.imr_multiaddr = group.sin_addr;
        inet_pton(AF_INET, "127.0.0.1", &membership.imr_address);
        memberships.push_back(membership);
        for (otp::Bytes& page : bench::transformFolio(cid, s, bench::kOTPPointsPerSystem, 1)) {
            datagrams.push_back(std::move(page));
            groups.push_back(group);
        }
    }
    const pid_t reader = fork();
    if (reader == 0) readTransformGroups(memberships, *received);

    // A sender as the producer's unicast socket is: bound to loopback, multicast out on it.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &local.sin_addr, sizeof local.sin_addr);
    std::vector<iovec> vectors(datagrams.size());
    std::vector<mmsghdr> headers(datagrams.size());
    auto next = std::chrono::steady_clock::now();
    auto frame = [&] {
        for (std::size_t i = 0; i < datagrams.size(); ++i) {
            vectors[i] = {datagrams[i].data(), datagrams[i].size()};
            headers[i] = {};
            headers[i].msg_hdr.msg_name = &groups[i];
            headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        for (std::size_t done = 0; done < headers.size();) {
            const int sent = ::sendmmsg(fd, headers.data() + done, static_cast<unsigned>(headers.size() - done), 0);
            if (sent <= 0) break;
            done += static_cast<std::size_t>(sent);
        }
        next += bench::kOTPFrame;
        std::this_thread::sleep_until(next);
    };
    // Until the reader has joined and reads.
    const auto giveUp = next + std::chrono::seconds(10);
    while (received->load() == 0 && next < giveUp) frame();
    if (received->load() == 0) state.SkipWithError("the reader took nothing");
    const double cpuStart = test::processCpuSeconds();
    const std::uint64_t receivedStart = received->load();
    for (auto _ : state) {
        for (int f = 0; f < 100; ++f) frame();
    }
    const double cpu = test::processCpuSeconds() - cpuStart;
    const std::uint64_t read = received->load() - receivedStart;
    ::close(fd);
    ::kill(reader, SIGKILL);
    ::waitpid(reader, nullptr, 0);
    const auto seconds = static_cast<double>(state.iterations());
    state.counters["percent_of_core"] = cpu / seconds * 100;
    state.counters["datagrams_per_frame"] = static_cast<double>(datagrams.size());
    state.counters["datagrams_read_per_s"] = static_cast<double>(read) / seconds;
}
BENCHMARK(BM_BareSendmmsgFloor)->Iterations(5)->Unit(benchmark::kMillisecond);

// The producer's initial wait for module advertisements, and a little more.
constexpr auto kUntilSending = std::chrono::milliseconds(12500);

void BM_ProducerTwoHundredPointsAtHundredHertz(benchmark::State& state) {
    if (!test::hasLoopbackMulticastRoute()) {
        state.SkipWithError(test::kNeedsLoopbackMulticast);
        for (auto _ : state) {
        }
        return;
    }
    static std::atomic<std::uint64_t>* const delivered = bench::sharedCounter();
    bench::forkConsumerOnce(*delivered);

    const bool batched = state.range(0) != 0;
    double cpu = 0;
    std::uint64_t points = 0;
    {
        bench::BenchProducer producer;
        auto next = std::chrono::steady_clock::now();
        const auto sending = next + kUntilSending;
        auto frame = [&] {
            producer.moveEveryPoint(batched);
            next += bench::kOTPFrame;
            std::this_thread::sleep_until(next);
        };
        while (next < sending) frame();
        if (!bench::waitForEverySystem(*delivered, frame)) state.SkipWithError("the consumer took not every system");
        const double cpuStart = test::processCpuSeconds();
        const std::uint64_t deliveredStart = delivered->load();
        for (auto _ : state) {
            for (int f = 0; f < 100; ++f) frame();
        }
        cpu = test::processCpuSeconds() - cpuStart;
        points = delivered->load() - deliveredStart;
    }
    const auto seconds = static_cast<double>(state.iterations());
    state.counters["percent_of_core"] = cpu / seconds * 100;
    state.counters["points_delivered_per_s"] = static_cast<double>(points) / seconds;
}
BENCHMARK(BM_ProducerTwoHundredPointsAtHundredHertz)
    ->ArgName("batched")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
