// The whole program offscreen over a large show: the real PelomarApplication, its main window,
// controllers and engine, on a generated show of N conversions in groups of 100, every
// conversion on coordinate 1; with running:0 conversions disabled and output off at launch,
// with running:1 every conversion enabled and output started at launch. It times, as
// an operator would meet them, launch to a usable window (networking started, the engine loops'
// first passes made and what waited for them done), Select > All >
// Coordinate (opens every group, selects all), Show mode and back to Edit mode with every
// group open, closing and opening every group one by one, closing and opening one group,
// pasting a copied group of 100 and deleting 100 rows after the alert. Beside each step's own
// time, a 2 ms probe timer on the event loop gives the longest main-thread stall from the
// step's start until 300 ms after it (queued work and saves the step caused included).
// Last, with output running and every group open, the window idles: idle_output_cpu_pct is
// the process's CPU over that span in percent of one core.
// Targets at 20,000: launch under 2 s, every step and every stall under 100 ms, idle under
// 10 %; at 50,000: launch under 5 s, paste and delete under 100 ms.
//
// Each size runs in a child process of its own (the engine is one per process). Runs only in
// a private network namespace with 224.0.0.0/4 routed to lo: the engine joins its groups.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/System.h"
#include "engine/Network.h"
#include "model/ShowSaver.h"
#include "model/ConversionGroup.h"
#include "model/SettingsStorage.h"
#include "shell/NetworkControl.h"
#include "shell/main_window/OutlineCommands.h"
#include "shell/main_window/OutlineController.h"
#include "shell/main_window/SelectMatching.h"
#include "support/NetworkNamespace.h"
#include "support/ShowAtScale.h"
#include "support/TemporaryFolder.h"
#include "ui/PelomarApplication.h"
#include "ui/main_window/MainWindow.h"

namespace pelomar {
namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

constexpr std::array<const char*, 9> kSteps{"launch",   "select_all",  "show_mode", "edit_mode", "collapse_all",
                                            "expand_all", "one_group", "paste",     "delete"};
struct Figures {
    std::array<double, kSteps.size()> time{};
    std::array<double, kSteps.size()> stall{};
    // Output running, the window idle with every group open: the process's CPU over kIdleSpan
    // in percent of one core.
    double idleCpu = 0;
    bool ok = false;
};

constexpr std::chrono::seconds kIdleSpan{4};

double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The longest gap between two runs of a timer that asks to run every 2 ms.
class StallProbe {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count());
            last_ = now;
        });
    }
    void start() {
        reset();
        timer_.start(2);
    }
    void stop() { timer_.stop(); }
    void reset() {
        last_ = Clock::now();
        longest_ = 0;
    }
    // Includes the gap still open.
    double longest() const { return std::max(longest_, millisecondsSince(last_)); }

private:
    QTimer timer_;
    Clock::time_point last_ = Clock::now();
    double longest_ = 0;
};

// Sleeps until an event comes (the probe's timer is one every 2 ms): a loop that polls would
// take a core from the program's own threads.
constexpr QEventLoop::ProcessEventsFlags kWaitForEvents = QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents;

void spin(std::chrono::milliseconds span) {
    const Clock::time_point end = Clock::now() + span;
    while (Clock::now() < end) QCoreApplication::processEvents(kWaitForEvents);
}

template <typename Done>
bool spinUntil(Done done, std::chrono::seconds limit) {
    const Clock::time_point end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(kWaitForEvents);
    }
    return true;
}

// With `running`, every conversion is enabled and output starts at launch.
std::shared_ptr<Settings> makeShow(int count, bool running) {
    std::shared_ptr<Settings> show = test::makeShowAtScale(count, 100);
    for (const std::shared_ptr<Conversion>& conversion : show->conversions()) {
        conversion->setCoordinateIdentifier(1);
        if (running) conversion->setEnabled(true);
    }
    show->setAutoStart(running);
    return show;
}

// A removal alert answered with its first button as soon as it is up; `answered` is when.
void answerNextAlert(Clock::time_point& answered) {
    QTimer::singleShot(0, [&answered] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            answerNextAlert(answered);
            return;
        }
        answered = Clock::now();
        for (QAbstractButton* button : box->buttons())
            if (box->buttonRole(button) == QMessageBox::AcceptRole) button->click();
    });
}

// The program over the working copy in `data`, in a process that made nothing before it: the
// allocator holds none of the memory a show of this size needs, as at a real launch.
Figures runProgram(const std::filesystem::path& data) {
    Figures figures;
    System::setUserDataFolder(data);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "main_window_scale_bench";
    char* argv[] = {name, nullptr};
    QApplication qt(argc, argv);
    StallProbe probe;
    probe.start();
    std::size_t step = 0;
    // One step: its own time, then its longest stall until 300 ms after it.
    auto measure = [&](const std::function<void()>& work, Clock::time_point* start = nullptr) {
        probe.reset();
        Clock::time_point began = Clock::now();
        work();
        figures.time[step] = millisecondsSince(start ? *start : began);
        spin(std::chrono::milliseconds(300));
        figures.stall[step] = probe.longest();
        ++step;
    };
    {
        PelomarApplication application;
        const Clock::time_point launched = Clock::now();
        probe.reset();
        application.launch();
        NetworkControl& network = application.network();
        const auto started = [&network] { return network.networkStarted() && !network.networkStarting(); };
        if (!spinUntil(started, std::chrono::seconds(600))) return figures;
        figures.time[step] = millisecondsSince(launched);
        spin(std::chrono::milliseconds(300));
        figures.stall[step++] = probe.longest();

        MainWindow& window = application.window();
        OutlineController& outlines = *window.outlineController();
        OutlineCommands& commands = *window.outlineCommands();
        Settings& show = Settings::current();
        std::vector<Uuid> groups;
        for (const OutlineNode* node : window.tree().topLevel())
            if (node->group) groups.push_back(node->group->identifier);
        if (groups.size() < 2) return figures;

        measure([&] { selectConversionsWithCoordinate(outlines, 1, 0, show.conversions(), Outline::edit); });
        measure([&] { outlines.changeDisplayMode(Device::DisplayMode::show, false); });
        measure([&] { outlines.changeDisplayMode(Device::DisplayMode::edit, false); });
        measure([&] {
            for (const Uuid& group : groups) window.setGroupExpanded(Outline::edit, group, false);
        });
        measure([&] {
            for (const Uuid& group : groups) window.setGroupExpanded(Outline::edit, group, true);
        });
        measure([&] {
            window.setGroupExpanded(Outline::edit, groups.front(), false);
            window.setGroupExpanded(Outline::edit, groups.front(), true);
        });
        window.selectRows(Outline::edit, {groups.front()});
        commands.copy();
        measure([&] { commands.paste(); });

        // The 100 conversions of the second group.
        std::vector<Uuid> rows;
        if (const OutlineNode* group = window.tree().find(groups[1]))
            for (const OutlineNode* child : group->children) rows.push_back(child->identifier());
        window.selectRows(Outline::edit, rows);
        Clock::time_point answered = Clock::now();
        answerNextAlert(answered);
        measure([&] { commands.deleteItems(); }, &answered);
        figures.ok = window.tree().find(groups[1]) && window.tree().find(groups[1])->children.empty();

        if (auto* startStop = window.findChild<QPushButton*>("statusButton"); startStop && !application.network().converting())
            startStop->click();
        figures.ok = figures.ok && spinUntil([&] { return application.network().converting(); }, std::chrono::seconds(30));
        spin(std::chrono::seconds(1));
        // The steps' saves are made first, and the probe, itself a wake every 2 ms, stops.
        application.engine().showSaver().finish();
        probe.stop();
        const double cpuBefore = processCpuSeconds();
        const Clock::time_point idleStart = Clock::now();
        {
            // A real wait for events: the spin above polls and would count as busy.
            QEventLoop idle;
            QTimer::singleShot(kIdleSpan, &idle, &QEventLoop::quit);
            idle.exec();
        }
        figures.idleCpu = 100.0 * (processCpuSeconds() - cpuBefore) / (millisecondsSince(idleStart) / 1000.0);

        QTimer::singleShot(0, [&] { application.requestTerminate(); });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::quit(); });
        guard.start(60000);
        QCoreApplication::exec();
    }
    System::setUserDataFolder(std::nullopt);
    return figures;
}

// The program in a child, its figures back through a pipe.
bool runInChild(int count, bool running, Figures& figures) {
    test::TemporaryFolder data;
    const std::filesystem::path folder = data / "com.ostvale.Pelomar";
    std::filesystem::create_directories(folder);
    // The show is made and stored by a child of its own, so the program's starts afresh.
    const pid_t writer = ::fork();
    if (writer < 0) return false;
    if (writer == 0) {
        SettingsStorage([folder] { return std::optional(folder); }).save(*makeShow(count, running), false);
        ::_exit(0);
    }
    int writerStatus = 0;
    ::waitpid(writer, &writerStatus, 0);
    if (!std::filesystem::exists(folder / SettingsStorage::kFileName)) return false;

    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::close(fds[0]);
        const Figures made = runProgram(data.path());
        [[maybe_unused]] const ssize_t written = ::write(fds[1], &made, sizeof made);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&figures);
    while (got < sizeof figures) {
        const ssize_t n = ::read(fds[0], bytes + got, sizeof figures - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return got == sizeof figures;
}

void BM_MainWindowAtScale(benchmark::State& state) {
    if (!test::hasLoopbackMulticastRoute()) {
        state.SkipWithError(test::kNeedsLoopbackMulticast);
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const bool running = state.range(1) != 0;
    Figures figures;
    for (auto _ : state) {
        if (!runInChild(count, running, figures) || !figures.ok) {
            state.SkipWithError("the program did not run every step");
            return;
        }
        state.SetIterationTime(figures.time[0] / 1000.0);
    }
    for (std::size_t i = 0; i < kSteps.size(); ++i) {
        state.counters[std::string(kSteps[i]) + "_ms"] = figures.time[i];
        state.counters[std::string(kSteps[i]) + "_stall_ms"] = figures.stall[i];
    }
    state.counters["idle_output_cpu_pct"] = figures.idleCpu;
}

}  // namespace
}  // namespace pelomar

BENCHMARK(pelomar::BM_MainWindowAtScale)
    ->ArgNames({"conversions", "running"})
    ->ArgsProduct({{500, 5000, 20000, 50000}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
