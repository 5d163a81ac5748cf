// Saving and loading the show file: the working copy is rewritten whole after every stored
// change. Targets at 5,000 conversions: save and load each under 100 ms, growing linearly
// beyond; the peak memory of a save or a load under 3x what the loaded show itself holds.
//
// Every size is also measured in a fresh process (the program started anew, nothing warm):
// "BM_FreshSave" and "BM_FreshLoad" start this executable again for each run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "inputs/types/InputShowClasses.h"
#include "model/Settings.h"
#include "model/SettingsStorage.h"
#include "model/ShowArchive.h"
#include "support/ShowAtScale.h"

// Measures archiving, saving and loading a generated show of 500, 5,000 and 50,000 conversions,
// both inside the benchmark process and in a process started for a single run. In the fresh case
// fresh() writes a show to a scratch folder and runSelf() spawns this executable with --fresh;
// main() diverts that child to freshRun(), whose one line of figures goes to a file that the
// parent parses. The memory figures depend on an order of calls: reset the peak, read the resident
// size as the base, do the work, read again.
extern char** environ;

namespace {

using namespace pelomar;
namespace fs = std::filesystem;

// A show holds its input systems, as in the program.
const bool kInputClassesAdded = (addInputShowClasses(), true);

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "pelomar-bench-XXXXXX").string();
        // mkdtemp writes the final name over the six X's, so it needs a writable string. path_
        // stays empty when the folder could not be made.
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code error;
        // With an error_code a failed removal is reported there instead of being thrown out of the
        // destructor.
        fs::remove_all(path_, error);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

SettingsStorage::FolderSource folderOf(const fs::path& path) {
    // The path is captured by value, as the storage may call the source after the argument is
    // gone.
    return [path] { return std::optional<fs::path>(path); };
}

// Resident and peak resident memory of this process, in bytes, from /proc/self/status.
struct Memory {
    double resident = 0;
    double peak = 0;
};

Memory memory() {
    Memory m;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Both labels are six characters long, so + 6 lands on the number, and atof stops at the
        // unit. The kernel counts in units of 1024 bytes: "VmRSS: 2048 kB" becomes 2,097,152.
        if (line.starts_with("VmRSS:")) m.resident = std::atof(line.c_str() + 6) * 1024;
        if (line.starts_with("VmHWM:")) m.peak = std::atof(line.c_str() + 6) * 1024;
    }
    return m;
}

// Starts the peak over at what is resident now (Linux: "5" into clear_refs).
void resetPeak() {
    ::malloc_trim(0);
    // Written after the trim, since free heap pages still resident would raise the point the new
    // peak starts from. The temporary stream closes, and so flushes, at the end of the statement.
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_ArchiveShow(benchmark::State& state) {
    const std::shared_ptr<Settings> show = test::makeShowAtScale(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::vector<std::uint8_t> data = archiveShow(*show);
        bytes = data.size();
        // Keeps the compiler from dropping work of which just the size is used.
        benchmark::DoNotOptimize(data);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// Archive, temporary file, flush to disk, rename, flush the folder: what every stored change costs.
void BM_SaveShow(benchmark::State& state) {
    const std::shared_ptr<Settings> show = test::makeShowAtScale(static_cast<int>(state.range(0)));
    ScratchFolder folder;
    SettingsStorage storage(folderOf(folder.path()));
    // One save ahead of the loop keeps first-time costs out of the timing and the memory base.
    storage.storageURL();
    storage.save(*show, true);
    resetPeak();
    // The show is already in memory here, so peakMB is what saving adds on top of it, at its
    // highest over the whole loop.
    const Memory before = memory();
    for (auto _ : state) storage.save(*show, true);
    state.counters["peakMB"] = (memory().peak - before.resident) / 1e6;
}

void BM_LoadShow(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    ScratchFolder folder;
    SettingsStorage storage(folderOf(folder.path()));
    // The generated show is a temporary, gone before load() is measured.
    storage.save(*test::makeShowAtScale(static_cast<int>(count)), false);
    double peak = 0;
    double own = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeak();
        const Memory before = memory();
        state.ResumeTiming();
        std::shared_ptr<Settings> show = storage.load();
        // A load that came back short would give flattering figures, so it ends the benchmark as
        // an error.
        if (show->conversions().size() < count) {
            state.SkipWithError("show not read");
            break;
        }
        state.PauseTiming();
        ::malloc_trim(0);
        // Read while the show is still alive and after the trim, so that own is the show without
        // the loader's freed memory. The show is then released with the timer paused. The counters
        // keep the figures of the last pass.
        const Memory after = memory();
        peak = after.peak - before.resident;
        own = after.resident - before.resident;
        show.reset();
        state.ResumeTiming();
    }
    state.counters["peakMB"] = peak / 1e6;
    state.counters["showMB"] = own / 1e6;
    // A peak of 60 MB for a show of 25 MB gives 2.4. Without measurable growth the ratio is
    // reported as 0.
    state.counters["peak/show"] = own > 0 ? peak / own : 0;
}

// One save or one load in a new process, which prints "<seconds> <peak bytes> <show bytes>".
int freshRun(const std::string& what, int count, const fs::path& folder) {
    SettingsStorage storage(folderOf(folder));
    if (what == "save") {
        // Built before the reset and the clock, so neither figure includes making the show.
        const std::shared_ptr<Settings> show = test::makeShowAtScale(count);
        resetPeak();
        const Memory before = memory();
        const auto start = std::chrono::steady_clock::now();
        storage.save(*show, true);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%.6f %.0f 0\n", took.count(), memory().peak - before.resident);
        return 0;
    }
    resetPeak();
    const Memory before = memory();
    const auto start = std::chrono::steady_clock::now();
    std::shared_ptr<Settings> show = storage.load();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    ::malloc_trim(0);
    const Memory after = memory();
    std::printf("%.6f %.0f %.0f\n", took.count(), after.peak - before.resident, after.resident - before.resident);
    // The exit code is part of the result: runSelf() discards the figures of a child that did not
    // return 0.
    return show->conversions().size() >= static_cast<std::size_t>(count) ? 0 : 1;
}

std::optional<std::string> runSelf(const std::string& what, int count, const fs::path& folder) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string output = (folder / (what + ".out")).string();
    const std::string args[] = {self, "--fresh", what, std::to_string(count), folder.string()};
    // The casts satisfy posix_spawn's signature; args owns the strings and must outlive the call.
    char* argv[] = {const_cast<char*>(args[0].c_str()), const_cast<char*>(args[1].c_str()),
                    const_cast<char*>(args[2].c_str()), const_cast<char*>(args[3].c_str()),
                    const_cast<char*>(args[4].c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is the child's stdout. O_TRUNC clears what the previous run left.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Tested left to right: waitpid needs a started child, and status means something just after
    // the child was reaped.
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    std::ifstream in(output);
    std::string line;
    std::getline(in, line);
    return line;
}

void fresh(benchmark::State& state, const std::string& what) {
    const int count = static_cast<int>(state.range(0));
    ScratchFolder folder;
    SettingsStorage(folderOf(folder.path())).save(*test::makeShowAtScale(count), false);
    double seconds = 0, peak = 0, own = 0;
    for (auto _ : state) {
        const auto line = runSelf(what, count, folder.path());
        // Three numbers are required, which is why a save prints a literal 0 as its third.
        if (!line || std::sscanf(line->c_str(), "%lf %lf %lf", &seconds, &peak, &own) != 3) {
            state.SkipWithError("fresh process failed");
            break;
        }
        // The child's own timing is reported, which leaves out process start and the building of
        // the show.
        state.SetIterationTime(seconds);
    }
    state.counters["peakMB"] = peak / 1e6;
    if (what == "load") {
        state.counters["showMB"] = own / 1e6;
        state.counters["peak/show"] = own > 0 ? peak / own : 0;
    }
}

void BM_FreshSave(benchmark::State& state) { fresh(state, "save"); }
void BM_FreshLoad(benchmark::State& state) { fresh(state, "load"); }

BENCHMARK(BM_ArchiveShow)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveShow)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadShow)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshSave)->Arg(500)->Arg(5000)->Arg(50000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshLoad)->Arg(500)->Arg(5000)->Arg(50000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must precede Initialize, so that the child does its one run instead of starting the
    // benchmarks. The count of 5 matches the arguments runSelf() passes.
    if (argc == 5 && std::strcmp(argv[1], "--fresh") == 0) return freshRun(argv[2], std::atoi(argv[3]), argv[4]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
