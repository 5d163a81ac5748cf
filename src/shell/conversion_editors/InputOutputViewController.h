#pragma once

#include <string>
#include <vector>

#include "shell/conversion_editors/ArrayEditorState.h"
#include "shell/conversion_editors/InputOutputController.h"

namespace pelomar {

// What the array editor's rules may ask of its window. Main thread.
class InputOutputView : public ConversionEditorView {
public:
    // The items of all four pop-ups, before the first state.
    virtual void setControllerItems(const std::vector<ControllerItem>& items) = 0;
    // Every control as the state gives it.
    virtual void showState(const ArrayEditorState& state) = 0;
    virtual void showText(ArrayField field, const std::string& text) = 0;
    virtual void showPopupItem(ArrayPopup popup, int item) = 0;
};

// The array editor: the input extents of each axis, the output at each of the 27 grid points
// those extents span, the input offsets with their controllers, linear and integer output,
// and for intensity arrays the time controller and the inhibit level. Every accepted change
// is written through the conversion's setters at once (the engine reads the same object) and
// the show saved; the shadow half is never touched. Main thread only.
class InputOutputViewController final : public InputOutputController {
public:
    InputOutputViewController(InputOutputView& view, EditorHandover handover, Services services);

    // The display line and every control. Nothing without a conversion.
    void viewDidLoad();

    // The end of an edit (Return, Tab, focus leaving). Logs the raw text, then stores it by
    // field: outputs relative, rounded and bounded by kind; extents and offsets relative, any
    // number; the inhibit level a plain number 0...100 or refused unsaved. False (editing goes
    // on) only without a conversion.
    bool commitTextEntry(ArrayField field, const std::string& text);
    // An arrow key while a field is edited: the stored value (never the typed text) steps by
    // the device's nudge; outputs are rounded and bounded with integer output only. True when
    // the key is taken, which is always with a conversion.
    bool nudgeField(ArrayField field, NudgeKey key);
    // A pop-up choice: the item's index and its data (a variable's identifier, 0 for "--").
    void applyControllerSelection(ArrayPopup popup, int item, std::int64_t identifier);
    void applyCheckbox(ArrayCheck check, bool on);

private:
    InputOutputView& view_;
    // The 27 outputs and the inhibit level, then the three computed midpoints.
    void showOutputValues();
    void showMidpoints();
};

}  // namespace pelomar
