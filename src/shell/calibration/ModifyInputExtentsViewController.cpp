/*
 * Holds the state behind the input extents page: the selected array conversions and six entries,
 * each with its text and editing state. A new selection refills the entries as unedited, typing
 * marks them valid or invalid, and the two buttons apply the valid ones after the operator
 * confirms. Modify changes only the extents; Modify and Extrapolate also turns the old grids into
 * points beforehand and fits each conversion to them afterwards. Both end with one save of the
 * show.
 */
#include "shell/calibration/ModifyInputExtentsViewController.h"

#include <algorithm>
#include <utility>

#include "app/General/Log.h"
#include "app/dispatch/Queue.h"
#include "calibration/QuickCalibration.h"
#include "model/Conversion.h"
#include "model/TextEntry.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/ShowStore.h"

namespace pelomar {
namespace {

bool continueConfirmed(AlertPanel& alerts, std::string title, std::string text) {
    // "Continue" stands first in the button list, so answer 0 is consent and every other answer
    // leaves things as they are.
    return alerts.runModal(Alert{Alert::Style::warning, std::move(title), std::move(text), {"Continue", "Cancel"}}) == 0;
}

}  // namespace

ModifyInputExtentsViewController::ModifyInputExtentsViewController(Services services) : services_(std::move(services)) {}

void ModifyInputExtentsViewController::viewWillAppear() {
    systemInfo("[Display] Modify Input Extents");
    updateInputFields();
    updateInfoLabel();
}

void ModifyInputExtentsViewController::conversionSelectionChanged(
    const std::vector<std::shared_ptr<Conversion>>& conversions) {
    // The list is captured by copy because the caller's vector may be gone when this runs. The
    // weak pointer lets the page close meanwhile; the call then does nothing.
    services_.main.async([weak = weak_from_this(), conversions] {
        auto self = weak.lock();
        if (!self) return;
        self->selectedConversions_ = arrayConversions(conversions);
        self->updateInputFields();
        self->updateInfoLabel();
    });
}

void ModifyInputExtentsViewController::updateInputFields() {
    const std::array<std::string, 6> texts = sharedExtentTexts(selectedConversions_);
    for (std::size_t i = 0; i < kExtentFields.size(); ++i) {
        // Resets the state along with the text, so what was typed for the former selection cannot
        // be applied to the new one.
        entries_[i] = Entry{texts[i], EntryState::unedited};
        services_.view.showEntry(kExtentFields[i], texts[i]);
    }
}

void ModifyInputExtentsViewController::updateInfoLabel() {
    services_.view.showInfo("Modify input extents for " + std::to_string(selectedConversions_.size()) +
                            " selected array conversions");
}

void ModifyInputExtentsViewController::entryChanged(ExtentField field, std::string text) {
    // The enumerators run from 0 to 5 in the order of kExtentFields, so this index and the loops
    // over kExtentFields reach the same entry.
    Entry& entry = entries_[static_cast<std::size_t>(field)];
    entry.state = isValidNumericEntry(text) ? EntryState::editedValid : EntryState::editedInvalid;
    entry.text = std::move(text);
    services_.view.showEntryState(field, entry.state);
}

bool ModifyInputExtentsViewController::anyEntryInvalid() const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [](const Entry& e) { return e.state == EntryState::editedInvalid; });
}

// Only entries typed into count; an entry that still shows a shared value is left alone.
// The entries stay as they are, so a second press applies a relative entry again.
void ModifyInputExtentsViewController::applyEditedEntries() {
    for (std::size_t i = 0; i < kExtentFields.size(); ++i)
        if (entries_[i].state == EntryState::editedValid)
            applyExtentEntry(selectedConversions_, kExtentFields[i], entries_[i].text);
}

void ModifyInputExtentsViewController::modify() {
    userInfo("[Button] Modify Input Extents");
    // One invalid entry stops the whole action, before the question is asked, so the valid entries
    // are not applied without it.
    if (anyEntryInvalid()) return;
    if (!continueConfirmed(services_.alerts, "Modify input extents?",
                           "Are you sure you wish to modify input extents for the selected Conversions? This cannot be "
                           "undone."))
        return;
    applyEditedEntries();
    services_.store.save(true);
}

void ModifyInputExtentsViewController::modifyAndExtrapolate() {
    userInfo("[Button] Modify Input Extents and Extrapolate Ouput");
    if (anyEntryInvalid()) return;
    if (!continueConfirmed(
            services_.alerts, "Modify input extents and extrapolate output?",
            "Are you sure you wish to modify input extents for the selected Conversions and extrapolate the "
            "new resulting output? This cannot be undone."))
        return;
    // Every old grid becomes points before any extent changes.
    std::vector<std::pair<std::shared_ptr<Conversion>, CalibrationPointList>> work;
    // Each conversion is paired with the points of its old grid. Made after applyEditedEntries,
    // the points would be derived from the new extents and the old relation of input to output
    // would be lost.
    for (const auto& conversion : selectedConversions_) work.emplace_back(conversion, gridCalibrationPoints(*conversion));
    applyEditedEntries();
    std::vector<CalibrationFailure> failures;
    for (auto& [conversion, points] : work) {
        const auto result = QuickCalibration::calibrate(*conversion, &points);
        // A failed fit does not stop the others; it is collected with the conversion's label for
        // one alert after the loop. Nothing here takes back the extents already applied to it.
        if (!result.ok()) failures.push_back({conversion->label(), result.error()});
    }
    if (!failures.empty()) services_.alerts.runModal(calibrationFailureAlert(failures));
    services_.store.save(true);
}

void ModifyInputExtentsViewController::closePopup() {
    if (services_.closeToolsPane) services_.closeToolsPane();
}

}  // namespace pelomar
