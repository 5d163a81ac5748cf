// Saving and loading the show file: the working copy is rewritten whole after every stored
// change, so a large show must still save quickly (target: 5,000 conversions under 100 ms).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "inputs/types/InputShowClasses.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/Fixture.h"
#include "model/Parameter.h"
#include "model/Settings.h"
#include "model/SettingsStorage.h"
#include "model/ShowArchive.h"

namespace {

using namespace pelomar;

// A show holds its input systems, as in the program.
const bool kInputClassesAdded = (addInputShowClasses(), true);

// A show of `count` conversions driving the channels of a patched console: two conversions
// per channel (intensity and zoom), every channel of one fixture type with four parameters.
std::shared_ptr<Settings> makeShow(int count) {
    auto show = std::make_shared<Settings>();
    auto fixture = std::make_shared<Fixture>();
    fixture->setLabel("Spot");
    fixture->setFootprint(8);
    Fixture::ParameterList parameters;
    for (const char* label : {"Intens", "Zoom", "Pan", "Tilt"}) {
        auto parameter = std::make_shared<Parameter>();
        parameter->setLabel(label);
        parameter->setOffset(static_cast<std::int64_t>(parameters.size()) * 2);
        parameter->setBit16(true);
        parameters.push_back(parameter);
    }
    fixture->setParameters(parameters);
    Console::ChannelList channels;
    Settings::ConversionList conversions;
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            auto channel = std::make_shared<Channel>();
            channel->setNumber(i / 2 + 1);
            channel->setLabel("Spot " + std::to_string(i / 2 + 1));
            channel->setFixture(fixture);
            channel->setUniverse(1 + i / 128);
            channel->setAddress(1 + (i / 2 % 64) * 8);
            channels.push_back(channel);
        }
        const std::shared_ptr<Parameter>& parameter = parameters[static_cast<std::size_t>(i % 2)];
        auto conversion = Conversion::make(i % 2 == 0 ? ConversionType::arrayIntensity : ConversionType::array, false, 3);
        conversion->setChannel(channels.back());
        conversion->setParameter(parameter);
        conversion->setLabel(std::to_string(i / 2 + 1) + " - " + parameter->label());
        conversion->setOutputUniverse(channels.back()->universe());
        conversion->setOutputAddress(channels.back()->address() + parameter->offset());
        for (int corner = 0; corner < Conversion::kOutputCornerCount; ++corner) {
            conversion->setOutputCorner(corner, corner * 1000.0 + i);
        }
        conversions.push_back(std::move(conversion));
    }
    show->console()->setFixtures({fixture});
    show->console()->setChannels(std::move(channels));
    show->setConversions(std::move(conversions));
    return show;
}

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelomar-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void BM_ArchiveShow(benchmark::State& state) {
    const std::shared_ptr<Settings> show = makeShow(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::vector<std::uint8_t> data = archiveShow(*show);
        bytes = data.size();
        benchmark::DoNotOptimize(data);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// Archive, temporary file, flush to disk, rename: what every stored change costs.
void BM_SaveShow(benchmark::State& state) {
    const std::shared_ptr<Settings> show = makeShow(static_cast<int>(state.range(0)));
    ScratchFolder folder;
    SettingsStorage storage([path = folder.path()] { return std::optional<std::filesystem::path>(path); });
    storage.storageURL();
    for (auto _ : state) storage.save(*show, true);
}

void BM_LoadShow(benchmark::State& state) {
    ScratchFolder folder;
    SettingsStorage storage([path = folder.path()] { return std::optional<std::filesystem::path>(path); });
    storage.save(*makeShow(static_cast<int>(state.range(0))), false);
    for (auto _ : state) {
        std::shared_ptr<Settings> show = storage.load();
        if (show->conversions().size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("show not read");
        benchmark::DoNotOptimize(show);
    }
}

BENCHMARK(BM_ArchiveShow)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveShow)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadShow)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
