#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/conversion_editors/ArrayEditorState.h"
#include "shell/conversion_editors/OutputLimit.h"
#include "shell/ports/EditorHandover.h"

namespace pelomar {

class Conversion;
class Device;
class InputOutputView;
class Settings;
class ShowStore;

// What every conversion editor's window does for the editor's rules. Main thread.
class ConversionEditorView {
public:
    virtual ~ConversionEditorView() = default;
    // The editor goes away; called from inside one of its own actions.
    virtual void closeEditor() = 0;
};

// One entry of a controller pop-up: "--" (identifier 0) first, then one per offered
// variable, in list order, so equal labels stay separate entries.
struct ControllerItem {
    std::string title;
    std::int64_t identifier = 0;
    friend bool operator==(const ControllerItem&, const ControllerItem&) = default;
};

// The item showing a stored controller: the first variable with that identifier, else "--"
// (item 0).
int controllerItemIndex(const std::vector<ControllerItem>& items, std::int64_t controller);

// A pop-up choice resolved against the show as it is now.
struct ControllerChoice {
    std::int64_t identifier = 0;  // what the conversion stores; 0 for none
    std::string logText;          // "-- (0)", or the label and the identifier in parentheses
    friend bool operator==(const ControllerChoice&, const ControllerChoice&) = default;
};

enum class NudgeKey { up, down, shiftUp, shiftDown };

// Whether the show still holds the conversion: an editor opened on it changes nothing once
// another show was opened or its row deleted.
bool showHolds(const Settings& show, const Conversion& conversion);

// The base of the input/output editors: the conversion it was opened on (with the shadow
// half and the sACN input variables it was handed), and what all editors share: the
// controller pop-up items, the arrow-key steps, the output limit, the number texts and the
// check that the conversion is still in the show. Main thread only; every value is read
// from the live conversion, nothing is copied.
class InputOutputController : public ConversionEditor {
public:
    struct Services {
        std::function<Settings&()> show;
        ShowStore& store;
        Device& device;  // the nudge steps, read at each key
    };

    InputOutputController(ConversionEditorView& view, EditorHandover handover, Services services);

    const std::shared_ptr<Conversion>& conversion() const { return handover_.conversion; }
    const std::shared_ptr<Conversion>& shadowConversion() const { return handover_.shadowConversion; }
    const std::vector<std::shared_ptr<InputSystemVariable>>& inputSystemVariables() const {
        return handover_.inputSystemVariables;
    }

    // Nothing here; an editor whose fields can change from elsewhere redraws them.
    void refreshFromModel() override {}

    std::vector<ControllerItem> controllerItems() const;
    // The variable behind item `item`, whose data is `identifier`, while the show still
    // offers it with that identifier; item 0 is "--". None when it has gone meanwhile.
    std::optional<ControllerChoice> resolveController(int item, std::int64_t identifier) const;

    // ± the device's coarse step, with Shift ± its fine step.
    double nudgeStep(NudgeKey key) const;
    // A typed or tool output value held to the conversion's kind.
    double limitedOutput(double value) const;
    // Decimal form (0 to 3 fraction digits), or the whole-number form that cuts the fraction;
    // a non-finite value shows "nan", "inf" or "-inf" in both.
    static std::string numberText(double value, bool whole = false);

protected:
    // True while there is a conversion and the show holds it; otherwise false, and an editor
    // whose conversion has left the show is closed.
    bool editable();
    void save();

    // What the array and map editors share, for the fields, pop-ups and check boxes they both
    // have. The number fields are the extents, the offsets and the inhibit level: a typed
    // entry is relative (the inhibit level a plain number 0...100, else refused) and an arrow
    // key steps the stored value; neither ever stores a number that is not finite. Each
    // shows the field's stored value again. None for a field that is none of them; false for
    // a refused inhibit level, which is not saved.
    std::optional<bool> commitNumberField(InputOutputView& view, ArrayField field, const std::string& text);
    bool nudgeNumberField(InputOutputView& view, ArrayField field, NudgeKey key);
    // A step that overflows, or meets a stored value that is no number, keeps the value.
    static double stepped(double stored, double step);
    // A pop-up choice with its lines; a variable gone meanwhile shows the stored one again.
    void storeControllerSelection(InputOutputView& view, ArrayPopup popup, int item, std::int64_t identifier);
    // The check box's lines, then the flag.
    void storeCheckbox(ArrayCheck check, bool on);
    const Services& services() const { return services_; }

private:
    ConversionEditorView& view_;
    EditorHandover handover_;
    Services services_;
};

}  // namespace pelomar
