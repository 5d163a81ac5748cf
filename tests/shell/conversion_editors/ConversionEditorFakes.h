#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "model/Conversion.h"
#include "model/Device.h"
#include "model/Settings.h"
#include "shell/conversion_editors/InputOutputViewController.h"
#include "shell/conversion_editors/MapPointTable.h"
#include "shell/conversion_editors/ModifyOutputViewController.h"
#include "shell/conversion_editors/SmoothingViewController.h"
#include "shell/ports/ShowStore.h"
#include "support/LogFolderFixture.h"

namespace pelomar::test {

class SaveCounter final : public ShowStore {
public:
    void save(bool changed) override { saves.push_back(changed); }
    std::size_t count() const { return saves.size(); }
    std::vector<bool> saves;
};

// What the array editor was last told, control by control.
class RecordingInputOutputView final : public InputOutputView {
public:
    void setControllerItems(const std::vector<ControllerItem>& value) override { items = value; }
    void showState(const ArrayEditorState& value) override {
        state = value;
        texts = value.texts;
        popupItems = value.popupItems;
    }
    void showText(ArrayField field, const std::string& text) override { texts[static_cast<std::size_t>(field)] = text; }
    void showPopupItem(ArrayPopup popup, int item) override { popupItems[static_cast<std::size_t>(popup)] = item; }
    void closeEditor() override { ++closes; }

    const std::string& text(ArrayField field) const { return texts[static_cast<std::size_t>(field)]; }

    std::vector<ControllerItem> items;
    std::optional<ArrayEditorState> state;
    std::array<std::string, kArrayFieldCount> texts;
    std::array<int, kArrayPopupCount> popupItems{};
    int closes = 0;
};

// The map-point table's view: the selection the rules set last (or a test set), the row of
// a context click, and the cell typing last started in.
class RecordingMapPointTable : public MapPointListView {
public:
    std::vector<int> selectedRows() const override { return selected; }
    std::optional<int> clickedRow() const override { return clicked; }
    void selectRows(const std::vector<int>& rows) override { selected = rows; }
    void editCell(int row, int column) override { edited = {row, column}; }

    std::vector<int> selected;
    std::optional<int> clicked;
    std::optional<std::pair<int, int>> edited;
};

inline std::shared_ptr<InputSystemVariable_SACN> sacnVariable(std::int64_t identifier, std::string label) {
    auto variable = std::make_shared<InputSystemVariable_SACN>();
    variable->setIdentifier(identifier);
    variable->setLabel(std::move(label));
    return variable;
}

// One conversion in a show with one sACN input system, the log, the device's nudge steps and
// a save counter: what every editor test starts from.
class EditorFixture {
public:
    EditorFixture() {
        conversion->setLabel("Grid");
        conversion->setIntegerOutput(false);
        show.setConversions({conversion});
        sacn->setType(InputSystemType::sAcn);
        show.setInputSystems({sacn});
    }

    void offerVariables(std::vector<std::shared_ptr<InputSystemVariable>> variables) {
        sacn->setVariables(std::move(variables));
    }
    InputOutputController::Services services() {
        return {.show = [this]() -> Settings& { return show; }, .store = store, .device = device};
    }
    // What follows "> " in each line written since the fixture was made.
    std::vector<std::string> messages() const { return log.messages(); }
    bool logged(const std::string& message) const {
        const auto all = messages();
        return std::find(all.begin(), all.end(), message) != all.end();
    }
    std::size_t countLogged(const std::string& prefix) const {
        const auto all = messages();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; }));
    }
    // "[Settings] [Conversion] \"Grid\" (UUID) : key : \"value\""
    std::string changeLine(const std::string& key, const std::string& value) const {
        return "[Settings] [Conversion] " + conversion->logContext() + " : " + key + " : \"" + value + "\"";
    }

    LogFolderFixture log;
    Settings show;
    Device device;
    SaveCounter store;
    std::shared_ptr<Conversion> conversion = std::make_shared<Conversion>(false);
    std::shared_ptr<InputSystem> sacn = std::make_shared<InputSystem>();
};

}  // namespace pelomar::test
