// One display tick of an input monitoring window full of cards: lay out and paint 500 point
// cards into an offscreen image. Target: under 30 ms, well inside the 100 ms tick.
// The two cache viewers shown while a show runs at 64 universes and 500 trackers, everything
// changing at every tick. Target: under 5 % of one core.
#include <benchmark/benchmark.h>

#include <ctime>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "app/dispatch/Queue.h"
#include "engine/outputs/OutputCaches.h"
#include "inputs/caches/InputCaches.h"
#include "inputs/types/InputSystem.h"
#include "model/Conversion.h"
#include "model/Device.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "sacn_service/EngineTestSupport.h"
#include "shell/monitoring/GridTextViewController.h"
#include "ui/monitoring/DrawListPainter.h"
#include "ui/monitoring/InputCacheWindow.h"
#include "ui/monitoring/OutputCacheWindow.h"

namespace pelomar {
namespace {

// The offscreen platform is forced whatever the environment says, and before QApplication is
// built, since Qt reads it there. The static argc and argv must live as long as the application,
// which is never deleted.
QApplication& application() {
    static int argc = 1;
    static char name[] = "monitoring-bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A data source made of items alone: rows and columns are 0 and headers and cells are empty, so
// the cards are all there is to draw.
struct Cards : GridTextViewDelegate {
    std::size_t count = 500;
    std::optional<GridText> headerForRow(std::size_t, GridTextViewController&) override { return std::nullopt; }
    std::optional<GridText> textForCell(std::size_t, std::size_t, GridTextViewController&) override { return std::nullopt; }
    std::optional<GridTextViewItem> itemAt(std::size_t index, GridTextViewController&) override {
        // Varies the first value from card to card: index 8 gives 1.0, shown as "1.000000" because
        // std::to_string writes six decimals. The strings are built anew at every call, so their
        // cost is part of each measured draw.
        const double v = static_cast<double>(index) * 0.125;
        return GridTextViewItem{"1 / " + std::to_string(index) + " (Tracker)", "Position (m)", "Rotation",
                                std::to_string(v), "2.500", "-1.375", "90", "0", "12.500", nullptr};
    }
    std::size_t numberOfRows(GridTextViewController&) override { return 0; }
    std::size_t numberOfColumns(GridTextViewController&) override { return 0; }
    std::size_t numberOfItems(GridTextViewController&) override { return count; }
    bool canSelectCell(std::size_t, GridTextViewController&) override { return true; }
    void selectionDidChange(GridTextViewController&) override {}
};

void BM_Paint500Cards(benchmark::State& state) {
    application();
    Cards cards;
    GridTextViewController view;
    view.setStyle(GridTextViewController::Style::positionRotation);
    view.setDelegate(&cards);
    DrawListPainter painter;
    DrawList list;
    const SizeF content{1840, 1000};
    // The frame is worked out once for all 500 cards, and the image takes its size from it, so
    // neither that sizing nor the image's allocation is timed.
    const SizeF frame = view.resizeForPositionCells(cards.count, content);
    QImage image(static_cast<int>(frame.width), static_cast<int>(frame.height), QImage::Format_ARGB32_Premultiplied);
    const QPalette palette = QGuiApplication::palette();
    for (auto _ : state) {
        // Emptied before every pass, so the primitives counter below reports one frame and not the
        // sum of all passes.
        list.clear();
        view.draw(list, frame, content);
        image.fill(Qt::white);
        QPainter p(&image);
        painter.paint(p, list, palette);
        // Painting must be finished before the pixels are read. The painter is made and ended
        // within each pass, so its setup is timed too.
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["primitives"] = static_cast<double>(list.size());
}
BENCHMARK(BM_Paint500Cards)->Unit(benchmark::kMillisecond);

// Draws into the list without painting it, to show layout's share of the cost in BM_Paint500Cards.
// The frame here is a fixed 1840 by 6000 instead of one computed by resizeForPositionCells, so the
// two can differ in height.
void BM_Layout500Cards(benchmark::State& state) {
    Cards cards;
    GridTextViewController view;
    view.setStyle(GridTextViewController::Style::positionRotation);
    view.setDelegate(&cards);
    DrawList list;
    for (auto _ : state) {
        list.clear();
        view.draw(list, {1840, 6000}, {1840, 1000});
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_Layout500Cards)->Unit(benchmark::kMillisecond);

double processCpuSeconds() {
    // CPU time of the whole process: work on other threads counts and time spent waiting does not.
    // For example, 2 s and 500,000,000 ns give 2.5.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Both windows on screen (offscreen platform) at their default sizes, the first universe and
// the OSC cache selected. Each iteration moves every tracker, every conversion value and one
// level per universe (not measured), then runs one display tick with its redraws (measured).
void BM_CacheViewersShownAt64UniversesAnd500Trackers(benchmark::State& state) {
    using namespace std::chrono_literals;
    constexpr int kTrackers = 500;
    constexpr std::uint16_t kUniverses = 64;
    application();
    // Work posted here waits for main.drain(), which lets the loop below decide when it runs and
    // count it in the tick.
    dispatch::ManualQueue main{"main"};
    dispatch::ManualQueue displayQueue{"display"};
    // Nothing here drains the display's queue; the loop makes each tick itself by calling
    // displayRefresh on both controllers.
    Display display{displayQueue, displayQueue};
    Device device;
    Settings show;

    testing::HubHarness hub;
    std::vector<std::uint16_t> universes;
    for (std::uint16_t u = 1; u <= kUniverses; ++u) universes.push_back(u);
    hub.hub->addSourceUniverses(universes);
    (void)hub.hub->startOutput(SACNOutputSettings{.sourceName = "Pelomar"});
    // Activates in every universe the same slot, 1, that the loop later writes with
    // writeOutputValue.
    for (std::uint16_t u : universes) hub.hub->setOutputSlotsActive(u, 1, false, true);
    hub.environment.runFor(0ms);

    auto osc = std::make_shared<OutputSystem>();
    osc->setType(OutputSystemType::osc);
    std::vector<std::shared_ptr<Conversion>> conversions;
    // Numbers run from 1 to 500 in both the output text and the label, matching the tracker names
    // the loop passes to update.
    for (int i = 0; i < kTrackers; ++i) {
        auto c = std::make_shared<Conversion>(false);
        c->setOutputSystemType(OutputSystemType::osc);
        c->setOutput("/eos/user/99/chan/" + std::to_string(i + 1) + "/param/pan=%@");
        c->setLabel("Tracker " + std::to_string(i + 1));
        c->setEnabled(true);
        conversions.push_back(c);
    }
    OutputCaches outputs({osc}, conversions, OutputCaches::serialQueues(), [] {});
    auto psn = std::make_shared<InputSystem>();
    psn->setType(InputSystemType::psn2);
    auto inputs = std::make_shared<InputCaches>(std::vector<std::shared_ptr<InputSystem>>{psn},
                                                std::vector<std::shared_ptr<UserInputSystem>>{},
                                                InputCaches::serialQueues());
    InputCache& trackers = *inputs->cache(InputSystemType::psn2);

    // converting always answers true, so the controller sees a running show throughout.
    auto output = OutputCacheViewController::make(
        {.device = device, .main = main, .sacn = *hub.hub, .converting = [] { return true; }});
    output->setInternalOutputCaches(outputs.caches());
    output->setInternalOutputUniverses(output->engineOutputUniverses());
    output->setSelectedOutputSystemType(OutputSystemType::osc);
    OutputCacheWindow outputWindow(output, display);
    auto input = InputCacheViewController::make({.device = device,
                                                 .main = main,
                                                 .show = [&show]() -> Settings& { return show; },
                                                 .requestNames = [](std::size_t) { return false; }});
    input->setInternalInputCaches(inputs);
    input->setSelectedInputSystemType(InputSystemType::psn2);
    InputCacheWindow inputWindow(input, display);
    // Both windows are shown, a universe is selected, and the resulting queue work and Qt events
    // are run before the loop, so opening the windows isn't charged to the first tick.
    outputWindow.present(MonitoringOpening::reopenAtLaunch);
    inputWindow.present(MonitoringOpening::reopenAtLaunch);
    outputWindow.universesTable().selectRow(0);
    main.drain();
    QCoreApplication::processEvents();

    double measured = 0;
    std::int64_t ticks = 0;
    for (auto _ : state) {
        // Runs from 0 to 999 and then starts again, so it differs from one tick to the next and so
        // do the values made from it. At step 7 the tracker with i = 3 gets 3.07 as its first
        // value and 7 as its last.
        const double step = static_cast<double>(ticks % 1000);
        for (int i = 0; i < kTrackers; ++i)
            trackers.update(std::nullopt, std::to_string(i + 1), std::nullopt, std::nullopt,
                            {step * 0.01 + i, 2.5, 1.25, 0, 90, step});
        std::vector<ConversionValue> values;
        for (const auto& c : conversions) values.push_back({c, step});
        // The messages() read further down comes before the CPU clock is read, which keeps the
        // cost of feeding the caches out of the viewers' figure.
        outputs.feed(values);
        for (std::uint16_t u : universes) hub.hub->writeOutputValue(u, 1, step, false);
        hub.environment.runFor(0ms);
        (void)outputs.caches()[0]->messages();  // the feed has landed

        // The measured part starts here. The order matters: the refreshes come first, the drain
        // then runs what is waiting on the main queue, and processEvents last lets Qt deliver the
        // repaints that both have caused.
        const double start = processCpuSeconds();
        output->displayRefresh(false, false);
        input->displayRefresh(false, false);
        main.drain();
        QCoreApplication::processEvents();
        measured += processCpuSeconds() - start;
        ++ticks;
    }
    // The floor of 1 avoids a division by zero if no tick ran.
    const double perTick = measured / static_cast<double>(std::max<std::int64_t>(ticks, 1));
    state.counters["viewer_ms_per_tick"] = perTick * 1e3;
    // A tick comes every 0.1 s, so 0.004 s of CPU per tick is 4 % of a core, and the 5 % target
    // allows 5 ms.
    state.counters["cpu_percent_of_one_core"] = perTick / 0.1 * 100.0;
    outputWindow.close();
    inputWindow.close();
}
// The time the library reports for an iteration also covers moving the trackers and values, so the
// viewers' cost is to be read from the two counters.
BENCHMARK(BM_CacheViewersShownAt64UniversesAnd500Trackers)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
}  // namespace pelomar
