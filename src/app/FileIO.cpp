/*
 * Reads whole files up to a bound, replaces files in one step and deals with what broken ones
 * leave behind. replaceFile fills a temporary file in the target's folder, flushes it, renames it
 * over the target and then flushes the folder, so a reader finds either the old content or the
 * new. removeLeftoverTemporaryFiles recognises such temporaries by their name, so the two name
 * patterns have to change together.
 */
#include "app/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <system_error>

#include "app/General/LogLines.h"
#include "app/base/LargePages.h"

namespace pelomar {

std::string FileReadError::errorDescription() const {
    switch (kind) {
    case Kind::missing: return "the file does not exist";
    case Kind::tooLarge:
        return "the file is " + groupedCount(size) + " bytes, more than the " + groupedCount(maxSize) + " it may have";
    case Kind::symbolicLinkLoop: return "it is a loop of symbolic links";
    case Kind::notAFile: return "it is not a plain file";
    case Kind::unreadable:
        return code != 0 ? std::string("the file cannot be read (") + std::strerror(code) + ")" : "the file cannot be read";
    }
    return {};
}

Result<std::vector<std::uint8_t>, FileReadError> readWholeFile(const std::filesystem::path& path,
                                                               std::uintmax_t maxSize) {
    using Kind = FileReadError::Kind;
    // Non-blocking, so a pipe put where a file belongs is refused instead of waited on.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT) return fail(FileReadError{Kind::missing});
        if (code == ELOOP) return fail(FileReadError{Kind::symbolicLinkLoop});
        return fail(FileReadError{Kind::unreadable, 0, 0, code});
    }
    // Closes the descriptor for every failure after the open. The caller builds the error first,
    // so errno is captured before close can change it.
    auto failWith = [fd](FileReadError error) -> Result<std::vector<std::uint8_t>, FileReadError> {
        ::close(fd);
        return fail(std::move(error));
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failWith({Kind::unreadable, 0, 0, errno});
    // Type and size come from the open descriptor, not the path, so they describe the very file
    // that is read.
    if (!S_ISREG(info.st_mode)) return failWith({Kind::notAFile});
    const auto size = static_cast<std::uintmax_t>(info.st_size);
    // Checked before memory is reserved; a file of exactly maxSize bytes is accepted.
    if (size > maxSize) return failWith({Kind::tooLarge, size, maxSize});
    std::vector<std::uint8_t> bytes;
    // Grown once: a show file is read whole at every start.
    reserveLarge(bytes, static_cast<std::size_t>(size));
    std::uint8_t buffer[65536];
    for (;;) {
        // Reading goes on until 0 comes back rather than for `size` bytes, so a file that shrinks
        // or grows meanwhile is still read to its actual end.
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failWith({Kind::unreadable, 0, 0, errno});
        if (n == 0) break;
        // A file that grows while it is read is held to the bound too.
        if (bytes.size() + static_cast<std::size_t>(n) > maxSize)
            return failWith({Kind::tooLarge, bytes.size() + static_cast<std::size_t>(n), maxSize});
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

std::string FileWriteError::errorDescription() const {
    return code != 0 ? std::strerror(code) : "unknown error";
}

Status<FileWriteError> replaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    return replaceFile(path, [bytes](const auto& write) { write(bytes); });
}

Status<FileWriteError> replaceFile(const std::filesystem::path& path, const FileContents& produce) {
    // For "Features.json" this gives ".Features.json." plus six characters chosen by mkstemp. A
    // rename cannot cross file systems, hence the same folder.
    std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) return fail(FileWriteError{errno});
    // The first step that failed says why; later ones only follow from it.
    int failure = 0;
    const auto failed = [&failure](bool stepFailed) {
        // Zero stands for success in `failure`, so a failed step that left no errno is recorded as
        // EIO. The argument is evaluated before the call, so the step itself runs even after an
        // earlier failure; the close below relies on that.
        if (stepFailed && failure == 0) failure = errno != 0 ? errno : EIO;
    };
    const auto write = [&](std::span<const std::uint8_t> piece) {
        const std::uint8_t* data = piece.data();
        std::size_t left = piece.size();
        // After a failed write the rest is dropped: the file is not used.
        while (failure == 0 && left > 0) {
            // A write that returns 0 sets no errno, and a stale value would be reported as the
            // reason.
            errno = 0;
            ssize_t n = ::write(fd, data, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed(true);
                break;
            }
            // A write may take only part: of 10,000 bytes with 4,096 accepted, 5,904 go into the
            // next round.
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    };
    try {
        // The producer is the caller's code and may throw; the temporary file is then removed and
        // the target stays as it was.
        produce(write);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    // mkstemp makes the file private; these files are the user's like any other.
    failed(::fchmod(fd, 0644) != 0);
    // A file system that reserves blocks late reports the want of space here.
    failed(::fsync(fd) != 0);
    failed(::close(fd) != 0);
    // Reached with no failure only when the data is complete and flushed, so the target is never
    // swapped for a partial file.
    if (failure == 0) failed(::rename(temporary.c_str(), path.c_str()) != 0);
    if (failure != 0) {
        ::unlink(temporary.c_str());
        return fail(FileWriteError{failure});
    }
    // The rename lives in the folder: until the folder is on disk, a power loss can undo it.
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    // From here on a failure is returned although the new content already stands under `path`.
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return fail(FileWriteError{errno});
    failed(::fsync(directory) != 0);
    ::close(directory);
    if (failure != 0) return fail(FileWriteError{failure});
    return Ok{};
}

namespace fs = std::filesystem;

void removeLeftoverTemporaryFiles(const fs::path& path) {
    const std::string prefix = "." + path.filename().string() + ".";
    std::error_code error;
    for (fs::directory_iterator it(path.parent_path(), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code ignored;
        // For "Features.json" the prefix has 15 characters, so only names of 21 match and
        // ".Features.json.old" stays. A temporary file still being written matches as well, so
        // this must not run during a replaceFile on the same path.
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) fs::remove(it->path(), ignored);
    }
}

fs::path keepUnreadableFile(const fs::path& path, std::string_view stem, std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char time[32];
    std::strftime(time, sizeof time, "%Y-%m-%d %H-%M-%S", &parts);
    const std::string base = std::string(stem) + " unreadable " + time;
    const std::string extension = path.extension().string();
    fs::path kept = path.parent_path() / (base + extension);
    std::error_code error;
    // A taken name gets " 2", then " 3" and so on before the extension. Links to nothing count as
    // taken, and the limit on n keeps the search finite.
    for (int n = 2; fs::symlink_status(kept, error).type() != fs::file_type::not_found && n < 1000; ++n) {
        kept = path.parent_path() / (base + " " + std::to_string(n) + extension);
    }
    fs::rename(path, kept, error);
    if (!error) return kept;
    // Where the rename is refused, a copy still preserves the content, and the original stays in
    // place. An empty path tells the caller that nothing was preserved and the file should not be
    // overwritten.
    fs::copy_file(path, kept, fs::copy_options::none, error);
    return error ? fs::path() : kept;
}

bool sameFileContents(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(a, error);
    // Different sizes settle the answer without reading; a file whose size cannot be had counts as
    // different.
    if (error || std::filesystem::file_size(b, error) != size || error) return false;
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    if (!first || !second) return false;
    std::array<char, 64 * 1024> left{}, right{};
    while (first && second) {
        first.read(left.data(), left.size());
        second.read(right.data(), right.size());
        if (first.gcount() != second.gcount()) return false;
        // Only the bytes just read are compared, since after a short last read the buffers still
        // hold older data behind them.
        if (!std::equal(left.begin(), left.begin() + first.gcount(), right.begin())) return false;
    }
    // Both streams must have stopped at their end; a read error sets no eof and so yields false.
    // Two empty files reach eof on the first read and are equal.
    return first.eof() && second.eof();
}

}  // namespace pelomar
