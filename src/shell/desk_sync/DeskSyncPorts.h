#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>

namespace pelomar {

class Conversion;
enum class CaptureSetTarget : int;

// The command lines a capture run sends the lighting console. Called on the window's queue,
// in order; each returns at once.
class DeskCommands {
public:
    virtual ~DeskCommands() = default;
    virtual void sendLive(const std::string& user) = 0;
    // Nothing for no channels, no kind or an empty number.
    virtual void sneakToPreset(const std::vector<std::int64_t>& channels, std::optional<CaptureSetTarget> kind,
                               const std::string& number, const std::string& time, const std::string& user) = 0;
    virtual void sneakRelease(const std::set<std::int64_t>& channels, const std::string& time,
                              const std::string& user) = 0;
};

// The console's levels as the running sACN engine received them: 8-bit, or with `bit16`
// coarse × 256 + fine from one packet; 0 where nothing was received. Any thread.
class LevelSource {
public:
    virtual ~LevelSource() = default;
    virtual int receivedLevel(std::int64_t universe, std::int64_t address, bool bit16) = 0;
};

// A listed conversion of a desk-sync window and whether the running capture stored a value
// into it at its last point.
struct ConversionSync {
    std::shared_ptr<Conversion> conversion;
    bool synced = false;
};

// What a capture run shows in its window; main thread. The runner holds it by QPointer,
// so a closed window's late news goes nowhere.
class RunUi : public QObject {
public:
    // Controls that may not be used during a run are disabled, the progress shown at 0 with
    // `text`, and the run's point buttons disabled with the image "CaptureLarge".
    virtual void runStarted(const std::vector<int>& points, const std::string& text) = 0;
    virtual void showProgressText(const std::string& text) = 0;
    // The point's button shows "Check"; the bar stands at `progress`.
    virtual void pointCaptured(int point, double progress) = 0;
    // The idle look again, the bar at 100 and hidden, the run's buttons usable.
    virtual void runFinished(const std::vector<int>& points) = 0;
    // The conversions' values and synced flags changed; redraw them.
    virtual void conversionsChanged() = 0;
};

}  // namespace pelomar
