/*
 * Changes the output values of a selection of conversions by one typed number, either added to
 * each value or put in its place. A selection arrives through the main queue, loses its pan/tilt
 * conversions and is kept until the next one replaces it. Whenever the mode or the selection
 * changes, the labels and the mixed flag are worked out again. An update then parses the text,
 * asks for confirmation, writes each limited value, saves once and closes the pane.
 */
#include "shell/conversion_editors/ModifyOutputViewController.h"

#include <cmath>
#include <utility>

#include "app/General/Log.h"
#include "app/dispatch/Queue.h"
#include "model/Conversion.h"
#include "model/TextEntry.h"
#include "shell/conversion_editors/OutputLimit.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/ShowStore.h"

namespace pelomar {

namespace {

bool changesCorners(ConversionType type) {
    return type == ConversionType::array || type == ConversionType::arrayIntensity;
}

}  // namespace

ModifyOutputViewController::ModifyOutputViewController(Services services) : services_(std::move(services)) {}

void ModifyOutputViewController::setOffset(bool offset) {
    offset_ = offset;
    refreshLabels();
}

void ModifyOutputViewController::viewDidLoad() { refreshLabels(); }

void ModifyOutputViewController::viewWillAppear() { systemInfo("[Display] Modify Output"); }

void ModifyOutputViewController::conversionSelectionChanged(
    const std::vector<std::shared_ptr<Conversion>>& conversions) {
    // The list is captured by value because the work may run after the caller's reference is gone,
    // and the controller weakly so that queued work neither keeps it alive nor touches it once
    // destroyed.
    services_.main.async([weak = weak_from_this(), conversions] {
        auto self = weak.lock();
        if (!self) return;
        self->selectedConversions_.clear();
        for (const auto& conversion : conversions)
            if (conversion->conversionType() != ConversionType::sourceTargetPanTilt)
                self->selectedConversions_.push_back(conversion);
        self->refreshLabels();
    });
}

void ModifyOutputViewController::refreshLabels() {
    services_.view.showModeLabel(offset_ ? "Offset by" : "New value");
    const std::string mode = offset_ ? "offset" : "absolute";
    services_.view.showSelectionLabel("Modify output (" + mode + ") for " +
                                      std::to_string(selectedConversions_.size()) + " selected conversions");
    // Cleared first, so an empty or uniform selection drops an earlier warning. The rest are
    // compared with the first conversion: two of one type still count as mixed when just one has
    // integer output.
    mixedType_ = false;
    if (!selectedConversions_.empty()) {
        const Conversion& reference = *selectedConversions_.front();
        const ConversionType type = reference.conversionType();
        const bool integer = reference.integerOutput();
        for (const auto& conversion : selectedConversions_)
            if (conversion->conversionType() != type || conversion->integerOutput() != integer) mixedType_ = true;
    }
    services_.view.showWarning(mixedType_);
}

void ModifyOutputViewController::updateConversions(const std::string& text) {
    userInfo("[Button] Update Conversions");
    // "nan", "inf" and out-of-range exponents are no number either.
    const std::optional<double> value = readDouble(text);
    if (!value) {
        services_.alerts.runModal(
            Alert{Alert::Style::warning, "Enter a number", "You must enter a valid number.", {"OK"}});
        return;
    }
    const std::string question = "Are you sure you wish to modify these conversions?\n\n";
    const std::string informative =
        mixedType_ ? question +
                         "Mixed types/outputs are selected, and the appropriate limits will be preserved.\n\n"
                         "This cannot be undone."
                   : question + "This cannot be undone.";
    if (services_.alerts.runModal(
            Alert{Alert::Style::warning, "Modify conversions?", informative, {"Continue", "Cancel"}}) != 0)
        return;

    // The new value straight from the typed number; one that overflows keeps the old value.
    auto changed = [&](double old, OutputBound bound) {
        // With percent outputs, an old value of 98 and an offset of 5 give 103, which is then held
        // to 100. An old value kept after overflow passes through the limit too, so it may still
        // be rounded.
        const double next = offset_ ? old + *value : *value;
        return limitOutput(std::isfinite(next) ? next : old, bound);
    };
    for (const auto& conversion : selectedConversions_) {
        Conversion& c = *conversion;
        const ConversionType type = c.conversionType();
        // Worked out per conversion, not from the first, which is what lets a mixed selection go
        // through.
        const OutputBound bound = outputBound(type, c.integerOutput());
        if (changesCorners(type)) {
            // Every corner, whatever the dimensions use, in field order.
            for (int corner = 0; corner < Conversion::kOutputCornerCount; ++corner)
                c.setOutputCorner(corner, changed(c.outputCorner(corner), bound));
        } else {
            for (const auto& point : *c.mapPoints()) point->setOutput(changed(point->output(), bound));
        }
    }
    services_.store.save(true);
    closePopup();
}

void ModifyOutputViewController::closePopup() {
    if (services_.closeToolsPane) services_.closeToolsPane();
}

}  // namespace pelomar
