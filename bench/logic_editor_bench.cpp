// The logic tab open over 1,000 rules while each result flips every 100 ms, as the logic pass
// hands one redraw per changed rule to the main queue. Target: one redrawn cell per result,
// and the main loop's turn that takes all 1,000 redraws and paints the table under 16 ms.
#include <benchmark/benchmark.h>

#include <chrono>

#include <QApplication>

#include "inputs/types/InputShowClasses.h"
#include "model/Settings.h"
#include "shell/logic_editor/LogicActionController.h"
#include "shell/logic_editor/LogicEngine.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/ShowStore.h"
#include "spatial/Coordinate.h"
#include "spatial/LogicAction.h"
#include "spatial/SpatialShow.h"
#include "spatial/Zone.h"
#include "ui/kit/ControlTableView.h"
#include "ui/logic_editor/LogicEditorPage.h"

namespace pelomar {
namespace {

// The platform variable is set before the QApplication is built, since Qt picks its platform
// there. QApplication keeps a reference to argc and uses argv for its whole life, so both are
// static, and the object is never deleted, so no teardown runs at exit.
QApplication& application() {
    static int argc = 1;
    static char name[] = "logic-editor-bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Takes each notice and does nothing, so no engine work lands in the timed span.
class IdleEngine final : public LogicEngine {
public:
    void logicActionTypeChanged(const LogicAction&, LogicActionType) override {}
    void logicActionsChanged() override {}
    void logicActionRemoved(const LogicAction&) override {}
    void setLogicActionDelegate(std::weak_ptr<NetworkLogicActionDelegate>) override {}
};

class NoAlerts final : public AlertPanel {
public:
    // Returns at once instead of opening a modal loop, which would hold up the benchmark.
    std::size_t runModal(const Alert&) override { return 1; }
    TextPromptAnswer runModal(const Alert&, const TextField&) override { return {1, {}}; }
};

class NoStore final : public ShowStore {
public:
    void save(bool) override {}
};

void BM_ThousandResultsFlipping(benchmark::State& state) {
    application();
    addInputShowClasses();
    addSpatialShowClasses();
    Settings show;
    auto coordinate = std::make_shared<Coordinate>();
    auto zone = Zone::make(coordinate->rootZone(), 0, true, Dimensions::threeXYZ);
    setShowCoordinates(show, {coordinate});
    std::vector<std::shared_ptr<LogicAction>> actions;
    // The rules share one coordinate and one zone and differ just in label and order: the first is
    // "Rule 0" with order 0, the last "Rule 999" with order 999.
    for (int i = 0; i < 1000; ++i) {
        auto action = std::make_shared<LogicAction>();
        action->setLabel("Rule " + std::to_string(i));
        action->setOrder(i);
        action->setLeftCoordinate(coordinate);
        action->setRightZone(zone);
        actions.push_back(action);
    }
    setShowLogicActions(show, actions);
    IdleEngine engine;
    NoAlerts alerts;
    NoStore store;
    // The lambda hands out the local show by reference, so show is declared before the editor and
    // outlives this handle to it.
    auto editor = LogicActionController::make(
        {.show = [&show]() -> Settings& { return show; }, .store = store, .engine = engine, .alerts = alerts});
    LogicEditorPage page(editor);
    page.resize(1180, 900);
    page.show();
    // Handles the events of showing the page now, so that the first timed pass doesn't pay for
    // them.
    QCoreApplication::processEvents();

    std::size_t cells = 0;
    bool single = true;
    QObject::connect(&editor->model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         // Counts signals, not cells. The two agree only while every signal spans
                         // a single index, which is what single records; once false it stays
                         // false.
                         ++cells;
                         single = single && from == to && from.column() == static_cast<int>(LogicColumn::active);
                     });
    bool result = false;
    double worst = 0;
    for (auto _ : state) {
        // Passes alternate true, false, true, so from the second pass on each rule gets a value
        // unlike its last one. The results are set before the clock starts.
        result = !result;
        for (const auto& action : actions) action->setLastResult(result);
        const auto start = std::chrono::steady_clock::now();
        for (const auto& action : actions) editor->reloadActiveState(*action);
        QCoreApplication::processEvents();  // the view paints what was marked
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, ms);
        // Manual time is given in seconds: a 12 ms turn is reported as 0.012.
        state.SetIterationTime(ms / 1000);
    }
    // With 50 passes over 1,000 rules, 50,000 signals give 1; a second signal for each result
    // would give 2.
    state.counters["cells_per_result"] =
        static_cast<double>(cells) / static_cast<double>(state.iterations() * actions.size());
    state.counters["only_active_cells"] = single ? 1 : 0;
    state.counters["worst_turn_ms"] = worst;
}
BENCHMARK(BM_ThousandResultsFlipping)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelomar
