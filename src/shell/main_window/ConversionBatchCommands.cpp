/*
 * Each command here runs in the same order: collect the conversions it applies to, ask one
 * question through the alert panel, write the change into each target, then call `saveShow` at
 * most once. Nothing in the model changes before the question is answered with its first button.
 * The flag command leaves quietly when it has no targets, while the point command says so in an
 * alert. Shadows are found through `shadowOf`, which needs the show's whole list because a shadow
 * may lie outside the selection.
 */
#include "shell/main_window/ConversionBatchCommands.h"

#include <algorithm>
#include <string>

#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "model/Conversion.h"
#include "model/MapPoint.h"
#include "model/MapPointOrder.h"
#include "shell/main_window/ConversionFilters.h"
#include "shell/ports/AlertPanel.h"

namespace pelomar {

namespace {

bool carriesMapPoints(ConversionType type) {
    return type == ConversionType::map || type == ConversionType::mapIntensity ||
           type == ConversionType::sourceTargetDistance || type == ConversionType::sourceTargetDistanceIntensity;
}

// Zero takes the singular form, so a count clamped to 0 reads "0 additional point".
std::string plural(std::int64_t count) { return count >= 2 ? "s" : ""; }

}  // namespace

ConversionList bulkModifyTargets(BulkFlag flag, const ConversionList& conversions, const ConversionList& all) {
    ConversionList targets = conversions;
    // The loop walks the parameter and grows the copy, since appending to the list being walked
    // could invalidate its iterators. Two selected conversions, the first with a shadow, give
    // three targets with the shadow last.
    for (const std::shared_ptr<Conversion>& conversion : conversions)
        if (std::shared_ptr<Conversion> shadow = shadowOf(*conversion, all)) targets.push_back(std::move(shadow));
    // Filtering after the shadows are appended means that a shadow is judged by its own output
    // type, not by that of the conversion it belongs to.
    if (flag == BulkFlag::integerOutput)
        std::erase_if(targets, [](const auto& c) { return c->outputSystemType() == OutputSystemType::sAcn; });
    return targets;
}

void modifyFlag(BulkFlag flag, std::optional<std::int64_t> senderTag, const ConversionList& conversions,
                const ConversionList& all, AlertPanel& alerts, const std::function<void()>& saveShow) {
    const ConversionList targets = bulkModifyTargets(flag, conversions, all);
    // Reached with a non-empty selection too, when integer output is asked for and every target
    // sends sACN.
    if (targets.empty()) return;
    // A missing tag compares unequal to 1, so it switches the flag off just as any other number
    // does.
    const bool on = senderTag == 1;
    const std::string action = on ? "Enable" : "Disable";
    const std::string verb = on ? "enable" : "disable";
    const std::string value = on ? "true" : "false";
    const bool linear = flag == BulkFlag::linear;

    Alert alert{Alert::Style::warning, action + (linear ? " linear?" : " integer output?"),
                linear ? "Are you sure you wish to " + verb +
                             " linear for the selected conversions? This cannot be undone."
                       : "Are you sure you wish to " + verb +
                             " integer output for the selected conversions? This will only impact conversions not "
                             "using sACN output. This cannot be undone.",
                {action, "Cancel"}};
    // The result is the position of the button in the alert's list: 0 is the action, anything else
    // leaves all targets as they were.
    if (alerts.runModal(alert) != 0) return;

    userInfo("[Button] " + std::string(linear ? "Modify Linear " : "Modify Integer Output ") + value);
    for (const std::shared_ptr<Conversion>& target : targets) {
        logConversionChange(target->logContext(), linear ? "Linear" : "IntegerOutput", value);
        if (linear)
            target->setLinear(on);
        else
            target->setIntegerOutput(on);
    }
    saveShow();
}

void addMapPoints(std::int64_t count, bool append, const ConversionList& conversions, AlertPanel& alerts,
                  const std::function<void()>& saveShow) {
    ConversionList targets;
    for (const std::shared_ptr<Conversion>& conversion : conversions)
        if (carriesMapPoints(conversion->conversionType())) targets.push_back(conversion);
    if (targets.empty()) {
        alerts.runModal(Alert{Alert::Style::warning, "No map or distance conversions selected.", "", {"Ok"}});
        return;
    }
    // A negative count becomes 0. The question is still asked, but then no point is made and no
    // save follows.
    count = std::max<std::int64_t>(count, 0);
    const auto n = static_cast<std::int64_t>(targets.size());
    const std::string text =
        append ? "Are you sure you wish to append " + std::to_string(count) + " additional point" + plural(count) +
                     " to the " + std::to_string(n) + " selected map/distance conversion" + plural(n) + "?"
               : "Are you sure you wish to create up to " + std::to_string(count) + " additional map/distance point" +
                     plural(count) + " for the " + std::to_string(n) + " selected map/distance conversion" +
                     plural(n) + "?";
    if (alerts.runModal(Alert{Alert::Style::warning, "Create Map/Distance Points?", text, {"Continue", "Cancel"}}) != 0)
        return;

    bool added = false;
    for (const std::shared_ptr<Conversion>& target : targets) {
        // The stored list is read again in each round, so the size test counts the points just
        // added. With `count` 5 and 3 points stored, two rounds add one each and the third stops
        // at 5; with `append` all five rounds run and leave 8.
        for (std::int64_t i = 0; i < count; ++i) {
            const std::shared_ptr<const MapPointList> stored = target->mapPoints();
            // The stored list is const, so a copy is extended and handed back; a conversion
            // without a list starts from an empty one.
            MapPointList points = stored ? *stored : MapPointList{};
            if (!append && static_cast<std::int64_t>(points.size()) >= count) break;
            // Made anew in each round, so that no two entries share one point object.
            const std::shared_ptr<MapPoint> blank[] = {std::make_shared<MapPoint>()};
            // Where the editors put a new point, so a one-dimensional map stays in order.
            target->setMapPoints(withMapPoints(
                points, blank, mapPointOrder(target->conversionType(), target->dimensions())));  // logs the new list
            added = true;
        }
    }
    // Saved like every other change, so a quit right after keeps the points.
    if (added) saveShow();
}

}  // namespace pelomar
