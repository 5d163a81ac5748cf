#pragma once

// The other side of the sACN send benchmarks: a child process that joins the groups of
// universes 1...N on the loopback interface and reads what arrives, so the kernel delivers
// every datagram to a real socket as it would to a console on the same machine. The child
// uses plain system calls only, so it may be forked after this process started threads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <new>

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

// Forks the receiver once for the whole run; it ends when this process is gone.
inline const SACNBenchReceiver& forkSACNReceiverOnce(std::uint16_t universes) {
    static const SACNBenchReceiver receiver = [universes] {
        SACNBenchReceiver r;
        void* memory = mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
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
    }();
    return receiver;
}

}  // namespace pelomar::bench
