#pragma once

#include <sys/wait.h>

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/ShutdownRunner.h"
#include "support/TemporaryFolder.h"

namespace pelomar::test {

// A zip archive as Python's zipfile reads it: {"intact", "members": [{"name", "deflated",
// "encrypted", "text"}]}, so the tests see the archive as an outside reader does.
inline nlohmann::json zipMembers(const std::filesystem::path& archive) {
    TemporaryFolder work;
    int pid = spawnProcess({"/usr/bin/python3", PELOMAR_TEST_DIR "/zip_members.py", archive.string(),
                            (work / "members.json").string()});
    EXPECT_GT(pid, 0) << "python3 is needed for this check";
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "zipfile could not read " << archive;
    auto listed = nlohmann::json::parse(readFile(work / "members.json"), nullptr, false);
    EXPECT_FALSE(listed.is_discarded());
    return listed;
}

}  // namespace pelomar::test
