// Runs a fuzz entry point over every file of the seed folders given on the command line, so
// the corpus doubles as a regression test under the sanitizers. As libFuzzer does, the empty
// input runs first; then the seeds in order and again in reverse, so that a harness which
// carries state from one input to the next (a reused result) meets it both ways round.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    std::vector<std::vector<char>> seeds;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i])) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "no seeds found\n");
        return 1;
    }
    auto run = [](const std::vector<char>& bytes) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    };
    run({});
    std::for_each(seeds.begin(), seeds.end(), run);
    std::for_each(seeds.rbegin(), seeds.rend(), run);
    std::printf("%zu seeds ran cleanly\n", seeds.size());
    return 0;
}
