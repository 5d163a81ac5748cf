#include "app/net/IoService.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/executor_work_guard.hpp>
#pragma GCC diagnostic pop

#include <pthread.h>

#include <thread>

namespace pelomar::net {

namespace {

class IoService {
public:
    IoService() : work_(asio::make_work_guard(context_)), thread_([this] {
        pthread_setname_np(pthread_self(), "pelomar.net");
        context_.run();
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
