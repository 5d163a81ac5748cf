/*
 * Captures received console levels into the listed conversions, point by point. beginCapture
 * installs a Run as _run, startCaptureRun reads the console's settings, and capturePoint stores
 * the levels and schedules the next point until endRun. In an automatic run with a capture set,
 * sendTarget first moves the console to the point's target, and a timer leaves time for the fade.
 * The run state and the lists are used on services_.queue, which outside calls enter with sync,
 * while news for the window leaves through onMain. Queued points hold the Run strongly but the
 * runner weakly, so they do not keep a closed runner alive.
 */
#include "shell/desk_sync/DeskSyncRunner.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/General/Log.h"
#include "app/dispatch/Queue.h"
#include "engine/console/ConsoleCommands.h"
#include "model/CaptureSet.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/MapPoint.h"
#include "model/Settings.h"
#include "model/TargetChannels.h"
#include "model/TargetNumber.h"
#include "shell/ports/ShowStore.h"

namespace pelomar {
namespace {

// Added to the wait before the first point of an automatic run. The first "Moving to" text is held
// back as long, so "Beginning capture" can be read meanwhile.
constexpr int kFirstPointWaitMs = 1000;
// Added to the sneak time, so that levels are read a little after the fade should have ended.
constexpr int kSettleMs = 500;
// How long the last point's synced marks stay visible after a run.
constexpr int kClearSyncedMs = 1000;

}  // namespace

// The state of one run. Queued tasks share it, so it can outlive _run.reset(), and a late task can
// still compare it with the current run.
struct DeskSyncRunner::Run {
    std::vector<int> points;  // ascending; the first `total` are captured
    std::size_t total = 0;
    bool autoRun = false;
    std::shared_ptr<CaptureSet> set;  // a copy: edits of the show's set do not reach the run
    std::string sneakText;
    std::string oscUser;
    int pointWaitMs = 0;
    // Numbers of the listed conversions' channels; a target's other channels are left out of the
    // commands.
    std::set<std::int64_t> listChannels;
    int progressStep = 0;
    // Grows with each target sent, so that one release at the end covers the channels of all
    // points.
    std::set<std::int64_t> releaseChannels;
    // Indexed by the position in points, not by the point number.
    std::vector<bool> skipped;  // points whose target could not be sent: nothing is read
    bool stopRequested = false;
    // Kept to compare addresses and not dereferenced, so it may outlast the show.
    const Settings* show = nullptr;  // the show the run writes into
};

std::shared_ptr<DeskSyncRunner> DeskSyncRunner::make(Services services) {
    return std::make_shared<DeskSyncRunner>(std::move(services));
}

DeskSyncRunner::DeskSyncRunner(Services services) : services_(std::move(services)) {}

bool DeskSyncRunner::capturing() const {
    return services_.queue.sync([this] { return _run != nullptr; });
}

std::vector<ConversionSync> DeskSyncRunner::conversions() const {
    return services_.queue.sync([this] { return _conversions; });
}

bool DeskSyncRunner::setConversions(const std::vector<std::shared_ptr<Conversion>>& conversions) {
    return services_.queue.sync([&] {
        // Refused during a run, because capturePoint walks these rows and listChannels was
        // gathered from them at the start.
        if (_run) return false;
        _conversions.clear();
        for (const auto& conversion : conversions) _conversions.push_back({conversion, false});
        return true;
    });
}

std::vector<std::shared_ptr<CaptureSet>> DeskSyncRunner::offeredSets() const {
    return services_.queue.sync([this] { return _filteredSets; });
}

void DeskSyncRunner::setOfferedSets(std::vector<std::shared_ptr<CaptureSet>> sets) {
    services_.queue.sync([&] { _filteredSets = std::move(sets); });
}

std::shared_ptr<CaptureSet> DeskSyncRunner::offeredSet(std::optional<std::size_t> index) const {
    return services_.queue.sync([&]() -> std::shared_ptr<CaptureSet> {
        // The pop-up is rebuilt after the list changed: an index past it names no set.
        if (!index || *index >= _filteredSets.size()) return nullptr;
        // Hands out the shared set itself; beginCapture makes its own copy for a run.
        return _filteredSets[*index];
    });
}

// Plain types keep the raw level, while intensity types become whole percent: 8-bit 128 gives 128
// / 255 * 100 = 50.2, rounded to 50. A conversion of the other variant's type gives 0.
double DeskSyncRunner::scaledValue(DeskSyncVariant variant, const Conversion& conversion, int level) {
    const ConversionType type = conversion.conversionType();
    const bool array = variant == DeskSyncVariant::array;
    if (type == (array ? ConversionType::array : ConversionType::map)) return level;
    if (type == (array ? ConversionType::arrayIntensity : ConversionType::mapIntensity))
        return std::round(level / (conversion.bit16() ? 65535.0 : 255.0) * 100.0);
    return 0;
}

bool DeskSyncRunner::beginCapture(bool autoRun, const std::set<int>& points, std::optional<std::size_t> setIndex) {
    if (points.empty()) return false;
    auto run = std::make_shared<Run>();
    run->points.assign(points.begin(), points.end());
    run->autoRun = autoRun;
    const bool started = services_.queue.sync([&] {
        if (_run || _conversions.empty()) return false;
        if (autoRun && setIndex && *setIndex < _filteredSets.size()) {
            run->set = _filteredSets[*setIndex]->copy();
            const auto count = static_cast<int>(run->set->targets().size());
            // Target i belongs to point i, so points without a target are dropped: with 8 targets,
            // {0, 7, 8} becomes {0, 7}.
            std::erase_if(run->points, [count](int point) { return point >= count; });
        }
        run->total = run->points.size();
        // A set with fewer targets than the smallest point leaves nothing to capture.
        if (run->total == 0) return false;
        _run = run;
        _capturing = true;
        return true;
    });
    if (!started) return false;
    const std::vector<int> shown(run->points.begin(), run->points.begin() + static_cast<std::ptrdiff_t>(run->total));
    // Called before the first task is queued, so the window hears of the start ahead of any
    // progress.
    if (ui_) ui_->runStarted(shown, "1/" + std::to_string(run->total) + ": Beginning capture");
    // shared_from_this needs a runner owned by a shared_ptr, which make() provides.
    services_.queue.async([self = shared_from_this(), run] { self->startCaptureRun(run); });
    return true;
}

void DeskSyncRunner::stop() {
    services_.queue.sync([this] {
        // _run stays set: a point already waiting is still read, and endRun then releases the
        // console and saves. Until that happens capturing() stays true and beginCapture refuses a
        // new run.
        _capturing = false;
        if (_run) _run->stopRequested = true;
    });
}

// Ends the run at once, unlike stop(): no further point is read, and neither a save nor
// runFinished follows. Tasks still waiting end at the current() check in capturePoint.
void DeskSyncRunner::abandon() {
    services_.queue.sync([this] {
        if (!_run) return;
        if (_run->autoRun && !_run->releaseChannels.empty())
            services_.commands.sneakRelease(_run->releaseChannels, _run->sneakText, _run->oscUser);
        _run.reset();
        _capturing = false;
        _conversions.clear();
    });
}

// The runner and its window are looked up when the task runs, not when it is posted, so news for a
// closed window is dropped.
void DeskSyncRunner::onMain(std::function<void(RunUi&)> work, int delayMs) {
    auto task = [weak = weak_from_this(), work = std::move(work)] {
        auto self = weak.lock();
        if (self && self->ui_) work(*self->ui_);
    };
    if (delayMs > 0) {
        services_.main.asyncAfter(std::chrono::milliseconds(delayMs), std::move(task));
    } else {
        // Posted rather than waited for: the main thread enters the queue with sync, and waiting
        // in both directions could deadlock.
        services_.main.async(std::move(task));
    }
}

void DeskSyncRunner::startCaptureRun(const std::shared_ptr<Run>& run) {
    if (!current(*run)) return;
    run->show = &services_.show();
    const std::shared_ptr<Console> console = services_.show().console();
    const bool recall = run->set != nullptr;
    // With a set and a sneak time of 2000 the wait is 2500 ms per point, and 3500 ms for the
    // first. Without a set there is no fade to wait for.
    run->pointWaitMs = recall ? static_cast<int>(console ? console->sneakTime() : 0) + kSettleMs : 0;
    run->sneakText = console ? console->sneakTimeText() : "0.0";
    run->oscUser = console ? console->oscUser() : std::string();
    for (const ConversionSync& row : _conversions)
        if (const auto channel = row.conversion->channel()) run->listChannels.insert(channel->number());
    // beginCapture guarantees at least one point, so this cannot divide by zero. Whole steps fall
    // short of 100: 27 points give 3 each and end at 81, and runFinished takes the bar to 100.
    run->progressStep = static_cast<int>(100 / run->total);
    run->skipped.assign(run->total, false);
    for (ConversionSync& row : _conversions) row.synced = false;
    services_.commands.sendLive(run->oscUser);
    if (!run->autoRun) {
        capturePoint(run, 0);
        return;
    }
    // The target goes out before the timer starts, so the wait covers the fade.
    sendTarget(*run, 0, true);
    services_.queue.asyncAfter(std::chrono::milliseconds(run->pointWaitMs + kFirstPointWaitMs),
                               [weak = weak_from_this(), run] {
                                   if (auto self = weak.lock()) self->capturePoint(run, 0);
                               });
}

void DeskSyncRunner::sendTarget(Run& run, std::size_t index, bool first) {
    if (!run.set) return;
    const CaptureSet::TargetList targets = run.set->targets();
    const auto point = static_cast<std::size_t>(run.points[index]);
    if (point >= targets.size()) return;
    const std::shared_ptr<TargetChannels> target = targets[point];
    const std::string number = target->target();
    // A show file may hold any text: only a target number and a user of digits go into a
    // command line, and a point whose target cannot be sent is not read.
    if (!number.empty() &&
        !(TargetNumber::isValid(number) && isCommandNumber(number) && isCommandNumber(run.oscUser))) {
        run.skipped[index] = true;
        const std::string line = "[Error] Desk Sync : point " + std::to_string(point) + " skipped, its target \"" +
                                 number + "\" or the OSC user \"" + run.oscUser + "\" is no console number";
        Log::shared().add(line);
        networkError(line);
        return;
    }
    std::vector<std::int64_t> channels;
    // Keeps the channels that the window lists: target channels {1, 3, 5} with listed {3, 5, 9}
    // send {3, 5}.
    for (std::int64_t channel : target->channels())
        if (run.listChannels.contains(channel)) channels.push_back(channel);
    run.releaseChannels.insert(channels.begin(), channels.end());
    const std::optional<CaptureSetTarget> kind = run.set->target();
    if (kind) {
        const std::string text = std::to_string(index + 1) + "/" + std::to_string(run.total) + ": Moving to " +
                                 std::string(title(*kind)) + " " + number;
        onMain([text](RunUi& ui) { ui.showProgressText(text); }, first ? kFirstPointWaitMs : 0);
    }
    services_.commands.sneakToPreset(channels, kind, number, run.sneakText, run.oscUser);
}

void DeskSyncRunner::capturePoint(const std::shared_ptr<Run>& run, std::size_t index) {
    if (!current(*run)) return;  // abandoned: a late timer
    if (&services_.show() != run->show) {
        // Another show was opened: the old one's conversions are no longer written.
        if (run->autoRun && !run->releaseChannels.empty())
            services_.commands.sneakRelease(run->releaseChannels, run->sneakText, run->oscUser);
        _run.reset();
        _capturing = false;
        return;
    }
    const int point = run->points[index];
    // Cleared for each point, so the marks tell about the latest point alone; after a skipped
    // point none is set.
    for (ConversionSync& row : _conversions) row.synced = false;
    if (!run->skipped[index]) {
        for (ConversionSync& row : _conversions) {
            Conversion& conversion = *row.conversion;
            const int level = services_.levels.receivedLevel(conversion.outputUniverse(), conversion.outputAddress(),
                                                             conversion.bit16());
            const double value = scaledValue(services_.variant, conversion, level);
            // The cast loses nothing, since scaledValue returns a whole level or a rounded
            // percentage.
            conversion.setDeskSyncValue(static_cast<std::int64_t>(value));
            if (services_.variant == DeskSyncVariant::array) {
                row.synced = conversion.setOutputCorner(point, value);
            } else {
                const auto mapPoints = conversion.mapPoints();
                // A conversion without map points, or with too few for this point, is left
                // unmarked.
                if (mapPoints && static_cast<std::size_t>(point) < mapPoints->size()) {
                    (*mapPoints)[static_cast<std::size_t>(point)]->setOutput(value);
                    row.synced = true;
                }
            }
        }
    }
    // A skipped point counts here too, so the bar keeps moving although nothing was stored.
    const double progress = static_cast<double>((index + 1) * static_cast<std::size_t>(run->progressStep));
    onMain([point, progress](RunUi& ui) {
        ui.pointCaptured(point, progress);
        ui.conversionsChanged();
    });
    const std::size_t next = index + 1;
    if (next < run->total && !run->stopRequested) {
        if (!run->autoRun) {
            // Queued as a new task instead of looping, so that a waiting stop() or abandon() can
            // run between two points.
            services_.queue.async([weak = weak_from_this(), run, next] {
                if (auto self = weak.lock()) self->capturePoint(run, next);
            });
            return;
        }
        // The next target is sent only after this point's levels are stored, as the fade would
        // change them.
        sendTarget(*run, next, false);
        services_.queue.asyncAfter(std::chrono::milliseconds(run->pointWaitMs), [weak = weak_from_this(), run, next] {
            if (auto self = weak.lock()) self->capturePoint(run, next);
        });
        return;
    }
    endRun(*run);
}

void DeskSyncRunner::endRun(Run& run) {
    if (run.autoRun && !run.releaseChannels.empty())
        services_.commands.sneakRelease(run.releaseChannels, run.sneakText, run.oscUser);
    services_.store.save(true);
    _capturing = false;
    // Copied because the task on the main thread may run after the Run is gone.
    const std::vector<int> points(run.points.begin(), run.points.begin() + static_cast<std::ptrdiff_t>(run.total));
    _run.reset();
    onMain([points](RunUi& ui) { ui.runFinished(points); });
    services_.main.asyncAfter(std::chrono::milliseconds(kClearSyncedMs), [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // This runs on the main thread, so the rows are changed through the queue; the window is
        // told afterwards and reads the cleared marks.
        self->services_.queue.sync([&] {
            for (ConversionSync& row : self->_conversions) row.synced = false;
        });
        if (self->ui_) self->ui_->conversionsChanged();
    });
}

}  // namespace pelomar
