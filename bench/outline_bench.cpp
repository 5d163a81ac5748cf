// The conversion outline on a 10,000-conversion show in 500 groups: opening it (the tree
// model's reload and the visible rows), restoring the expanded groups, a search keystroke
// (target: under 16 ms) and the model's cost per visible row while the Edit view scrolls.
#include <benchmark/benchmark.h>

#include <unordered_set>

#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "model/OutputSystemType.h"
#include "shell/main_window/ConversionTreeModel.h"
#include "shell/main_window/MainWindowController.h"
#include "shell/main_window/OutlineSearch.h"

using namespace pelomar;

namespace {

struct LargeShow {
    std::shared_ptr<ConversionGroup> root = std::make_shared<ConversionGroup>();
    ConversionGroupList groups;
    ConversionList conversions;

    LargeShow() {
        std::vector<Uuid> top;
        for (int g = 0; g < 500; ++g) {
            auto group = std::make_shared<ConversionGroup>();
            group->setLabel("Truss " + std::to_string(g));
            group->setExpanded(true);
            std::vector<Uuid> children;
            for (int c = 0; c < 20; ++c) {
                auto conversion = std::make_shared<Conversion>(false);
                const int n = g * 20 + c;
                conversion->setLabel("Spot " + std::to_string(n));
                conversion->setNotes(n % 7 == 0 ? "downstage wash" : "");
                conversion->setEnabled(n % 3 != 0);
                conversion->setOutputSystemType(OutputSystemType::sAcn);
                conversion->setOutputUniverse(1 + n / 32);
                conversion->setOutputAddress(1 + (n % 32) * 16);
                children.push_back(conversion->identifier());
                conversions.push_back(std::move(conversion));
            }
            group->setChildren(std::move(children));
            top.push_back(group->identifier);
            groups.push_back(std::move(group));
        }
        root->setChildren(std::move(top));
    }
};

const LargeShow& show() {
    static const LargeShow large;
    return large;
}

std::unordered_set<Uuid> allGroups() {
    std::unordered_set<Uuid> expanded;
    for (const auto& group : show().groups) expanded.insert(group->identifier);
    return expanded;
}

void BM_OpenOutline(benchmark::State& state) {
    ConversionTreeModel model;
    const std::unordered_set<Uuid> expanded = allGroups();
    for (auto _ : state) {
        model.reload(show().root, show().groups, show().conversions);
        VisibleRows rows(model.tree(), expanded);
        benchmark::DoNotOptimize(rows.size());
    }
}
BENCHMARK(BM_OpenOutline)->Unit(benchmark::kMillisecond);

void BM_RestoreExpandedGroups(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(expansionOrder(show().root, show().groups).size());
}
BENCHMARK(BM_RestoreExpandedGroups)->Unit(benchmark::kMillisecond);

// What one keystroke in the search field costs: the matches, the groups to open, the rows
// over the opened groups and the navigator's results.
void BM_SearchKeystroke(benchmark::State& state) {
    const OutlineTree tree(show().root, show().groups, show().conversions);
    const std::unordered_set<Uuid> expanded = allGroups();
    SearchNavigator navigator;
    for (auto _ : state) {
        const ConversionList matches = conversionsMatchingText(show().conversions, "wash");
        benchmark::DoNotOptimize(tree.groupsHolding(matches).size());
        const VisibleRows rows(tree, expanded);
        navigator.search(show().conversions, "wash", false, rows);
        benchmark::DoNotOptimize(navigator.currentRow(rows));
    }
    state.counters["results"] = static_cast<double>(navigator.results().size());
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// One visible row of the Edit view as the delegate paints it: every column the first start
// shows, under the roles the delegate reads.
void BM_EditRowData(benchmark::State& state) {
    ConversionTreeModel model;
    model.reload(show().root, show().groups, show().conversions);
    const QModelIndex group = model.index(250, 0);
    const int roles[] = {Qt::DisplayRole, Qt::CheckStateRole, kCellKindRole, kControlEnabledRole, kTextColourRole};
    int row = 0;
    for (auto _ : state) {
        for (int column = 0; column < static_cast<int>(kOutlineColumnCount); ++column) {
            const QModelIndex cell = model.index(row, column, group);
            for (int role : roles) benchmark::DoNotOptimize(model.data(cell, role));
            benchmark::DoNotOptimize(model.flags(cell));
        }
        row = (row + 1) % 20;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EditRowData)->Unit(benchmark::kMicrosecond);

}  // namespace
