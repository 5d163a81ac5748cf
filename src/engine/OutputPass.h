#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/outputs/OutputCaches.h"
#include "model/Conversion.h"
#include "model/ConversionShape.h"
#include "model/InputRecords.h"
#include "model/Pose.h"
#include "model/RotationScheme.h"
#include "sacn_service/SACNEngine.h"
#include "spatial/FadeEngine.h"

namespace pelomar {

class ReceivedLevels;

// A coordinate's pose as the output loop took it from the coordinate cache.
struct CoordinatePose {
    std::int64_t identifier = 0;
    RotationScheme rotationScheme = RotationScheme::zyx;
    Pose pose;
    friend bool operator==(const CoordinatePose&, const CoordinatePose&) = default;
};

// What one output pass reads; all of it taken before the pass starts.
struct OutputPassInput {
    std::shared_ptr<const std::vector<std::shared_ptr<Conversion>>> conversions;
    std::vector<CoordinatePose> coordinates;
    std::vector<Input> sACNInputs;  // of every sACN input cache, in cache order
    const ReceivedLevels* levels = nullptr;
    std::vector<std::pair<const Conversion*, Fade::Completion>> fades;
    bool writeSACN = false;    // the show has an sACN output system
    bool feedCaches = false;   // there are output caches to feed
};

// What one output pass produces, handed on by the output loop.
struct OutputPassResult {
    SACNOutputFrame levels;  // as bytes, converted where each value is made
    std::vector<ConversionValue> cacheValues;
    // Fading conversions steered to a new end (fade completion activated or allowChanges,
    // or delayedDeactivate with the received level).
    std::vector<std::pair<std::shared_ptr<Conversion>, double>> fadeEnds;
    void clear() {
        levels.clear();
        cacheValues.clear();
        fadeEnds.clear();
    }
};

// The output loop's evaluation of every bound conversion. It keeps one small plain record
// per conversion of the show, copied from the conversion's locked accessors only when the
// conversion's generation moved on, so a pass over thousands of conversions takes no lock
// (the pan/tilt solver keeps its own) and copies no shared pointer for sACN. The records
// lie in the order the pass visits them (coordinate by coordinate), and what only some
// kinds need (a packed shape, a curve's points, a solver) lies beside them in that same
// order, so a pass streams through memory. Lives on the output loop's queue.
class OutputPass {
public:
    // Brings the records up to date with the input's conversions; run() does it itself
    // unless this was called for the same input first.
    // True when a record was built or refreshed from its conversion.
    bool prepare(const OutputPassInput& input);
    // One pass, coordinate by coordinate in cache order, the bound conversions in show order.
    void run(const OutputPassInput& input, OutputPassResult& result);
    // The running smoothing values back into the conversions (when the loop ends).
    void storeFilters();

    std::size_t recordCount() const { return records_.size(); }
    // Whether a record is desk-controlled (its offsets come from the sACN input variables).
    bool usesSACNInputs() const { return usesSACNInputs_; }
    // A smoothed value still moved in the last run: the same inputs give new values for a
    // while yet.
    bool settling() const { return settling_; }

private:
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};

    // A controller number as the decimal text the sACN input identifiers carry.
    struct ControllerText {
        std::array<char, 24> text{};
        std::uint8_t size = 0;
        bool matches(const std::string& identifier) const;
    };

    // What a pass reads and writes of one conversion: two whole cache lines, so a pass over
    // more records than the caches hold reads two lines for each, not three.
    struct alignas(64) Record {
        const std::shared_ptr<Conversion>* conversion = nullptr;  // into the held snapshot
        std::int64_t running = 0;
        std::int64_t sourceCoordinate = 0;
        std::int64_t outputUniverse = 0;
        std::int64_t outputAddress = 0;
        double inhibitLevel = 0;
        double offset[3] = {0, 0, 0};
        LowPassFilter filter;
        ConversionType type = ConversionType::array;
        std::uint32_t slot = 0;  // into slots_: the conversion's place in the show
        Dimensions dimensions = Dimensions::oneX;
        std::uint32_t axes = kNone;    // into axes_, for the array and map kinds
        std::uint32_t solver = kNone;  // into solvers_
        // Into values_: the curve's nodes, as many values, as many denominators, then the
        // packed corners of an array or map kind.
        std::uint32_t valuesAt = 0;
        std::uint32_t nodeCount = 0;
        bool sACNOutput = true;  // its output system is sACN
        bool linear = false;
        bool enabled = false;
        bool deskControl = false;
        bool deskEnabled = false;
        bool changesInProgress = false;
        bool bit16 = false;
        bool logicIntensityEnabled = false;
        bool hasSource = false;  // has aiming settings, and so a solver
        bool aimed = false;      // a source-target type
        bool intensity = false;  // an intensity type: reads the level received on its address
        bool watched = false;    // its monitor had an observer when the pass last asked

        bool isActive() const { return enabled && (!deskControl || deskEnabled) && !changesInProgress; }
    };
    static_assert(sizeof(Record) == 128);

    // What only a refresh reads, in show order.
    struct Slot {
        std::uint32_t record = 0;         // into records_
        std::uint32_t valueCapacity = 0;  // of the record's room in values_
        std::uint32_t axisCapacity = 0;   // and in axes_
        std::uint64_t generation = 0;
        std::uint64_t filterResets = 0;
        std::uint64_t aimingGeneration = 0;
        std::uint64_t aimingSeeds = 0;
        Conversion3D* aiming = nullptr;
        std::shared_ptr<Conversion3D> aimingHold;  // keeps `aiming` alive between refreshes
        ControllerText controllers[3];             // x, y, z
    };

    // One bound record of a coordinate between the stages of a pass: a pass takes the bound
    // records a few dozen at a time, starts every evaluation of them (an aimed one up to the
    // turn into its source's frame), then finishes them, then applies the values in order.
    // The evaluations of different records are independent, so the long chains of dependent
    // arithmetic in them overlap instead of waiting one after the other.
    struct Step {
        std::uint32_t record = 0;
        std::optional<Fade::Completion> fade;
        bool active = false;
        bool runs = false;       // active or fading
        bool evaluates = false;  // runs, and the value rule asks for its own evaluation
        bool watched = false;
        AimedStart aimed;
        double position[3] = {0, 0, 0};  // the coordinate's plus the offsets
        double own = 0;                  // not finite: no value
    };
    static constexpr std::size_t kStepsAtOnce = 32;

    // True when a record was built or refreshed.
    bool sync(const OutputPassInput& input);
    void refresh(std::uint32_t slot, bool keepFilter);
    void rebuildBindings(const OutputPassInput& input);
    // Lays the records and what lies beside them out again in `order` (record indices).
    void reorder(const std::vector<std::uint32_t>& order);
    MapCurve curve(const Record& r) const {
        const double* at = values_.data() + r.valuesAt;
        return {{at, r.nodeCount}, {at + r.nodeCount, r.nodeCount}, {at + 2 * std::size_t{r.nodeCount}, r.nodeCount}};
    }
    const double* corners(const Record& r) const { return values_.data() + r.valuesAt + 3 * std::size_t{r.nodeCount}; }
    // The doubles of values_ and the extents of axes_ a record takes.
    static PackedShapeSize packedSize(const Record& r) {
        return r.aimed ? PackedShapeSize{} : packedShapeSize(r.type, r.dimensions);
    }
    static std::size_t valueCount(const Record& r) { return 3 * std::size_t{r.nodeCount} + packedSize(r).corners; }
    static std::size_t axisCount(const Record& r) { return packedSize(r).axes; }

    std::shared_ptr<const std::vector<std::shared_ptr<Conversion>>> conversions_;
    std::vector<Record> records_;          // in the order a pass visits them
    std::vector<Slot> slots_;              // in show order
    std::vector<ConversionExtents> axes_;  // packed shapes' used axes (see PackedShape)
    std::vector<AimingSolver> solvers_;    // the pass solves these copies, so it takes no lock
    std::vector<double> values_;
    std::uint64_t pointEdits_ = 0;
    std::uint64_t conversionEdits_ = 0;
    bool bindingsStale_ = true;
    bool usesSACNInputs_ = true;
    bool usesSACNInputsKnown_ = false;
    bool prepared_ = false;
    bool settling_ = false;
    std::vector<std::pair<const Conversion*, Fade::Completion>> fades_;  // the input's, by conversion
    // The records whose monitors are watched, asked again only when an observer came or went
    // or the records were laid out again: no pass reaches every conversion's monitor.
    std::vector<std::uint32_t> watched_;
    std::uint64_t observerChanges_ = 0;
    bool watchedStale_ = true;
    std::array<Step, kStepsAtOnce> steps_;
    std::vector<std::int64_t> boundIdentifiers_;
    std::vector<std::vector<std::uint32_t>> bound_;  // per coordinate, record indices in show order
};

}  // namespace pelomar
