#pragma once

#include <array>
#include <memory>

#include "shell/conversion_editors/InputOutputSourceTargetViewController.h"
#include "ui/conversion_editors/EditorPopover.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace pelomar {

// The 3D editor's widgets: title and type, the source, pan and tilt, the output of each half,
// the input offsets with their controllers, time and inhibit, linear and integer output, and
// the advisories. Each control carries the name of what it edits. The rules are the
// controller's.
class SourceTargetPopover final : public EditorPopover, public SourceTargetView {
public:
    SourceTargetPopover(EditorHandover handover, InputOutputController::Services services,
                        InputOutputSourceTargetViewController::OutputServices outputs, QWidget* parent);
    ~SourceTargetPopover() override;

    std::weak_ptr<ConversionEditor> editor() const { return controller_; }
    InputOutputSourceTargetViewController& controller() { return *controller_; }

    QLineEdit* field(SourceTargetField f) const { return fields_[static_cast<std::size_t>(f)]; }
    QComboBox* popup(SourceTargetPopup p) const { return popups_[static_cast<std::size_t>(p)]; }
    QCheckBox* check(SourceTargetCheck c) const { return checks_[static_cast<std::size_t>(c)]; }

    void showState(const SourceTargetEditorState& state) override;
    void showText(SourceTargetField field, const std::string& text) override;
    void closeEditor() override;

private:
    QLineEdit* makeField(SourceTargetField field, const char* name);
    QComboBox* makePopup(SourceTargetPopup popup, const char* name);
    QCheckBox* makeCheck(SourceTargetCheck check, const char* name, const char* title);
    void commit(SourceTargetField field);

    std::shared_ptr<InputOutputSourceTargetViewController> controller_;
    std::array<QLineEdit*, kSourceTargetFieldCount> fields_{};
    std::array<QComboBox*, kSourceTargetPopupCount> popups_{};
    std::array<QCheckBox*, kSourceTargetCheckCount> checks_{};
    QLabel* title_ = nullptr;
    QLabel* entryAdvisory_ = nullptr;
    QLabel* continuousAdvisory_ = nullptr;
    QLabel* integerTitle_ = nullptr;
    QLabel* timeControllerLabel_ = nullptr;
    QLabel* inhibitLevelLabel_ = nullptr;
    QGroupBox* outputBox_ = nullptr;
    NudgeKeyFilter* nudge_ = nullptr;
};

}  // namespace pelomar
