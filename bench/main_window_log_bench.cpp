// The log console under a flood: 1,000 lines a second for 10 s reach the main window with
// debug logging on (the 20,000-character console), through the log front-end and the Qt
// event loop, while a 5 ms probe timer measures how late the loop runs it. The target is
// a lag under 50 ms (the max_lag_ms counter).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/Display.h"
#include "app/General/Log.h"
#include "app/dispatch/Queue.h"
#include "model/Device.h"
#include "model/Settings.h"
#include "model/SettingsStorage.h"
#include "shell/main_window/MainWindowController.h"
#include "shell/ports/WindowRouter.h"
#include "support/ShellFakes.h"
#include "ui/QtMainQueue.h"
#include "ui/main_window/MainWindow.h"

using namespace pelomar;

namespace {

// The benchmark opens no monitoring window.
class NoMonitoringWindows final : public WindowRouter {
public:
    // Every request to open a window is dropped, so no other window adds work to the event loop
    // being probed.
    void showInputMonitoring(InputSystemType, MonitoringOpening) override {}
    void showCoordinateMonitoring(MonitoringOpening) override {}
    void showOutputMonitoring(OutputSystemType, MonitoringOpening) override {}
    void showDeskSyncArray() override {}
    void showDeskSyncMap() override {}
};

}  // namespace
using Clock = std::chrono::steady_clock;

namespace {

QApplication& application() {
    // A platform already chosen in the environment is kept; offscreen is just the fallback. This
    // has to come before the QApplication is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "main_window_log_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void BM_LogFloodEventLoopLag(benchmark::State& state) {
    application();
    QtMainQueue& main = QtMainQueue::program();
    // Installed before the controller and the log delegate exist, and removed after both are gone.
    dispatch::setMainQueue(&main);
    // Nothing in this benchmark drains these two queues.
    dispatch::ManualQueue displayQueue{"display"}, displayDelegates{"displayDelegates"};
    pelomar::Display display{displayQueue, displayDelegates};
    Device device;
    Settings show;
    SettingsStorage storage{[] { return std::optional<std::filesystem::path>(); }};
    test::RecordingNetwork network;
    network.debug = true;
    test::ScriptedAlerts alerts;
    NoMonitoringWindows router;
    MainWindow window;
    window.show();
    auto controller = std::make_shared<MainWindowController>(MainWindowController::Services{
        .view = window, .network = network, .backup = network, .device = device,
        .show = [&show]() -> Settings& { return show; }, .storage = storage, .display = display, .main = main,
        .alerts = alerts, .router = router, .quit = {},
    });
    // From here on, log lines reach the controller, so this waits until the window and controller
    // are built.
    Log::shared().setDelegate(controller);

    constexpr auto kRun = std::chrono::seconds(10);
    constexpr auto kProbe = std::chrono::milliseconds(5);
    for (auto _ : state) {
        // Written by the producer thread and read by the finish timer on the main thread, hence
        // atomic. The thread holds a reference to it, so the join below must come before it leaves
        // scope.
        std::atomic<bool> done{false};
        std::thread producer([&done, kRun] {
            const auto start = Clock::now();
            auto next = start;
            // The run ends by the clock, not by a line count. Deadlines advance from the previous
            // deadline, not from now: if one line takes 4 ms, the next sleeps return at once until
            // the schedule is caught up, which holds the average at 1,000 lines a second.
            for (int i = 0; Clock::now() - start < kRun; ++i) {
                Log::shared().add("[Network] Input System PosiStageNet 2 tracker " + std::to_string(i % 64) +
                                  " x 1.234 y 5.678 z 0.900 line " + std::to_string(i));
                next += std::chrono::milliseconds(1);
                std::this_thread::sleep_until(next);
            }
            done = true;
        });

        std::vector<double> lags;
        auto expected = Clock::now() + kProbe;
        QTimer probe;
        // A coarse timer's own slack would show up as event loop lag.
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            // If the run was expected at 5 ms and comes at 12 ms, the lag is 7 ms and the next run
            // is expected at 17 ms. Counting from the actual run keeps one delay from being added
            // to the following samples. A run that comes early gives a negative value.
            lags.push_back(std::chrono::duration<double, std::milli>(now - expected).count());
            expected = now + kProbe;
        });
        probe.start(kProbe);
        QEventLoop loop;
        QTimer finish;
        QObject::connect(&finish, &QTimer::timeout, [&] {
            // Checked every 50 ms on the loop's own thread, so quitting needs no call from the
            // producer, and the loop may run a little past the last line.
            if (done) loop.quit();
        });
        finish.start(50);
        loop.exec();
        probe.stop();
        // The loop quits only once done is set, so the join has just the thread's exit to wait
        // for.
        producer.join();

        std::sort(lags.begin(), lags.end());
        state.counters["max_lag_ms"] = lags.empty() ? 0.0 : lags.back();
        // With 2,000 sorted samples this is index 1,980. The index stays below the size for any
        // non-empty list; an empty one gives 0.
        state.counters["p99_lag_ms"] = lags.empty() ? 0.0 : lags[lags.size() * 99 / 100];
        state.counters["console_chars"] = static_cast<double>(window.logText().size());
    }
    // The log is shared by the whole program and outlives these locals, so it lets go of the
    // controller before the controller is released, and the main queue is taken out last.
    Log::shared().setDelegate({});
    controller.reset();
    dispatch::setMainQueue(nullptr);
}

}  // namespace

// One iteration already lasts about 10 s. Real time is used because the main thread spends part of
// the run waiting in the loop, which CPU time would leave out.
BENCHMARK(BM_LogFloodEventLoopLag)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
