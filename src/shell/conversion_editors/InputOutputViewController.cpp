/*
 * Turns edits made in the array editor's fields, pop-ups and check boxes into changes to the
 * conversion, and sends the resulting texts back to the view. A typed value or an arrow step goes
 * to an output corner when the field names one, and otherwise to a number-field helper. The
 * outputs, the inhibit level and the midpoints are then shown again before the show is saved.
 * Without a conversion the handlers do nothing, and while the editor is not editable they store
 * nothing.
 */
#include "shell/conversion_editors/InputOutputViewController.h"

#include <utility>

#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "model/Conversion.h"
#include "model/TextEntry.h"

namespace pelomar {

InputOutputViewController::InputOutputViewController(InputOutputView& view, EditorHandover handover, Services services)
    : InputOutputController(view, std::move(handover), std::move(services)), view_(view) {}

void InputOutputViewController::viewDidLoad() {
    if (!conversion()) return;
    systemInfo("[Display] Input Output, Conversion: " + conversion()->logContext());
    const std::vector<ControllerItem> items = controllerItems();
    // One list serves both calls, so the state is worked out from the same items that the pop-ups
    // hold.
    view_.setControllerItems(items);
    view_.showState(arrayEditorState(*conversion(), items));
}

void InputOutputViewController::showOutputValues() {
    for (int corner = 0; corner < Conversion::kOutputCornerCount; ++corner)
        view_.showText(outputField(corner), arrayFieldText(*conversion(), outputField(corner)));
    view_.showText(ArrayField::inhibitLevel, arrayFieldText(*conversion(), ArrayField::inhibitLevel));
}

void InputOutputViewController::showMidpoints() {
    for (ArrayField field : {ArrayField::input50X, ArrayField::input50Z, ArrayField::input50Y})
        view_.showText(field, arrayFieldText(*conversion(), field));
}

bool InputOutputViewController::commitTextEntry(ArrayField field, const std::string& text) {
    if (!conversion()) return false;
    logTextEntered("InputOutputOffset", text);
    if (!editable()) return true;
    Conversion& c = *conversion();
    if (const std::optional<int> corner = outputCorner(field)) {
        // The stored corner value is the base for a relative entry. The limit applies to the
        // result, so a relative step is bounded in the same way as a plain number.
        c.setOutputCorner(*corner, limitedOutput(parseNumericEntry(text, c.outputCorner(*corner))));
    } else if (commitNumberField(view_, field, text) == false) {
        // A refused number still ends the edit with true: the stored texts are shown again, and
        // the save is skipped.
        showOutputValues();
        return true;
    }
    showOutputValues();
    showMidpoints();
    save();
    return true;
}

bool InputOutputViewController::nudgeField(ArrayField field, NudgeKey key) {
    if (!conversion()) return false;
    if (!editable()) return true;
    Conversion& c = *conversion();
    if (const std::optional<int> corner = outputCorner(field)) {
        // Only integer output bounds a step: an intensity array may step past 100 here.
        const double next = stepped(c.outputCorner(*corner), nudgeStep(key));
        c.setOutputCorner(*corner, c.integerOutput() ? limitOutput(next, OutputBound::whole) : next);
    } else {
        nudgeNumberField(view_, field, key);
    }
    showOutputValues();
    showMidpoints();
    save();
    return true;
}

void InputOutputViewController::applyControllerSelection(ArrayPopup popup, int item, std::int64_t identifier) {
    if (!conversion() || !editable()) return;
    storeControllerSelection(view_, popup, item, identifier);
}

void InputOutputViewController::applyCheckbox(ArrayCheck check, bool on) {
    if (!conversion() || !editable()) return;
    storeCheckbox(check, on);
    // Only the advisory, the usable 50 % points and the output texts change: the whole state
    // is taken again, which leaves every other control as it was.
    view_.showState(arrayEditorState(*conversion(), controllerItems()));
    save();
}

}  // namespace pelomar
