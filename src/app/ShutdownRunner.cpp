/*
 * Starts programs directly with posix_spawn and uses that to run the installed shutdown script.
 * runShutdownScript hands the command to the runner it is given; ProcessShutdownRunner starts it
 * and waits for its exit on a detached thread.
 */
#include "app/ShutdownRunner.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "app/System.h"

extern char** environ;

namespace pelomar {

int spawnProcess(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        errno = EINVAL;
        return -1;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    // The pointers borrow the caller's strings, which outlive the spawn call.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int error = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    // posix_spawn returns its error code instead of setting errno, so it is copied there.
    if (error != 0) {
        errno = error;
        return -1;
    }
    return pid;
}

void ProcessShutdownRunner::run(const std::vector<std::string>& arguments) {
    int pid = spawnProcess(arguments);
    if (pid <= 0) return;
    // Reaped in the background so the runner never leaves a zombie behind.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

bool runShutdownScript(ShutdownRunner& runner) {
    auto script = System::shutdownScriptURL();
    if (!script) return false;
    runner.run({kShutdownScriptRunner, script->string()});
    return true;
}

}  // namespace pelomar
