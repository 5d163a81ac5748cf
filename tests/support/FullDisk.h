#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pelomar::test {

// A tiny tmpfs over a folder, seen only by the calling thread: the thread moves into a mount
// namespace of its own for the object's life, so nothing else of the machine (nor another
// thread of the test) sees the mount. Fill it, and every write there fails for want of
// space, as on a full disk. Needs the right to mount (root, as the tests run).
class FullDisk {
public:
    // None, with the reason, where the thread cannot get a mount namespace or mount.
    static std::unique_ptr<FullDisk> mountOver(const std::filesystem::path& folder, std::string& why) {
        std::unique_ptr<FullDisk> disk(new FullDisk(folder));
        disk->origin_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        disk->cwd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (disk->origin_ < 0 || ::unshare(CLONE_NEWNS) != 0) {
            why = std::string("no mount namespace of our own: ") + std::strerror(errno);
            return nullptr;
        }
        disk->entered_ = true;
        // Kept from the namespace it came from.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
            why = std::string("no tmpfs: ") + std::strerror(errno);
            return nullptr;
        }
        disk->mounted_ = true;
        return disk;
    }

    ~FullDisk() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
        if (entered_) (void)::setns(origin_, CLONE_NEWNS);
        // Entering a namespace moves the thread to its root.
        if (cwd_ >= 0) {
            (void)::fchdir(cwd_);
            ::close(cwd_);
        }
        if (origin_ >= 0) ::close(origin_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Takes every block that is left.
    void fill() {
        const std::string path = (folder_ / "filler").string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return;
        const std::vector<char> block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }

private:
    explicit FullDisk(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::filesystem::path folder_;
    int origin_ = -1;
    int cwd_ = -1;
    bool entered_ = false;
    bool mounted_ = false;
};

}  // namespace pelomar::test
