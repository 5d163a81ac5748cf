#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/net/UdpSocket.h"

namespace pelomar::test {

inline bool hasOscdump() { return std::system("command -v oscdump > /dev/null 2>&1") == 0; }

// A free loopback port: bound, read back, let go.
inline std::uint16_t freePort() {
    net::UdpSocket probe;
    EXPECT_TRUE(probe.bindToPortOnInterface(0, "lo").ok());
    return probe.localEndpoint().value().port;
}

// oscdump on a port, its lines read with a deadline so a silent peer fails the test
// instead of hanging it.
class Oscdump {
public:
    explicit Oscdump(std::uint16_t port) : Oscdump(std::to_string(port)) {}
    // A plain UDP port, or a URL such as osc.tcp://:PORT.
    explicit Oscdump(const std::string& target) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            execlp("oscdump", "oscdump", "-L", target.c_str(), static_cast<char*>(nullptr));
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

}  // namespace pelomar::test
