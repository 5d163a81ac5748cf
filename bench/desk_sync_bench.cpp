// Desk sync. BM_TickWithListedConversions: one 100 ms display tick of a window listing 500
// conversions, as the main thread pays it: the list read from the window's queue, the model's
// refresh and the data of the rows on screen (target: under 2 ms). BM_OfferedSetFilter: the
// capture sets that fit the listing, over 1,000 sets of 27 entries. BM_RunSchedule: a 27-point
// run on real queues with the sACN engine's queue kept busy, each read's lateness against its
// schedule (the first sneak + 1500 ms after the start, each further one sneak + 500 ms after
// the read before it; target: within 10 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "app/dispatch/Queue.h"
#include "model/CaptureSet.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/Settings.h"
#include "model/TargetChannels.h"
#include "shell/desk_sync/DeskSyncRunner.h"
#include "shell/desk_sync/DeskSyncTables.h"
#include "shell/desk_sync/DeskSyncWindowModel.h"
#include "shell/ports/ShowStore.h"

namespace pelomar {
namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<Conversion> listed(int index) {
    auto conversion = std::make_shared<Conversion>(false);
    conversion->setConversionType(ConversionType::arrayIntensity);
    auto channel = std::make_shared<Channel>();
    channel->setNumber(index + 1);
    conversion->setChannel(channel);
    conversion->setOutputUniverse(1 + index / 512);
    conversion->setOutputAddress(1 + index % 512);
    conversion->setDimensions(Dimensions::threeXYZ);
    conversion->setLabel("Conversion " + std::to_string(index));
    conversion->setDeskSyncValue(index);
    return conversion;
}

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "desk_sync_bench";
    static char* argv[] = {name, nullptr};
    static auto* made = new QCoreApplication(argc, argv);
    return *made;
}

void BM_TickWithListedConversions(benchmark::State& state) {
    application();
    const auto visible = static_cast<int>(state.range(0));
    dispatch::SerialQueue queue("com.brenholt.Pelomar.deskSyncQueue");
    std::vector<ConversionSync> rows;
    for (int i = 0; i < 500; ++i) rows.push_back({listed(i), i % 2 == 0});
    queue.sync([] {});
    DeskSyncConversionsModel model;
    model.refresh(rows, true);
    model.setVisibleRows(0, static_cast<std::size_t>(visible - 1));
    std::size_t painted = 0;
    for (auto _ : state) {
        const std::vector<ConversionSync> snapshot = queue.sync([&] { return rows; });
        model.refresh(snapshot, true);
        for (int row = 0; row < visible; ++row)
            for (int column = 0; column < model.columnCount(); ++column)
                painted += model.data(model.index(row, column), Qt::DisplayRole).isValid();
    }
    benchmark::DoNotOptimize(painted);
}
BENCHMARK(BM_TickWithListedConversions)->Arg(40)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_OfferedSetFilter(benchmark::State& state) {
    std::vector<std::shared_ptr<CaptureSet>> sets;
    for (int s = 0; s < 1000; ++s) {
        auto set = std::make_shared<CaptureSet>(ConversionTypeGroup::array);
        auto targets = set->targets();
        for (int i = 0; i < 27; ++i) {
            std::vector<std::int64_t> channels;
            for (int c = 0; c < 12; ++c) channels.push_back((s * 7 + i + c) % 64 + 1);
            targets[static_cast<std::size_t>(i)] = std::make_shared<TargetChannels>(std::to_string(i + 1), channels);
        }
        set->setTargets(targets);
        sets.push_back(set);
    }
    std::vector<std::shared_ptr<Conversion>> conversions;
    for (int i = 0; i < 20; ++i) conversions.push_back(listed(i));
    std::size_t offered = 0;
    for (auto _ : state)
        offered += DeskSyncWindowModel::offeredCaptureSets(DeskSyncVariant::array, sets, conversions).size();
    benchmark::DoNotOptimize(offered);
}
BENCHMARK(BM_OfferedSetFilter)->Unit(benchmark::kMicrosecond);

struct NoDesk final : DeskCommands {
    void sendLive(const std::string&) override {}
    void sneakToPreset(const std::vector<std::int64_t>&, std::optional<CaptureSetTarget>, const std::string&,
                       const std::string&, const std::string&) override {}
    void sneakRelease(const std::set<std::int64_t>&, const std::string&, const std::string&) override {}
};

// Reads through a synchronous call on a queue that has other work queued, as the hub's is
// while it receives.
struct BusyLevels final : LevelSource {
    explicit BusyLevels(dispatch::Queue& hub) : hub_(hub) {}
    int receivedLevel(std::int64_t, std::int64_t, bool) override {
        return hub_.sync([] { return 128; });
    }
    dispatch::Queue& hub_;
};

struct Saves final : ShowStore {
    void save(bool) override {
        std::lock_guard lock(mutex);
        done = true;
        ended.notify_all();
    }
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

struct Reads final : LevelSource {
    LevelSource& inner;
    std::mutex mutex;
    std::vector<Clock::time_point> times;
    explicit Reads(LevelSource& levels) : inner(levels) {}
    // The time the level was in hand, the wait for the hub's queue included.
    int receivedLevel(std::int64_t universe, std::int64_t address, bool bit16) override {
        const int level = inner.receivedLevel(universe, address, bit16);
        std::lock_guard lock(mutex);
        times.push_back(Clock::now());
        return level;
    }
};

void BM_RunSchedule(benchmark::State& state) {
    const auto sneakMs = static_cast<int>(state.range(0));
    Settings show;
    show.console()->setSneakTime(sneakMs);
    auto set = std::make_shared<CaptureSet>(ConversionTypeGroup::array);
    auto targets = set->targets();
    for (int i = 0; i < 27; ++i)
        targets[static_cast<std::size_t>(i)] =
            std::make_shared<TargetChannels>(std::to_string(i + 1), std::vector<std::int64_t>{1});
    set->setTargets(targets);
    set->setTarget(CaptureSetTarget::all);
    dispatch::SerialQueue hub("com.brenholt.Pelomar.sACNHub");
    std::atomic<bool> busy{true};
    // The hub's queue keeps running short tasks, as a stream of received packets does: 1 ms of
    // work, then the next once it has run, so the queue is busy and its backlog bounded.
    std::thread feeder([&] {
        while (busy) {
            for (int i = 0; i < 25; ++i)
                hub.async([] {
                    const auto until = Clock::now() + std::chrono::microseconds(40);
                    while (Clock::now() < until) {}
                });
            hub.sync([] {});
        }
    });
    double worstMs = 0;
    double meanMs = 0;
    for (auto _ : state) {
        dispatch::SerialQueue queue("com.brenholt.Pelomar.deskSyncQueue");
        dispatch::SerialQueue main("main");
        NoDesk desk;
        BusyLevels levels(hub);
        Reads reads(levels);
        Saves saves;
        auto runner = DeskSyncRunner::make({.variant = DeskSyncVariant::array,
                                            .queue = queue,
                                            .main = main,
                                            .commands = desk,
                                            .levels = reads,
                                            .store = saves,
                                            .show = [&show]() -> Settings& { return show; }});
        runner->setConversions({listed(0)});
        runner->setOfferedSets({set});
        std::set<int> points;
        for (int i = 0; i < 27; ++i) points.insert(i);
        const Clock::time_point start = Clock::now();
        runner->beginCapture(true, points, 0);
        {
            std::unique_lock lock(saves.mutex);
            saves.ended.wait(lock, [&] { return saves.done; });
        }
        // The end of the run goes on after its save; the queues go only once it is done.
        queue.sync([] {});
        for (std::size_t i = 0; i < reads.times.size(); ++i) {
            // Each point is due its wait after the read before it (the first after Live).
            const auto due = i == 0 ? start + std::chrono::milliseconds(sneakMs + 1500)
                                    : reads.times[i - 1] + std::chrono::milliseconds(sneakMs + 500);
            const double late = std::chrono::duration<double, std::milli>(reads.times[i] - due).count();
            worstMs = std::max(worstMs, late);
            meanMs += late / static_cast<double>(reads.times.size());
        }
        main.sync([] {});
    }
    busy = false;
    feeder.join();
    state.counters["worst_late_ms"] = worstMs;
    state.counters["mean_late_ms"] = meanMs;
}
BENCHMARK(BM_RunSchedule)->Arg(0)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pelomar
