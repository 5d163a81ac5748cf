// An arrow key held in the array editor of a large show: each step (the key repeats about 30
// times a second) writes the corner through its setter, redraws the editor's outputs and
// saves the whole show to its working copy, all on the GUI thread. Target: under 30 ms a step
// at 2,000 conversions, save included. "NoSave" is the editor's own share.
// The address tool over 5,000 conversions: the replace list recounted at each keystroke of
// the from address (target under 5 ms) and a renumber of every conversion, the save apart
// (under 200 ms). A typed cell of a 1,000-point map that moves its point: sort, store and
// reselection (under 5 ms).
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
#include "shell/conversion_editors/MapPointTable.h"
#include "shell/conversion_editors/ModifyAddressViewController.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/Pasteboard.h"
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

class NoAddressView final : public ModifyAddressView {
public:
    void showFieldText(AddressField, const std::string&) override {}
    void showReplaceInfo(const std::string& text) override { benchmark::DoNotOptimize(text.data()); }
    void showModifyInfo(const std::string& text) override { benchmark::DoNotOptimize(text.data()); }
    void showRefused(AddressMark, bool) override {}
    void showOutputNote(bool) override {}
};

struct AddressTool {
    explicit AddressTool(int count) : show(test::makeShowAtScale(count)) {
        tool->viewDidLoad();
        tool->setAddressType(AddressType::output);
    }
    std::shared_ptr<Settings> show;
    NoAddressView view;
    NoStore store;
    dispatch::ManualQueue main{"main"};
    std::shared_ptr<ModifyAddressViewController> tool = std::make_shared<ModifyAddressViewController>(
        view, ModifyAddressViewController::Services{.show = [this]() -> Settings& { return *show; },
                                                    .engine = [] { return nullptr; },
                                                    .store = store,
                                                    .main = main,
                                                    .addressesModified = {},
                                                    .closeToolsPane = {}});
};

void BM_ReplaceListPerKeystroke(benchmark::State& state) {
    AddressTool at(static_cast<int>(state.range(0)));
    bool one = true;
    for (auto _ : state) {
        at.tool->textChanged(AddressField::fromAddress, one ? "1/1" : "1/11");
        one = !one;
        benchmark::DoNotOptimize(at.tool->replaceConversions().data());
    }
}

void BM_RenumberEverything(benchmark::State& state) {
    AddressTool at(static_cast<int>(state.range(0)));
    std::vector<std::shared_ptr<Conversion>> primaries;
    for (const auto& conversion : at.show->conversions())
        if (!conversion->shadow()) primaries.push_back(conversion);
    at.tool->setAddressType(AddressType::control);
    at.tool->conversionSelectionChanged(primaries);
    at.main.drain();
    bool one = true;
    for (auto _ : state) {
        at.tool->textChanged(AddressField::startAddress, one ? "1/1" : "2/1");
        one = !one;
        at.tool->modifyAddresses();
    }
    state.counters["conversions"] = static_cast<double>(primaries.size());
}

class NoTableView final : public MapPointListView {
public:
    std::vector<int> selectedRows() const override { return selected; }
    std::optional<int> clickedRow() const override { return std::nullopt; }
    void selectRows(const std::vector<int>& rows) override { selected = rows; }
    void editCell(int, int) override {}
    std::vector<int> selected;
};

class NoAlerts final : public AlertPanel {
public:
    std::size_t runModal(const Alert&) override { return 1; }
    TextPromptAnswer runModal(const Alert&, const TextField&) override { return {1, {}}; }
};

void BM_MapPointCommit(benchmark::State& state) {
    Settings show;
    auto map = std::make_shared<Conversion>(false);
    map->setConversionType(ConversionType::map);
    map->setDimensions(Dimensions::oneX);
    MapPointList points;
    for (int i = 0; i < state.range(0); ++i) points.push_back(std::make_shared<MapPoint>(i, 0, 0, i));
    map->setMapPoints(points);
    show.setConversions({map});
    NoStore store;
    NoAlerts alerts;
    Pasteboard pasteboard("bench");
    NoTableView view;
    MapPointListController table(view, MapPointTableKind::map, map,
                                 {.show = [&]() -> Settings& { return show; },
                                  .store = store,
                                  .alerts = alerts,
                                  .pasteboard = pasteboard});
    table.reload();
    // The first point jumps past the last and back, so each commit moves it across the list.
    const std::shared_ptr<MapPoint> moving = points.front();
    const std::string far = "++" + std::to_string(state.range(0));
    const std::string back = "--" + std::to_string(state.range(0));
    bool out = true;
    for (auto _ : state) {
        table.commit(moving, MapPointColumn::inputX, out ? far : back);
        out = !out;
    }
}

BENCHMARK(BM_ReplaceListPerKeystroke)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenumberEverything)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapPointCommit)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ArrowStep)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrowStepsFolded)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrowStepNoSave)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
