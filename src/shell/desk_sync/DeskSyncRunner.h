#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QPointer>

#include "shell/desk_sync/DeskSyncPorts.h"

namespace pelomar {

namespace dispatch {
class Queue;
}
class CaptureSet;
class Settings;
class ShowStore;

// Where a run stores a point's level: the output corner of an array conversion, or the map
// point at the row of a map conversion.
enum class DeskSyncVariant { array, map };

// The capture run of a desk-sync window. Its lists and the run live on the window's serial
// queue; the main thread reaches them with short syncs, and the queue hands work to the main
// queue only asynchronously. One run at a time: a run asked for while one is under way is
// refused.
//
// A run sends the console to Live, then for each point (auto, with a set) recalls its target
// on the listed channels with a sneak and waits the sneak time + 500 ms (1000 ms more before
// the first), reads each listed conversion's output level, scales it and stores it; at the
// end it releases the sneaked channels and saves the show once.
class DeskSyncRunner final : public std::enable_shared_from_this<DeskSyncRunner> {
public:
    struct Services {
        DeskSyncVariant variant;
        dispatch::Queue& queue;  // the window's serial queue
        dispatch::Queue& main;
        DeskCommands& commands;
        LevelSource& levels;
        // The show's one save; called on the window's queue.
        ShowStore& store;
        std::function<Settings&()> show;
    };

    static std::shared_ptr<DeskSyncRunner> make(Services services);
    explicit DeskSyncRunner(Services services);

    // Main thread.
    void setUi(RunUi* ui) { ui_ = ui; }

    // Synchronous on the queue; any thread but the queue's.
    bool capturing() const;
    std::vector<ConversionSync> conversions() const;
    // Refused (false) while a run is under way.
    bool setConversions(const std::vector<std::shared_ptr<Conversion>>& conversions);
    std::vector<std::shared_ptr<CaptureSet>> offeredSets() const;
    void setOfferedSets(std::vector<std::shared_ptr<CaptureSet>> sets);
    // The offered set at a pop-up index; none past the offered sets.
    std::shared_ptr<CaptureSet> offeredSet(std::optional<std::size_t> index) const;

    // Main thread. Starts a run over `points` (auto: the console is driven to the targets of
    // the offered set at `setIndex`). False, with nothing touched, while a run is under way,
    // with no listed conversion, or when no point is left to capture.
    bool beginCapture(bool autoRun, const std::set<int>& points, std::optional<std::size_t> setIndex);
    // The run ends after the point it waits for.
    void stop();
    // Another show was opened: the run ends at once, its sneaked channels released, and
    // nothing more is written, saved or shown; its timers find nothing to do.
    void abandon();

    // The level of a conversion as the variant stores it.
    static double scaledValue(DeskSyncVariant variant, const Conversion& conversion, int level);

private:
    struct Run;
    void startCaptureRun(const std::shared_ptr<Run>& run);
    void capturePoint(const std::shared_ptr<Run>& run, std::size_t index);
    // Sends point k's target; false when its text would change the console's command.
    void sendTarget(Run& run, std::size_t index, bool first);
    void endRun(Run& run);
    void onMain(std::function<void(RunUi&)> work, int delayMs = 0);
    bool current(const Run& run) const { return _run.get() == &run; }

    Services services_;
    QPointer<RunUi> ui_;  // main thread
    // On the queue.
    bool _capturing = false;
    std::vector<ConversionSync> _conversions;
    std::vector<std::shared_ptr<CaptureSet>> _filteredSets;
    std::shared_ptr<Run> _run;
};

}  // namespace pelomar
