#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace pelomar::test {

// A show file's conversion tree and list as Python's own plistlib reads them
// (tests/ui/read_outline.py); a discarded value when the reader fails.
inline nlohmann::json readShowOutline(const std::filesystem::path& file) {
    const std::string command =
        "python3 " + std::string(PELOMAR_SOURCE_DIR) + "/tests/ui/read_outline.py '" + file.string() + "'";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        ::pclose(pipe);
    }
    return nlohmann::json::parse(output, nullptr, false);
}

}  // namespace pelomar::test
