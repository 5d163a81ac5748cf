// "Device.dat" as the loader reads it, on arbitrary bytes: a device that decodes must write
// and read back with the same identifiers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "model/Device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto device = pelomar::Device::fromArchive(std::span<const std::uint8_t>(data, size));
    if (!device) {
        (void)device.error().errorDescription();
        return 0;
    }
    const pelomar::Device& read = *device.value();
    if (read.interfaces().size() != pelomar::Device::kInterfaceCount || read.otpCids().size() < 10) {
        std::fprintf(stderr, "decoded device breaks its invariants\n");
        std::abort();
    }
    auto again = pelomar::Device::fromArchive(read.archivedData());
    if (!again || again.value()->cid() != read.cid() || again.value()->otpCids() != read.otpCids()) {
        std::fprintf(stderr, "rewritten device file unreadable or changed\n");
        std::abort();
    }
    return 0;
}
