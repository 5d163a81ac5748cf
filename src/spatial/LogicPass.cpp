/*
 * Runs one pass of the logic rules: it evaluates the rules that aren't invalid against a single
 * snapshot of the coordinate records, then walks the conversions and switches their intensity to
 * match. The rules must come first, since the second walk reads only the results stored on them. A
 * conversion's enabled flag holds what was last applied, so a pass without changes starts no
 * fades.
 */
#include "spatial/CoordinateCache.h"

#include <string>

#include "model/Conversion.h"
#include "model/Settings.h"
#include "spatial/Coordinate.h"
#include "spatial/FadeEngine.h"
#include "spatial/LogicAction.h"
#include "spatial/SpatialRuntime.h"
#include "spatial/SpatialShow.h"

namespace pelomar {

namespace {

// The fade time an sACN input sets for the conversion, if one does: the first input named
// by the time controller that has a variable. One without variables carries no time.
std::optional<double> controlledFadeTime(const std::vector<Input>& inputs, std::int64_t timeController) {
    // Identifiers are compared as text, so controller 12 matches "12" but not "012".
    const std::string wanted = std::to_string(timeController);
    for (const Input& input : inputs)
        if (input.identifier == wanted && !input.variables.empty()) return input.variables.front().value;
    return std::nullopt;
}

}  // namespace

void CoordinateCache::process() {
    SpatialRuntime& runtime = services_.runtime;
    const std::vector<std::shared_ptr<LogicAction>> actions = showLogicActions(services_.show);
    const std::vector<CoordinateInput> snapshot = coordinateInputs();

    for (const std::shared_ptr<LogicAction>& action : actions) {
        if (action->state() == LogicAction::State::invalid) continue;
        const bool result = action->evaluate(snapshot);
        const std::optional<bool> last = action->lastResult();
        // Only a first or changed result is stored and announced, which spares the editor a redraw
        // on each pass.
        if (last && *last == result) continue;
        action->setLastResult(result);
        if (std::shared_ptr<NetworkLogicActionDelegate> delegate = runtime.logicActionDelegate()) {
            // The weak pointer lets the editor close before the block runs, while the captured
            // action keeps the rule alive until then.
            services_.mainQueue.async([weak = std::weak_ptr<NetworkLogicActionDelegate>(delegate), action] {
                if (std::shared_ptr<NetworkLogicActionDelegate> alive = weak.lock()) alive->reloadActiveState(*action);
            });
        }
    }

    // Read in place: a copy of a large show's list every pass would cost more than the walk.
    const std::shared_ptr<const Settings::ConversionList> conversions = services_.show.conversionsSnapshot();
    for (const std::shared_ptr<Conversion>& conversion : *conversions) {
        const std::shared_ptr<LogicAction> action = std::dynamic_pointer_cast<LogicAction>(conversion->logicAction());
        if (!action) continue;
        if (conversion->changesInProgress() && services_.fades.hasActiveFade(*conversion)) continue;

        // A rule that has turned invalid keeps its old lastResult, which must not drive the
        // conversion.
        if (action->state() == LogicAction::State::invalid) continue;
        const std::optional<bool> last = action->lastResult();
        if (!last || action->logicType() != LogicActionType::intensity) continue;
        // With permit true the intensity follows the result; with permit false it is inverted, so
        // a false result enables it.
        const bool target = *last == action->permit();
        if (target == conversion->logicIntensityEnabled()) continue;

        const std::optional<CoordinateInput> record = coordinateInput(*conversion);
        if (!record) continue;
        const double fadeTime =
            controlledFadeTime(runtime.sACNInputs(), conversion->timeController()).value_or(conversion->exitTime());

        if (conversion->isActive()) {
            const RotationScheme scheme = record->coordinate->rotationScheme();
            const std::int64_t identifier = record->coordinate->identifier();
            const double end = runtime.evaluateConversion(*conversion, record->pose, scheme, identifier, true, target);
            // Bypassing sets the smoothing state to the computed value, so evaluating the start
            // last leaves it where the fade begins.
            const double start =
                runtime.evaluateConversion(*conversion, record->pose, scheme, identifier, true, !target);
            services_.fades.add(conversion, FadeSettings{start, fadeTime, true, Fade::Completion::allowChanges}, end);
        }
        // The skips above leave this flag alone, so a later pass tries again.
        conversion->setLogicIntensityEnabled(target);
    }
}

}  // namespace pelomar
