#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/archive/Archivable.h"
#include "app/dispatch/LoopWake.h"
#include "app/base/PThreadMutex.h"
#include "app/base/Uuid.h"
#include "model/ClosedRange.h"
#include "model/Fixture.h"
#include "model/PanTilt.h"
#include "model/PanTiltSolver.h"
#include "model/Pose.h"
#include "model/RotationScheme.h"

namespace pelomar {

namespace archive {
class KeyedUnarchiver;
}
class Parameter;

// A position in the stage frame (Z up), in room units.
struct StagePoint {
    double x = 0;
    double y = 0;
    double z = 0;
    friend bool operator==(const StagePoint&, const StagePoint&) = default;
};

// Counts every change to any conversion or aiming setting, so a reader of thousands of them
// learns from one load that none changed.
std::uint64_t conversionEditCount();
void countConversionEdit();
// Loops that sleep while nothing changes learn of edits here: every counted edit, every
// map-point edit, a new conversion or output-system list and a monitor's new observer ring
// each wake added (held weakly). Any thread.
void addEditWake(const std::shared_ptr<dispatch::LoopWake>& wake);
void ringEditWakes();

// What one solve reads of a conversion's aiming settings, copied in one critical section.
struct AimingSettings {
    bool requiresCalculation = true;
    std::int64_t sourceCoordinateIdentifier = 0;
    Pose sourcePose;
    // The fixed pose in the rotation frame, worked out once rather than in every solve.
    Vector3F sourceFramePosition = rotationFramePoint(0, 0, 0);
    Vector3F sourceFrameAngles = angleTriple(Pose{});
    HangToFocus hangToFocus;
    RotationScheme rotationScheme = RotationScheme::zyx;
    AngleSettings angles;
};

// The working state kept between the solves of one caller: the source as last seen, with
// the turns of its angles, and the last results.
struct AimingState {
    Vector3F sourcePos;
    Vector3F sourceRot;
    RotationScheme sourceRotScheme = RotationScheme::zyx;
    std::optional<PanTilt> previousPanTilt;
    std::optional<double> previousDistance;
    Vector3F targetNode;  // the target turned into the source's frame
    Vector3F targetPos;
    SourceRotation rotation = sourceRotation({}, RotationScheme::zyx);

    // The common first steps of a solve: inputs, change test, rotation. True when the
    // stored result may be returned as it is.
    bool prepare(const AimingSettings& settings, const std::optional<Pose>& sourcePose,
                 std::optional<RotationScheme> rotationScheme, const std::optional<StagePoint>& target,
                 bool hasPreviousResult);
    Vector3F relativeTarget(const AimingSettings& settings) const;
    PanTilt solvePanTilt(AimingSettings& settings, const std::optional<Pose>& sourcePose,
                         std::optional<RotationScheme> rotationScheme, const std::optional<StagePoint>& target);
    double distance(AimingSettings& settings, const std::optional<Pose>& sourcePose,
                    std::optional<RotationScheme> rotationScheme, const std::optional<StagePoint>& target);
    // The two solves in halves: begin() up to the turn into the source's frame (true when
    // the stored result stands), a finisher the rest. A caller with many solves runs all
    // first halves before the second ones, so their long chains of dependent arithmetic
    // overlap instead of waiting one after the other.
    bool begin(AimingSettings& settings, const std::optional<Pose>& sourcePose,
               std::optional<RotationScheme> rotationScheme, const std::optional<StagePoint>& target, bool panTilt);
    PanTilt finishPanTilt(const AimingSettings& settings, bool unchanged);
    double finishDistance(const AimingSettings& settings, bool unchanged);
};

// A copy of one conversion's aiming that its owner solves without any lock: the output
// loop keeps one per aimed conversion and takes a fresh copy of the settings only when
// they changed. Its own working state goes on across such refreshes.
struct AimingSolver {
    AimingSettings settings;
    AimingState state;
    AngleOutputMapping pan;
    AngleOutputMapping tilt;
    bool primary = false;  // names a shadow: outputs pan, the shadow tilt

    PanTilt solvePanTilt(const std::optional<Pose>& sourcePose, std::optional<RotationScheme> rotationScheme,
                         const std::optional<StagePoint>& target) {
        return state.solvePanTilt(settings, sourcePose, rotationScheme, target);
    }
    double distance(const std::optional<Pose>& sourcePose, std::optional<RotationScheme> rotationScheme,
                    const std::optional<StagePoint>& target) {
        return state.distance(settings, sourcePose, rotationScheme, target);
    }
};

// The aiming settings of one source-target conversion and the solver that works on them:
// where the light hangs, how its pan and tilt map to output values, and the working state
// kept between solves. Each conversion of a pan/tilt pair owns one, with equal settings.
//
// Locks: `mutex` guards the settings, one field per critical section, as every model
// object does. `solverMutex_` guards the working state and is held across a whole solve
// and a whole seeding, so the output loop and the desk-control handling never interleave
// on it; a solve takes `mutex` inside it for its settings, never the other way round, and
// no setter takes `solverMutex_`.
class Conversion3D : public archive::Archivable {
public:
    static constexpr AngleRange kDefaultPanRange{-270.0f, 270.0f};
    static constexpr AngleRange kDefaultTiltRange{-135.0f, 135.0f};

    explicit Conversion3D(const Uuid& identifier);
    Conversion3D(const Conversion3D&) = delete;
    Conversion3D& operator=(const Conversion3D&) = delete;

    // Every setting and the move option under `identifier`; no shadow identifier; fresh
    // working state, so its first solve computes.
    std::shared_ptr<Conversion3D> copy(const Uuid& identifier) const;

    // Bumped after each setting is stored (not by the solver's working state).
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

    // The owning conversion's identifier.
    const Uuid& identifier() const { return identifier_; }

    std::optional<Uuid> shadowConversionIdentifier() const;
    std::int64_t sourceCoordinateIdentifier() const;
    Pose sourcePose() const;
    HangToFocus sourceHangToFocus() const;
    RotationScheme rotationScheme() const;
    AngleRange panRange() const;
    ClosedRange panOutputRange() const;
    double panOutputZero() const;
    bool panOutputRangeInverted() const;
    float panOffset() const;
    bool panContinous() const;
    AngleRange tiltRange() const;
    ClosedRange tiltOutputRange() const;
    double tiltOutputZero() const;
    bool tiltOutputRangeInverted() const;
    float tiltOffset() const;
    bool tiltContinous() const;
    MoveOptions moveOptions() const;
    bool configRequiresCalculation() const;

    // Each logs its change line ("[Conversion] ", the identifier) before it stores; all but
    // the source pose and source coordinate make the next solve compute again.
    void setPanRange(AngleRange range);
    void setTiltRange(AngleRange range);
    void setPanOffset(float offset);
    void setTiltOffset(float offset);
    void setPanOutputRange(ClosedRange range);
    void setTiltOutputRange(ClosedRange range);
    void setPanOutputRangeInverted(bool inverted);
    void setTiltOutputRangeInverted(bool inverted);
    void setPanOutputZero(double zero);
    void setTiltOutputZero(double zero);
    void setPanContinous(bool continous);
    void setTiltContinous(bool continous);
    void setRotationScheme(RotationScheme scheme);
    void setMoveOptions(MoveOptions options);
    void setSourceHangToFocus(HangToFocus offset);
    void setSourcePose(Pose pose);
    void setSourceCoordinateIdentifier(std::int64_t identifier);

    // The output values wanted at the low and the high end of the angle range; a missing one
    // keeps its present value. Stores the ascending range and the inversion flag through
    // the two setters above (two change lines, the range's first).
    void setPanOutputRange(std::optional<double> from, std::optional<double> to);
    void setTiltOutputRange(std::optional<double> from, std::optional<double> to);

    // Written when a pan/tilt pair is made: no change line.
    void assignShadowConversionIdentifier(const Uuid& identifier);
    // The conversion's type setter marks the solver this way.
    void setConfigRequiresCalculation();

    // The angles that aim the light at the target. Without a target the last one is used;
    // the source is the fixed pose unless a source coordinate is set, then the given pose,
    // else the last one; the scheme is the given one, else the stored one. Unchanged inputs
    // and settings return the stored result without any trigonometry.
    PanTilt solvePanTilt(const std::optional<Pose>& sourcePose, std::optional<RotationScheme> rotationScheme,
                         const std::optional<StagePoint>& target);
    // The distance from the light's focus point to the target, with the same inputs.
    double distance(const std::optional<Pose>& sourcePose, std::optional<RotationScheme> rotationScheme,
                    const std::optional<StagePoint>& target);

    double outputValueForPan(float pan) const;
    double outputValueForTilt(float tilt) const;
    PanTilt panTiltForOutputValues(double pan, double tilt) const;

    // The settings into `solver`, which then computes afresh; its working state stays. With
    // `takeSeed` the last seeded pan/tilt replaces its previous one.
    void refreshSolver(AimingSolver& solver, bool takeSeed) const;
    // Bumped by every seeding.
    std::uint64_t seedCount() const { return seeds_.load(std::memory_order_acquire); }

    // The desk-control handling hands over the angles the light stands at now: they become
    // the previous pan/tilt of the next solve, which computes afresh.
    void seedPreviousPanTilt(PanTilt angles);
    std::optional<PanTilt> previousPanTilt() const;
    std::optional<double> previousDistance() const;

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    // Never fails the archive. A record without a readable identifier gets a fresh one; an
    // angle range stored reversed or not as numbers reads as that range's default.
    static std::shared_ptr<Conversion3D> decode(archive::KeyedUnarchiver& coder);

private:
    // The settings one solve uses; clears the stored need to compute.
    AimingSettings takeSolveSettings();
    AimingSettings solveSettingsLocked() const;
    AngleOutputMapping panMapping() const;
    AngleOutputMapping tiltMapping() const;
    void logChange(std::string_view key, std::string_view value) const;
    template <typename T>
    void store(T& field, T value, bool requiresCalculation);

    mutable PThreadMutex mutex;
    const Uuid identifier_;
    std::optional<Uuid> _shadowConversionIdentifier;
    std::int64_t _sourceCoordinateIdentifier = 0;
    Pose _sourcePose;
    HangToFocus _sourceHangToFocus;
    RotationScheme _rotationScheme = RotationScheme::zyx;
    AngleRange _panRange = kDefaultPanRange;
    ClosedRange _panOutputRange{0, 65535};
    double _panOutputZero = 32768;
    bool _panOutputRangeInverted = false;
    float _panOffset = 0;
    bool _panContinous = false;
    AngleRange _tiltRange = kDefaultTiltRange;
    ClosedRange _tiltOutputRange{0, 65535};
    double _tiltOutputZero = 32768;
    bool _tiltOutputRangeInverted = false;
    float _tiltOffset = 0;
    bool _tiltContinous = false;
    MoveOptions _moveOptions = MoveOptions::shortest;
    bool _configRequiresCalculation = true;

    std::atomic<std::uint64_t> generation_{1};

    std::atomic<std::uint64_t> seeds_{0};

    // Working state: never archived or copied; guarded by solverMutex_.
    mutable PThreadMutex solverMutex_;
    AimingState state_;
};

// What one side (pan or tilt) of a pair's aiming settings takes over from a console
// parameter. With integer output the output range and zero are whole levels of 0...65535
// (halves away from zero; not a number is 0).
struct AxisSettings {
    AngleRange range;
    float offset;
    ClosedRange outputRange;
    bool inverted;
    double outputZero;
    bool continous;
};
AxisSettings axisSettings(const Parameter& parameter, bool integerOutput);

}  // namespace pelomar
