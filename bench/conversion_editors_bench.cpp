// An arrow key held in the array editor of a large show: each step (the key repeats about 30
// times a second) writes the corner through its setter, redraws the editor's outputs and
// saves the whole show to its working copy, all on the GUI thread. Target: under 30 ms a step
// at 2,000 conversions, save included. "NoSave" is the editor's own share.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/dispatch/Queue.h"
#include "inputs/types/InputShowClasses.h"
#include "model/Device.h"
#include "model/Settings.h"
#include "model/SettingsStorage.h"
#include "shell/conversion_editors/InputOutputViewController.h"
#include "shell/ports/ShowStore.h"
#include "support/ShowAtScale.h"
#include "support/TemporaryFolder.h"

namespace {

using namespace pelomar;
namespace fs = std::filesystem;

const bool kInputClassesAdded = (addInputShowClasses(), true);

// The window's side of the editor costs the same text conversions, and nothing else here.
class TextView final : public InputOutputView {
public:
    void setControllerItems(const std::vector<ControllerItem>&) override {}
    void showState(const ArrayEditorState& state) override { benchmark::DoNotOptimize(state.texts.data()); }
    void showText(ArrayField, const std::string& text) override { benchmark::DoNotOptimize(text.data()); }
    void showPopupItem(ArrayPopup, int) override {}
    void closeEditor() override {}
};

class NoStore final : public ShowStore {
public:
    void save(bool) override {}
};

// `fold`: the program's coalescing store, the steps of a third of a second (10 at 30 a second)
// queued behind one save and handled in one turn, so they are saved once; the time is per step.
void arrowSteps(benchmark::State& state, bool save, bool fold = false) {
    test::TemporaryFolder folder;
    const std::shared_ptr<Settings> show = test::makeShowAtScale(static_cast<int>(state.range(0)));
    SettingsStorage storage([path = folder.path()] { return std::optional<fs::path>(path); });
    SettingsShowStore working([&]() -> Settings& { return *show; }, storage);
    NoStore none;
    dispatch::ManualQueue main("main");
    CoalescingShowStore folded(working, main);
    std::shared_ptr<Conversion> array;
    for (const auto& conversion : show->conversions())
        if (conversion->conversionType() == ConversionType::array) array = conversion;
    Device device;
    TextView view;
    InputOutputViewController editor(view, editorHandover(array, *show),
                                     {.show = [&]() -> Settings& { return *show; },
                                      .store = !save  ? static_cast<ShowStore&>(none)
                                               : fold ? static_cast<ShowStore&>(folded)
                                                      : static_cast<ShowStore&>(working),
                                      .device = device});
    editor.viewDidLoad();
    const ArrayField corner = outputField(Conversion::cornerIndex(2, 0, 0));
    bool up = true;
    const int perTurn = fold ? 10 : 1;
    for (auto _ : state) {
        // Up and down in turn, so the value stays within the integer output's bounds.
        for (int step = 0; step < perTurn; ++step) {
            editor.nudgeField(corner, up ? NudgeKey::up : NudgeKey::down);
            up = !up;
        }
        main.drain();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * perTurn);
    state.counters["conversions"] = static_cast<double>(state.range(0));
}

void BM_ArrowStep(benchmark::State& state) { arrowSteps(state, true); }
void BM_ArrowStepNoSave(benchmark::State& state) { arrowSteps(state, false); }
void BM_ArrowStepsFolded(benchmark::State& state) { arrowSteps(state, true, true); }

BENCHMARK(BM_ArrowStep)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrowStepsFolded)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrowStepNoSave)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
