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
class QMenu;
class QToolButton;

namespace pelomar {

class MapPointTableWidget;

// The 3D editor's widgets: title and type, the source, pan and tilt, the output of each half,
// the input offsets with their controllers, time and inhibit, linear and integer output, and
// the advisories, and the distance table. Each control carries the name of what it edits.
// Pop-ups act on the item the operator picks (picking the shown one again included);
// the channel/parameter buttons build their channel menu as it opens, and each channel's
// parameters as its submenu opens. The rules are the controller's.
class SourceTargetPopover final : public EditorPopover, public SourceTargetView {
public:
    // The alerts in `outputs` are the application's; the editor asks through the popover's.
    SourceTargetPopover(EditorHandover handover, InputOutputController::Services services,
                        InputOutputSourceTargetViewController::OutputServices outputs, QWidget* parent);
    ~SourceTargetPopover() override;

    std::weak_ptr<ConversionEditor> editor() const { return controller_; }
    InputOutputSourceTargetViewController& controller() { return *controller_; }

    QLineEdit* field(SourceTargetField f) const { return fields_[static_cast<std::size_t>(f)]; }
    // None for the two channel/parameter pop-ups, which are buttons with a menu.
    QComboBox* popup(SourceTargetPopup p) const { return popups_[static_cast<std::size_t>(p)]; }
    QToolButton* patchButton(SourceTargetHalf half) const { return patch_[static_cast<std::size_t>(half)]; }
    MapPointTableWidget* points() const { return points_; }
    QCheckBox* check(SourceTargetCheck c) const { return checks_[static_cast<std::size_t>(c)]; }

    void showState(const SourceTargetEditorState& state) override;
    void showText(SourceTargetField field, const std::string& text) override;
    void closeEditor() override;

private:
    QLineEdit* makeField(SourceTargetField field, const char* name);
    QComboBox* makePopup(SourceTargetPopup popup, const char* name);
    QToolButton* makePatchButton(SourceTargetHalf half, const char* name);
    void fillPatchMenu(QMenu* menu, SourceTargetHalf half);
    QCheckBox* makeCheck(SourceTargetCheck check, const char* name, const char* title);
    void commit(SourceTargetField field);

    std::shared_ptr<InputOutputSourceTargetViewController> controller_;
    std::array<QLineEdit*, kSourceTargetFieldCount> fields_{};
    std::array<QComboBox*, kSourceTargetPopupCount> popups_{};
    std::array<QCheckBox*, kSourceTargetCheckCount> checks_{};
    std::array<QToolButton*, 2> patch_{};
    MapPointTableWidget* points_ = nullptr;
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
