#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "support/TemporaryFolder.h"

namespace pelomar::test {

// The ways a settings file is found damaged: each puts a damaged file at a path, and says
// what its kept copy must be.
struct DamagedFile {
    std::string_view name;
    std::function<void(const std::filesystem::path&)> place;
    std::filesystem::file_type keptType = std::filesystem::file_type::regular;
    std::optional<std::string> keptContent;  // for a regular file small enough to compare
};

// `valid` is a good file (cut in half for one row), `otherKind` a readable file of another
// kind. "unreadable" is a named pipe: reading one must neither block nor count as a file
// (file modes stop no root user, and the tests may run as root). "too large" is a sparse file
// one byte past `maxSize`, the most the reader takes.
inline std::vector<DamagedFile> damagedFiles(const std::string& valid, const std::string& otherKind,
                                             std::uintmax_t maxSize) {
    namespace fs = std::filesystem;
    auto regular = [](std::string content) {
        return [content](const fs::path& path) { writeFile(path, content); };
    };
    const std::string half = valid.substr(0, valid.size() / 2);
    std::string random;
    for (unsigned i = 0, x = 12345; i < 600; ++i) random.push_back(static_cast<char>((x = x * 1103515245 + 12345) >> 16));
    return {
        {"empty", regular(""), fs::file_type::regular, ""},
        {"half", regular(half), fs::file_type::regular, half},
        {"random", regular(random), fs::file_type::regular, random},
        {"another kind", regular(otherKind), fs::file_type::regular, otherKind},
        {"directory", [](const fs::path& path) { fs::create_directory(path); }, fs::file_type::directory, ""},
        {"unreadable", [](const fs::path& path) { ::mkfifo(path.c_str(), 0644); }, fs::file_type::fifo, ""},
        {"too large",
         [maxSize](const fs::path& path) {
             writeFile(path, "");
             fs::resize_file(path, maxSize + 1);
         },
         fs::file_type::regular, std::nullopt},
        {"a loop of symbolic links", [](const fs::path& path) { fs::create_symlink(path.filename(), path); },
         fs::file_type::symlink, ""},
    };
}

// The copies "<stem> unreadable yyyy-MM-dd HH-mm-ss<extension>" (or with a number) in `folder`.
inline std::vector<std::filesystem::path> keptCopies(const std::filesystem::path& folder, std::string_view stem) {
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(std::string(stem) + " unreadable ")) kept.push_back(entry.path());
    }
    return kept;
}

inline bool isKeptCopyName(const std::filesystem::path& path, std::string_view stem, std::string_view extension) {
    const std::regex shape(std::string(stem) + R"( unreadable \d{4}-\d\d-\d\d \d\d-\d\d-\d\d( \d+)?\.)" +
                           std::string(extension));
    return std::regex_match(path.filename().string(), shape);
}

// Temporary files of the atomic writer (".<name>.XXXXXX") left in `folder`.
inline std::vector<std::filesystem::path> temporaryLeftovers(const std::filesystem::path& folder, std::string_view name) {
    std::vector<std::filesystem::path> found;
    const std::string prefix = "." + std::string(name) + ".";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    }
    return found;
}

}  // namespace pelomar::test
