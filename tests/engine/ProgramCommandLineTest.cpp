// The built program asked for help or its version answers on standard output and exits
// without starting anything; an option it does not know is refused with status 2.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

struct Answer {
    int status = -1;
    std::string out;
};

// Standard error goes to its own file so the two can be told apart.
Answer run(const std::string& arguments, std::string* error = nullptr) {
    const std::string errorFile = ::testing::TempDir() + "pelomar-command-line-stderr";
    // No display: an answer must not need one.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen HOME=" +
                                ::testing::TempDir() + " '" PELOMAR_PROGRAM "' " + arguments + " 2>'" + errorFile + "'";
    Answer answer;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return answer;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) answer.out.append(buffer.data(), n);
    const int raw = pclose(pipe);
    answer.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (error) {
        *error = {};
        if (FILE* file = std::fopen(errorFile.c_str(), "r")) {
            while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file)) error->append(buffer.data(), n);
            std::fclose(file);
        }
    }
    return answer;
}

TEST(ProgramCommandLine, HelpVersionAndAnUnknownOption) {
    const Answer version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Pelomar " PELOMAR_PROJECT_VERSION "\n");

    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const Answer help = run(option);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind("Usage: ", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    }

    std::string error;
    const Answer unknown = run("--no-such-option", &error);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(unknown.out.empty()) << unknown.out;
    EXPECT_NE(error.find("no-such-option"), std::string::npos) << error;
    // Refused before a help request is answered, too.
    EXPECT_EQ(run("--help --no-such-option").status, 2);
}

}  // namespace
