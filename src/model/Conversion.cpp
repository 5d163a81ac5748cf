/*
 * Holds the settings of one conversion behind a mutex and turns them into a log, a copy or an
 * archive. Most setters write a log line first, then store the value, and some also pass it to the
 * monitor, which mirrors desk control, offsets and the coordinate override. Point lists are
 * immutable and replaced whole, so a reader keeps the list it fetched. Construction through the
 * CreationTag constructor leaves the monitor unset, so decode() and duplicate() fill the fields
 * without locking and call seedMonitor() last, before anyone else can see the object.
 */
#include "model/Conversion.h"

#include <mutex>

#include "app/General/LogLines.h"
#include "app/archive/ClassRegistry.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/ArchiveHelpers.h"
#include "model/ArchiveReading.h"
#include "model/Channel.h"
#include "model/Conversion3D.h"
#include "model/ConversionMonitor.h"
#include "model/GatingLogicAction.h"
#include "model/Locked.h"
#include "model/LogText.h"
#include "model/Parameter.h"

namespace pelomar {

namespace {

// Indexed by grid level 0, 1, 2 on each of the three axes. The archive keys are built from these
// words, so changing a word or its place would stop decode() from finding the corners of files
// already saved.
constexpr std::string_view kLevelNames[3] = {"Min", "50", "Max"};

// Two spellings of the name of each grid corner, both indexed by Conversion::cornerIndex():
// `change` is used in log lines and by outputCornerKey(), `archive` is the key in the file.
struct CornerKeys {
    std::array<std::string, Conversion::kOutputCornerCount> change;
    std::array<std::string, Conversion::kOutputCornerCount> archive;
};

// Builds both tables on the first call and keeps them for the life of the program. They are never
// modified afterwards, so the string views handed out by outputCornerKey() and
// outputCornerArchiveKey() stay valid. Initialization of a local static is thread-safe, so the
// first call may come from more than one thread.
const CornerKeys& cornerKeys() {
    static const CornerKeys keys = [] {
        CornerKeys built;
        for (int y = 0; y < 3; ++y) {
            for (int z = 0; z < 3; ++z) {
                for (int x = 0; x < 3; ++x) {
                    // The argument order is x, z, y, not x, y, z. Swapping the last two would
                    // attach names to the wrong corners without a compile error, since all three
                    // are ints.
                    const int index = Conversion::cornerIndex(x, z, y);
                    std::string& change = built.change[static_cast<std::size_t>(index)];
                    // For x = 0, z = 2, y = 1 this gives "OutputMinXMaxZ50Y".
                    change.append("Output").append(kLevelNames[x]).append("X");
                    change.append(kLevelNames[z]).append("Z").append(kLevelNames[y]).append("Y");
                    std::string& archived = built.archive[static_cast<std::size_t>(index)];
                    // The file calls the axes A, B and C, which stand for X, Z and Y here. The
                    // corner x = 0, z = 2, y = 1 becomes "outputMinAMaxB50C".
                    archived.append("output").append(kLevelNames[x]).append("A").append(kLevelNames[z]).append("B");
                    // The lowest Y level has no C part, so x = 0, z = 2, y = 0 is plain
                    // "outputMinAMaxB". Adding "MinC" would change the keys of nine corners.
                    if (y != 0) archived.append(kLevelNames[y]).append("C");
                }
            }
        }
        return built;
    }();
    return keys;
}

// Must run before an index is cast to std::size_t: a negative one would turn into a huge offset
// into the tables.
bool validCorner(int index) { return index >= 0 && index < Conversion::kOutputCornerCount; }

// The shadow conversion drives tilt and the other one pan. The "%@" stays in the text as a literal
// placeholder; nothing is filled in here.
std::string defaultOutput(bool shadow) {
    return std::string("/eos/user/99/chan/1000/param/") + (shadow ? "tilt" : "pan") + "/dmx=%@";
}

// Renders the list for the log, with "[]" for an empty one. The values of a point are fetched once
// into `v`, so its four numbers come from a single values() call.
std::string mapPointsText(const MapPointList& points) {
    std::string text = "[";
    for (std::size_t i = 0; i < points.size(); ++i) {
        const MapPoint::Values v = points[i]->values();
        if (i > 0) text += ", ";
        text += "(inputX: " + logValueText(v.inputX) + ", inputY: " + logValueText(v.inputY) +
                ", inputZ: " + logValueText(v.inputZ) + ", output: " + logValueText(v.output) + ")";
    }
    return text + "]";
}

// Unlike map points, calibration points may lack an input, and a missing one is left out rather
// than shown as zero. A point with only inputY set prints just inputY and output. Each input
// brings its own trailing comma, which works because output is always printed last.
std::string calibrationPointsText(const CalibrationPointList& points) {
    std::string text = "[";
    for (std::size_t i = 0; i < points.size(); ++i) {
        const CalibrationPoint& point = *points[i];
        if (i > 0) text += ", ";
        text += "(";
        if (point.inputX) text += "inputX: " + logValueText(*point.inputX) + ", ";
        if (point.inputY) text += "inputY: " + logValueText(*point.inputY) + ", ";
        if (point.inputZ) text += "inputZ: " + logValueText(*point.inputZ) + ", ";
        text += "output: " + logValueText(point.output) + ")";
    }
    return text + "]";
}

// Shared empty lists for new conversions. With these in place the list pointers are non-null from
// the start, and each later write stores a fresh list, so the code below dereferences
// calibrationPoints() and mapPoints() without checking.
const auto kNoCalibrationPoints = std::make_shared<const CalibrationPointList>();
const auto kNoMapPoints = std::make_shared<const MapPointList>();

}  // namespace

// A brand-new conversion gets a generated identifier and defaults that depend on `shadow`: address
// 3 with the tilt output, or address 1 with the pan output. The monitor is created directly from
// constant starting values instead of through seedMonitor().
Conversion::Conversion(bool shadow) : Conversion(CreationTag{}, Uuid::generate(), shadow) {
    _outputAddress = shadow ? 3 : 1;
    _output = defaultOutput(shadow);
    monitor_ = std::make_shared<ConversionMonitor>(Dimensions::oneX, false, false, Pose{});
}

// Shared base for new, copied and decoded conversions. It leaves monitor_ unset, while several
// setters use monitor_ without a check, so whoever calls this must create the monitor before
// handing the object out.
Conversion::Conversion(CreationTag, const Uuid& identifier, bool shadow)
    : identifier_(identifier),
      shadow_(shadow),
      _calibrationPoints(kNoCalibrationPoints),
      _mapPoints(kNoMapPoints) {}

Conversion::~Conversion() = default;

// Creates a new monitor from the current fields, so call it once they all have their final values.
// It assigns monitor_ without taking the mutex, which is fine only while no other thread can reach
// the object.
void Conversion::seedMonitor() {
    const bool desk = deskControl();
    std::optional<Pose> offset;
    // Under desk control the offset stays empty, because the stored offsets are not the ones to
    // apply then. Otherwise the three stored offsets become the position and the remaining three
    // pose values are zero.
    if (!desk) offset = Pose{inputXOffset(), inputYOffset(), inputZOffset(), 0, 0, 0};
    monitor_ = std::make_shared<ConversionMonitor>(dimensions(), desk, coordinateIdentifierUniverse() != 0, offset);
}

// Reads.
std::shared_ptr<Channel> Conversion::channel() const { return readLocked(mutex, _channel); }
// Each of these accessors locks for its own field alone, so two calls in a row may see values from
// different moments. Code that needs several fields to agree takes the mutex once, as isActive()
// and setOffset() do.
std::shared_ptr<Parameter> Conversion::parameter() const { return readLocked(mutex, _parameter); }
ConversionType Conversion::conversionType() const { return readLocked(mutex, _conversionType); }
bool Conversion::changesInProgress() const { return readLocked(mutex, _changesInProgress); }
bool Conversion::enabled() const { return readLocked(mutex, _enabled); }
bool Conversion::deskControl() const { return readLocked(mutex, _deskControl); }
bool Conversion::deskEnabled() const { return readLocked(mutex, _deskEnabled); }
bool Conversion::linear() const { return readLocked(mutex, _linear); }
bool Conversion::bit16() const { return readLocked(mutex, _bit16); }
bool Conversion::sneakOnEnable() const { return readLocked(mutex, _sneakOnEnable); }
bool Conversion::sneakOnDisable() const { return readLocked(mutex, _sneakOnDisable); }
bool Conversion::integerOutput() const { return readLocked(mutex, _integerOutput); }
bool Conversion::nativeFadeEligible() const { return readLocked(mutex, _nativeFadeEligible); }
std::int64_t Conversion::coordinateIdentifier() const { return readLocked(mutex, _coordinateIdentifier); }
std::int64_t Conversion::coordinateIdentifierRunning() const { return readLocked(mutex, _coordinateIdentifierRunning); }
std::int64_t Conversion::outputAddress() const { return readLocked(mutex, _outputAddress); }
std::int64_t Conversion::outputUniverse() const { return readLocked(mutex, _outputUniverse); }
std::int64_t Conversion::coordinateIdentifierUniverse() const {
    return readLocked(mutex, _coordinateIdentifierUniverse);
}
std::int64_t Conversion::coordinateIdentifierAddress() const { return readLocked(mutex, _coordinateIdentifierAddress); }
std::int64_t Conversion::controlUniverse() const { return readLocked(mutex, _controlUniverse); }
std::int64_t Conversion::controlAddress() const { return readLocked(mutex, _controlAddress); }
std::int64_t Conversion::controlRange() const { return readLocked(mutex, _controlRange); }
std::int64_t Conversion::previousControlLevel() const { return readLocked(mutex, _previousControlLevel); }
std::int64_t Conversion::inputXOffsetController() const { return readLocked(mutex, _inputXOffsetController); }
std::int64_t Conversion::inputYOffsetController() const { return readLocked(mutex, _inputYOffsetController); }
std::int64_t Conversion::inputZOffsetController() const { return readLocked(mutex, _inputZOffsetController); }
std::int64_t Conversion::timeController() const { return readLocked(mutex, _timeController); }
double Conversion::inhibitLevel() const { return readLocked(mutex, _inhibitLevel); }
Dimensions Conversion::dimensions() const { return readLocked(mutex, _dimensions); }
OutputSystemType Conversion::outputSystemType() const { return readLocked(mutex, _outputSystemType); }
// Hands out the current list itself, not a copy. It is never changed in place, so a caller can
// walk it without the lock and keeps it alive through the pointer, even if a setter installs
// another list meanwhile.
std::shared_ptr<const CalibrationPointList> Conversion::calibrationPoints() const {
    return readLocked(mutex, _calibrationPoints);
}
std::shared_ptr<const MapPointList> Conversion::mapPoints() const { return readLocked(mutex, _mapPoints); }
std::int64_t Conversion::order() const { return readLocked(mutex, _order); }
LowPassFilter Conversion::lowPassFilter() const { return readLocked(mutex, _lowPassFilter); }
double Conversion::exitTime() const { return readLocked(mutex, _exitTime); }
std::optional<std::int64_t> Conversion::deskSyncValue() const { return readLocked(mutex, _deskSyncValue); }
double Conversion::inputXOffset() const { return readLocked(mutex, _inputXOffset); }
double Conversion::inputYOffset() const { return readLocked(mutex, _inputYOffset); }
double Conversion::inputZOffset() const { return readLocked(mutex, _inputZOffset); }
std::string Conversion::label() const { return readLocked(mutex, _label); }
std::string Conversion::notes() const { return readLocked(mutex, _notes); }
std::string Conversion::output() const { return readLocked(mutex, _output); }
std::shared_ptr<Conversion3D> Conversion::conversion3D() const { return readLocked(mutex, _conversion3D); }
double Conversion::inputMinX() const { return readLocked(mutex, _inputMinX); }
double Conversion::input50X() const { return readLocked(mutex, _input50X); }
double Conversion::inputMaxX() const { return readLocked(mutex, _inputMaxX); }
double Conversion::inputMinY() const { return readLocked(mutex, _inputMinY); }
double Conversion::input50Y() const { return readLocked(mutex, _input50Y); }
double Conversion::inputMaxY() const { return readLocked(mutex, _inputMaxY); }
double Conversion::inputMinZ() const { return readLocked(mutex, _inputMinZ); }
double Conversion::input50Z() const { return readLocked(mutex, _input50Z); }
double Conversion::inputMaxZ() const { return readLocked(mutex, _inputMaxZ); }
std::shared_ptr<GatingLogicAction> Conversion::logicAction() const { return readLocked(mutex, _logicAction); }
bool Conversion::logicIntensityEnabled() const { return readLocked(mutex, _logicIntensityEnabled); }

// Logged writes.
void Conversion::logChange(std::string_view key, std::string_view value) const {
    logSettingChange("[Conversion] ", logContext(), key, value);
}

// The member pointers choose the axis, so X, Y and Z share one body. Moving the lower end also
// moves the midpoint to the centre of the new range, replacing whatever setInput50X() and its
// siblings had stored.
void Conversion::setInputMin(double Conversion::*minimum, double Conversion::*midpoint, double Conversion::*maximum,
                             std::string_view key, double value) {
    logChange(key, logValueText(value));
    {
        std::lock_guard<PThreadMutex> guard(mutex);
        this->*minimum = value;
        // With a maximum of 50 and a new minimum of 10 this is (50 - 10) * 0.5 + 10 = 30. A
        // minimum above the maximum is accepted too: the span turns negative and the midpoint
        // still falls halfway.
        this->*midpoint = (this->*maximum - value) * 0.5 + value;
    }
    // Runs after the inner block has released the mutex, so changed() is not called with the lock
    // held.
    changed();
}

// Mirror of setInputMin(): the upper end moves and the midpoint is centred again. With a minimum
// of 10, a new maximum of 30 gives 10 + (30 - 10) * 0.5 = 20.
void Conversion::setInputMax(double Conversion::*minimum, double Conversion::*midpoint, double Conversion::*maximum,
                             std::string_view key, double value) {
    logChange(key, logValueText(value));
    {
        std::lock_guard<PThreadMutex> guard(mutex);
        this->*maximum = value;
        this->*midpoint = this->*minimum + (value - this->*minimum) * 0.5;
    }
    changed();
}

void Conversion::setInputMinX(double value) {
    setInputMin(&Conversion::_inputMinX, &Conversion::_input50X, &Conversion::_inputMaxX, "InputMinX", value);
}
void Conversion::setInputMinY(double value) {
    setInputMin(&Conversion::_inputMinY, &Conversion::_input50Y, &Conversion::_inputMaxY, "InputMinY", value);
}
void Conversion::setInputMinZ(double value) {
    setInputMin(&Conversion::_inputMinZ, &Conversion::_input50Z, &Conversion::_inputMaxZ, "InputMinZ", value);
}
void Conversion::setInputMaxX(double value) {
    setInputMax(&Conversion::_inputMinX, &Conversion::_input50X, &Conversion::_inputMaxX, "InputMaxX", value);
}
void Conversion::setInputMaxY(double value) {
    setInputMax(&Conversion::_inputMinY, &Conversion::_input50Y, &Conversion::_inputMaxY, "InputMaxY", value);
}
void Conversion::setInputMaxZ(double value) {
    setInputMax(&Conversion::_inputMinZ, &Conversion::_input50Z, &Conversion::_inputMaxZ, "InputMaxZ", value);
}

// Stores one axis but sends the monitor all three, since its target offset is a whole pose.
// Raising Y to 5 while X is 2 and Z is 0 sends the position 2, 5, 0.
void Conversion::setOffset(double Conversion::*field, std::string_view key, double value) {
    logChange(key, logValueText(value));
    store(this->*field, value);
    // While desk control is on, the monitor must not take its target from the stored offsets. The
    // new value is still kept in the field.
    if (deskControl()) return;
    Pose offset;
    {
        // One lock for the three reads, so the pose cannot mix offsets from before and after
        // another thread's write.
        std::lock_guard<PThreadMutex> guard(mutex);
        offset = Pose{_inputXOffset, _inputYOffset, _inputZOffset, 0, 0, 0};
    }
    monitor_->setTargetOffset(offset);
}

void Conversion::setInputXOffset(double value) { setOffset(&Conversion::_inputXOffset, "InputXOffset", value); }
void Conversion::setInputYOffset(double value) { setOffset(&Conversion::_inputYOffset, "InputYOffset", value); }
void Conversion::setInputZOffset(double value) { setOffset(&Conversion::_inputZOffset, "InputZOffset", value); }

// A changed controller makes the monitor's known target offset obsolete, so under desk control it
// is cleared to "none". Without desk control the stored offsets apply and the monitor is left
// alone.
void Conversion::setOffsetController(std::int64_t Conversion::*field, std::string_view key, std::int64_t value) {
    logChange(key, logValueText(value));
    store(this->*field, value);
    if (deskControl()) monitor_->setTargetOffset(std::nullopt);
}

void Conversion::setInputXOffsetController(std::int64_t value) {
    setOffsetController(&Conversion::_inputXOffsetController, "InputXOffsetController", value);
}
void Conversion::setInputYOffsetController(std::int64_t value) {
    setOffsetController(&Conversion::_inputYOffsetController, "InputYOffsetController", value);
}
void Conversion::setInputZOffsetController(std::int64_t value) {
    setOffsetController(&Conversion::_inputZOffsetController, "InputZOffsetController", value);
}

// The monitor keeps its own copy of this flag, so the field must not be written elsewhere on a
// live object without telling the monitor as well.
void Conversion::setDeskControl(bool value) {
    logChange("DeskControl", logValueText(value));
    store(_deskControl, value);
    monitor_->setDeskControlEnabled(value);
}

// Universe 0 means that the coordinate override is off; any other value turns it on. seedMonitor()
// applies the same test, and the two must stay in step.
void Conversion::setCoordinateIdentifierUniverse(std::int64_t value) {
    logChange("CoordinateOverrideUniverse", logValueText(value));
    store(_coordinateIdentifierUniverse, value);
    monitor_->setCoordinateOverrideEnabled(value != 0);
}

// Leaves the monitor alone, because the universe by itself decides whether the override is on.
void Conversion::setCoordinateIdentifierAddress(std::int64_t value) {
    logChange("CoordinateOverrideAddress", logValueText(value));
    store(_coordinateIdentifierAddress, value);
}

void Conversion::setCoordinateIdentifier(std::int64_t value) {
    logChange("CoordinateIdentifier", logValueText(value));
    store(_coordinateIdentifier, value);
}

void Conversion::setTimeController(std::int64_t value) {
    logChange("TimeController", logValueText(value));
    store(_timeController, value);
}

void Conversion::setEnabled(bool value) {
    logChange("Enabled", logValueText(value));
    store(_enabled, value);
}

void Conversion::setBit16(bool value) {
    logChange("16Bit", logValueText(value));
    store(_bit16, value);
}

void Conversion::setNativeFadeEligible(bool value) {
    logChange("NativeFadeEligible", logValueText(value));
    store(_nativeFadeEligible, value);
}

void Conversion::setInhibitLevel(double value) {
    logChange("InhibitLevel", logValueText(value));
    store(_inhibitLevel, value);
}

void Conversion::setOutputSystemType(OutputSystemType value) {
    logChange("OutputSystemType", logValueText(value));
    store(_outputSystemType, value);
}

// The text has to be logged before it is moved into the field; the other way round the log would
// show a moved-from string.
void Conversion::setOutput(std::string value) {
    logChange("Output", value);
    store(_output, std::move(value));
}

// Takes the points by value, logs them and only then moves them into a new immutable list. The old
// list is replaced and not edited, so readers still holding it are undisturbed.
void Conversion::setMapPoints(MapPointList points) {
    logChange("MapPoints", mapPointsText(points));
    auto stored = std::make_shared<const MapPointList>(std::move(points));
    store(_mapPoints, std::move(stored));
}

void Conversion::setCalibrationPoints(CalibrationPointList points) {
    logChange("CalibrationPoints", calibrationPointsText(points));
    auto stored = std::make_shared<const CalibrationPointList>(std::move(points));
    store(_calibrationPoints, std::move(stored));
}

// Read, change and write back without losing another thread's update. `change` gets the current
// list and returns the new one. It runs without the mutex held and is called again if the list was
// replaced meanwhile, so it must give a usable result on a repeated call and have no side effects
// that count its runs. A retried attempt leaves its own log line.
void Conversion::modifyCalibrationPoints(const std::function<CalibrationPointList(const CalibrationPointList&)>& change) {
    for (;;) {
        // Holding this pointer through the comparison below matters: it keeps the old list alive,
        // so a newer list cannot reuse its address and be mistaken for it.
        const std::shared_ptr<const CalibrationPointList> read = calibrationPoints();
        CalibrationPointList points = change(*read);
        logChange("CalibrationPoints", calibrationPointsText(points));
        auto stored = std::make_shared<const CalibrationPointList>(std::move(points));
        {
            std::lock_guard<PThreadMutex> guard(mutex);
            // Another writer replaced the list meanwhile: change what it stored instead.
            if (_calibrationPoints != read) continue;
            // Reached only while the stored list is still the one `change` worked from, and under
            // the same lock as that test, so no write can slip in between.
            _calibrationPoints = std::move(stored);
        }
        changed();
        return;
    }
}

// A null action is allowed and clears the setting; it is logged as "None". The label is read
// before the pointer is moved away.
void Conversion::setLogicAction(std::shared_ptr<GatingLogicAction> logicAction) {
    logChange("LogicAction", logicAction ? logicAction->label() : std::string("None"));
    store(_logicAction, std::move(logicAction));
}

// Plain writes.
void Conversion::setChannel(std::shared_ptr<Channel> channel) { store(_channel, std::move(channel)); }
void Conversion::setParameter(std::shared_ptr<Parameter> parameter) {
    store(_parameter, std::move(parameter));
}

// Stores the type first, then discards what no longer fits it. An attached Conversion3D is marked
// for recalculation on each call, even if the type is the same as before.
void Conversion::setConversionType(ConversionType value) {
    store(_conversionType, value);
    if (const std::shared_ptr<Conversion3D> aiming = conversion3D()) aiming->setConfigRequiresCalculation();
    // Monitor readings belong to particular types. Switching to sourceTargetDistance clears
    // pan/tilt and keeps the distance; switching to `array` clears both. A new type that produces
    // either reading needs adding to these conditions.
    if (value != ConversionType::sourceTargetPanTilt) monitor_->setPanTilt(std::nullopt);
    if (value != ConversionType::sourceTargetDistance && value != ConversionType::sourceTargetDistanceIntensity)
        monitor_->setDistance(std::nullopt);
}

void Conversion::setChangesInProgress(bool value) { store(_changesInProgress, value); }
void Conversion::setDeskEnabled(bool value) { store(_deskEnabled, value); }
void Conversion::setLinear(bool value) { store(_linear, value); }
void Conversion::setSneakOnEnable(bool value) { store(_sneakOnEnable, value); }
void Conversion::setSneakOnDisable(bool value) { store(_sneakOnDisable, value); }
void Conversion::setIntegerOutput(bool value) { store(_integerOutput, value); }
// The running identifier is separate from the configured one: setCoordinateIdentifier() does not
// touch it, it is not archived, and decode() starts it at the configured value.
void Conversion::setCoordinateIdentifierRunning(std::int64_t value) {
    store(_coordinateIdentifierRunning, value);
}
void Conversion::setOutputAddress(std::int64_t value) { store(_outputAddress, value); }
void Conversion::setOutputUniverse(std::int64_t value) { store(_outputUniverse, value); }
void Conversion::setControlUniverse(std::int64_t value) { store(_controlUniverse, value); }
void Conversion::setControlAddress(std::int64_t value) { store(_controlAddress, value); }
void Conversion::setControlRange(std::int64_t value) { store(_controlRange, value); }
void Conversion::setPreviousControlLevel(std::int64_t value) { store(_previousControlLevel, value); }
void Conversion::setDimensions(Dimensions value) { store(_dimensions, value); }
void Conversion::setOrder(std::int64_t value) { store(_order, value); }
// Replaces the filter's running value together with its factor, so it counts as a reset.
// filterResets_ goes up whenever the running value is overwritten from here or from
// setFilterValue().
void Conversion::setLowPassFilter(LowPassFilter value) {
    filterResets_.fetch_add(1, std::memory_order_relaxed);
    store(_lowPassFilter, value);
}

// Changes the factor and keeps the running value, so filterResets_ is deliberately not raised. The
// lock covers an update of one member, where store() would need a whole LowPassFilter and could
// overwrite a newer value.
void Conversion::setFilterFactor(double factor) {
    {
        std::lock_guard<PThreadMutex> guard(mutex);
        _lowPassFilter.filterFactor = factor;
    }
    changed();
}
// Overwrites the running value and keeps the factor, hence the reset count.
void Conversion::setFilterValue(double value) {
    filterResets_.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard<PThreadMutex> guard(mutex);
        _lowPassFilter.value = value;
    }
    changed();
}
void Conversion::setExitTime(double value) { store(_exitTime, value); }
void Conversion::setDeskSyncValue(std::optional<std::int64_t> value) { store(_deskSyncValue, value); }
void Conversion::setLabel(std::string value) { store(_label, std::move(value)); }
void Conversion::setNotes(std::string value) { store(_notes, std::move(value)); }
void Conversion::setConversion3D(std::shared_ptr<Conversion3D> value) {
    store(_conversion3D, std::move(value));
}
// Sets a midpoint that need not be halfway. It lasts until the next change of that axis's minimum
// or maximum, and it is not archived: decode() computes the midpoint from the two ends again.
void Conversion::setInput50X(double value) { store(_input50X, value); }
void Conversion::setInput50Y(double value) { store(_input50Y, value); }
void Conversion::setInput50Z(double value) { store(_input50Z, value); }
void Conversion::setLogicIntensityEnabled(bool value) { store(_logicIntensityEnabled, value); }

// The output grid.
std::string_view Conversion::outputCornerKey(int index) {
    if (!validCorner(index)) return {};
    return cornerKeys().change[static_cast<std::size_t>(index)];
}

std::string_view Conversion::outputCornerArchiveKey(int index) {
    if (!validCorner(index)) return {};
    return cornerKeys().archive[static_cast<std::size_t>(index)];
}

// An index outside the grid reads as 0, which looks the same as a corner stored as 0. Callers that
// must tell them apart have to check the index.
double Conversion::outputCorner(int index) const {
    if (!validCorner(index)) return 0;
    std::lock_guard<PThreadMutex> guard(mutex);
    return _outputCorners[static_cast<std::size_t>(index)];
}

Conversion::OutputCorners Conversion::outputCorners() const { return readLocked(mutex, _outputCorners); }

// Returns false for an index outside the grid, before anything is logged, stored or reported
// through changed().
bool Conversion::setOutputCorner(int index, double value) {
    if (!validCorner(index)) return false;
    logChange(outputCornerKey(index), logValueText(value));
    {
        std::lock_guard<PThreadMutex> guard(mutex);
        _outputCorners[static_cast<std::size_t>(index)] = value;
    }
    changed();
    return true;
}

// Queries.
std::string Conversion::logContext() const {
    return "\"" + label() + "\" (" + identifier_.toString() + ")";
}

// The number required depends on the dimensions, so changing those can turn the answer around
// without any point being added or removed.
bool Conversion::hasEnoughCalibrationPoints() const {
    const std::size_t count = calibrationPoints()->size();
    return count >= static_cast<std::size_t>(calibrationPointsNeeded(dimensions()));
}

// Desk control adds a second switch: an enabled conversion with desk control on is active only if
// deskEnabled is also set. With desk control off, deskEnabled is ignored. One lock covers the
// three flags so that they belong together.
bool Conversion::isActive() const {
    std::lock_guard<PThreadMutex> guard(mutex);
    return _enabled && (!_deskControl || _deskEnabled);
}

// Copy.
std::shared_ptr<Conversion> Conversion::duplicate() const {
    auto copied = std::shared_ptr<Conversion>(new Conversion(CreationTag{}, Uuid::generate(), shadow_));
    Conversion& c = *copied;  // not shared yet: fields set without its lock
    c._channel = channel();
    c._parameter = parameter();
    c._logicAction = logicAction();
    c._conversionType = conversionType();
    c._deskControl = deskControl();
    c._linear = linear();
    c._bit16 = bit16();
    c._sneakOnEnable = sneakOnEnable();
    c._sneakOnDisable = sneakOnDisable();
    c._integerOutput = integerOutput();
    c._nativeFadeEligible = nativeFadeEligible();
    c._coordinateIdentifier = coordinateIdentifier();
    c._coordinateIdentifierRunning = coordinateIdentifierRunning();
    c._outputUniverse = outputUniverse();
    c._outputAddress = outputAddress();
    c._controlUniverse = controlUniverse();
    c._controlAddress = controlAddress();
    c._previousControlLevel = previousControlLevel();
    c._controlRange = controlRange();
    c._coordinateIdentifierUniverse = coordinateIdentifierUniverse();
    c._coordinateIdentifierAddress = coordinateIdentifierAddress();
    c._inputXOffsetController = inputXOffsetController();
    c._inputYOffsetController = inputYOffsetController();
    c._inputZOffsetController = inputZOffsetController();
    c._timeController = timeController();
    c._inhibitLevel = inhibitLevel();
    c._dimensions = dimensions();
    c._outputSystemType = outputSystemType();
    c._lowPassFilter = lowPassFilter();
    c._exitTime = exitTime();
    c._deskSyncValue = deskSyncValue();
    c._inputXOffset = inputXOffset();
    c._inputYOffset = inputYOffset();
    c._inputZOffset = inputZOffset();
    c._label = label();
    c._notes = notes();
    c._output = output();
    c._inputMinX = inputMinX();
    // Copied as it stands rather than recomputed, so a midpoint set off-centre survives
    // duplication.
    c._input50X = input50X();
    c._inputMaxX = inputMaxX();
    c._inputMinY = inputMinY();
    c._input50Y = input50Y();
    c._inputMaxY = inputMaxY();
    c._inputMinZ = inputMinZ();
    c._input50Z = input50Z();
    c._inputMaxZ = inputMaxZ();
    c._outputCorners = outputCorners();
    c._logicIntensityEnabled = logicIntensityEnabled();

    CalibrationPointList calibration;
    // The points are held by pointer, so copying the list alone would leave both conversions
    // sharing the same points.
    for (const auto& point : *calibrationPoints()) calibration.push_back(point->copy());
    c._calibrationPoints = std::make_shared<const CalibrationPointList>(std::move(calibration));
    MapPointList points;
    for (const auto& point : *mapPoints()) points.push_back(point->copy());
    c._mapPoints = std::make_shared<const MapPointList>(std::move(points));
    // The copy is given the new conversion's identifier, not the source's.
    if (const std::shared_ptr<Conversion3D> aiming = conversion3D()) c._conversion3D = aiming->copy(c.identifier_);
    // Last, because the monitor is seeded from the fields copied above.
    c.seedMonitor();
    return copied;
}

// Archive.
std::vector<std::string> Conversion::archiveClassChain() const { return {"Pelomar.Conversion", "NSObject"}; }

// Keys are a file format and several differ from the field names, such as "oscControl" for desk
// control and "inputIdentifier" for the coordinate identifier. Run-time state stays out:
// deskEnabled, changesInProgress, the running identifier, the previous control level, the desk
// sync value and the filter's running value. Keep the order in line with decode(), which looks
// keys up fastest that way.
void Conversion::encode(archive::KeyedArchiver& coder) const {
    coder.encodeUUID("identifier", identifier_);
    coder.encodeBool("shadow", shadow_);
    coder.encodeObject("channel", std::shared_ptr<const archive::Archivable>(channel()));
    coder.encodeObject("parameter", std::shared_ptr<const archive::Archivable>(parameter()));
    coder.encodeInteger("type", rawValue(conversionType()));
    coder.encodeBool("enabled", enabled());
    coder.encodeBool("oscControl", deskControl());
    coder.encodeBool("linear", linear());
    coder.encodeBool("sneakOnEnable", sneakOnEnable());
    coder.encodeBool("sneakOnDisable", sneakOnDisable());
    coder.encodeBool("bit16", bit16());
    coder.encodeBool("integerOutput", integerOutput());
    coder.encodeBool("nativeFadeEligible", nativeFadeEligible());
    coder.encodeInteger("inputIdentifier", coordinateIdentifier());
    coder.encodeInteger("universe", outputUniverse());
    coder.encodeInteger("address", outputAddress());
    coder.encodeInteger("controlUniverse", controlUniverse());
    coder.encodeInteger("controlAddress", controlAddress());
    coder.encodeInteger("controlRange", controlRange());
    coder.encodeInteger("inputIdentifierUniverse", coordinateIdentifierUniverse());
    coder.encodeInteger("inputIdentifierAddress", coordinateIdentifierAddress());
    coder.encodeInteger("inputAOffsetController", inputXOffsetController());
    // B is Z and C is Y, here and in the offsets and input limits below. Pairing them
    // alphabetically would swap the two axes in saved files.
    coder.encodeInteger("inputBOffsetController", inputZOffsetController());
    coder.encodeInteger("inputCOffsetController", inputYOffsetController());
    coder.encodeInteger("timeController", timeController());
    coder.encodeDouble("inhibitLevel", inhibitLevel());
    coder.encodeInteger("outputSystem", static_cast<std::int64_t>(outputSystemType()));
    coder.encodeInteger("dimensions", rawValue(dimensions()));
    coder.encodeObjects("calibrationPoints", *calibrationPoints());
    coder.encodeObjects("mapPoints", *mapPoints());
    coder.encodeInteger("order", order());
    coder.encodeDouble("smoothingFactor", lowPassFilter().filterFactor);
    coder.encodeDouble("exitTime", exitTime());
    coder.encodeDouble("inputAOffset", inputXOffset());
    coder.encodeDouble("inputBOffset", inputZOffset());
    coder.encodeDouble("inputCOffset", inputYOffset());
    coder.encodeString("label", label());
    coder.encodeString("notes", notes());
    coder.encodeString("output", output());
    // Without a Conversion3D the key is left out altogether, whereas channel, parameter and logic
    // action are passed to the archiver even when null.
    if (const std::shared_ptr<Conversion3D> aiming = conversion3D())
        coder.encodeObject("conversion3D", std::shared_ptr<const archive::Archivable>(aiming));
    coder.encodeDouble("inputMinA", inputMinX());
    coder.encodeDouble("inputMaxA", inputMaxX());
    coder.encodeDouble("inputMinB", inputMinZ());
    coder.encodeDouble("inputMaxB", inputMaxZ());
    coder.encodeDouble("inputMinC", inputMinY());
    coder.encodeDouble("inputMaxC", inputMaxY());
    // One read under the lock, so the corners written all come from the same moment.
    const OutputCorners corners = outputCorners();
    for (int index = 0; index < kOutputCornerCount; ++index)
        coder.encodeDouble(outputCornerArchiveKey(index), corners[static_cast<std::size_t>(index)]);
    coder.encodeObject("logicAction", std::shared_ptr<const archive::Archivable>(logicAction()));
}

namespace {

// A point list: empty when absent or "$null", none (malformed) when it holds anything but
// such points.
template <typename T>
std::optional<std::vector<std::shared_ptr<T>>> pointList(archive::KeyedUnarchiver& coder, std::string_view key) {
    std::vector<std::shared_ptr<T>> list;
    const std::optional<archive::ArchiveValue> value = coder.decodeValue(key);
    if (!value || value->isNull()) return list;
    const archive::ArchiveArray* elements = value->asArray();
    if (!elements) return std::nullopt;
    for (const archive::ArchiveValue& element : *elements) {
        const std::shared_ptr<archive::Archivable>* object = element.asObject();
        // An element that is no object and an object of another type both end up as null here, so
        // the next line rejects either. One such element discards the whole list, not just itself.
        std::shared_ptr<T> typed = object ? std::dynamic_pointer_cast<T>(*object) : nullptr;
        if (!typed) return std::nullopt;
        list.push_back(std::move(typed));
    }
    return list;
}

}  // namespace

// Builds a conversion from the archive. A value that cannot be used ends the decode through
// leaveOut() with the name of its key, so a half-read conversion is never returned. Fields that
// are not archived are derived or given fixed values here.
std::shared_ptr<Conversion> Conversion::decode(archive::KeyedUnarchiver& coder) {
    record_reading::WrongKinds read(coder, "conversion");
    // A new identifier only when the file has none: making one costs a system call.
    std::optional<Uuid> identifier;
    if (coder.containsValue("identifier")) {
        const std::optional<Uuid> stored = read.uuid("identifier");
        // An identifier that is present but unreadable ends the decode; a generated one is used
        // only when the key is absent.
        if (!stored) return read.leaveOut("identifier");
        identifier = *stored;
    }
    const bool shadow = read.boolean("shadow");
    auto decoded = std::shared_ptr<Conversion>(new Conversion(CreationTag{}, identifier ? *identifier : Uuid::generate(), shadow));
    Conversion& c = *decoded;  // not shared yet: fields set without its lock

    c._channel = decodeObjectIf<Channel>(coder, "channel");
    c._parameter = decodeObjectIf<Parameter>(coder, "parameter");
    // A missing type means `array`, but a type that is present with an unknown number is refused.
    c._conversionType = ConversionType::array;
    if (coder.containsValue("type")) {
        const std::optional<ConversionType> type = conversionTypeFromRaw(read.integer("type"));
        if (!type) return read.leaveOut("type");
        c._conversionType = *type;
    }
    c._enabled = read.boolean("enabled");
    c._deskControl = read.boolean("oscControl");
    // In the order they are written: each key is then found where the last one was.
    c._linear = read.boolean("linear");
    c._sneakOnEnable = read.boolean("sneakOnEnable");
    c._sneakOnDisable = read.boolean("sneakOnDisable");
    c._bit16 = read.boolean("bit16");
    c._integerOutput = read.boolean("integerOutput");
    c._nativeFadeEligible = read.boolean("nativeFadeEligible");
    c._coordinateIdentifier = read.integer("inputIdentifier");
    // Not archived, so it starts out equal to the configured identifier.
    c._coordinateIdentifierRunning = c._coordinateIdentifier;
    c._outputUniverse = read.integer("universe");
    c._outputAddress = read.integer("address");
    c._controlUniverse = read.integer("controlUniverse");
    c._controlAddress = read.integer("controlAddress");
    // Has its own fallback, 24, where the other integer reads pass none.
    c._controlRange = read.integer("controlRange", 24);
    c._coordinateIdentifierUniverse = read.integer("inputIdentifierUniverse");
    c._coordinateIdentifierAddress = read.integer("inputIdentifierAddress");
    c._inputXOffsetController = read.integer("inputAOffsetController");
    c._inputZOffsetController = read.integer("inputBOffsetController");
    c._inputYOffsetController = read.integer("inputCOffsetController");
    c._timeController = read.integer("timeController");
    c._inhibitLevel = read.real("inhibitLevel");
    // Read here to follow the order of the file but checked only after the point lists. If the
    // dimensions or a list are bad as well, those are the keys reported.
    const std::optional<OutputSystemType> outputSystem = outputSystemTypeFromRaw(read.integer("outputSystem"));
    const std::optional<Dimensions> dimensions = dimensionsFromRaw(read.integer("dimensions"));
    if (!dimensions) return read.leaveOut("dimensions");
    c._dimensions = *dimensions;

    std::optional<CalibrationPointList> calibration = pointList<CalibrationPoint>(coder, "calibrationPoints");
    std::optional<MapPointList> points = pointList<MapPoint>(coder, "mapPoints");
    if (!calibration) return read.leaveOut("calibrationPoints");
    if (!points) return read.leaveOut("mapPoints");
    c._calibrationPoints = std::make_shared<const CalibrationPointList>(std::move(*calibration));
    c._mapPoints = std::make_shared<const MapPointList>(std::move(*points));

    if (!outputSystem) return read.leaveOut("outputSystem");
    c._outputSystemType = *outputSystem;
    c._order = read.integer("order");
    // The running value starts at 0; only the factor comes from the file.
    c._lowPassFilter = LowPassFilter{0, read.real("smoothingFactor")};
    c._exitTime = read.real("exitTime");
    c._inputXOffset = read.real("inputAOffset");
    c._inputZOffset = read.real("inputBOffset");
    c._inputYOffset = read.real("inputCOffset");

    std::optional<std::string> label = read.text("label");
    if (!label) return read.leaveOut("label");
    std::optional<std::string> notes = read.text("notes");
    if (!notes) return read.leaveOut("notes");
    std::optional<std::string> output = read.text("output");
    if (!output) return read.leaveOut("output");
    c._label = std::move(*label);
    c._notes = std::move(*notes);
    c._output = std::move(*output);

    c._conversion3D = decodeObjectIf<Conversion3D>(coder, "conversion3D");

    c._inputMinX = read.real("inputMinA");
    c._inputMaxX = read.real("inputMaxA");
    // Midpoints are not in the file, so each is placed halfway: -4 and 6 give -4 + 10 * 0.5 = 1.
    c._input50X = c._inputMinX + (c._inputMaxX - c._inputMinX) * 0.5;
    c._inputMinZ = read.real("inputMinB");
    c._inputMaxZ = read.real("inputMaxB");
    c._input50Z = c._inputMinZ + (c._inputMaxZ - c._inputMinZ) * 0.5;
    c._inputMinY = read.real("inputMinC");
    c._inputMaxY = read.real("inputMaxC");
    c._input50Y = c._inputMinY + (c._inputMaxY - c._inputMinY) * 0.5;
    // Uses the same keys and index order as encode(), so each value returns to the corner it came
    // from.
    for (int index = 0; index < kOutputCornerCount; ++index)
        c._outputCorners[static_cast<std::size_t>(index)] = read.real(outputCornerArchiveKey(index));

    c._logicAction = decodeObjectIf<GatingLogicAction>(coder, "logicAction");
    // Not archived: every decoded conversion starts with it on, whatever it was when saved.
    c._logicIntensityEnabled = true;
    // Has to follow all the reads above, since the monitor copies dimensions, desk control,
    // override and offsets from the fields.
    c.seedMonitor();
    return decoded;
}

// Ties class names in the archive to their decoders, for conversions and the Conversion3D, map
// point and calibration point objects inside them. Channel, Parameter and GatingLogicAction, which
// decode() also reads, are not registered here. Renaming an entry would cut off files that already
// use the name.
void Conversion::registerArchiveClasses(archive::ClassRegistry& registry) {
    registry.registerClass("Pelomar.Conversion", [](archive::KeyedUnarchiver& coder) { return Conversion::decode(coder); });
    registry.registerClass("Pelomar.Conversion3D",
                           [](archive::KeyedUnarchiver& coder) { return Conversion3D::decode(coder); });
    registry.registerClass("Pelomar.MapPoint", [](archive::KeyedUnarchiver& coder) { return MapPoint::decode(coder); });
    registry.registerClass("Pelomar.CalibrationPoint",
                           [](archive::KeyedUnarchiver& coder) { return CalibrationPoint::decode(coder); });
}

}  // namespace pelomar
