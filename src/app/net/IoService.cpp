#include "app/net/IoService.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/executor_work_guard.hpp>
#pragma GCC diagnostic pop

#include <pthread.h>

#include <chrono>
#include <thread>

namespace pelomar::net {

namespace {

// Woken by the first datagram after a quiet spell, the thread handles everything that is
// ready, then lets more arrive for a moment before it looks again: with many streams out
// of phase (sACN sources each sending on its own clock) a wake-up for every datagram costs
// more than all the work on it. A socket's buffer holds far more than arrives meanwhile.
constexpr auto kGatherTime = std::chrono::milliseconds(1);

class IoService {
public:
    IoService() : work_(asio::make_work_guard(context_)), thread_([this] {
        pthread_setname_np(pthread_self(), "pelomar.net");
        for (;;) {
            context_.run_one();
            const auto woken = std::chrono::steady_clock::now();
            context_.poll();
            std::this_thread::sleep_until(woken + kGatherTime);
        }
    }) {}

    asio::io_context context_;

private:
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};

}  // namespace

asio::io_context& sharedIoContext() {
    static IoService* instance = new IoService;
    return instance->context_;
}

}  // namespace pelomar::net
