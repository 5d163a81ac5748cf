#include "engine/OutputLoop.h"

#include <utility>

#include "app/dispatch/Queue.h"
#include "engine/NetworkCaches.h"
#include "engine/ReceivedLevels.h"
#include "model/Conversion.h"
#include "model/ConversionMonitor.h"
#include "model/ConversionValueRule.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "spatial/Coordinate.h"
#include "spatial/CoordinateCache.h"
#include "spatial/FadeEngine.h"

namespace pelomar {

namespace {

bool hasSACNOutputSystem(const Settings& show) {
    for (const auto& system : show.outputSystems())
        if (system->type() == OutputSystemType::sAcn) return true;
    return false;
}

}  // namespace

OutputLoop::OutputLoop(Services services, std::shared_ptr<dispatch::Queue> queue)
    : services_(std::move(services)), queue_(std::move(queue)), levels_(std::make_shared<const ReceivedLevels>()) {}

std::shared_ptr<const ReceivedLevels> OutputLoop::levels() const {
    std::lock_guard lock(mutex_);
    return levels_;
}

// A ring that comes while a pass runs keeps the loop going at its interval; one that comes
// while it sleeps runs a pass at once. Either way the chain that parked is the one resumed,
// so the generation still ends an outdated chain at its next pass.
void OutputLoop::arm(std::uint64_t chain) {
    if (!services_.chainRuns(chain)) {
        end();
        return;
    }
    wake_->takeNews();
    const bool busy = pass();
    passes_.fetch_add(1, std::memory_order_acq_rel);
    if (!busy && wake_->park(*queue_, [this, chain] { arm(chain); })) return;
    queue_->asyncAfter(kInterval, [this, chain] { arm(chain); });
}

void OutputLoop::end() {
    // The smoothing state outlives the loop: a restart goes on from where it was.
    pass_.storeFilters();
    records_.clear();
    cache_.reset();
    evaluated_ = false;
    input_.coordinates.clear();
    passLevels_.reset();
    outputs_.reset();
    result_.clear();
}

bool OutputLoop::pass() {
    const std::shared_ptr<CoordinateCache> coordinates = services_.caches.coordinateCache();
    if (!coordinates) return false;
    Settings& show = services_.show();
    std::shared_ptr<const ReceivedLevels> levels = this->levels();
    std::shared_ptr<OutputCaches> caches = services_.caches.outputCaches();
    // Before the conversions are read: a release counted later is newer than this pass.
    const std::uint64_t releases = services_.engine.releasesSoFar();

    OutputPassInput& in = input_;
    in.conversions = show.conversionsSnapshot();
    // The records are taken again only when the cache has changed since the last pass, or
    // poses are being built (taking them waits for some of that): an idle pass does not wait
    // on the cache's queue.
    const std::uint64_t generation = coordinates->generation();
    const bool sameCache = !cache_.owner_before(coordinates) && !coordinates.owner_before(cache_);
    if (!sameCache || generation != cacheGeneration_ || coordinates->updatesPending()) {
        records_ = coordinates->takeCoordinateInputs();
        cache_ = coordinates;
        cacheGeneration_ = generation;
    }
    // The identifiers and schemes are the coordinates' own, which an editor may change.
    coordinates_.clear();
    for (const CoordinateInput& entry : records_) {
        if (!entry.coordinate) continue;
        coordinates_.push_back({entry.coordinate->identifier(), entry.coordinate->rotationScheme(), entry.pose});
    }
    const bool posesChanged = coordinates_ != in.coordinates;
    if (posesChanged) std::swap(in.coordinates, coordinates_);
    const bool refreshed = pass_.prepare(in);
    const bool observed = ConversionMonitor::anyObserved();
    // Read from the sACN caches only when a conversion or an open monitor needs them.
    std::vector<Input> sACN;
    if (pass_.usesSACNInputs() || observed) sACN = services_.sACNInputs();
    const bool sACNChanged = sACN != sACNInputs_;
    if (sACNChanged) sACNInputs_ = std::move(sACN);
    in.sACNInputs = sACNInputs_;
    in.fades = services_.fades.fadeCompletions();
    in.writeSACN = hasSACNOutputSystem(show);
    in.feedCaches = caches != nullptr;

    // Nothing the last evaluation read has changed (poses, conversions, received levels, sACN
    // variables, where values go) and no fade, monitor or smoothing needs a new one: the
    // values would come out the same.
    const bool evaluate = !evaluated_ || posesChanged || refreshed || sACNChanged || levels != passLevels_ ||
                          caches != outputs_ || in.writeSACN != writeSACN_ || !in.fades.empty() || observed ||
                          pass_.settling();
    if (evaluate) {
        in.levels = levels.get();
        result_.clear();
        result_.levels.releasesSeen = releases;
        pass_.run(in, result_);
        in.levels = nullptr;
        evaluated_ = true;
        passLevels_ = std::move(levels);
        outputs_ = caches;
        writeSACN_ = in.writeSACN;
        evaluations_.fetch_add(1, std::memory_order_acq_rel);
        for (const auto& [conversion, end] : result_.fadeEnds) services_.fades.add(conversion, std::nullopt, end);
    }
    // The caches and the engine get this pass's values, evaluated or not.
    if (!result_.cacheValues.empty()) caches->feed(result_.cacheValues);
    if (!result_.levels.empty()) services_.engine.writeOutputFrame(result_.levels);
    return !in.fades.empty() || services_.fades.busy() || observed || pass_.settling();
}

void OutputLoop::receivedLevels(std::uint16_t universe, const SACNLevels& levels) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        // A desk repeats unchanged levels many times a second: those are no news.
        if (!levels_->holds(universe, levels)) {
            levels_ = std::make_shared<const ReceivedLevels>(*levels_, universe, levels);
            changed = true;
        }
    }
    if (changed) wake_->ring();
}

double OutputLoop::evaluateConversion(Conversion& conversion, const Pose& pose, RotationScheme scheme,
                                      std::int64_t coordinateIdentifier, bool resetFilter,
                                      std::optional<bool> intensityOverride) {
    const Pose offsets = [&] {
        if (!conversion.deskControl()) return conversion.currentOffsets(std::vector<Input>{});
        return conversion.currentOffsets(services_.sACNInputs());
    }();
    std::optional<EvaluationTarget> target;
    if (conversion.coordinateIdentifierRunning() == coordinateIdentifier)
        target = EvaluationTarget{pose.x, pose.y, pose.z, offsets.x, offsets.y, offsets.z};
    std::optional<Pose> source;
    if (const auto aiming = conversion.conversion3D();
        aiming && aiming->sourceCoordinateIdentifier() == coordinateIdentifier)
        source = pose;

    const ConversionType type = conversion.conversionType();
    const ConversionValueInputs inputs{
        .type = type,
        .level = isIntensity(type)
                     ? levels()->level(conversion.outputUniverse(), conversion.outputAddress(), conversion.bit16())
                     : 0,
        .scaleByEvaluation = intensityOverride.value_or(conversion.logicIntensityEnabled()),
        .inhibitLevel = conversion.inhibitLevel(),
        .resetFilter = resetFilter,
    };
    LowPassFilter filter = conversion.lowPassFilter();
    // No value: nothing new, the filter keeps what it had.
    if (!conversionValue(inputs, filter, [&] { return conversion.evaluate(target, source, scheme); }))
        return conversion.lowPassFilter().value;
    conversion.setFilterValue(filter.value);
    return conversion.lowPassFilter().value;
}

void OutputLoop::writeOutputs(const std::vector<ConversionValue>& values, bool force) {
    if (values.empty()) return;
    if (auto caches = services_.caches.outputCaches()) caches->feed(values);
    if (!hasSACNOutputSystem(services_.show())) return;
    std::vector<SACNOutputWrite> writes;
    for (const ConversionValue& entry : values) {
        const Conversion& c = *entry.conversion;
        if (c.outputSystemType() != OutputSystemType::sAcn) continue;
        if (!force && c.changesInProgress()) continue;
        writes.push_back({c.outputUniverse(), c.outputAddress(), entry.value, c.bit16()});
    }
    if (!writes.empty()) services_.engine.writeOutputValues(writes);
}

void OutputLoop::setOutputActive(const Conversion& conversion, bool active) {
    if (conversion.outputSystemType() != OutputSystemType::sAcn) return;
    const OutputSlotClaim claim{&conversion,
                                {conversion.outputUniverse(), conversion.outputAddress(), conversion.bit16(), active}};
    services_.engine.setOutputClaims({&claim, 1});
}

}  // namespace pelomar
