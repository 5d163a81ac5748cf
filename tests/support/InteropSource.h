#pragma once

// Our sACN package's source in a process of its own (tests/protocols/sacn/InteropSourceMain.cpp),
// driven line by line through two pipes: it sends universe 7 on loopback and transmits only
// when told to tick.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

extern char** environ;

namespace pelomar::test {

class InteropSource {
public:
    // `program`: the source's executable; `cid`: its component identifier as UUID text.
    InteropSource(std::string program, std::string cid) {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        char* argv[] = {program.data(), cid.data(), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        toChild_ = fdopen(toChild[1], "w");
        fromChild_ = fdopen(fromChild[0], "r");
    }
    ~InteropSource() {
        if (pid_ > 0) {
            command("quit");
            if (toChild_) fclose(toChild_);
            if (fromChild_) fclose(fromChild_);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    InteropSource(const InteropSource&) = delete;
    InteropSource& operator=(const InteropSource&) = delete;

    // Once, first: whether the source runs and sends.
    bool started() { return pid_ > 0 && reply() == "ok"; }
    // One command ("tick", "level <slot> <value>" ...); its reply once it has run.
    std::string command(const std::string& line) {
        if (!toChild_) return "no source";
        std::fputs((line + "\n").c_str(), toChild_);
        std::fflush(toChild_);
        return reply();
    }

private:
    std::string reply() {
        char buffer[256];
        if (!fromChild_ || !std::fgets(buffer, sizeof buffer, fromChild_)) return "no reply";
        std::string text(buffer);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    pid_t pid_ = -1;
    std::FILE* toChild_ = nullptr;
    std::FILE* fromChild_ = nullptr;
};

}  // namespace pelomar::test
