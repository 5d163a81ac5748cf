#pragma once

#include <string>
#include <vector>

namespace pelomar {

// Runs the host's shutdown. The program uses ProcessShutdownRunner; tests hand in a
// recording one, so no test ever shuts a machine down.
class ShutdownRunner {
public:
    virtual ~ShutdownRunner() = default;
    // `arguments[0]` is the program's path; no shell reads the arguments.
    virtual void run(const std::vector<std::string>& arguments) = 0;
};

class ProcessShutdownRunner final : public ShutdownRunner {
public:
    void run(const std::vector<std::string>& arguments) override;
};

inline constexpr const char* kShutdownScriptRunner = "/bin/sh";

// Runs the installed shutdown script as {"/bin/sh", script}. A missing script is installed
// and nothing runs that time (false).
bool runShutdownScript(ShutdownRunner& runner);

// Starts a program with an argument vector (no shell); returns its process id, or -1 with
// errno set. The caller reaps it.
int spawnProcess(const std::vector<std::string>& arguments);

}  // namespace pelomar
