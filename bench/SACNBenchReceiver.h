#pragma once

// The other side of the sACN send benchmarks: a child process that joins the groups of
// universes 1...N on the loopback interface and reads what arrives, so the kernel delivers
// every datagram to a real socket as it would to a console on the same machine. The child
// uses plain system calls only, so it may be forked after this process started threads.
// Beside it the yardstick of those benchmarks, a plain sender of one packet per universe.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <new>
#include <vector>

namespace pelomar::bench {

// A plain socket on port 5568 that receives only the groups of universes first...last,
// joined on the loopback interface; -1 when the system refused any step.
inline int plainLoopbackReceiveSocket(std::uint16_t first, std::uint16_t last, int flags = 0) {
    const int fd = socket(AF_INET, SOCK_DGRAM | flags, 0);
    if (fd < 0) return -1;
    const int yes = 1;
    const int no = 0;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(5568);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    bool ok = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
              setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &no, sizeof no) == 0 &&
              bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    for (std::uint16_t u = first; ok && u <= last; ++u) {
        ip_mreq membership{};
        membership.imr_multiaddr.s_addr = htonl((239u << 24) | (255u << 16) | u);
        membership.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
        ok = setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0;
    }
    if (ok) return fd;
    close(fd);
    return -1;
}

struct SACNBenchReceiver {
    // Datagrams the child has read so far.
    std::atomic<std::uint64_t>* received = nullptr;
    pid_t child = -1;
};

// Forks a receiver of universes 1...N; it ends when this process is gone, or when killed.
inline SACNBenchReceiver forkSACNReceiver(std::uint16_t universes) {
    SACNBenchReceiver r;
    void* memory =
        mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    r.received = new (memory) std::atomic<std::uint64_t>(0);
    r.child = fork();
    if (r.child != 0) return r;
    // The kernel takes 20 memberships per socket: 16 universes on each of a few
    // sockets, each receiving only its own groups.
    constexpr std::uint16_t kPerSocket = 16;
    std::array<pollfd, 64> fds{};
    nfds_t count = 0;
    for (std::uint16_t first = 1; first <= universes && count < fds.size(); first += kPerSocket) {
        const auto last = static_cast<std::uint16_t>(std::min(first + kPerSocket - 1, int{universes}));
        const int fd = plainLoopbackReceiveSocket(first, last);
        fds[count++] = {fd, POLLIN, 0};
    }
    static std::array<std::array<std::uint8_t, 1500>, 64> buffers;
    static std::array<iovec, 64> vectors;
    static std::array<mmsghdr, 64> headers;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        vectors[i] = {buffers[i].data(), buffers[i].size()};
        headers[i] = {};
        headers[i].msg_hdr.msg_iov = &vectors[i];
        headers[i].msg_hdr.msg_iovlen = 1;
    }
    while (getppid() != 1) {
        if (poll(fds.data(), count, 200) <= 0) continue;
        for (nfds_t i = 0; i < count; ++i) {
            if ((fds[i].revents & POLLIN) == 0) continue;
            const int read = recvmmsg(fds[i].fd, headers.data(), headers.size(), MSG_DONTWAIT, nullptr);
            if (read > 0) r.received->fetch_add(static_cast<std::uint64_t>(read));
        }
    }
    _exit(0);
}

// Forks the receiver once for the whole run; it ends when this process is gone.
inline const SACNBenchReceiver& forkSACNReceiverOnce(std::uint16_t universes) {
    static const SACNBenchReceiver receiver = forkSACNReceiver(universes);
    return receiver;
}

// A receiver for one benchmark alone, so that the kernel checks only its sockets for each
// datagram: ended and waited for when it goes.
class ScopedSACNReceiver {
public:
    explicit ScopedSACNReceiver(std::uint16_t universes) : receiver_(forkSACNReceiver(universes)) {}
    ~ScopedSACNReceiver() {
        if (receiver_.child > 0) {
            kill(receiver_.child, SIGKILL);
            waitpid(receiver_.child, nullptr, 0);
        }
        munmap(receiver_.received, sizeof(std::atomic<std::uint64_t>));
    }
    ScopedSACNReceiver(const ScopedSACNReceiver&) = delete;
    ScopedSACNReceiver& operator=(const ScopedSACNReceiver&) = delete;

    // Datagrams read so far.
    std::uint64_t received() const { return receiver_.received->load(); }

private:
    SACNBenchReceiver receiver_;
};

// What the kernel alone costs to send: a plain socket bound to loopback with one 638-byte
// packet for each of universes 1...N, all sent to their groups with one sendmmsg. The
// caller writes the packets' bytes between sends.
class LoopbackFloorSender {
public:
    using Packet = std::array<std::uint8_t, 638>;

    explicit LoopbackFloorSender(std::uint16_t universes)
        : packets(universes), groups_(universes), vectors_(universes), headers_(universes) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        in_addr outgoing{};
        outgoing.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && (bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
                         setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing) != 0)) {
            close(fd_);
            fd_ = -1;
        }
        for (std::size_t i = 0; i < universes; ++i) {
            groups_[i].sin_family = AF_INET;
            groups_[i].sin_port = htons(5568);
            groups_[i].sin_addr.s_addr = htonl((239u << 24) | (255u << 16) | static_cast<std::uint32_t>(i + 1));
            vectors_[i] = {packets[i].data(), packets[i].size()};
            headers_[i] = {};
            headers_[i].msg_hdr.msg_name = &groups_[i];
            headers_[i].msg_hdr.msg_namelen = sizeof groups_[i];
            headers_[i].msg_hdr.msg_iov = &vectors_[i];
            headers_[i].msg_hdr.msg_iovlen = 1;
        }
    }
    ~LoopbackFloorSender() {
        if (fd_ >= 0) close(fd_);
    }
    LoopbackFloorSender(const LoopbackFloorSender&) = delete;
    LoopbackFloorSender& operator=(const LoopbackFloorSender&) = delete;

    // Whether the socket could be made.
    bool ok() const { return fd_ >= 0; }
    // Every packet once, in universe order.
    void send() {
        for (std::size_t sent = 0; sent < headers_.size();) {
            const int more = sendmmsg(fd_, headers_.data() + sent, static_cast<unsigned>(headers_.size() - sent), 0);
            if (more <= 0) return;
            sent += static_cast<std::size_t>(more);
        }
    }

    // Packet i goes to universe i + 1.
    std::vector<Packet> packets;

private:
    int fd_ = -1;
    std::vector<sockaddr_in> groups_;
    std::vector<iovec> vectors_;
    std::vector<mmsghdr> headers_;
};

}  // namespace pelomar::bench
