#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <vector>

namespace pelomar::test {

// A plain POSIX listener on 127.0.0.1, on a port the kernel picks unless one is given.
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = 8, std::uint16_t port = 0) {
        // Close-on-exec: a child the test starts (a peer, tshark, a script) must not keep the
        // port listening after the test, where the next test on that port would find it.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A fixed port is free again while the last test's links linger in TIME_WAIT.
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_, backlog), 0);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener() {
        for (int peer : peers_) ::close(peer);
        if (fd_ >= 0) ::close(fd_);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t port() const { return port_; }

    // The next accepted peer's descriptor, owned by the listener.
    int accept() {
        const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        peers_.push_back(peer);
        return peer;
    }
    // The same, or -1 when no peer came within the wait, so a test fails instead of hanging.
    int acceptWithin(int waitMs) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, waitMs) <= 0) return -1;
        return accept();
    }
    void stopListening() {
        ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> peers_;
};

// Writes all of `bytes` to a peer's descriptor, waiting out a full send buffer as a fast
// sender does; false once the link has failed.
inline bool sendWaiting(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(sent));
        } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            pollfd writable{fd, POLLOUT, 0};
            ::poll(&writable, 1, 1);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace pelomar::test
