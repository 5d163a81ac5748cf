/*
 * Connects a slider over a list of smoothing factors to one conversion. Opening turns the stored
 * factor into a slider position; moving the slider turns the position back into a factor, writes
 * it to the conversion and its shadow, tells the listener and then saves the show. Without a
 * conversion both do nothing.
 */
#include "shell/conversion_editors/SmoothingViewController.h"

#include <utility>

#include "model/Conversion.h"
#include "model/Settings.h"
#include "shell/conversion_editors/InputOutputController.h"
#include "shell/ports/ShowStore.h"
#include "shell/ports/SmoothingPresets.h"

namespace pelomar {

SmoothingViewController::SmoothingViewController(SmoothingView& view, std::shared_ptr<Conversion> conversion,
                                                 Services services)
    : view_(view), conversion_(std::move(conversion)), services_(std::move(services)) {}

std::string SmoothingViewController::label(int position) {
    return position == 0 ? "Smoothing [None]" : "Smoothing [" + std::to_string(position) + "]";
}

void SmoothingViewController::viewDidLoad() {
    if (!conversion_) return;
    const int position = static_cast<int>(smoothingPresetIndex(conversion_->lowPassFilter().filterFactor));
    view_.showSliderPosition(position);
    view_.showLabel(label(position));
}

void SmoothingViewController::changeSmoothing(int position) {
    if (!conversion_) return;
    Settings& show = services_.show();
    // The conversion may have left the show while the popover was open; then the editor closes and
    // nothing is written or saved.
    if (!showHolds(show, *conversion_)) {
        view_.closeEditor();
        return;
    }
    const std::vector<double>& presets = smoothingPresets();
    const double factor = position >= 0 && static_cast<std::size_t>(position) < presets.size()
                              ? presets[static_cast<std::size_t>(position)]
                              : 0.0;
    conversion_->setFilterFactor(factor);
    // The shadow is looked up anew for each change; when there is none, only the conversion is
    // written.
    if (const std::shared_ptr<Conversion> shadow = show.conversion(*conversion_)) shadow->setFilterFactor(factor);
    view_.showLabel(label(position));
    if (services_.smoothingChanged) services_.smoothingChanged(conversion_);
    services_.store.save(true);
}

}  // namespace pelomar
