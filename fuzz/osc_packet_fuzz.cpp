// Feeds arbitrary datagrams to the OSC packet decoder. The bytes sit at the very end of a
// page followed by an unmapped one, so a read past the end faults even inside oscpack,
// which the sanitizers do not instrument. Every decoded message must encode again and
// decode to the same bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "protocols/osc/OSCMessage.h"

namespace {

using namespace pelomar::osc;

void check(bool condition) {
    if (!condition) std::abort();
}

// The input copied so that its last byte is the last one of a readable page.
class GuardedCopy {
public:
    GuardedCopy(const std::uint8_t* data, std::size_t size) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        readable_ = (size + page - 1) / page * page + page;
        length_ = readable_ + page;
        void* region = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        check(region != MAP_FAILED);
        base_ = static_cast<std::uint8_t*>(region);
        check(mprotect(base_ + readable_, page, PROT_NONE) == 0);
        begin_ = base_ + readable_ - size;
        if (size > 0) std::memcpy(begin_, data, size);
        size_ = size;
    }
    ~GuardedCopy() { munmap(base_, length_); }
    GuardedCopy(const GuardedCopy&) = delete;
    GuardedCopy& operator=(const GuardedCopy&) = delete;

    ByteView bytes() const { return {begin_, size_}; }

private:
    std::uint8_t* base_ = nullptr;
    std::uint8_t* begin_ = nullptr;
    std::size_t readable_ = 0;
    std::size_t length_ = 0;
    std::size_t size_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const GuardedCopy copy(data, size);
    const auto messages = decodeOSCPacket(copy.bytes());
    if (!messages) {
        check(!messages.error().logDescription().empty());
        return 0;
    }
    for (const OSCMessage& message : messages.value()) {
        const auto bytes = encodeOSCMessage(message);
        check(bytes.ok());
        const auto again = decodeOSCPacket(bytes.value());
        check(again.ok() && again->size() == 1);
        const auto bytesAgain = encodeOSCMessage(again->front());
        check(bytesAgain.ok() && bytesAgain.value() == bytes.value());
    }
    return 0;
}
