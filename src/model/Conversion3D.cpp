/*
 * Keeps the aiming settings of a 3D conversion, solves them into pan/tilt angles or a distance,
 * maps angles to output values and back, and reads and writes them as an archive record. A logged
 * setter writes its change line, stores under `mutex`, then raises the generation and the
 * process-wide edit count, which rings the registered wakes. A solve takes a copy of the settings
 * and works on the solver state, guarded by `solverMutex_`; where both locks are held,
 * `solverMutex_` is taken first. refreshSolver() hands the same settings to an AimingSolver, which
 * has a state of its own.
 */
#include "model/Conversion3D.h"

#include <cmath>
#include <mutex>

#include "app/General/LogLines.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/ArchiveReading.h"
#include "model/Locked.h"
#include "model/LogText.h"

namespace pelomar {

namespace {

std::string angleRangeText(AngleRange range) {
    return logValueText(range.lower) + "..." + logValueText(range.upper);
}

// A stored angle range that is reversed or not made of numbers would break the ordering
// every solve relies on; it reads as the default instead.
AngleRange orderedOr(AngleRange stored, AngleRange fallback) {
    // A comparison with NaN is false, so NaN at either end gives the fallback, as does a reversed
    // pair such as 270 and -270. Equal ends pass and are kept.
    return stored.lower <= stored.upper ? stored : fallback;
}

// `range` is kept with its smaller value first; `inverted` says that the low angle gets the upper
// value.
struct StoredOutputRange {
    ClosedRange range;
    bool inverted;
};

// The archive keeps the values at the low and the high end of the angle range.
StoredOutputRange outputRangeFromEnds(double lowEnd, double highEnd) {
    // Ends 0 and 255 give 0...255, not inverted; ends 255 and 0 give the same range with the flag
    // set. Equal ends take the second return and are flagged inverted.
    if (lowEnd < highEnd) return {{lowEnd, highEnd}, false};
    return {{highEnd, lowEnd}, true};
}

// One count for the whole process, raised by edits to every conversion and every 3D settings
// object, so a loop can compare a single number to learn that something changed.
std::atomic<std::uint64_t> conversionEdits{0};

// `mutex` guards the list. The pointers are weak, so being registered keeps no wake alive. `count`
// mirrors the list's length, expired entries included until the next addEditWake() drops them.
struct EditWakes {
    std::mutex mutex;
    std::vector<std::weak_ptr<dispatch::LoopWake>> wakes;
    std::atomic<std::size_t> count{0};  // so an edit with no one listening takes no lock
};

// Built on the first call; C++ runs the initializer of a function-local static once even when
// several threads arrive together.
EditWakes& editWakes() {
    static auto* wakes = new EditWakes;  // never freed: edits may come while the process ends
    return *wakes;
}

}  // namespace

// The acquire load pairs with the release in countConversionEdit(): a reader that sees the new
// count also sees the values stored before it was raised.
std::uint64_t conversionEditCount() { return conversionEdits.load(std::memory_order_acquire); }
// Call this after the new value is stored. The count goes up before the wakes ring, so a woken
// loop that reads it finds this edit counted.
void countConversionEdit() {
    conversionEdits.fetch_add(1, std::memory_order_acq_rel);
    ringEditWakes();
}

// Expired entries are dropped here, which keeps the list from growing as loops come and go.
// Nothing checks for duplicates: a wake added twice is rung twice per edit. The count is published
// while the lock is still held, so it matches the list it was taken from.
void addEditWake(const std::shared_ptr<dispatch::LoopWake>& wake) {
    EditWakes& all = editWakes();
    std::lock_guard lock(all.mutex);
    std::erase_if(all.wakes, [](const auto& weak) { return weak.expired(); });
    all.wakes.push_back(wake);
    all.count.store(all.wakes.size(), std::memory_order_release);
}

// ring() runs with the list's lock held. std::mutex is not recursive, so a wake's ring() must not
// register a wake or make an edit on the same thread.
void ringEditWakes() {
    EditWakes& all = editWakes();
    if (all.count.load(std::memory_order_acquire) == 0) return;
    std::lock_guard lock(all.mutex);
    // lock() gives null for a wake that is already gone, and such an entry is passed over.
    // Otherwise the temporary owner keeps the wake alive while it rings.
    for (const auto& weak : all.wakes)
        if (std::shared_ptr<dispatch::LoopWake> wake = weak.lock()) wake->ring();
}

Conversion3D::Conversion3D(const Uuid& identifier) : identifier_(identifier) {}

// The shadow link and the solver's previous results are not carried over: the copy gets the
// settings alone and solves from its own fresh state.
std::shared_ptr<Conversion3D> Conversion3D::copy(const Uuid& identifier) const {
    auto copied = std::make_shared<Conversion3D>(identifier);
    // The copy is not shared yet: its fields are set without its lock.
    copied->_sourceCoordinateIdentifier = sourceCoordinateIdentifier();
    copied->_sourcePose = sourcePose();
    copied->_sourceHangToFocus = sourceHangToFocus();
    copied->_rotationScheme = rotationScheme();
    copied->_panRange = panRange();
    copied->_panOutputRange = panOutputRange();
    copied->_panOutputZero = panOutputZero();
    copied->_panOutputRangeInverted = panOutputRangeInverted();
    copied->_panOffset = panOffset();
    copied->_panContinous = panContinous();
    copied->_tiltRange = tiltRange();
    copied->_tiltOutputRange = tiltOutputRange();
    copied->_tiltOutputZero = tiltOutputZero();
    copied->_tiltOutputRangeInverted = tiltOutputRangeInverted();
    copied->_tiltOffset = tiltOffset();
    copied->_tiltContinous = tiltContinous();
    copied->_moveOptions = moveOptions();
    return copied;
}

std::optional<Uuid> Conversion3D::shadowConversionIdentifier() const {
    return readLocked(mutex, _shadowConversionIdentifier);
}
// Each getter locks for its one field, so a setter can run between two calls. Code that needs
// fields belonging together reads them in one critical section, as solveSettingsLocked() and
// panMapping() do.
std::int64_t Conversion3D::sourceCoordinateIdentifier() const { return readLocked(mutex, _sourceCoordinateIdentifier); }
Pose Conversion3D::sourcePose() const { return readLocked(mutex, _sourcePose); }
HangToFocus Conversion3D::sourceHangToFocus() const { return readLocked(mutex, _sourceHangToFocus); }
RotationScheme Conversion3D::rotationScheme() const { return readLocked(mutex, _rotationScheme); }
AngleRange Conversion3D::panRange() const { return readLocked(mutex, _panRange); }
ClosedRange Conversion3D::panOutputRange() const { return readLocked(mutex, _panOutputRange); }
double Conversion3D::panOutputZero() const { return readLocked(mutex, _panOutputZero); }
bool Conversion3D::panOutputRangeInverted() const { return readLocked(mutex, _panOutputRangeInverted); }
float Conversion3D::panOffset() const { return readLocked(mutex, _panOffset); }
bool Conversion3D::panContinous() const { return readLocked(mutex, _panContinous); }
AngleRange Conversion3D::tiltRange() const { return readLocked(mutex, _tiltRange); }
ClosedRange Conversion3D::tiltOutputRange() const { return readLocked(mutex, _tiltOutputRange); }
double Conversion3D::tiltOutputZero() const { return readLocked(mutex, _tiltOutputZero); }
bool Conversion3D::tiltOutputRangeInverted() const { return readLocked(mutex, _tiltOutputRangeInverted); }
float Conversion3D::tiltOffset() const { return readLocked(mutex, _tiltOffset); }
bool Conversion3D::tiltContinous() const { return readLocked(mutex, _tiltContinous); }
MoveOptions Conversion3D::moveOptions() const { return readLocked(mutex, _moveOptions); }
bool Conversion3D::configRequiresCalculation() const { return readLocked(mutex, _configRequiresCalculation); }

// The line names this object by its own identifier. Setters call this before store(), so no lock
// is held while logging.
void Conversion3D::logChange(std::string_view key, std::string_view value) const {
    logSettingChange("[Conversion] ", identifier_.toString(), key, value);
}

// The value and the recalculation flag change in one critical section. With the flag raised in an
// earlier section of its own, a solve could take and clear it before the value arrived, and the
// change would go unnoticed. The generation rises after the store, so a reader that sees the new
// number finds the value in place. T is deduced from both arguments, so the value must have
// exactly the field's type.
template <typename T>
void Conversion3D::store(T& field, T value, bool requiresCalculation) {
    {
        std::lock_guard<PThreadMutex> guard(mutex);
        field = std::move(value);
        // The flag is only ever raised here. Passing false leaves a recalculation that another
        // setter asked for pending.
        if (requiresCalculation) _configRequiresCalculation = true;
    }
    generation_.fetch_add(1, std::memory_order_acq_rel);
    countConversionEdit();
}

// The range is stored as passed; the caller supplies a lower end no greater than the upper one.
void Conversion3D::setPanRange(AngleRange range) {
    logChange("SourcePanRange", angleRangeText(range));
    store(_panRange, range, true);
}
void Conversion3D::setTiltRange(AngleRange range) {
    logChange("SourceTiltRange", angleRangeText(range));
    store(_tiltRange, range, true);
}
void Conversion3D::setPanOffset(float offset) {
    logChange("SourcePanOffset", logValueText(offset));
    store(_panOffset, offset, true);
}
void Conversion3D::setTiltOffset(float offset) {
    logChange("SourceTiltOffset", logValueText(offset));
    store(_tiltOffset, offset, true);
}
// The inverted flag stays as it is. To give the values by angle end, with the direction worked
// out, use the overload that takes two optional ends.
void Conversion3D::setPanOutputRange(ClosedRange range) {
    logChange("SourcePanOutputRange", logValueText(range));
    store(_panOutputRange, range, true);
}
void Conversion3D::setTiltOutputRange(ClosedRange range) {
    logChange("SourceTiltOutputRange", logValueText(range));
    store(_tiltOutputRange, range, true);
}
void Conversion3D::setPanOutputRangeInverted(bool inverted) {
    logChange("PanOutputRangeInverted", logValueText(inverted));
    store(_panOutputRangeInverted, inverted, true);
}
void Conversion3D::setTiltOutputRangeInverted(bool inverted) {
    logChange("TiltOutputRangeInverted", logValueText(inverted));
    store(_tiltOutputRangeInverted, inverted, true);
}
void Conversion3D::setPanOutputZero(double zero) {
    logChange("SourcePanOutputZero", logValueText(zero));
    store(_panOutputZero, zero, true);
}
void Conversion3D::setTiltOutputZero(double zero) {
    logChange("SourceTiltOutputZero", logValueText(zero));
    store(_tiltOutputZero, zero, true);
}
// The pan range and its output range stay stored while continuous is on; the solve limits and the
// mapping just pass them over, so switching it off brings them back.
void Conversion3D::setPanContinous(bool continous) {
    logChange("PanContinous", logValueText(continous));
    store(_panContinous, continous, true);
}
void Conversion3D::setTiltContinous(bool continous) {
    logChange("TiltContinous", logValueText(continous));
    store(_tiltContinous, continous, true);
}
void Conversion3D::setRotationScheme(RotationScheme scheme) {
    logChange("SourceRotationScheme", logValueText(scheme));
    store(_rotationScheme, scheme, true);
}
void Conversion3D::setMoveOptions(MoveOptions options) {
    logChange("SourceMoveOptions", std::string(caseName(options)));
    store(_moveOptions, options, true);
}
void Conversion3D::setSourceHangToFocus(HangToFocus offset) {
    logChange("SourceHangToFocus", logValueText(offset));
    store(_sourceHangToFocus, offset, true);
}
// No recalculation flag is needed: prepare() compares the source position and angles with those of
// the last solve and notices a changed pose by itself. The same holds for the source coordinate
// identifier below.
void Conversion3D::setSourcePose(Pose pose) {
    logChange("SourcePose", logValueText(pose));
    store(_sourcePose, pose, false);
}
void Conversion3D::setSourceCoordinateIdentifier(std::int64_t identifier) {
    logChange("SourceCoordinateIdentifier", logValueText(identifier));
    store(_sourceCoordinateIdentifier, identifier, false);
}

namespace {

// Output values by angle: `low` belongs to the low end of the angle range and `high` to the high
// end, so `low` may be the larger number.
struct OutputEnds {
    double low;
    double high;
};

// Turns a stored range and flag back into values by angle end: 0...255 inverted gives low 255 and
// high 0.
OutputEnds outputEndsOf(ClosedRange range, bool inverted) {
    return inverted ? OutputEnds{range.upper, range.lower} : OutputEnds{range.lower, range.upper};
}

}  // namespace

void Conversion3D::setPanOutputRange(std::optional<double> from, std::optional<double> to) {
    const OutputEnds present = outputEndsOf(panOutputRange(), panOutputRangeInverted());
    const double low = from.value_or(present.low);
    const double high = to.value_or(present.high);
    if (low <= high) {
        setPanOutputRange(ClosedRange{low, high});
        setPanOutputRangeInverted(false);
    } else {
        setPanOutputRange(ClosedRange{high, low});
        setPanOutputRangeInverted(true);
    }
}

// Works as for pan. With 0...100 inverted, the present ends are low 100 and high 0; `to` 10 alone
// gives 100 and 10, stored as 10...100, still inverted.
void Conversion3D::setTiltOutputRange(std::optional<double> from, std::optional<double> to) {
    const OutputEnds present = outputEndsOf(tiltOutputRange(), tiltOutputRangeInverted());
    const double low = from.value_or(present.low);
    const double high = to.value_or(present.high);
    if (low <= high) {
        setTiltOutputRange(ClosedRange{low, high});
        setTiltOutputRangeInverted(false);
    } else {
        setTiltOutputRange(ClosedRange{high, low});
        setTiltOutputRangeInverted(true);
    }
}

// The generation rises because refreshSolver() derives `primary` from this identifier. No
// recalculation is asked for, as the solve itself does not read it.
void Conversion3D::assignShadowConversionIdentifier(const Uuid& identifier) {
    writeLocked(mutex, _shadowConversionIdentifier, identifier);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    countConversionEdit();
}

// Raises the flag alone: neither the generation nor the edit count moves, so no wake rings.
void Conversion3D::setConfigRequiresCalculation() { writeLocked(mutex, _configRequiresCalculation, true); }

// The caller holds `mutex`, so the fields belong to one moment. The source position and angles are
// converted here, once per copy, which lets prepare() compare them directly with those of the last
// solve.
AimingSettings Conversion3D::solveSettingsLocked() const {
    AimingSettings settings;
    settings.requiresCalculation = _configRequiresCalculation;
    settings.sourceCoordinateIdentifier = _sourceCoordinateIdentifier;
    settings.sourcePose = _sourcePose;
    settings.sourceFramePosition = rotationFramePoint(_sourcePose.x, _sourcePose.y, _sourcePose.z);
    settings.sourceFrameAngles = angleTriple(_sourcePose);
    settings.hangToFocus = _sourceHangToFocus;
    settings.rotationScheme = _rotationScheme;
    settings.angles.panOffset = _panOffset;
    settings.angles.tiltOffset = _tiltOffset;
    // A continuous axis is solved within plus and minus kContinuousLimit instead of its stored
    // range.
    settings.angles.panLimits = _panContinous ? AngleRange{-kContinuousLimit, kContinuousLimit} : _panRange;
    settings.angles.tiltLimits = _tiltContinous ? AngleRange{-kContinuousLimit, kContinuousLimit} : _tiltRange;
    settings.angles.moveOptions = _moveOptions;
    return settings;
}

// The caller holds `solverMutex_` and must go on to solve: once the stored flag is cleared, the
// request to recalculate lives only in the returned settings.
AimingSettings Conversion3D::takeSolveSettings() {
    std::lock_guard<PThreadMutex> guard(mutex);
    // Read and cleared together: a setting stored while this solve runs sets the flag again,
    // so the next solve sees it.
    AimingSettings settings = solveSettingsLocked();
    _configRequiresCalculation = false;
    return settings;
}

// Brings the state up to date for one solve and returns true when the previous result can be given
// again. Without a target the last one stays in force. `hasPreviousResult` refers to the kind of
// result being asked for, angles or distance.
bool AimingState::prepare(const AimingSettings& settings, const std::optional<Pose>& sourcePose,
                          std::optional<RotationScheme> rotationScheme, const std::optional<StagePoint>& target,
                          bool hasPreviousResult) {
    const Vector3F targetPosition = target ? rotationFramePoint(target->x, target->y, target->z) : targetPos;

    Vector3F sourcePosition = sourcePos;
    Vector3F sourceAngles = sourceRot;
    // Identifier 0 means a fixed source: the pose from the settings is used and a passed
    // `sourcePose` is ignored. With another identifier and no pose, the source stays where the
    // last solve had it.
    if (settings.sourceCoordinateIdentifier == 0) {
        sourcePosition = settings.sourceFramePosition;
        sourceAngles = settings.sourceFrameAngles;
    } else if (sourcePose) {
        sourcePosition = rotationFramePoint(sourcePose->x, sourcePose->y, sourcePose->z);
        sourceAngles = angleTriple(*sourcePose);
    }
    // A scheme passed by the caller wins over the stored one, for a fixed source too.
    const RotationScheme scheme = rotationScheme.value_or(settings.rotationScheme);

    if (!settings.requiresCalculation && targetPosition == targetPos && sourcePosition == sourcePos &&
        sourceAngles == sourceRot && scheme == sourceRotScheme) {
        // Nothing moved: the stored result, or the result from the node as it stands.
        return hasPreviousResult;
    }
    // The rotation is rebuilt only when the angles or the scheme differ, which spares that work
    // when only positions move. This has to come before `sourceRot` and `sourceRotScheme` are
    // overwritten, since the test compares against their old values.
    if (sourceAngles != sourceRot || scheme != sourceRotScheme) rotation = sourceRotation(sourceAngles, scheme);
    targetPos = targetPosition;
    sourcePos = sourcePosition;
    sourceRot = sourceAngles;
    sourceRotScheme = scheme;
    // Needs the rotation from above already in step with the new angles and scheme.
    targetNode = rotateIntoSourceFrame(targetPosition, sourcePosition, rotation);
    return false;
}

// Gives the vector from the focus point to the turned target; prepare() must have run, as both
// `sourcePos` and `targetNode` come from it.
Vector3F AimingState::relativeTarget(const AimingSettings& settings) const {
    // The hang-to-focus offset is given in stage axes and applied in the turned frame.
    const HangToFocus& h = settings.hangToFocus;
    // Stage z is added to the frame's y, and stage y is subtracted from its z. A source at (1, 2,
    // 3) with an offset of (0.5, 1, 2) gives a focus of (1.5, 4, 2).
    const Vector3F focus{sourcePos.x + h.x, sourcePos.y + h.z, sourcePos.z - h.y};
    return {targetNode.x - focus.x, targetNode.y - focus.y, targetNode.z - focus.z};
}

// Picks which stored result makes a repeat possible, so `panTilt` has to match the finish method
// that follows.
bool AimingState::begin(AimingSettings& settings, const std::optional<Pose>& sourcePose,
                        std::optional<RotationScheme> rotationScheme, const std::optional<StagePoint>& target,
                        bool panTilt) {
    const bool unchanged = prepare(settings, sourcePose, rotationScheme, target,
                                   panTilt ? previousPanTilt.has_value() : previousDistance.has_value());
    // Cleared only after prepare() has read it. This matters for settings kept between solves,
    // like those refreshSolver() fills: left set, the flag would force the full work each time.
    settings.requiresCalculation = false;
    return unchanged;
}

// `unchanged` must come from begin() with `panTilt` true: it is then true only if
// `previousPanTilt` holds a value, which the dereference relies on. A new solve is given the
// previous angles as well, then replaces them.
PanTilt AimingState::finishPanTilt(const AimingSettings& settings, bool unchanged) {
    if (unchanged) return *previousPanTilt;
    const PanTilt solved = solveAngles(relativeTarget(settings), settings.angles, previousPanTilt);
    previousPanTilt = solved;
    return solved;
}

// Pairs with begin() called with `panTilt` false, for the same reason. The distance is measured
// from the focus point, hang-to-focus offset included: a relative target of (3, 0, 4) gives 5.
double AimingState::finishDistance(const AimingSettings& settings, bool unchanged) {
    if (unchanged) return *previousDistance;
    const Vector3F r = relativeTarget(settings);
    const double d = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    previousDistance = d;
    return d;
}

// begin() runs as an argument, so the state is already up to date when finishPanTilt() starts.
PanTilt AimingState::solvePanTilt(AimingSettings& settings, const std::optional<Pose>& sourcePose,
                                  std::optional<RotationScheme> rotationScheme, const std::optional<StagePoint>& target) {
    return finishPanTilt(settings, begin(settings, sourcePose, rotationScheme, target, true));
}

double AimingState::distance(AimingSettings& settings, const std::optional<Pose>& sourcePose,
                             std::optional<RotationScheme> rotationScheme, const std::optional<StagePoint>& target) {
    return finishDistance(settings, begin(settings, sourcePose, rotationScheme, target, false));
}

// `solverMutex_` is held for the whole solve because `state_` is read and rewritten throughout.
// `mutex` is held only while the settings are copied, so setters need not wait for the
// calculation.
PanTilt Conversion3D::solvePanTilt(const std::optional<Pose>& sourcePose, std::optional<RotationScheme> rotationScheme,
                                   const std::optional<StagePoint>& target) {
    std::lock_guard<PThreadMutex> solving(solverMutex_);
    AimingSettings settings = takeSolveSettings();
    return state_.solvePanTilt(settings, sourcePose, rotationScheme, target);
}

double Conversion3D::distance(const std::optional<Pose>& sourcePose, std::optional<RotationScheme> rotationScheme,
                              const std::optional<StagePoint>& target) {
    std::lock_guard<PThreadMutex> solving(solverMutex_);
    AimingSettings settings = takeSolveSettings();
    return state_.distance(settings, sourcePose, rotationScheme, target);
}

// Copies what a solver needs to work without this object's locks. The previous angles are taken
// over only with `takeSeed`; otherwise the solver goes on from its own. The two locks are taken
// one after the other here, not nested.
void Conversion3D::refreshSolver(AimingSolver& solver, bool takeSeed) const {
    if (takeSeed) {
        std::lock_guard<PThreadMutex> solving(solverMutex_);
        solver.state.previousPanTilt = state_.previousPanTilt;
    }
    std::lock_guard<PThreadMutex> guard(mutex);
    solver.settings = solveSettingsLocked();
    // A refresh may bring changed limits or offsets that prepare() does not compare, so the
    // solver's next solve is forced. This object's own flag is left alone for its own solves.
    solver.settings.requiresCalculation = true;
    solver.pan = _panContinous ? continuousMapping(_panOutputZero)
                               : AngleOutputMapping{_panRange, _panOutputRange, _panOutputZero, _panOutputRangeInverted};
    solver.tilt = _tiltContinous
                      ? continuousMapping(_tiltOutputZero)
                      : AngleOutputMapping{_tiltRange, _tiltOutputRange, _tiltOutputZero, _tiltOutputRangeInverted};
    // A conversion that has a shadow is the primary of the pair.
    solver.primary = _shadowConversionIdentifier.has_value();
    // A fixed source: its turns are worked out here, so the loop's solves need no trigonometry for them.
    if (_sourceCoordinateIdentifier == 0) {
        // Rotation, angles and scheme must be stored together: prepare() takes matching angles and
        // scheme as proof that the rotation fits them. The forced recalculation set above still
        // makes it turn the target again.
        const Vector3F angles = angleTriple(_sourcePose);
        if (angles != solver.state.sourceRot || _rotationScheme != solver.state.sourceRotScheme) {
            solver.state.rotation = sourceRotation(angles, _rotationScheme);
            solver.state.sourceRot = angles;
            solver.state.sourceRotScheme = _rotationScheme;
        }
    }
}

// Each mapping is read in one critical section: the output loop asks for one per value.
AngleOutputMapping Conversion3D::panMapping() const {
    std::lock_guard<PThreadMutex> guard(mutex);
    if (_panContinous) return continuousMapping(_panOutputZero);
    return {_panRange, _panOutputRange, _panOutputZero, _panOutputRangeInverted};
}

AngleOutputMapping Conversion3D::tiltMapping() const {
    std::lock_guard<PThreadMutex> guard(mutex);
    if (_tiltContinous) return continuousMapping(_tiltOutputZero);
    return {_tiltRange, _tiltOutputRange, _tiltOutputZero, _tiltOutputRangeInverted};
}

double Conversion3D::outputValueForPan(float pan) const { return outputValueForAngle(pan, panMapping()); }
double Conversion3D::outputValueForTilt(float tilt) const { return outputValueForAngle(tilt, tiltMapping()); }

// The inverse of the two methods above, using the same mappings; pan and tilt are each read in
// their own critical section.
PanTilt Conversion3D::panTiltForOutputValues(double pan, double tilt) const {
    return {angleForOutputValue(pan, panMapping()), angleForOutputValue(tilt, tiltMapping())};
}

// The seed becomes the previous angles for the next solve. The flag has to be raised with it, or a
// solve in which nothing moved would return the seed itself as its result. Seeds have their own
// counter, and the generation does not move. The wakes ring while `solverMutex_` is still held.
void Conversion3D::seedPreviousPanTilt(PanTilt angles) {
    std::lock_guard<PThreadMutex> solving(solverMutex_);
    state_.previousPanTilt = angles;
    setConfigRequiresCalculation();
    seeds_.fetch_add(1, std::memory_order_acq_rel);
    countConversionEdit();
}

// Waits for a running solve to finish. The value may be a seed rather than a solved result.
std::optional<PanTilt> Conversion3D::previousPanTilt() const {
    std::lock_guard<PThreadMutex> solving(solverMutex_);
    return state_.previousPanTilt;
}

std::optional<double> Conversion3D::previousDistance() const {
    std::lock_guard<PThreadMutex> solving(solverMutex_);
    return state_.previousDistance;
}

std::vector<std::string> Conversion3D::archiveClassChain() const { return {"Pelomar.Conversion3D", "NSObject"}; }

// The keys must stay the same as those decode() reads. The solver's previous results and the
// recalculation flag are not written.
void Conversion3D::encode(archive::KeyedArchiver& coder) const {
    coder.encodeUUID("identifier", identifier_);
    // Without a shadow the key is left out altogether, and decode() then leaves the field empty.
    if (const std::optional<Uuid> shadow = shadowConversionIdentifier())
        coder.encodeUUID("shadowConversionIdentifier", *shadow);
    coder.encodeInteger("sourceCoordinateIdentifier", sourceCoordinateIdentifier());
    const Pose pose = sourcePose();
    coder.encodeDouble("sourcePoseX", pose.x);
    coder.encodeDouble("sourcePoseY", pose.y);
    coder.encodeDouble("sourcePoseZ", pose.z);
    coder.encodeDouble("sourcePoseRX", pose.rX);
    coder.encodeDouble("sourcePoseRY", pose.rY);
    coder.encodeDouble("sourcePoseRZ", pose.rZ);
    const HangToFocus hang = sourceHangToFocus();
    coder.encodeFloat("sourceHangToFocusX", hang.x);
    coder.encodeFloat("sourceHangToFocusY", hang.y);
    coder.encodeFloat("sourceHangToFocusZ", hang.z);
    coder.encodeInteger("sourceRotationScheme", rawValue(rotationScheme()));

    const AngleRange pan = panRange();
    coder.encodeFloat("sourcePanRangeLower", pan.lower);
    coder.encodeFloat("sourcePanRangeUpper", pan.upper);
    // No key holds the inverted flag; the order of the two ends carries it. A range of 0...255
    // inverted is written with 255 under the Lower key and 0 under the Upper one.
    const OutputEnds panEnds = outputEndsOf(panOutputRange(), panOutputRangeInverted());
    coder.encodeDouble("sourcePanOutputRangeLower", panEnds.low);
    coder.encodeDouble("sourcePanOutputRangeUpper", panEnds.high);
    coder.encodeDouble("sourcePanOutputZero", panOutputZero());
    coder.encodeFloat("sourcePanOffset", panOffset());
    coder.encodeBool("sourcePanContinous", panContinous());

    const AngleRange tilt = tiltRange();
    coder.encodeFloat("sourceTiltRangeLower", tilt.lower);
    coder.encodeFloat("sourceTiltRangeUpper", tilt.upper);
    const OutputEnds tiltEnds = outputEndsOf(tiltOutputRange(), tiltOutputRangeInverted());
    coder.encodeDouble("sourceTiltOutputRangeLower", tiltEnds.low);
    coder.encodeDouble("sourceTiltOutputRangeUpper", tiltEnds.high);
    coder.encodeDouble("sourceTiltOutputZero", tiltOutputZero());
    coder.encodeFloat("sourceTiltOffset", tiltOffset());
    coder.encodeBool("sourceTiltContinous", tiltContinous());

    // The number of the enum case itself is stored, so renumbering the cases would change the
    // meaning of existing records.
    coder.encodeInteger("moveOptions", static_cast<std::int64_t>(moveOptions()));
}

// Fields are set directly, so reading a record writes no change lines and counts no edits.
std::shared_ptr<Conversion3D> Conversion3D::decode(archive::KeyedUnarchiver& coder) {
    record_reading::WrongKinds read(coder, "3D aiming");
    // A new identifier only when the file has none: making one costs a system call.
    const std::optional<Uuid> identifier = read.uuid("identifier");
    auto object = std::make_shared<Conversion3D>(identifier ? *identifier : Uuid::generate());
    Conversion3D& o = *object;  // not shared yet: fields set without the lock

    if (std::optional<Uuid> shadow = read.uuid("shadowConversionIdentifier")) o._shadowConversionIdentifier = *shadow;
    o._sourceCoordinateIdentifier = read.integer("sourceCoordinateIdentifier");
    o._sourcePose = {read.real("sourcePoseX"),  read.real("sourcePoseY"),
                     read.real("sourcePoseZ"),  read.real("sourcePoseRX"),
                     read.real("sourcePoseRY"), read.real("sourcePoseRZ")};
    o._sourceHangToFocus = {read.single("sourceHangToFocusX"), read.single("sourceHangToFocusY"),
                            read.single("sourceHangToFocusZ")};
    // A number that matches no rotation scheme reads as zyx.
    o._rotationScheme = rotationSchemeFromRaw(read.integer("sourceRotationScheme", rawValue(RotationScheme::zyx)))
                            .value_or(RotationScheme::zyx);

    o._panRange = orderedOr({read.single("sourcePanRangeLower"), read.single("sourcePanRangeUpper")},
                            kDefaultPanRange);
    // The order of the stored ends gives back both the range and the inverted flag, undoing what
    // encode() did.
    const StoredOutputRange panOutput = outputRangeFromEnds(read.real("sourcePanOutputRangeLower"),
                                                            read.real("sourcePanOutputRangeUpper"));
    o._panOutputRange = panOutput.range;
    o._panOutputRangeInverted = panOutput.inverted;
    o._panOutputZero = read.real("sourcePanOutputZero");
    o._panOffset = read.single("sourcePanOffset");
    o._panContinous = read.boolean("sourcePanContinous");

    // The same order check as for pan, with tilt's own default range.
    o._tiltRange = orderedOr({read.single("sourceTiltRangeLower"), read.single("sourceTiltRangeUpper")},
                             kDefaultTiltRange);
    const StoredOutputRange tiltOutput = outputRangeFromEnds(read.real("sourceTiltOutputRangeLower"),
                                                             read.real("sourceTiltOutputRangeUpper"));
    o._tiltOutputRange = tiltOutput.range;
    o._tiltOutputRangeInverted = tiltOutput.inverted;
    o._tiltOutputZero = read.real("sourceTiltOutputZero");
    o._tiltOffset = read.single("sourceTiltOffset");
    o._tiltContinous = read.boolean("sourceTiltContinous");

    o._moveOptions = moveOptionsFromStored(read.integer("moveOptions"));
    return object;
}

}  // namespace pelomar
