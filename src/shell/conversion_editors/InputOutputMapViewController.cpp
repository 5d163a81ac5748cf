/*
 * Runs the map editor's actions: each tests that there is a conversion and that the show still
 * holds it, lets the shared base methods make the change, and sees that the show is saved. The
 * point table has its own controller, which is given callbacks for the same editable test and
 * text-entry log line.
 */
#include "shell/conversion_editors/InputOutputMapViewController.h"

#include <utility>

#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "model/Conversion.h"

namespace pelomar {

namespace {

// Narrower than the base's number table: an extent such as inputMinX could be stored there, but
// this editor ignores it.
bool mapField(ArrayField field) {
    return field == ArrayField::inputXOffset || field == ArrayField::inputZOffset ||
           field == ArrayField::inputYOffset || field == ArrayField::inhibitLevel;
}

}  // namespace

// The services are copied into the base, not moved, because the table's services are built from
// them afterwards. The callbacks capture this, so a copied or moved controller would still call
// the old object.
InputOutputMapViewController::InputOutputMapViewController(InputOutputView& view, MapPointListView& table,
                                                           EditorHandover handover, Services services,
                                                           TableServices tableServices)
    : InputOutputController(view, std::move(handover), services),
      view_(view),
      points_(table, MapPointTableKind::map, conversion(),
              MapPointListController::Services{.show = services.show,
                                               .store = services.store,
                                               .alerts = tableServices.alerts,
                                               .pasteboard = tableServices.pasteboard,
                                               .editable = [this] { return editable(); },
                                               .textEntered = [this](const std::string& text) {
                                                   return textEntered(text);
                                               }}) {}

void InputOutputMapViewController::viewDidLoad() {
    if (!conversion()) return;
    points_.reload();
    systemInfo("[Display] Input Output Map, Conversion: " + conversion()->logContext());
    // One list serves both calls, so the state is built against the very items the pop-ups hold.
    const std::vector<ControllerItem> items = controllerItems();
    view_.setControllerItems(items);
    view_.showState(mapEditorState(*conversion(), items));
}

bool InputOutputMapViewController::textEntered(const std::string& text) {
    if (!conversion()) return false;
    logTextEntered("InputOutputOffset", text);
    return true;
}

bool InputOutputMapViewController::commitTextEntry(ArrayField field, const std::string& text) {
    if (!textEntered(text)) return false;
    // The entry is already logged here. True lets editing end even though nothing was stored.
    if (!editable()) return true;
    // A refused inhibit level shows the stored one again and is saved all the same.
    if (mapField(field)) commitNumberField(view_, field, text);
    save();
    return true;
}

bool InputOutputMapViewController::nudgeField(std::optional<ArrayField> field, NudgeKey key) {
    if (!conversion()) return false;
    if (!editable()) return true;
    // The empty test has to precede the dereferences, as a table cell passes no field.
    if (field && *field != ArrayField::inhibitLevel && mapField(*field)) nudgeNumberField(view_, *field, key);
    save();
    return true;
}

void InputOutputMapViewController::applyControllerSelection(ArrayPopup popup, int item, std::int64_t identifier) {
    if (!conversion() || !editable()) return;
    // No save follows, since the base saves once a choice is stored and skips it when the variable
    // has gone.
    storeControllerSelection(view_, popup, item, identifier);
}

void InputOutputMapViewController::applyCheckbox(ArrayCheck check, bool on) {
    if (!conversion() || !editable()) return;
    // Must come before the redraws, which read the new flag from the conversion.
    storeCheckbox(check, on);
    view_.showState(mapEditorState(*conversion(), controllerItems()));
    points_.refreshKeepingSelection();
    save();
}

}  // namespace pelomar
