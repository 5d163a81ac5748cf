/*
 * Turns the poses of the coordinates into output values by way of flat copies of the conversions,
 * so that a pass walks packed arrays instead of the shared objects. Data flows from sync, which
 * copies changed conversions through refresh, to rebuildBindings, which lists for each coordinate
 * the records it reaches, and on to run, which evaluates those lists and appends levels, cache
 * values and fade ends to the result. Slots stay in show order while records are moved into
 * visiting order, and the two point at each other by index. A separate prepare before run is
 * optional, as run makes up for it. The running filter values live in the records until
 * storeFilters hands them back.
 */
#include "engine/OutputPass.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "engine/ReceivedLevels.h"
#include "model/Conversion3D.h"
#include "model/ConversionMonitor.h"
#include "model/ConversionValueRule.h"
#include "model/Lagrange.h"
#include "model/MapPoint.h"

namespace pelomar {

namespace {

// Scaled by the value's size, but by no less than 1: around a value of 200 steps up to 2e-10 count
// as settled, around 0.5 steps up to 1e-12. Without the floor of 1, smoothing towards 0 would be
// held to ever smaller steps.
constexpr double kSettledStep = 1e-12;

// These types get their value from an AimingSolver in startAimed and finishAimed; the others go
// through shapeValue. A type missing here would be evaluated as a plain shape.
bool isAimed(ConversionType type) {
    return type == ConversionType::sourceTargetPanTilt || type == ConversionType::sourceTargetDistance ||
           type == ConversionType::sourceTargetDistanceIntensity;
}

}  // namespace

// The text is the controller number in decimal without a terminator, so size bounds the
// comparison. The match is on characters, not on the number: controller 12 matches "12" but not
// "012".
bool OutputPass::ControllerText::matches(const std::string& identifier) const {
    return identifier.size() == size && std::equal(identifier.begin(), identifier.end(), text.begin());
}

// Copies one conversion into its record and slot, reusing the room it has in the shared arrays and
// appending when that is too small. The records must already exist, since this grows axes_,
// solvers_ and values_ but leaves records_ and slots_ at their size. With keepFilter false, the
// running filter value is replaced by the conversion's own.
void OutputPass::refresh(std::uint32_t slotIndex, bool keepFilter) {
    Slot& s = slots_[slotIndex];
    Record& record = records_[s.record];
    Conversion& c = **record.conversion;
    // The generation first: a setter that runs while we copy makes the next pass copy again.
    s.generation = c.generation();
    const ConversionShape shape = c.shape();
    record.type = shape.type;
    record.linear = shape.linear;
    record.aimed = isAimed(shape.type);
    record.intensity = isIntensity(shape.type);
    record.sACNOutput = c.outputSystemType() == OutputSystemType::sAcn;
    record.enabled = c.enabled();
    record.deskControl = c.deskControl();
    record.deskEnabled = c.deskEnabled();
    record.changesInProgress = c.changesInProgress();
    record.bit16 = c.bit16();
    record.logicIntensityEnabled = c.logicIntensityEnabled();
    record.running = c.coordinateIdentifierRunning();
    record.outputUniverse = c.outputUniverse();
    record.outputAddress = c.outputAddress();
    record.inhibitLevel = c.inhibitLevel();
    record.offset[0] = c.inputXOffset();
    record.offset[1] = c.inputYOffset();
    record.offset[2] = c.inputZOffset();
    const std::int64_t controllers[3] = {c.inputXOffsetController(), c.inputYOffsetController(),
                                         c.inputZOffsetController()};
    // The numbers are turned into text once here, so that run can compare them with the input
    // identifiers without formatting or allocating on each pass.
    for (int i = 0; i < 3; ++i) {
        ControllerText& t = s.controllers[i];
        const auto end = std::to_chars(t.text.data(), t.text.data() + t.text.size(), controllers[i]).ptr;
        t.size = static_cast<std::uint8_t>(end - t.text.data());
    }
    // The reset count is read before the filter. A reset that lands between the two reads leaves
    // an older count in the slot, so the next refresh finds a difference and takes the whole
    // filter again.
    const std::uint64_t resets = c.filterResets();
    // A new factor alone keeps the running value, so the output does not jump.
    if (!keepFilter || resets != s.filterResets)
        record.filter = c.lowPassFilter();
    else
        record.filter.filterFactor = c.lowPassFilter().filterFactor;
    s.filterResets = resets;

    // Room for the used axes at the end when the record had less; the next reorder packs
    // them again.
    record.dimensions = shape.dimensions;
    const auto axes = static_cast<std::uint32_t>(axisCount(record));
    if (axes == 0) {
        // Dropping to no axes gives up the room as well, which is why the test below also asks for
        // kNone: a later shape with axes gets new room even if the old capacity would have been
        // enough. Going from three axes to two keeps the place.
        record.axes = kNone;
    } else if (record.axes == kNone || axes > s.axisCapacity) {
        record.axes = static_cast<std::uint32_t>(axes_.size());
        axes_.resize(axes_.size() + axes);
        s.axisCapacity = axes;
    }

    std::shared_ptr<Conversion3D> aiming = c.conversion3D();
    const bool otherAiming = aiming != s.aimingHold;
    // The slot holds the aiming by shared ownership, which keeps the raw pointer beside it valid
    // until the next refresh, even if the conversion is given another aiming in the meantime.
    s.aimingHold = std::move(aiming);
    s.aiming = s.aimingHold.get();
    record.hasSource = s.aiming != nullptr;
    if (record.hasSource) {
        if (record.solver == kNone) {
            record.solver = static_cast<std::uint32_t>(solvers_.size());
            solvers_.emplace_back();
        } else if (otherAiming) {
            solvers_[record.solver] = {};  // another aiming: start its working state afresh
        }
        AimingSolver& solver = solvers_[record.solver];
        // Both counts are read before the solver copies the settings, so a change arriving during
        // the copy still differs from the stored count and is picked up later. The flag passed to
        // refreshSolver tells it whether the seed count has moved since the last copy.
        s.aimingGeneration = s.aiming->generation();
        const std::uint64_t seeds = s.aiming->seedCount();
        s.aiming->refreshSolver(solver, seeds != s.aimingSeeds);
        s.aimingSeeds = seeds;
        record.sourceCoordinate = solver.settings.sourceCoordinateIdentifier;
    } else {
        // The solver's entry stays behind in solvers_ without an owner until reorder, which
        // carries over only those a record still points to.
        record.solver = kNone;
    }

    const std::shared_ptr<const MapPointList> points = c.mapPoints();
    const MapPointAxis axis = mapPointAxis(shape);
    record.nodeCount = static_cast<std::uint32_t>(points->size());
    const std::uint32_t count = record.nodeCount;
    // One block per record holds the map point inputs, their outputs, the Lagrange denominators
    // and then the shape's corner values. With 4 points the inputs are at 0 to 3, the outputs at 4
    // to 7, the denominators at 8 to 11 and the corners from 12 on.
    if (const auto needed = static_cast<std::uint32_t>(valueCount(record)); needed > s.valueCapacity) {
        // Room at the end; the next reorder packs the values again.
        record.valuesAt = static_cast<std::uint32_t>(values_.size());
        values_.resize(values_.size() + needed);
        s.valueCapacity = needed;
    }
    // Pointers into axes_ and values_ are taken only from here on, after both have grown, because
    // a resize may move the arrays. The corners start behind three runs of count values, so a
    // changed number of points moves them too, and they are packed anew on each refresh.
    if (record.axes != kNone)
        packShape(shape, &axes_[record.axes], values_.data() + record.valuesAt + 3 * std::size_t{count});
    double* const nodes = values_.data() + record.valuesAt;
    for (std::uint32_t i = 0; i < count; ++i) {
        const MapPoint::Values v = (*points)[i]->values();
        nodes[i] = axis == MapPointAxis::x ? v.inputX : axis == MapPointAxis::y ? v.inputY : v.inputZ;
        nodes[count + i] = v.output;
    }
    lagrangeDenominators({nodes, count}, {nodes + 2 * std::size_t{count}, count});
}

// Brings the records up to date and returns whether any was copied again. The global edit counts
// make the quiet case cheap: when neither has moved and the list is the same, no conversion is
// touched.
bool OutputPass::sync(const OutputPassInput& input) {
    // Read before the records: an edit that lands while we look is seen by the next pass.
    const std::uint64_t pointEdits = MapPoint::editCount();
    const bool pointsEdited = pointEdits != pointEdits_;
    pointEdits_ = pointEdits;
    const std::uint64_t edits = conversionEditCount();
    const bool edited = edits != conversionEdits_;
    conversionEdits_ = edits;

    if (input.conversions != conversions_) {
        // A new list: records are matched by position, so rebuild them, keeping the running
        // filter of a conversion that stayed in place.
        std::vector<Record> previous = std::move(records_);
        std::vector<Slot> previousSlots = std::move(slots_);
        std::vector<AimingSolver> previousSolvers = std::move(solvers_);
        // The old records point into the old list: it must outlive the comparison below.
        const auto previousList = std::exchange(conversions_, input.conversions);
        records_.clear();
        slots_.clear();
        axes_.clear();
        solvers_.clear();
        values_.clear();
        const std::size_t count = conversions_ ? conversions_->size() : 0;
        records_.resize(count);
        slots_.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            Record& record = records_[i];
            Slot& slot = slots_[i];
            record.conversion = &(*conversions_)[i];
            record.slot = i;
            slot.record = i;
            Slot* old = i < previousSlots.size() ? &previousSlots[i] : nullptr;
            const Record* oldRecord = old ? &previous[old->record] : nullptr;
            // A conversion counts as kept only at the same position. If A, B, C becomes A, C, then
            // A keeps its filter and solver, while C is compared with B and starts afresh.
            const bool same = oldRecord && oldRecord->conversion && oldRecord->conversion->get() == record.conversion->get();
            if (same) {
                record.filter = oldRecord->filter;
                slot.filterResets = old->filterResets;
                // Handing over the held aiming along with the solver lets refresh recognise it as
                // the same one. Otherwise it would take it for another aiming and clear the
                // solver's working state.
                slot.aimingHold = std::move(old->aimingHold);
                slot.aimingSeeds = old->aimingSeeds;
                if (oldRecord->solver != kNone) {
                    record.solver = static_cast<std::uint32_t>(solvers_.size());
                    solvers_.push_back(std::move(previousSolvers[oldRecord->solver]));
                }
            }
            refresh(i, same);
        }
        bindingsStale_ = true;
        return true;
    }
    // Nothing changed anywhere: no need to visit every conversion.
    if (!edited && !pointsEdited) return false;
    bool refreshed = false;
    for (std::uint32_t i = 0; i < slots_.size(); ++i) {
        const Slot& slot = slots_[i];
        const Record& record = records_[slot.record];
        const Conversion& c = **record.conversion;
        const bool aimingMoved = slot.aiming && (slot.aiming->generation() != slot.aimingGeneration ||
                                                 slot.aiming->seedCount() != slot.aimingSeeds);
        // Point edits are counted for all map points together, without telling whose point moved,
        // so after one of them each record with map points is copied again.
        if (c.generation() == slot.generation && !aimingMoved && !(pointsEdited && record.nodeCount > 0)) continue;
        // Copies, because record refers to the entry that refresh overwrites. These three values
        // decide which coordinates reach the record; other edits leave the bindings and the packed
        // order valid.
        const std::int64_t running = record.running;
        const std::int64_t source = record.sourceCoordinate;
        const bool hasSource = record.hasSource;
        refresh(i, true);
        refreshed = true;
        if (running != record.running || source != record.sourceCoordinate || hasSource != record.hasSource)
            bindingsStale_ = true;
    }
    return refreshed;
}

// Moves the records and their shared data into visiting order, so that a pass reads memory mostly
// forwards, and leaves behind the room refresh has abandoned. The order must name each record
// exactly once: a missing one would be lost, and a repeated one would find its solver already
// moved away. With the order 2, 0, 1, old record 2 becomes record 0, and its slot is pointed
// there.
void OutputPass::reorder(const std::vector<std::uint32_t>& order) {
    std::vector<Record> records;
    std::vector<ConversionExtents> axes;
    std::vector<AimingSolver> solvers;
    std::vector<double> values;
    records.reserve(order.size());
    axes.reserve(axes_.size());
    solvers.reserve(solvers_.size());
    values.reserve(values_.size());
    for (std::uint32_t index : order) {
        Record r = records_[index];
        if (r.axes != kNone) {
            r.axes = static_cast<std::uint32_t>(axes.size());
            const auto from = axes_.begin() + records_[index].axes;
            axes.insert(axes.end(), from, from + static_cast<std::ptrdiff_t>(axisCount(r)));
        }
        if (r.solver != kNone) {
            r.solver = static_cast<std::uint32_t>(solvers.size());
            solvers.push_back(std::move(solvers_[records_[index].solver]));
        }
        const auto from = values_.begin() + r.valuesAt;
        const std::size_t count = valueCount(r);
        r.valuesAt = static_cast<std::uint32_t>(values.size());
        values.insert(values.end(), from, from + static_cast<std::ptrdiff_t>(count));
        Slot& slot = slots_[r.slot];
        // The packed block has no spare room, so the capacities shrink to what is in use. Keeping
        // the old, larger figure would let a later refresh write into the next record's data.
        slot.valueCapacity = static_cast<std::uint32_t>(count);
        slot.axisCapacity = static_cast<std::uint32_t>(axisCount(r));
        slot.record = static_cast<std::uint32_t>(records.size());
        records.push_back(r);
    }
    records_ = std::move(records);
    // The list of watched records holds record indices, which have just changed meaning.
    watchedStale_ = true;
    axes_ = std::move(axes);
    solvers_ = std::move(solvers);
    values_ = std::move(values);
}

// Works out which records each coordinate reaches, by target or by source, and packs the records
// to suit. It runs only when identifiers or bindings change; moving poses alone do not need it.
void OutputPass::rebuildBindings(const OutputPassInput& input) {
    boundIdentifiers_.clear();
    for (const CoordinatePose& c : input.coordinates) boundIdentifiers_.push_back(c.identifier);
    // The coordinates by identifier, each identifier's in cache order.
    std::vector<std::pair<std::int64_t, std::uint32_t>> byIdentifier;
    for (std::uint32_t k = 0; k < input.coordinates.size(); ++k)
        byIdentifier.emplace_back(input.coordinates[k].identifier, k);
    // Sorting the pairs orders equal identifiers by position. Identifiers 7, 3, 7 give (3,1),
    // (7,0), (7,2), so a search for 7 finds coordinates 0 and 2, with the earliest first.
    std::sort(byIdentifier.begin(), byIdentifier.end());
    auto coordinatesOf = [&](std::int64_t id) {
        return std::equal_range(byIdentifier.begin(), byIdentifier.end(), std::pair{id, std::uint32_t{0}},
                                [](const auto& a, const auto& b) { return a.first < b.first; });
    };

    // The visiting order: grouped by the first coordinate that reaches a record (its target's,
    // else its source's), show order within; records no coordinate reaches last.
    const std::size_t coordinateCount = input.coordinates.size();
    std::vector<std::vector<std::uint32_t>> groups(coordinateCount + 1);
    for (const Slot& slot : slots_) {
        const Record& r = records_[slot.record];
        // The extra group at the end takes the records without a coordinate. For the identifiers
        // 7, 3, 7, a record with target 3 and source 7 has the positions 1 and 0 and so goes into
        // group 0.
        std::uint32_t first = static_cast<std::uint32_t>(coordinateCount);
        if (auto [b, e] = coordinatesOf(r.running); b != e) first = b->second;
        if (r.hasSource) {
            if (auto [b, e] = coordinatesOf(r.sourceCoordinate); b != e) first = std::min(first, b->second);
        }
        groups[first].push_back(slot.record);
    }
    std::vector<std::uint32_t> order;
    order.reserve(records_.size());
    for (const auto& group : groups) order.insert(order.end(), group.begin(), group.end());
    reorder(order);

    // Filled only after reorder, since the lists hold record indices and those from before the
    // move would point at other records.
    bound_.assign(coordinateCount, {});
    std::vector<std::uint32_t> reached;
    for (const Slot& slot : slots_) {
        const Record& r = records_[slot.record];
        reached.clear();
        for (auto [b, e] = coordinatesOf(r.running); b != e; ++b) reached.push_back(b->second);
        if (r.hasSource) {
            for (auto [b, e] = coordinatesOf(r.sourceCoordinate); b != e; ++b) reached.push_back(b->second);
        }
        std::sort(reached.begin(), reached.end());
        // A coordinate that is both target and source of a record would otherwise list it twice,
        // and its smoothing would move twice for that one coordinate.
        reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
        for (std::uint32_t k : reached) bound_[k].push_back(slot.record);
    }
    bindingsStale_ = false;
}

// Lets the caller learn whether any conversion changed before deciding on a full run. The flag set
// here stops the following run from syncing again, and that run then works on the conversion list
// given here, so both calls belong to the same input.
bool OutputPass::prepare(const OutputPassInput& input) {
    const bool refreshed = sync(input);
    // Only a refreshed record can change the answer; a pass must not scan them all for it.
    if (refreshed || !usesSACNInputsKnown_) {
        usesSACNInputs_ = std::any_of(records_.begin(), records_.end(), [](const Record& r) { return r.deskControl; });
        usesSACNInputsKnown_ = true;
    }
    prepared_ = true;
    return refreshed;
}

// Evaluates the bound records coordinate by coordinate. Values are appended to the result and
// nothing here empties it. A record reached by two coordinates takes a step for each of them.
void OutputPass::run(const OutputPassInput& input, OutputPassResult& result) {
    if (!prepared_) prepare(input);
    prepared_ = false;
    settling_ = false;
    // The lists in bound_ go by coordinate position, so the identifiers must agree in number and
    // order. Even a swap of two coordinates calls for a rebuild.
    if (!bindingsStale_) {
        bindingsStale_ = input.coordinates.size() != boundIdentifiers_.size();
        for (std::size_t k = 0; !bindingsStale_ && k < input.coordinates.size(); ++k)
            bindingsStale_ = input.coordinates[k].identifier != boundIdentifiers_[k];
    }
    if (bindingsStale_) rebuildBindings(input);

    const bool observed = ConversionMonitor::anyObserved();
    if (observed) {
        const std::uint64_t changes = ConversionMonitor::observerChanges();
        // Asking each monitor is left to the passes after an observer change or a reorder. While
        // nobody observes, the watched flags may be out of date, so they are read only together
        // with observed.
        if (watchedStale_ || changes != observerChanges_) {
            observerChanges_ = changes;
            watchedStale_ = false;
            watched_.clear();
            for (std::uint32_t i = 0; i < records_.size(); ++i) {
                Record& r = records_[i];
                r.watched = (*r.conversion)->monitor().isObserved();
                if (r.watched) watched_.push_back(i);
            }
        }
    }
    // A fade may cover every conversion of the show: sorted once, each record's is a search
    // rather than a walk along all of them. The first entry for a conversion counts.
    fades_.assign(input.fades.begin(), input.fades.end());
    // std::less gives a total order even for pointers to unrelated objects, which the plain
    // operator does not promise and the sort and search need. The stable sort keeps entries of one
    // conversion in input order, so lower_bound lands on the first.
    auto byConversion = [](const auto& a, const auto& b) { return std::less<>{}(a.first, b.first); };
    std::stable_sort(fades_.begin(), fades_.end(), byConversion);
    auto fadeOf = [&](const Conversion* c) -> std::optional<Fade::Completion> {
        const auto found = std::lower_bound(fades_.begin(), fades_.end(), std::pair{c, Fade::Completion{}}, byConversion);
        if (found == fades_.end() || found->first != c) return std::nullopt;
        return found->second;
    };

    // The three stages of a chunk of bound records (see Step), as lambdas so that they are
    // built into the loop: called out of line, each costs a call and reloads what the loop
    // holds in registers, on every conversion.
    auto start = [&](Step& step, const CoordinatePose& coordinate) {
        Record& r = records_[step.record];
        double offset[3] = {0, 0, 0};
        if (!r.deskControl) {
            offset[0] = r.offset[0];
            offset[1] = r.offset[1];
            offset[2] = r.offset[2];
        } else if (!input.sACNInputs.empty()) {
            const Slot& slot = slots_[r.slot];
            // Under desk control the offset is the first value of the first input whose identifier
            // matches. An axis without a match, or with an input that has no variables, keeps 0;
            // the conversion's own fixed offsets are not used then.
            for (int axis = 0; axis < 3; ++axis) {
                for (const Input& variable : input.sACNInputs) {
                    if (!slot.controllers[axis].matches(variable.identifier)) continue;
                    offset[axis] = variable.variables.empty() ? 0.0 : variable.variables.front().value;
                    break;
                }
            }
        }
        const Pose& p = coordinate.pose;
        step.position[0] = p.x + offset[0];
        step.position[1] = p.y + offset[1];
        step.position[2] = p.z + offset[2];
        if (!r.aimed || r.solver == kNone) return;
        // The coordinate fills only the roles it has for this record, possibly both. The target is
        // the position with the offsets added, while the source is the pose as it came.
        std::optional<StagePoint> target;
        if (r.running == coordinate.identifier) target = StagePoint{step.position[0], step.position[1], step.position[2]};
        std::optional<Pose> source;
        if (r.hasSource && r.sourceCoordinate == coordinate.identifier) source = p;
        step.aimed = startAimed(solvers_[r.solver], r.type, target, source, coordinate.rotationScheme);
    };
    auto finish = [&](Step& step, const CoordinatePose& coordinate) {
        Record& r = records_[step.record];
        if (r.aimed) {
            if (r.solver == kNone) {
                step.own = 0.0;
                return;
            }
            ConversionMonitor* monitor = step.watched ? &(*r.conversion)->monitor() : nullptr;
            step.own = finishAimed(solvers_[r.solver], r.type, r.linear, curve(r), step.aimed, monitor);
        } else {
            step.own = r.running != coordinate.identifier
                           ? 0.0
                           : shapeValue(PackedShape{r.type, r.dimensions, r.linear,
                                                    r.axes == kNone ? nullptr : &axes_[r.axes], corners(r)},
                                        step.position[0], step.position[1], step.position[2], curve(r));
        }
    };
    auto apply = [&](const Step& step, const CoordinatePose& coordinate) {
        Record& r = records_[step.record];
        if (step.runs) {
            // One evaluation serves both the output and the fade, so smoothing moves once.
            const double before = r.filter.value;
            const ConversionValueInputs inputs{
                .type = r.type,
                .level = r.intensity && input.levels ? input.levels->level(r.outputUniverse, r.outputAddress, r.bit16) : 0,
                .scaleByEvaluation = r.logicIntensityEnabled,
                .inhibitLevel = r.inhibitLevel,
            };
            // A result that is infinite or not a number is passed on as no value, and without a
            // value the conversion writes no level, no cache value and no fade end.
            const std::optional<double> value = conversionValue(inputs, r.filter, [&step]() -> std::optional<double> {
                return std::isfinite(step.own) ? std::optional<double>(step.own) : std::nullopt;
            });
            // Smoothing nears its target step by step; a step this small no longer shows in a
            // level or a 32-bit OSC float, so the loop may sleep.
            if (value && r.filter.filterFactor != 0 &&
                std::abs(*value - before) > kSettledStep * std::max(1.0, std::abs(*value)))
                settling_ = true;
            // A conversion that runs only because of a fade is evaluated for the fade's end value
            // but puts out nothing here, as it is not active.
            if (value && step.active) {
                if (r.sACNOutput) {
                    if (input.writeSACN) result.levels.write(r.outputUniverse, r.outputAddress, *value, r.bit16);
                } else if (input.feedCaches) {
                    result.cacheValues.push_back({*r.conversion, *value});
                }
            }
            // Activated and allowChanges end on the value just computed, delayedDeactivate on the
            // level received at the output's address, or 0 when there are no levels. Other
            // completions add no entry.
            if (value && step.fade) {
                if (*step.fade == Fade::Completion::activated || *step.fade == Fade::Completion::allowChanges) {
                    result.fadeEnds.emplace_back(*r.conversion, *value);
                } else if (*step.fade == Fade::Completion::delayedDeactivate) {
                    const int level = input.levels ? input.levels->level(r.outputUniverse, r.outputAddress, r.bit16) : 0;
                    result.fadeEnds.emplace_back(*r.conversion, level);
                }
            }
        }
        if (step.watched) {
            ConversionMonitor& monitor = (*r.conversion)->monitor();
            if (r.running == coordinate.identifier) monitor.setTarget(coordinate.pose);
            if (r.hasSource && r.sourceCoordinate == coordinate.identifier) monitor.setSource(coordinate.pose);
        }
    };

    for (std::size_t k = 0; k < input.coordinates.size(); ++k) {
        const CoordinatePose& coordinate = input.coordinates[k];
        const std::vector<std::uint32_t>& bound = bound_[k];
        // The stages run over a whole chunk in turn, which gives the shapes asked for in the first
        // loop time to arrive before finish reads them. If kStepsAtOnce were 8, a list of 20 would
        // go as 8, 8 and 4, with 8, 4 and 0 records fetched ahead.
        for (std::size_t first = 0; first < bound.size(); first += kStepsAtOnce) {
            const std::size_t count = std::min(kStepsAtOnce, bound.size() - first);
            // Past the caches' reach the pass waits on each record's and shape's first touch:
            // the next chunk's records and this chunk's shapes are asked for ahead of their use,
            // one record with each step, as a burst of them all would fill the processor's
            // queue of pending loads and stall it.
            const std::size_t ahead = std::min(kStepsAtOnce, bound.size() - first - count);
            for (std::size_t i = 0; i < count; ++i) {
                if (i < ahead) {
                    const char* next = reinterpret_cast<const char*>(&records_[bound[first + count + i]]);
                    __builtin_prefetch(next);
                    // A prefetch brings in a single cache line, so the record's second half is
                    // asked for separately.
                    __builtin_prefetch(next + sizeof(Record) / 2);
                }
                Step& step = steps_[i];
                step.record = bound[first + i];
                const Record& r = records_[step.record];
                step.fade = input.fades.empty() ? std::nullopt : fadeOf(r.conversion->get());
                step.active = r.isActive();
                step.runs = step.active || step.fade;
                // An intensity conversion that is not scaled by its evaluation is not evaluated.
                step.evaluates = step.runs && (!r.intensity || r.logicIntensityEnabled);
                step.watched = observed && r.watched;
                if (!step.evaluates) continue;
                if (r.axes != kNone) {
                    __builtin_prefetch(&axes_[r.axes]);
                    __builtin_prefetch(corners(r));
                }
                start(step, coordinate);
            }
            for (std::size_t i = 0; i < count; ++i) {
                if (steps_[i].evaluates) finish(steps_[i], coordinate);
            }
            for (std::size_t i = 0; i < count; ++i) apply(steps_[i], coordinate);
        }
    }

    if (!observed) return;
    // Done once per pass rather than in apply, so watched conversions that no coordinate reaches
    // get their offsets too.
    for (std::uint32_t index : watched_) {
        const Conversion& c = **records_[index].conversion;
        c.monitor().setTargetOffset(c.currentOffsets(input.sACNInputs));
    }
}

// Hands the running filter values back to the conversions, for when the records are no longer the
// ones to carry them on.
void OutputPass::storeFilters() {
    for (const Record& r : records_) {
        // The running value goes back; the factor stays as an editor may just have set it.
        (*r.conversion)->setFilterValue(r.filter.value);
        // Read after the value is written, so the next refresh takes the conversion's filter whole
        // only if the count has moved since this point.
        slots_[r.slot].filterResets = (*r.conversion)->filterResets();
    }
}

}  // namespace pelomar
