#pragma once

#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/archive/Archivable.h"
#include "app/base/PThreadMutex.h"
#include "app/base/Uuid.h"
#include "model/CalibrationPoint.h"
#include "model/Locked.h"
#include "model/ConversionKinds.h"
#include "model/ConversionShape.h"
#include "model/MapPoint.h"
#include "model/OutputSystemType.h"
#include "model/Pose.h"
#include "model/RotationScheme.h"

namespace pelomar {

namespace archive {
class ClassRegistry;
class KeyedUnarchiver;
}  // namespace archive
class Channel;
class Conversion3D;
class ConversionMonitor;
class GatingLogicAction;
class Parameter;

// The smoothing state: the last smoothed output and the weight of the previous value.
struct LowPassFilter {
    double value = 0;
    double filterFactor = 0;
    friend bool operator==(const LowPassFilter&, const LowPassFilter&) = default;
};

// Where the conversion's coordinate is and the offsets the engine determined for it; the
// value of an axis is input plus offset.
struct EvaluationTarget {
    double inputX = 0;
    double inputY = 0;
    double inputZ = 0;
    double offsetX = 0;
    double offsetY = 0;
    double offsetZ = 0;
};

// One rule of the show: it turns the pose of one coordinate into one output value for one
// destination. The main window, the editors and the engine all work on the same object.
//
// Every underscore field is guarded by `mutex`, one field per critical section (the extent
// setters also keep the midpoint in the same one); no lock is held while logging, calling
// the monitor or any other object. The change line of a logged setter is written before the
// value is stored.
class Conversion : public archive::Archivable {
public:
    static constexpr std::string_view kIntensityOutput = "/eos/user/99/chan/1000/param/intens/dmx=%@";
    static constexpr int kOutputCornerCount = 27;
    using OutputCorners = std::array<double, kOutputCornerCount>;

    // The designated initializer: every default, a new identifier, a new monitor. A shadow
    // (the tilt half of a pan/tilt pair) starts at address 3 with the tilt template.
    explicit Conversion(bool shadow);
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;
    ~Conversion() override;

    // Fixed at creation, read without the lock.
    const Uuid& identifier() const { return identifier_; }
    bool shadow() const { return shadow_; }
    ConversionMonitor& monitor() const { return *monitor_; }
    const std::shared_ptr<ConversionMonitor>& sharedMonitor() const { return monitor_; }

    std::shared_ptr<Channel> channel() const;
    std::shared_ptr<Parameter> parameter() const;
    ConversionType conversionType() const;
    bool changesInProgress() const;
    bool enabled() const;
    bool deskControl() const;
    bool deskEnabled() const;
    bool linear() const;
    bool bit16() const;
    bool sneakOnEnable() const;
    bool sneakOnDisable() const;
    bool integerOutput() const;
    bool nativeFadeEligible() const;
    std::int64_t coordinateIdentifier() const;
    std::int64_t coordinateIdentifierRunning() const;
    std::int64_t outputAddress() const;
    std::int64_t outputUniverse() const;
    std::int64_t coordinateIdentifierUniverse() const;
    std::int64_t coordinateIdentifierAddress() const;
    std::int64_t controlUniverse() const;
    std::int64_t controlAddress() const;
    std::int64_t controlRange() const;
    std::int64_t previousControlLevel() const;
    std::int64_t inputXOffsetController() const;
    std::int64_t inputYOffsetController() const;
    std::int64_t inputZOffsetController() const;
    std::int64_t timeController() const;
    double inhibitLevel() const;
    Dimensions dimensions() const;
    OutputSystemType outputSystemType() const;
    // The list as stored: replaced whole by its setter, never changed in place, so holding
    // it costs no copy.
    std::shared_ptr<const CalibrationPointList> calibrationPoints() const;
    std::shared_ptr<const MapPointList> mapPoints() const;
    std::int64_t order() const;
    LowPassFilter lowPassFilter() const;
    double exitTime() const;
    std::optional<std::int64_t> deskSyncValue() const;
    double inputXOffset() const;
    double inputYOffset() const;
    double inputZOffset() const;
    std::string label() const;
    std::string notes() const;
    std::string output() const;
    std::shared_ptr<Conversion3D> conversion3D() const;
    double inputMinX() const;
    double input50X() const;
    double inputMaxX() const;
    double inputMinY() const;
    double input50Y() const;
    double inputMaxY() const;
    double inputMinZ() const;
    double input50Z() const;
    double inputMaxZ() const;
    std::shared_ptr<GatingLogicAction> logicAction() const;
    bool logicIntensityEnabled() const;

    // Logged setters ("[Conversion] ", logContext(), the key, the value).
    void setInputMinX(double value);  // also input50X = midpoint
    void setInputMinY(double value);
    void setInputMinZ(double value);
    void setInputMaxX(double value);
    void setInputMaxY(double value);
    void setInputMaxZ(double value);
    // With desk control off the monitor shows the new offsets.
    void setInputXOffset(double value);
    void setInputYOffset(double value);
    void setInputZOffset(double value);
    // With desk control on the monitor's offset is cleared (the controllers supply it live).
    void setInputXOffsetController(std::int64_t value);
    void setInputYOffsetController(std::int64_t value);
    void setInputZOffsetController(std::int64_t value);
    void setDeskControl(bool value);
    void setCoordinateIdentifierUniverse(std::int64_t value);
    void setCoordinateIdentifierAddress(std::int64_t value);
    void setCoordinateIdentifier(std::int64_t value);
    void setTimeController(std::int64_t value);
    void setEnabled(bool value);
    void setBit16(bool value);
    void setNativeFadeEligible(bool value);
    void setInhibitLevel(double value);
    void setOutputSystemType(OutputSystemType value);
    void setOutput(std::string value);
    void setMapPoints(MapPointList points);
    void setCalibrationPoints(CalibrationPointList points);
    // Copy-modify-replace: `change` gets the stored list and returns the one to store, logged
    // like the setter. When another writer replaced the list meanwhile, `change` runs again
    // on that one, so no writer's change is lost. The points of a stored list are never
    // changed in place (readers hold them without the lock); `change` replaces a point by a
    // changed copy.
    void modifyCalibrationPoints(const std::function<CalibrationPointList(const CalibrationPointList&)>& change);
    // Logs the logic action's label, or "None".
    void setLogicAction(std::shared_ptr<GatingLogicAction> logicAction);

    // Stored without a change line: the editors log these themselves, or they are live state.
    void setChannel(std::shared_ptr<Channel> channel);
    void setParameter(std::shared_ptr<Parameter> parameter);
    // Marks the solver for recalculation and clears the monitor's pan/tilt and distance
    // unless the new type produces them.
    void setConversionType(ConversionType value);
    void setChangesInProgress(bool value);
    void setDeskEnabled(bool value);
    void setLinear(bool value);
    void setSneakOnEnable(bool value);
    void setSneakOnDisable(bool value);
    void setIntegerOutput(bool value);
    void setCoordinateIdentifierRunning(std::int64_t value);
    void setOutputAddress(std::int64_t value);
    void setOutputUniverse(std::int64_t value);
    void setControlUniverse(std::int64_t value);
    void setControlAddress(std::int64_t value);
    void setControlRange(std::int64_t value);
    void setPreviousControlLevel(std::int64_t value);
    void setDimensions(Dimensions value);
    void setOrder(std::int64_t value);
    void setLowPassFilter(LowPassFilter value);
    // The factor alone: the filter's running value, the engine's included, stays.
    void setFilterFactor(double factor);
    // The running value alone, so a factor an editor sets meanwhile is never written over.
    void setFilterValue(double value);
    void setExitTime(double value);
    void setDeskSyncValue(std::optional<std::int64_t> value);
    void setLabel(std::string value);
    void setNotes(std::string value);
    void setConversion3D(std::shared_ptr<Conversion3D> value);
    void setInput50X(double value);
    void setInput50Y(double value);
    void setInput50Z(double value);
    void setLogicIntensityEnabled(bool value);

    // The output grid: corner (x, z, y), each level 0 (minimum), 1 (50 %) or 2 (maximum).
    static constexpr int cornerIndex(int xLevel, int zLevel, int yLevel) { return xLevel + 3 * zLevel + 9 * yLevel; }
    // The corner's change-line key, "OutputMinXMinZMinY" ... "OutputMaxXMaxZMaxY".
    static std::string_view outputCornerKey(int index);
    // The corner's archive key: A = X, B = Z, C = Y, the Y level left out at the minimum.
    static std::string_view outputCornerArchiveKey(int index);
    // 0...26; any other index reads 0.
    double outputCorner(int index) const;
    OutputCorners outputCorners() const;
    // Logged like every corner; false and nothing changed outside 0...26.
    bool setOutputCorner(int index, double value);

    // Bumped after every setter has stored, so a reader that copies the fields after
    // reading it sees at least that write; the output loop refreshes its copy only then.
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
    // Counts setLowPassFilter calls: the output loop keeps its own running filter value and
    // takes the stored one only after someone set it.
    std::uint64_t filterResets() const { return filterResets_.load(std::memory_order_acquire); }

    // "\"label\" (IDENTIFIER)"
    std::string logContext() const;
    bool hasEnoughCalibrationPoints() const;
    // Enabled, and desk control off or desk-enabled: read together.
    bool isActive() const;

    // The output value for the coordinate's position (target) or the 3D source's pose,
    // unrounded. A result that is not a finite number gives no value: nothing is output
    // for that tick, and no rounding, smoothing or integer conversion ever meets it. Runs
    // on the engine's output loop: no allocation, no logging, no lock across a call-out.
    std::optional<double> evaluate(const std::optional<EvaluationTarget>& target, const std::optional<Pose>& source,
                                   std::optional<RotationScheme> sourceRotationScheme);
    // The array and map settings in one critical section.
    ConversionShape shape() const;

    // The offsets as a pose (rotations 0). With desk control on each axis takes the first
    // variable of the first input whose identifier is its controller's number in decimal.
    // `inputs`: the received sACN inputs (records with `identifier` text and `variables`
    // of `value`s).
    template <typename Inputs>
    Pose currentOffsets(const Inputs& inputs) const;

    // The constructors every command that makes conversions goes through. Nothing is added
    // to the show; the caller inserts them.
    static std::shared_ptr<Conversion> make(ConversionType type, bool shadow, double exitTime);
    // Aimed at one channel parameter: the paired ones serve the shadow of a pair. `oscUser`
    // is the show console's OSC user, for the parameter's output template.
    static std::shared_ptr<Conversion> applyChannelAndParameter(ConversionType type, const std::shared_ptr<Channel>& channel,
                                                                const std::shared_ptr<Parameter>& parameter,
                                                                const std::shared_ptr<Channel>& pairedChannel,
                                                                const std::shared_ptr<Parameter>& pairedParameter,
                                                                bool shadow, double exitTime, std::string_view oscUser);
    // A primary/shadow pair; without a channel a plain pan/tilt pair.
    static std::pair<std::shared_ptr<Conversion>, std::shared_ptr<Conversion>> linkConversion3D(
        ConversionType type, const std::shared_ptr<Channel>& channel, const std::shared_ptr<Parameter>& parameter,
        const std::shared_ptr<Channel>& pairedChannel, const std::shared_ptr<Parameter>& pairedParameter,
        double exitTime, std::string_view oscUser);
    // The console address that sneaks the parameter back over `time` (decimal text).
    std::string sneakCommandAddress(std::string_view time) const;
    // The active conversions of `conversions` on this one's output universe and address, in
    // list order, this one included when listed and active.
    std::vector<std::shared_ptr<Conversion>> conversionsSharingOutput(
        const std::vector<std::shared_ptr<Conversion>>& conversions) const;

    // A disabled copy at order 0 under a new identifier: the same channel, parameter and
    // logic action, copies of the points and the 3D settings, a new monitor.
    std::shared_ptr<Conversion> duplicate() const;

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    // A record the encoder never writes (an identifier that is not a UUID, point lists of
    // other things, no label, notes or output text, a type, dimensions or output system
    // without a case) gives no conversion: it is left out, the rest of the show reads on.
    static std::shared_ptr<Conversion> decode(archive::KeyedUnarchiver& coder);
    // Conversion, Conversion3D, MapPoint and CalibrationPoint.
    static void registerArchiveClasses(archive::ClassRegistry& registry);

private:
    struct CreationTag {};
    Conversion(CreationTag, const Uuid& identifier, bool shadow);

    void logChange(std::string_view key, std::string_view value) const;
    void setInputMin(double Conversion::*minimum, double Conversion::*midpoint, double Conversion::*maximum,
                     std::string_view key, double value);
    void setInputMax(double Conversion::*minimum, double Conversion::*midpoint, double Conversion::*maximum,
                     std::string_view key, double value);
    void setOffset(double Conversion::*field, std::string_view key, double value);
    void setOffsetController(std::int64_t Conversion::*field, std::string_view key, std::int64_t value);
    // The monitor a decoded or copied conversion starts with.
    void seedMonitor();
    // Caller holds `mutex`.
    ConversionShape shapeLocked() const;
    void changed() {
        generation_.fetch_add(1, std::memory_order_acq_rel);
        countConversionEdit();
    }
    template <typename T, typename U>
    void store(T& field, U&& value) {
        writeLocked(mutex, field, std::forward<U>(value));
        changed();
    }

    mutable PThreadMutex mutex;
    const Uuid identifier_;
    const bool shadow_;
    std::shared_ptr<Channel> _channel;
    std::shared_ptr<Parameter> _parameter;
    ConversionType _conversionType = ConversionType::array;
    bool _changesInProgress = false;
    bool _enabled = false;
    bool _deskControl = false;
    bool _deskEnabled = false;
    bool _linear = false;
    bool _bit16 = true;
    bool _sneakOnEnable = false;
    bool _sneakOnDisable = false;
    bool _integerOutput = true;
    bool _nativeFadeEligible = false;
    std::int64_t _coordinateIdentifier = 0;
    std::int64_t _coordinateIdentifierRunning = 0;
    std::int64_t _outputAddress = 1;
    std::int64_t _outputUniverse = 1;
    std::int64_t _coordinateIdentifierUniverse = 0;
    std::int64_t _coordinateIdentifierAddress = 0;
    std::int64_t _controlUniverse = 1;
    std::int64_t _controlAddress = 1;
    std::int64_t _controlRange = 24;
    std::int64_t _previousControlLevel = 0;
    std::int64_t _inputXOffsetController = 0;
    std::int64_t _inputZOffsetController = 0;
    std::int64_t _timeController = 0;
    double _inhibitLevel = 0;
    std::int64_t _inputYOffsetController = 0;
    Dimensions _dimensions = Dimensions::oneX;
    OutputSystemType _outputSystemType = OutputSystemType::sAcn;
    std::shared_ptr<const CalibrationPointList> _calibrationPoints;
    std::shared_ptr<const MapPointList> _mapPoints;
    std::int64_t _order = 0;
    LowPassFilter _lowPassFilter;
    double _exitTime = 3.0;
    std::optional<std::int64_t> _deskSyncValue;
    double _inputXOffset = 0;
    double _inputZOffset = 0;
    double _inputYOffset = 0;
    std::string _label{"Label"};
    std::string _notes;
    std::string _output;
    std::shared_ptr<Conversion3D> _conversion3D;
    double _inputMinX = 0;
    double _input50X = 500;
    double _inputMaxX = 1000;
    double _inputMinZ = 0;
    double _input50Z = 500;
    double _inputMaxZ = 1000;
    double _inputMinY = 0;
    double _input50Y = 500;
    double _inputMaxY = 1000;
    OutputCorners _outputCorners{};  // in corner-index order
    std::shared_ptr<GatingLogicAction> _logicAction;
    bool _logicIntensityEnabled = true;
    std::shared_ptr<ConversionMonitor> monitor_;
    std::atomic<std::uint64_t> generation_{1};
    std::atomic<std::uint64_t> filterResets_{0};
};

template <typename Inputs>
Pose Conversion::currentOffsets(const Inputs& inputs) const {
    if (!deskControl()) return Pose{inputXOffset(), inputYOffset(), inputZOffset(), 0, 0, 0};
    auto offsetFrom = [&inputs](std::int64_t controller) -> double {
        char text[24];
        const auto end = std::to_chars(text, text + sizeof text, controller).ptr;
        const std::string_view wanted(text, static_cast<std::size_t>(end - text));
        for (const auto& input : inputs) {
            if (std::string_view(input.identifier) != wanted) continue;
            // The first record with that identifier decides, even without a value.
            return input.variables.empty() ? 0.0 : static_cast<double>(input.variables.front().value);
        }
        return 0.0;
    };
    return Pose{offsetFrom(inputXOffsetController()), offsetFrom(inputYOffsetController()),
                offsetFrom(inputZOffsetController()), 0, 0, 0};
}

}  // namespace pelomar
