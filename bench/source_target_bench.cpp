// The 3D editor. Its refresh with a console of 1,000 channels of 12 parameters each, the
// rules alone and with the popover's widgets offscreen (target under 10 ms): the
// channel/parameter pop-ups hold only their shown item, their menus are built when they
// open, which is measured apart.
// A pan offset typed into the editor of a running sACN pan/tilt pair, to the first frame on
// the wire that carries the turned pan: the commit on the main thread, the engine's next
// output pass and the send, through the program's own engine, sockets and loops. The offset
// flips between 0 and 90 degrees each round, the next round once the hub has sent its repeats
// of the last (a universe's packets are never closer than one DMX refresh). Target: under two engine passes (the output pass
// runs every 5 ms); the figure in passes is reported beside the time. The tracker stands
// still at the level our package's sACN source, in a process of its own, sends. Runs only in
// a private network namespace with 224.0.0.0/4 routed to lo.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <tuple>

#include "app/dispatch/Queue.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/Fixture.h"
#include "model/Parameter.h"
#include "model/Settings.h"
#include "protocols/sacn/MulticastAddress.h"
#include "shell/conversion_editors/InputOutputSourceTargetViewController.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/Pasteboard.h"
#include "shell/ports/ShowStore.h"
#include "support/EngineServices.h"
#include "support/InteropSource.h"
#include "support/NetworkNamespace.h"
#include "support/QtTestApplication.h"
#include "support/SACNWire.h"
#include "support/SourceTrackedShow.h"
#include "ui/conversion_editors/SourceTargetPopover.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr std::uint16_t kSourceUniverse = 7;
constexpr std::uint16_t kPanUniverse = 4309;
constexpr std::size_t kFirstSlot = 126;
constexpr std::size_t kUniverseOffset = 113;

class NoView final : public SourceTargetView {
public:
    void showState(const SourceTargetEditorState& state) override { benchmark::DoNotOptimize(state.texts.data()); }
    void showText(SourceTargetField, const std::string& text) override { benchmark::DoNotOptimize(text.data()); }
    void closeEditor() override {}
};
class NoTable final : public MapPointListView {
public:
    std::vector<int> selectedRows() const override { return {}; }
    std::optional<int> clickedRow() const override { return std::nullopt; }
    void selectRows(const std::vector<int>&) override {}
    void editCell(int, int) override {}
};
class NoAlerts final : public AlertPanel {
public:
    std::size_t runModal(const Alert&) override { return 1; }
    TextPromptAnswer runModal(const Alert&, const TextField&) override { return {1, {}}; }
};
class NoStore final : public ShowStore {
public:
    void save(bool) override {}
};

class CountingView final : public SourceTargetView {
public:
    void showState(const SourceTargetEditorState& state) override {
        items = state.popup(SourceTargetPopup::outputChanParamPrimary).titles.size() +
                state.popup(SourceTargetPopup::outputChanParamSecondary).titles.size();
        benchmark::DoNotOptimize(state.texts.data());
    }
    void showText(SourceTargetField, const std::string& text) override { benchmark::DoNotOptimize(text.data()); }
    void closeEditor() override {}
    std::size_t items = 0;
};

// A pan/tilt pair patched to channel 1 of a console of `channels` channels, each with its own
// fixture of 12 parameters.
struct PatchedPair {
    explicit PatchedPair(int channels) {
        Console::ChannelList list;
        Console::FixtureList fixtures;
        for (int i = 0; i < channels; ++i) {
            auto fixture = std::make_shared<Fixture>();
            Fixture::ParameterList parameters;
            for (int p = 0; p < 12; ++p) {
                auto parameter = std::make_shared<Parameter>();
                parameter->setLabel("Parameter " + std::to_string(p));
                parameter->setOffset(p);
                parameters.push_back(parameter);
            }
            fixture->setParameters(parameters);
            auto channel = std::make_shared<Channel>();
            channel->setNumber(i + 1);
            channel->setUniverse(1 + i / 40);
            channel->setAddress(1 + (i % 40) * 12);
            channel->setFixture(fixture);
            list.push_back(channel);
            fixtures.push_back(fixture);
        }
        show.console()->setFixtures(fixtures);
        show.console()->setChannels(list);
        std::tie(primary, shadow) = Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, list[0],
                                                                 list[0]->fixture()->parameters()[0], list[0],
                                                                 list[0]->fixture()->parameters()[1], 3, {});
        show.setConversions({primary, shadow});
        editor = std::make_unique<InputOutputSourceTargetViewController>(
            view, table, editorHandover(primary, show),
            InputOutputController::Services{
                .show = [this]() -> Settings& { return show; }, .store = store, .device = device},
            InputOutputSourceTargetViewController::OutputServices{
                .alerts = alerts, .pasteboard = pasteboard, .engine = [] { return nullptr; }});
    }
    Settings show;
    std::shared_ptr<Conversion> primary, shadow;
    Device device;
    NoStore store;
    NoAlerts alerts;
    Pasteboard pasteboard{"bench"};
    CountingView view;
    NoTable table;
    std::unique_ptr<InputOutputSourceTargetViewController> editor;
};

void BM_SourceTargetRefresh(benchmark::State& state) {
    PatchedPair pair(static_cast<int>(state.range(0)));
    for (auto _ : state) pair.editor->refreshFromModel();
    // Two: each pop-up holds its shown item alone until its menu opens.
    state.counters["popupItems"] = static_cast<double>(pair.view.items);
}

// Opening a channel/parameter menu: the channel list, then one channel's parameters.
void BM_SourceTargetMenuOpen(benchmark::State& state) {
    PatchedPair pair(static_cast<int>(state.range(0)));
    const Uuid last = pair.show.console()->channels().back()->identifier();
    for (auto _ : state) {
        benchmark::DoNotOptimize(pair.editor->patchChannels());
        benchmark::DoNotOptimize(pair.editor->patchParameters(last));
    }
}

// The same refresh as the main window asks it of the open popover, its widgets redrawn.
void BM_SourceTargetPopoverRefresh(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    test::qtApplication();
    PatchedPair pair(static_cast<int>(state.range(0)));
    auto* popover = new SourceTargetPopover(
        editorHandover(pair.primary, pair.show),
        {.show = [&pair]() -> Settings& { return pair.show; }, .store = pair.store, .device = pair.device},
        {.alerts = pair.alerts, .pasteboard = pair.pasteboard, .engine = [] { return nullptr; }}, nullptr);
    for (auto _ : state) popover->controller().refreshFromModel();
    delete popover;
}

BENCHMARK(BM_SourceTargetRefresh)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourceTargetPopoverRefresh)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourceTargetMenuOpen)->Arg(1000)->Unit(benchmark::kMillisecond);

// The pan's coarse level in the last frame of its universe, and when that frame came.
struct PanLevel {
    std::atomic<int> level{-1};
    std::atomic<SteadyClock::rep> at{0};
    void keep(const test::Captured& frame) {
        const test::Bytes& bytes = frame.bytes;
        if (bytes.size() <= kFirstSlot || bytes[kFirstSlot - 1] != 0) return;
        if ((bytes[kUniverseOffset] << 8 | bytes[kUniverseOffset + 1]) != kPanUniverse) return;
        level.store(bytes[kFirstSlot]);
        at.store(SteadyClock::now().time_since_epoch().count());
    }
    // The first frame after `since` that `holds`; false after a second without one.
    template <typename Holds>
    bool waitFor(Holds holds, SteadyClock::time_point since, SteadyClock::time_point& seen) const {
        const auto deadline = since + 1s;
        while (SteadyClock::now() < deadline) {
            const SteadyClock::time_point when{SteadyClock::duration(at.load())};
            if (when > since && holds(level.load())) {
                seen = when;
                return true;
            }
            std::this_thread::sleep_for(50us);
        }
        return false;
    }
};

void BM_PanOffsetCommitToWire(benchmark::State& state) {
    if (!test::hasLoopbackMulticastRoute()) {
        state.SkipWithError(test::kNeedsLoopbackMulticast);
        return;
    }
    test::InteropSource source{PELOMAR_SACN_INTEROP_SOURCE, "6B1E2C3D-4F50-4A61-8B72-93A4B5C6D7E8"};
    if (!source.started() || source.command("level 0 128") != "ok") {
        state.SkipWithError("the sACN source did not start");
        return;
    }
    Settings show;
    test::addSourceTrack(show, kSourceUniverse);
    const std::shared_ptr<Conversion> pan = test::addAimedPair(show, kPanUniverse);
    PanLevel wire;
    dispatch::SerialQueue captureQueue{"capture"};
    test::GroupCapture capture(sacn::ipv4MulticastAddress(kPanUniverse), captureQueue,
                               [&wire](test::Captured frame) { wire.keep(frame); });
    test::RunningEngine engine(show);

    Device device;
    NoStore store;
    NoAlerts alerts;
    Pasteboard pasteboard{"bench"};
    NoView view;
    NoTable table;
    InputOutputSourceTargetViewController editor(
        view, table, editorHandover(pan, show),
        {.show = [&show]() -> Settings& { return show; }, .store = store, .device = device},
        {.alerts = alerts, .pasteboard = pasteboard, .engine = [&engine] {
             return &engine.network->conversionOutputEngine();
         }});

    // The tracker reaches the coordinate; then the pan's level at each offset.
    int levels[2] = {-1, -1};
    for (int i = 0; i < 300 && wire.level.load() < 0; ++i) {
        (void)source.command("tick");
        std::this_thread::sleep_for(10ms);
    }
    for (int i = 0; i < 2; ++i) {
        editor.commitTextEntry(SourceTargetField::panOffset, i == 0 ? "0" : "90");
        for (int tick = 0; tick < 30; ++tick) {
            (void)source.command("tick");
            std::this_thread::sleep_for(10ms);
        }
        levels[i] = wire.level.load();
    }
    if (levels[0] < 0 || levels[0] == levels[1]) {
        state.SkipWithError("the pan never turned on the wire");
        engine.stop();
        return;
    }

    // The time is to the first frame that carries a turned pan; the passes until the pan
    // stands at its new level are counted beside it.
    int turn = 0;
    double passes = 0;
    double settled = 0;
    for (auto _ : state) {
        const int next = turn ^ 1;
        const auto typed = SteadyClock::now();
        editor.commitTextEntry(SourceTargetField::panOffset, next == 0 ? "0" : "90");
        SteadyClock::time_point first, last;
        if (!wire.waitFor([&](int level) { return level != levels[turn]; }, typed, first) ||
            !wire.waitFor([&](int level) { return level == levels[next]; }, typed, last)) {
            state.SkipWithError("a turn never reached the wire");
            break;
        }
        const std::chrono::duration<double> took = first - typed;
        state.SetIterationTime(took.count());
        const std::chrono::duration<double> toLevel = last - typed;
        passes += took / Network::kOutputInterval;
        settled += toLevel / Network::kOutputInterval;
        turn = next;
        // An operator's next edit comes long after the last: the hub's repeats of this turn
        // have ended, as its spacing of one universe's packets (one DMX refresh) asks.
        std::this_thread::sleep_for(150ms);
    }
    state.counters["passes"] = benchmark::Counter(passes, benchmark::Counter::kAvgIterations);
    state.counters["settledPasses"] = benchmark::Counter(settled, benchmark::Counter::kAvgIterations);
    engine.stop();
}

BENCHMARK(BM_PanOffsetCommitToWire)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelomar
