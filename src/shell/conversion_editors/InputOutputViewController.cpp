#include "shell/conversion_editors/InputOutputViewController.h"

#include <cmath>
#include <utility>

#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "model/Conversion.h"
#include "model/TextEntry.h"

namespace pelomar {

namespace {

// The extent and offset fields with their getters and logged setters.
struct NumberField {
    ArrayField field;
    double (Conversion::*get)() const;
    void (Conversion::*set)(double);
};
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

const NumberField* numberField(ArrayField field) {
    for (const NumberField& entry : kNumberFields)
        if (entry.field == field) return &entry;
    return nullptr;
}

// A step that overflows, or meets a stored value that is no number, keeps the value.
double stepped(double stored, double step) {
    const double next = stored + step;
    return std::isfinite(next) ? next : stored;
}

}  // namespace

InputOutputViewController::InputOutputViewController(InputOutputView& view, EditorHandover handover, Services services)
    : InputOutputController(view, std::move(handover), std::move(services)), view_(view) {}

void InputOutputViewController::viewDidLoad() {
    if (!conversion()) return;
    systemInfo("[Display] Input Output, Conversion: " + conversion()->logContext());
    const std::vector<ControllerItem> items = controllerItems();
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
    if (field == ArrayField::inhibitLevel) {
        const std::optional<double> level = readDouble(text);
        if (!level || *level < 0 || *level > 100) {
            showOutputValues();
            return true;
        }
        c.setInhibitLevel(*level);
    } else if (const std::optional<int> corner = outputCorner(field)) {
        c.setOutputCorner(*corner, limitedOutput(parseNumericEntry(text, c.outputCorner(*corner))));
    } else if (const NumberField* number = numberField(field)) {
        (c.*number->set)(parseNumericEntry(text, (c.*number->get)()));
        view_.showText(field, arrayFieldText(c, field));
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
    const double step = nudgeStep(key);
    if (const std::optional<int> corner = outputCorner(field)) {
        // Only integer output bounds a step: an intensity array may step past 100 here.
        const double next = stepped(c.outputCorner(*corner), step);
        c.setOutputCorner(*corner, c.integerOutput() ? limitOutput(next, OutputBound::whole) : next);
    } else if (const NumberField* number = numberField(field)) {
        (c.*number->set)(stepped((c.*number->get)(), step));
        view_.showText(field, arrayFieldText(c, field));
    }
    showOutputValues();
    showMidpoints();
    save();
    return true;
}

void InputOutputViewController::applyControllerSelection(ArrayPopup popup, int item, std::int64_t identifier) {
    if (!conversion() || !editable()) return;
    Conversion& c = *conversion();
    const std::optional<ControllerChoice> choice = resolveController(item, identifier);
    if (!choice) {
        // The variable went meanwhile: the pop-up shows the stored controller again.
        const std::vector<ControllerItem> items = controllerItems();
        const std::int64_t stored = popup == ArrayPopup::timeController           ? c.timeController()
                                    : popup == ArrayPopup::inputXOffsetController ? c.inputXOffsetController()
                                    : popup == ArrayPopup::inputZOffsetController ? c.inputZOffsetController()
                                                                                  : c.inputYOffsetController();
        view_.showPopupItem(popup, controllerItemIndex(items, stored));
        return;
    }
    switch (popup) {
        case ArrayPopup::timeController:
            logPopupSelected("TimeController", choice->logText);
            c.setTimeController(choice->identifier);  // writes the "TimeController" line
            break;
        case ArrayPopup::inputXOffsetController:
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

void InputOutputViewController::applyCheckbox(ArrayCheck check, bool on) {
    if (!conversion() || !editable()) return;
    Conversion& c = *conversion();
    logCheckChanged(on);
    if (check == ArrayCheck::integerOutput) {
        logConversionChange(c.logContext(), "IntegerOutput", on);
        c.setIntegerOutput(on);
    } else {
        logConversionChange(c.logContext(), "Linear", on);
        c.setLinear(on);
    }
    // Only the advisory, the usable 50 % points and the output texts change: the whole state
    // is taken again, which leaves every other control as it was.
    view_.showState(arrayEditorState(c, controllerItems()));
    save();
}

}  // namespace pelomar
