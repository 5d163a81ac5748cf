#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace pelomar::test {

// The kill tests: the test program starts itself again as a child that saves for ever and
// reports each completed save with one byte on a pipe; the parent kills it at a chosen
// point of a save. The child recognises itself by the variables it was given.
inline constexpr const char* kSavingChildProgressFd = "PELOMAR_SAVING_CHILD_FD";

// In the child: one save done. Ends the child when the parent has gone.
inline void reportSave() {
    static const int progress = std::atoi(std::getenv(kSavingChildProgressFd));
    const char done = 1;
    if (::write(progress, &done, 1) != 1) std::_Exit(0);
}

inline bool isSavingChild() { return std::getenv(kSavingChildProgressFd) != nullptr; }

// Starts the child with `variables` ("NAME=value") added to the environment, measures how
// long one save takes, and kills it `round`/`rounds` of a save after one has completed, so
// that successive rounds hit different points of a save. False when the child could not be
// started or stopped saving by itself.
inline bool killSavingChild(const std::vector<std::string>& variables, int round, int rounds) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return false;
    std::vector<std::string> own = variables;
    own.push_back(std::string(kSavingChildProgressFd) + "=" + std::to_string(pipeFds[1]));
    std::vector<char*> environment;
    for (std::string& variable : own) environment.push_back(variable.data());
    for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
    environment.push_back(nullptr);
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    char* arguments[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t child = 0;
    const bool started = ::posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environment.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (!started) {
        ::close(pipeFds[0]);
        return false;
    }

    // A save's length counted in polls of the pipe.
    char byte = 0;
    auto nextSave = [&]() -> std::uint64_t {
        std::uint64_t polls = 0;
        pollfd ready{pipeFds[0], POLLIN, 0};
        while (::poll(&ready, 1, 0) == 0) ++polls;
        return ::read(pipeFds[0], &byte, 1) == 1 ? polls : 0;
    };
    nextSave();
    const std::uint64_t period = std::max<std::uint64_t>(nextSave(), 1);
    const bool saving = byte == 1;
    nextSave();
    const std::uint64_t wait = period * static_cast<std::uint64_t>(round) / static_cast<std::uint64_t>(rounds);
    pollfd ready{pipeFds[0], POLLIN, 0};
    for (std::uint64_t polls = 0; polls < wait && ::poll(&ready, 1, 0) == 0; ++polls) {
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);
    return saving;
}

}  // namespace pelomar::test
