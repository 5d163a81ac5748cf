#pragma once

#include <memory>
#include <optional>
#include <string>

#include "shell/conversion_editors/InputOutputViewController.h"
#include "shell/conversion_editors/MapPointTable.h"

namespace pelomar {

// The map editor: the input offsets with their controllers, linear and integer output, for
// intensity maps the time controller and the inhibit level, and the table of the map's
// points. Its window shows the same state as the array editor's, for the controls it has
// (the three offsets, the inhibit level, the four pop-ups and both check boxes). Every
// accepted change is written through the conversion's setters at once and the show saved;
// the shadow half is never touched. Main thread only.
class InputOutputMapViewController final : public InputOutputController {
public:
    struct TableServices {
        AlertPanel& alerts;
        Pasteboard& pasteboard;
    };

    InputOutputMapViewController(InputOutputView& view, MapPointListView& table, EditorHandover handover,
                                 Services services, TableServices tableServices);

    MapPointListController& points() { return points_; }

    // The table, the display line and every control; nothing without a conversion.
    void viewDidLoad();

    // The end of an edit in the offsets or the inhibit level. False (editing goes on) only
    // without a conversion.
    bool commitTextEntry(ArrayField field, const std::string& text);
    // An arrow key in an offset steps it; in the inhibit level or a table cell (no field) it
    // changes nothing. Either way it is taken and the show saved, with a conversion.
    bool nudgeField(std::optional<ArrayField> field, NudgeKey key);
    void applyControllerSelection(ArrayPopup popup, int item, std::int64_t identifier);
    // Then the table again, its selection kept: the output's form follows integer output.
    void applyCheckbox(ArrayCheck check, bool on);

private:
    // Every field's and every cell's end of editing: its line under the one field name the
    // editor uses. False without a conversion.
    bool textEntered(const std::string& text);

    InputOutputView& view_;
    MapPointListController points_;
};

}  // namespace pelomar
