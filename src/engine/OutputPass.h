#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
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
    std::vector<SACNOutputWrite> levels;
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

// The output loop's evaluation of every bound conversion. It keeps one plain record per
// conversion of the show, copied from the conversion's locked accessors only when the
// conversion's generation moved on, so a pass over thousands of conversions takes no lock
// (the pan/tilt solver keeps its own), copies no shared pointer for sACN and reads one
// contiguous array. Lives on the output loop's queue.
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
    static constexpr std::size_t kInlineNodes = 8;

    // A controller number as the decimal text the sACN input identifiers carry.
    struct ControllerText {
        std::array<char, 24> text{};
        std::uint8_t size = 0;
        bool matches(const std::string& identifier) const;
    };

    struct Record {
        const std::shared_ptr<Conversion>* conversion = nullptr;  // into the held snapshot
        std::uint64_t generation = 0;
        std::uint64_t filterResets = 0;
        std::uint64_t aimingGeneration = 0;
        ConversionShape shape;
        OutputSystemType outputSystemType = OutputSystemType::sAcn;
        bool enabled = false;
        bool deskControl = false;
        bool deskEnabled = false;
        bool changesInProgress = false;
        bool bit16 = false;
        bool logicIntensityEnabled = false;
        bool hasSource = false;
        std::int64_t running = 0;
        std::int64_t sourceCoordinate = 0;
        std::int64_t outputUniverse = 0;
        std::int64_t outputAddress = 0;
        double inhibitLevel = 0;
        double offset[3] = {0, 0, 0};
        ControllerText controllers[3];  // x, y, z
        LowPassFilter filter;
        Conversion3D* aiming = nullptr;
        std::shared_ptr<Conversion3D> aimingHold;  // keeps `aiming` alive between refreshes
        std::uint64_t aimingSeeds = 0;
        AimingSolver solver;  // the pass solves this copy, so it takes no lock
        std::uint32_t nodeCount = 0;
        std::array<double, kInlineNodes> nodes{};
        std::array<double, kInlineNodes> values{};
        std::vector<double> moreNodes;  // used instead when the curve has more points
        std::vector<double> moreValues;

        bool isActive() const { return enabled && (!deskControl || deskEnabled) && !changesInProgress; }
        std::span<const double> nodeSpan() const;
        std::span<const double> valueSpan() const;
    };

    // True when a record was built or refreshed.
    bool sync(const OutputPassInput& input);
    static void refresh(Record& record, bool keepFilter);
    std::optional<double> evaluate(Record& record, const CoordinatePose& coordinate, const OutputPassInput& input,
                                   bool observed) const;
    void rebuildBindings(const OutputPassInput& input);

    std::shared_ptr<const std::vector<std::shared_ptr<Conversion>>> conversions_;
    std::vector<Record> records_;
    std::uint64_t pointEdits_ = 0;
    std::uint64_t conversionEdits_ = 0;
    bool bindingsStale_ = true;
    bool usesSACNInputs_ = true;
    bool usesSACNInputsKnown_ = false;
    bool prepared_ = false;
    bool settling_ = false;
    std::vector<std::int64_t> boundIdentifiers_;
    std::vector<std::vector<std::uint32_t>> bound_;  // per coordinate, record indices in show order
};

}  // namespace pelomar
