#include "engine/OutputPass.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "engine/ReceivedLevels.h"
#include "model/Conversion3D.h"
#include "model/ConversionMonitor.h"
#include "model/ConversionValueRule.h"
#include "model/MapPoint.h"

namespace pelomar {

namespace {

constexpr double kSettledStep = 1e-12;

bool isAimed(ConversionType type) {
    return type == ConversionType::sourceTargetPanTilt || type == ConversionType::sourceTargetDistance ||
           type == ConversionType::sourceTargetDistanceIntensity;
}

}  // namespace

bool OutputPass::ControllerText::matches(const std::string& identifier) const {
    return identifier.size() == size && std::equal(identifier.begin(), identifier.end(), text.begin());
}

std::span<const double> OutputPass::Record::nodeSpan() const {
    if (nodeCount > kInlineNodes) return moreNodes;
    return {nodes.data(), nodeCount};
}

std::span<const double> OutputPass::Record::valueSpan() const {
    if (nodeCount > kInlineNodes) return moreValues;
    return {values.data(), nodeCount};
}

void OutputPass::refresh(Record& record, bool keepFilter) {
    Conversion& c = **record.conversion;
    // The generation first: a setter that runs while we copy makes the next pass copy again.
    record.generation = c.generation();
    record.shape = c.shape();
    record.outputSystemType = c.outputSystemType();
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
    for (int i = 0; i < 3; ++i) {
        ControllerText& t = record.controllers[i];
        const auto end = std::to_chars(t.text.data(), t.text.data() + t.text.size(), controllers[i]).ptr;
        t.size = static_cast<std::uint8_t>(end - t.text.data());
    }
    const std::uint64_t resets = c.filterResets();
    // A new factor alone keeps the running value, so the output does not jump.
    if (!keepFilter || resets != record.filterResets)
        record.filter = c.lowPassFilter();
    else
        record.filter.filterFactor = c.lowPassFilter().filterFactor;
    record.filterResets = resets;

    std::shared_ptr<Conversion3D> aiming = c.conversion3D();
    if (aiming != record.aimingHold) record.solver = {};  // another aiming: start its working state afresh
    record.aimingHold = std::move(aiming);
    record.aiming = record.aimingHold.get();
    record.hasSource = record.aiming != nullptr;
    if (record.aiming) {
        record.aimingGeneration = record.aiming->generation();
        const std::uint64_t seeds = record.aiming->seedCount();
        record.aiming->refreshSolver(record.solver, seeds != record.aimingSeeds);
        record.aimingSeeds = seeds;
        record.sourceCoordinate = record.solver.settings.sourceCoordinateIdentifier;
    }

    const std::shared_ptr<const MapPointList> points = c.mapPoints();
    const MapPointAxis axis = mapPointAxis(record.shape);
    record.nodeCount = static_cast<std::uint32_t>(points->size());
    const bool inlined = points->size() <= kInlineNodes;
    record.moreNodes.clear();
    record.moreValues.clear();
    for (std::size_t i = 0; i < points->size(); ++i) {
        const MapPoint::Values v = (*points)[i]->values();
        const double node = axis == MapPointAxis::x ? v.inputX : axis == MapPointAxis::y ? v.inputY : v.inputZ;
        if (inlined) {
            record.nodes[i] = node;
            record.values[i] = v.output;
        } else {
            record.moreNodes.push_back(node);
            record.moreValues.push_back(v.output);
        }
    }
}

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
        // The old records point into the old list: it must outlive the comparison below.
        const auto previousList = std::exchange(conversions_, input.conversions);
        records_.clear();
        records_.resize(conversions_ ? conversions_->size() : 0);
        for (std::size_t i = 0; i < records_.size(); ++i) {
            records_[i].conversion = &(*conversions_)[i];
            const bool same = i < previous.size() && previous[i].conversion &&
                              previous[i].conversion->get() == (*conversions_)[i].get();
            if (same) {
                records_[i].filter = previous[i].filter;
                records_[i].filterResets = previous[i].filterResets;
                records_[i].aimingHold = std::move(previous[i].aimingHold);
                records_[i].aimingSeeds = previous[i].aimingSeeds;
                records_[i].solver = std::move(previous[i].solver);
            }
            refresh(records_[i], same);
        }
        bindingsStale_ = true;
        return true;
    }
    // Nothing changed anywhere: no need to visit every conversion.
    if (!edited && !pointsEdited) return false;
    bool refreshed = false;
    for (Record& record : records_) {
        const Conversion& c = **record.conversion;
        const bool aimingMoved = record.aiming && (record.aiming->generation() != record.aimingGeneration ||
                                                   record.aiming->seedCount() != record.aimingSeeds);
        if (c.generation() == record.generation && !aimingMoved && !(pointsEdited && record.nodeCount > 0)) continue;
        const std::int64_t running = record.running;
        const std::int64_t source = record.sourceCoordinate;
        const bool hasSource = record.hasSource;
        refresh(record, true);
        refreshed = true;
        if (running != record.running || source != record.sourceCoordinate || hasSource != record.hasSource)
            bindingsStale_ = true;
    }
    return refreshed;
}

void OutputPass::rebuildBindings(const OutputPassInput& input) {
    boundIdentifiers_.clear();
    for (const CoordinatePose& c : input.coordinates) boundIdentifiers_.push_back(c.identifier);
    bound_.assign(input.coordinates.size(), {});
    for (std::size_t k = 0; k < input.coordinates.size(); ++k) {
        const std::int64_t id = input.coordinates[k].identifier;
        for (std::size_t i = 0; i < records_.size(); ++i) {
            const Record& r = records_[i];
            if (r.running == id || (r.hasSource && r.sourceCoordinate == id))
                bound_[k].push_back(static_cast<std::uint32_t>(i));
        }
    }
    bindingsStale_ = false;
}

std::optional<double> OutputPass::evaluate(Record& r, const CoordinatePose& coordinate, const OutputPassInput& input,
                                           bool observed) const {
    double offset[3] = {0, 0, 0};
    if (!r.deskControl) {
        std::copy(std::begin(r.offset), std::end(r.offset), offset);
    } else if (!input.sACNInputs.empty()) {
        for (int axis = 0; axis < 3; ++axis) {
            for (const Input& variable : input.sACNInputs) {
                if (!r.controllers[axis].matches(variable.identifier)) continue;
                offset[axis] = variable.variables.empty() ? 0.0 : variable.variables.front().value;
                break;
            }
        }
    }
    const bool hasTarget = r.running == coordinate.identifier;
    const bool hasSource = r.hasSource && r.sourceCoordinate == coordinate.identifier;
    const Pose& p = coordinate.pose;

    auto evaluateOwn = [&]() -> std::optional<double> {
        if (isAimed(r.shape.type)) {
            if (!r.aiming) return 0.0;
            std::optional<StagePoint> target;
            if (hasTarget) target = StagePoint{p.x + offset[0], p.y + offset[1], p.z + offset[2]};
            std::optional<Pose> source;
            if (hasSource) source = p;
            ConversionMonitor* monitor = observed ? &(*r.conversion)->monitor() : nullptr;
            return evaluateAimed(r.solver, r.shape.type, r.shape.linear, r.nodeSpan(), r.valueSpan(), target, source,
                                 coordinate.rotationScheme, monitor);
        }
        if (!hasTarget) return 0.0;
        return evaluateShape(r.shape, p.x + offset[0], p.y + offset[1], p.z + offset[2], r.nodeSpan(), r.valueSpan());
    };

    const ConversionValueInputs inputs{
        .type = r.shape.type,
        .level = isIntensity(r.shape.type) && input.levels ? input.levels->level(r.outputUniverse, r.outputAddress, r.bit16)
                                                           : 0,
        .scaleByEvaluation = r.logicIntensityEnabled,
        .inhibitLevel = r.inhibitLevel,
    };
    return conversionValue(inputs, r.filter, evaluateOwn);
}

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

void OutputPass::run(const OutputPassInput& input, OutputPassResult& result) {
    if (!prepared_) prepare(input);
    prepared_ = false;
    settling_ = false;
    if (!bindingsStale_) {
        bindingsStale_ = input.coordinates.size() != boundIdentifiers_.size();
        for (std::size_t k = 0; !bindingsStale_ && k < input.coordinates.size(); ++k)
            bindingsStale_ = input.coordinates[k].identifier != boundIdentifiers_[k];
    }
    if (bindingsStale_) rebuildBindings(input);

    const bool observed = ConversionMonitor::anyObserved();
    auto fadeOf = [&](const Conversion* c) -> std::optional<Fade::Completion> {
        for (const auto& [conversion, completion] : input.fades)
            if (conversion == c) return completion;
        return std::nullopt;
    };

    for (std::size_t k = 0; k < input.coordinates.size(); ++k) {
        const CoordinatePose& coordinate = input.coordinates[k];
        for (std::uint32_t index : bound_[k]) {
            Record& r = records_[index];
            const bool active = r.isActive();
            const std::optional<Fade::Completion> fade = input.fades.empty() ? std::nullopt : fadeOf(r.conversion->get());
            const bool watched = observed && (*r.conversion)->monitor().isObserved();
            if (active || fade) {
                // One evaluation serves both the output and the fade, so smoothing moves once.
                const double before = r.filter.value;
                const std::optional<double> value = evaluate(r, coordinate, input, watched);
                // Smoothing nears its target step by step; a step this small no longer shows
                // in a level or a 32-bit OSC float, so the loop may sleep.
                if (value && r.filter.filterFactor != 0 &&
                    std::abs(*value - before) > kSettledStep * std::max(1.0, std::abs(*value)))
                    settling_ = true;
                if (value && active) {
                    if (r.outputSystemType == OutputSystemType::sAcn) {
                        if (input.writeSACN)
                            result.levels.push_back({r.outputUniverse, r.outputAddress, *value, r.bit16});
                    } else if (input.feedCaches) {
                        result.cacheValues.push_back({*r.conversion, *value});
                    }
                }
                if (value && fade) {
                    if (*fade == Fade::Completion::activated || *fade == Fade::Completion::allowChanges) {
                        result.fadeEnds.emplace_back(*r.conversion, *value);
                    } else if (*fade == Fade::Completion::delayedDeactivate) {
                        const int level =
                            input.levels ? input.levels->level(r.outputUniverse, r.outputAddress, r.bit16) : 0;
                        result.fadeEnds.emplace_back(*r.conversion, level);
                    }
                }
            }
            if (watched) {
                ConversionMonitor& monitor = (*r.conversion)->monitor();
                if (r.running == coordinate.identifier) monitor.setTarget(coordinate.pose);
                if (r.hasSource && r.sourceCoordinate == coordinate.identifier) monitor.setSource(coordinate.pose);
            }
        }
    }

    if (!observed) return;
    for (const Record& r : records_) {
        ConversionMonitor& monitor = (*r.conversion)->monitor();
        if (monitor.isObserved()) monitor.setTargetOffset((*r.conversion)->currentOffsets(input.sACNInputs));
    }
}

void OutputPass::storeFilters() {
    for (Record& r : records_) {
        // The running value goes back; the factor stays as an editor may just have set it.
        (*r.conversion)->setFilterValue(r.filter.value);
        r.filterResets = (*r.conversion)->filterResets();
    }
}

}  // namespace pelomar
