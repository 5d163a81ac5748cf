// One display tick of an input monitoring window full of cards: lay out and paint 500 point
// cards into an offscreen image. Target: under 30 ms, well inside the 100 ms tick.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "shell/monitoring/GridTextViewController.h"
#include "ui/monitoring/DrawListPainter.h"

namespace pelomar {
namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "monitoring-bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct Cards : GridTextViewDelegate {
    std::size_t count = 500;
    std::optional<GridText> headerForRow(std::size_t, GridTextViewController&) override { return std::nullopt; }
    std::optional<GridText> textForCell(std::size_t, std::size_t, GridTextViewController&) override { return std::nullopt; }
    std::optional<GridTextViewItem> itemAt(std::size_t index, GridTextViewController&) override {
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
    const SizeF frame = view.resizeForPositionCells(cards.count, content);
    QImage image(static_cast<int>(frame.width), static_cast<int>(frame.height), QImage::Format_ARGB32_Premultiplied);
    const QPalette palette = QGuiApplication::palette();
    for (auto _ : state) {
        list.clear();
        view.draw(list, frame, content);
        image.fill(Qt::white);
        QPainter p(&image);
        painter.paint(p, list, palette);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["primitives"] = static_cast<double>(list.size());
}
BENCHMARK(BM_Paint500Cards)->Unit(benchmark::kMillisecond);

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

}  // namespace
}  // namespace pelomar
