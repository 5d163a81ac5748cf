// The PRG parser on arbitrary bytes. The first two bytes, read signed, are the system's
// property count and position index, so settings a damaged show may hold are reached too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "inputs/parsers/TextPackets.h"
#include "inputs/types/InputSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static pelomar::InputSystem_PRG system;
    if (size < 2) return 0;
    system.setAxisPropertiesCount(static_cast<std::int8_t>(data[0]));
    system.setAxisPositionIndex(static_cast<std::int8_t>(data[1]));
    const pelomar::PacketConversionResult result = pelomar::parsePRGPacket(std::span(data + 2, size - 2), system);
    if (result.hasInputs()) {
        for (const auto& input : result.inputs)
            if (input.identifier.empty() || input.values.size() != 1) std::abort();
    }
    return 0;
}
