#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/General/Log.h"
#include "support/TemporaryFolder.h"

namespace pelomar::test {

// Points the application logger at a fresh "Logs" folder for one test and detaches it after.
// Header-only: a test that uses it links app_general.
class LogFolderFixture {
public:
    LogFolderFixture() {
        std::filesystem::create_directory(folder());
        makeLogger(folder());
    }
    ~LogFolderFixture() {
        flushLog();
        makeLogger(std::nullopt);
    }

    std::filesystem::path folder() const { return root_ / "Logs"; }

    // The lines of log file 1 once everything handed in so far is written.
    std::vector<std::string> lines() const {
        flushLog();
        std::istringstream in(readFile(folder() / "PelomarLog1.log"));
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

    // What follows "> " in each decorated line (the header's lines included).
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        for (const std::string& line : lines()) {
            auto at = line.find("> ");
            if (at != std::string::npos) result.push_back(line.substr(at + 2));
        }
        return result;
    }

    std::string lastLine() const {
        auto all = lines();
        return all.empty() ? std::string() : all.back();
    }

private:
    TemporaryFolder root_;
};

}  // namespace pelomar::test
