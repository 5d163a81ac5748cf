// The Foy parser on arbitrary bytes, with the system set to the datagram's own publisher and
// count so the records are read: every input it reports is a record of the datagram.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "inputs/parsers/AutomationPackets.h"
#include "inputs/types/InputSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static pelomar::InputSystem_Foy system;
    if (size >= 15) {
        system.setSourceIP(std::to_string(data[2]) + "." + std::to_string(data[3]) + "." + std::to_string(data[4]) +
                           "." + std::to_string(data[5]));
        system.setInputVariablesCount(data[8] | (data[9] << 8));
        system.setDataType(data[14]);
    }
    const pelomar::PacketConversionResult result = pelomar::parseFoyPacket(std::span(data, size), system);
    if (result.hasInputs()) {
        if (14 + 24 * result.inputs.size() > size) std::abort();
        for (const auto& input : result.inputs)
            if (input.values.size() != 3 || input.world) std::abort();
    }
    return 0;
}
