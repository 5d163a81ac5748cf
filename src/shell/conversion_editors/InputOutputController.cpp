/*
 * Turns typed text, arrow keys, pop-up choices and check boxes into changes on the conversion the
 * editor was opened on. Numbers mostly go through one table pairing a field with its getter and
 * setter, and the view is then given the stored value back. Pop-up choices are tested against the
 * show at the moment of choosing, because the item list was fixed when the editor opened. The
 * commit, nudge and store methods dereference the conversion unchecked, so a caller needs true
 * from editable() first. Of these, only storeControllerSelection saves by itself; after the others
 * the caller has to.
 */
#include "shell/conversion_editors/InputOutputController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "inputs/types/InputSystemVariable.h"
#include "model/Conversion.h"
#include "model/Device.h"
#include "model/Formatting.h"
#include "model/Settings.h"
#include "model/TextEntry.h"
#include "shell/conversion_editors/InputOutputViewController.h"
#include "shell/ports/ShowStore.h"

namespace pelomar {

namespace {

// The extent and offset fields with their getters and logged setters.
struct NumberField {
    ArrayField field;
    double (Conversion::*get)() const;
    void (Conversion::*set)(double);
};
// The inhibit level has no row, so commitNumberField must handle it before the lookup, and
// nudgeNumberField returns false for it.
constexpr NumberField kNumberFields[] = {
    {ArrayField::inputMinX, &Conversion::inputMinX, &Conversion::setInputMinX},
    {ArrayField::inputMaxX, &Conversion::inputMaxX, &Conversion::setInputMaxX},
    {ArrayField::inputMinZ, &Conversion::inputMinZ, &Conversion::setInputMinZ},
    {ArrayField::inputMaxZ, &Conversion::inputMaxZ, &Conversion::setInputMaxZ},
    {ArrayField::inputMinY, &Conversion::inputMinY, &Conversion::setInputMinY},
    {ArrayField::inputMaxY, &Conversion::inputMaxY, &Conversion::setInputMaxY},
    {ArrayField::inputXOffset, &Conversion::inputXOffset, &Conversion::setInputXOffset},
    {ArrayField::inputZOffset, &Conversion::inputZOffset, &Conversion::setInputZOffset},
    {ArrayField::inputYOffset, &Conversion::inputYOffset, &Conversion::setInputYOffset},
};

// Points into the constant table, so the result never dangles; null means the field has no row.
const NumberField* numberField(ArrayField field) {
    for (const NumberField& entry : kNumberFields)
        if (entry.field == field) return &entry;
    return nullptr;
}

}  // namespace

// Compares addresses, not contents, so an equal conversion in a newly opened show does not count.
// Holding the snapshot in a local keeps the list alive during the search.
bool showHolds(const Settings& show, const Conversion& conversion) {
    const std::shared_ptr<const Settings::ConversionList> list = show.conversionsSnapshot();
    return std::any_of(list->begin(), list->end(),
                       [&](const std::shared_ptr<Conversion>& each) { return each.get() == &conversion; });
}

int controllerItemIndex(const std::vector<ControllerItem>& items, std::int64_t controller) {
    // Starts at 1 because item 0 is "--". With variables numbered 5, 8 and 8 behind it, controller
    // 8 gives 2, while 0 or 9 gives 0 unless a variable carries that number.
    for (std::size_t i = 1; i < items.size(); ++i)
        if (items[i].identifier == controller) return static_cast<int>(i);
    return 0;
}

InputOutputController::InputOutputController(ConversionEditorView& view, EditorHandover handover, Services services)
    : view_(view), handover_(std::move(handover)), services_(std::move(services)) {}

std::vector<ControllerItem> InputOutputController::controllerItems() const {
    // Item n stands for inputSystemVariables[n - 1]. resolveController counts on this offset, so
    // leaving a variable out or sorting here would make choices resolve to the wrong one.
    std::vector<ControllerItem> items{{"--", 0}};
    for (const auto& variable : handover_.inputSystemVariables)
        items.push_back({variable->label(), variable->identifier()});
    return items;
}

std::optional<ControllerChoice> InputOutputController::resolveController(int item, std::int64_t identifier) const {
    // "--" is a valid choice, not a failure: it resolves to identifier 0 whatever identifier was
    // passed, which is how a stored controller gets cleared.
    if (item == 0) return ControllerChoice{0, "-- (0)"};
    const auto& variables = handover_.inputSystemVariables;
    // With three variables, items 1 to 3 pass and item 3 reads variables[2]; item 4 gives none.
    if (item < 0 || static_cast<std::size_t>(item) > variables.size()) return std::nullopt;
    const std::shared_ptr<InputSystemVariable>& variable = variables[static_cast<std::size_t>(item) - 1];
    // The item stands for that variable as the editor opened; it counts only while the show
    // still offers it under the number the item carries.
    if (variable->identifier() != identifier) return std::nullopt;
    const auto offered = sacnInputVariables(services_.show());
    // Looks for the same variable object, so another one that has since taken over the number is
    // turned down.
    if (std::find(offered.begin(), offered.end(), variable) == offered.end()) return std::nullopt;
    return ControllerChoice{identifier, variable->label() + " (" + std::to_string(identifier) + ")"};
}

double InputOutputController::nudgeStep(NudgeKey key) const {
    switch (key) {
        case NudgeKey::up: return services_.device.nudgeCoarse();
        case NudgeKey::down: return -services_.device.nudgeCoarse();
        case NudgeKey::shiftUp: return services_.device.nudgeFine();
        case NudgeKey::shiftDown: return -services_.device.nudgeFine();
    }
    // All four keys return above, so only a value outside the enumeration gets here, and a step of
    // 0 leaves the number unchanged.
    return 0;
}

double InputOutputController::limitedOutput(double value) const {
    // The bound is worked out anew from the type and the integer flag at each call, so switching
    // integer output affects the next value. There must be a conversion.
    const Conversion& c = *handover_.conversion;
    return limitOutput(value, outputBound(c.conversionType(), c.integerOutput()));
}

std::string InputOutputController::numberText(double value, bool whole) {
    return whole ? formatWholeNumber(value) : formatNumber(value);
}

bool InputOutputController::editable() {
    // Without a conversion the window stays open; closing is only for one that has left the show.
    // This test must also come first, as the next line dereferences the pointer.
    if (!handover_.conversion) return false;
    if (showHolds(services_.show(), *handover_.conversion)) return true;
    view_.closeEditor();
    return false;
}

void InputOutputController::save() { services_.store.save(true); }

double InputOutputController::stepped(double stored, double step) {
    // Adding 1e308 to a stored 1e308 gives infinity, so 1e308 is kept.
    const double next = stored + step;
    return std::isfinite(next) ? next : stored;
}

std::optional<bool> InputOutputController::commitNumberField(InputOutputView& view, ArrayField field,
                                                             const std::string& text) {
    Conversion& c = *handover_.conversion;
    if (field == ArrayField::inhibitLevel) {
        const std::optional<double> level = readDouble(text);
        // Both ends count: 0 and 100 are accepted, 100.5 is not. A NaN fails the comparisons and
        // is refused too.
        const bool accepted = level && *level >= 0 && *level <= 100;
        if (accepted) c.setInhibitLevel(*level);  // writes the "InhibitLevel" line
        // Runs after a refusal as well, so the rejected text is replaced by the stored level.
        view.showText(field, arrayFieldText(c, field));
        return accepted;
    }
    const NumberField* number = numberField(field);
    // Nothing has been written or shown at this point, and the empty result lets a caller tell an
    // unknown field from a refused level.
    if (!number) return std::nullopt;
    // The entry never yields a number that is not finite; a stored one it keeps is not
    // written back.
    const double value = parseNumericEntry(text, (c.*number->get)());
    if (std::isfinite(value)) (c.*number->set)(value);
    view.showText(field, arrayFieldText(c, field));
    return true;
}

bool InputOutputController::nudgeNumberField(InputOutputView& view, ArrayField field, NudgeKey key) {
    Conversion& c = *handover_.conversion;
    const NumberField* number = numberField(field);
    if (!number) return false;
    const double value = stepped((c.*number->get)(), nudgeStep(key));
    // stepped() hands back the stored value when the sum is not finite, and that value may itself
    // be NaN or infinite, hence the second test.
    if (std::isfinite(value)) (c.*number->set)(value);
    view.showText(field, arrayFieldText(c, field));
    return true;
}

void InputOutputController::storeControllerSelection(InputOutputView& view, ArrayPopup popup, int item,
                                                     std::int64_t identifier) {
    Conversion& c = *handover_.conversion;
    const std::optional<ControllerChoice> choice = resolveController(item, identifier);
    if (!choice) {
        // The variable went meanwhile: the pop-up shows the stored controller again.
        const std::int64_t stored = popup == ArrayPopup::timeController           ? c.timeController()
                                    : popup == ArrayPopup::inputXOffsetController ? c.inputXOffsetController()
                                    : popup == ArrayPopup::inputZOffsetController ? c.inputZOffsetController()
                                                                                  : c.inputYOffsetController();
        // Returns without logging, storing or saving. The items come from the variables handed
        // over at opening, so a stored controller not among them shows as "--".
        view.showPopupItem(popup, controllerItemIndex(controllerItems(), stored));
        return;
    }
    switch (popup) {
        case ArrayPopup::timeController:
            logPopupSelected("TimeController", choice->logText);
            c.setTimeController(choice->identifier);  // writes the "TimeController" line
            break;
        case ArrayPopup::inputXOffsetController:
            // The three offset pop-ups share this log name; only the setter called differs by
            // axis.
            logPopupSelected("InputOffsetController", choice->logText);
            c.setInputXOffsetController(choice->identifier);
            break;
        case ArrayPopup::inputZOffsetController:
            logPopupSelected("InputOffsetController", choice->logText);
            c.setInputZOffsetController(choice->identifier);
            break;
        case ArrayPopup::inputYOffsetController:
            logPopupSelected("InputOffsetController", choice->logText);
            c.setInputYOffsetController(choice->identifier);
            break;
    }
    save();
}

// Any check other than integerOutput is stored as linear, so a further check box would need its
// own branch.
void InputOutputController::storeCheckbox(ArrayCheck check, bool on) {
    Conversion& c = *handover_.conversion;
    logCheckChanged(on);
    if (check == ArrayCheck::integerOutput) {
        logConversionChange(c.logContext(), "IntegerOutput", on);
        c.setIntegerOutput(on);
    } else {
        logConversionChange(c.logContext(), "Linear", on);
        c.setLinear(on);
    }
}

}  // namespace pelomar
