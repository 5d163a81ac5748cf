#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/base/Uuid.h"

namespace pelomar::sacn::testing {

// Reads a packet from golden/: hex byte pairs, "#" starts a comment to the end of the line.
inline std::vector<std::uint8_t> loadGolden(const std::string& name) {
    std::ifstream in(std::string(PELOMAR_TEST_DIR) + "/golden/" + name);
    if (!in) throw std::runtime_error("missing golden file " + name);
    std::vector<std::uint8_t> bytes;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        while (words >> word) bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    }
    return bytes;
}

// The CID and name of the golden packets.
inline Uuid goldenCID() {
    return *Uuid::fromString("5A3F9C21-7B44-4E0D-8F61-2C9B13E7A055");
}
inline constexpr const char* kGoldenSourceName = "Pelomar Test";

}  // namespace pelomar::sacn::testing
