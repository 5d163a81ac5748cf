#pragma once

#include <array>
#include <memory>

#include "shell/conversion_editors/InputOutputViewController.h"
#include "ui/conversion_editors/EditorPopover.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace pelomar {

// The array editor's widgets: the input extents and offsets of X, Z and Y with their
// controllers, the 27 outputs as three X-by-Z grids (one per Y level), linear and integer
// output, the time controller and inhibit level, and the entry advisory. Each control
// carries the name of the field it edits. The rules are the controller's.
class InputOutputPopover final : public EditorPopover, public InputOutputView {
public:
    InputOutputPopover(EditorHandover handover, InputOutputController::Services services, QWidget* parent);
    ~InputOutputPopover() override;

    std::weak_ptr<ConversionEditor> editor() const { return controller_; }
    InputOutputViewController& controller() { return *controller_; }

    QLineEdit* field(ArrayField field) const { return fields_[static_cast<std::size_t>(field)]; }
    QComboBox* popup(ArrayPopup popup) const { return choices_->popup(popup); }
    QCheckBox* check(ArrayCheck check) const { return choices_->checkBox(check); }

    void setControllerItems(const std::vector<ControllerItem>& items) override;
    void showState(const ArrayEditorState& state) override;
    void showText(ArrayField field, const std::string& text) override;
    void showPopupItem(ArrayPopup popup, int item) override;
    void closeEditor() override;

private:
    QWidget* makeInputs();
    QWidget* makeOutputs();
    QWidget* makeOptions();
    QLineEdit* makeField(ArrayField field);
    void commit(ArrayField field);

    std::shared_ptr<InputOutputViewController> controller_;
    std::array<QLineEdit*, kArrayFieldCount> fields_{};
    std::unique_ptr<EditorChoices> choices_;
    QLabel* title_ = nullptr;
    QLabel* advisory_ = nullptr;
    NudgeKeyFilter* nudge_ = nullptr;
};

}  // namespace pelomar
