#pragma once

#include <array>
#include <memory>

#include <QWidget>

#include "shell/conversion_editors/CreateOffsetVariableViewController.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace pelomar {

// The offset-variable tool's page of the tools pane: the start address, offset, grouping and
// output range of the new variables, their 16-bit box and axes, the summary line, the two
// commands and a close button. A refused entry turns its field or the summary red until it
// is edited. It joins the conversion selection's listeners when it is made.
class CreateOffsetVariablePage final : public QWidget, public CreateOffsetVariableView {
public:
    explicit CreateOffsetVariablePage(CreateOffsetVariableViewController::Services services, QWidget* parent = nullptr);
    ~CreateOffsetVariablePage() override;

    CreateOffsetVariableViewController& controller() { return *controller_; }
    QLineEdit* field(OffsetVariableField field) const { return fields_[static_cast<std::size_t>(field)]; }
    QLabel* infoLabel() const { return info_; }
    QCheckBox* bit16() const { return bit16_; }
    QComboBox* dimensions() const { return dimensions_; }
    // Whether the field or the summary is shown red.
    bool isRefused(OffsetVariableMark mark) const;

    void showFieldText(OffsetVariableField field, const std::string& text) override;
    void showInfo(const std::string& text) override;
    void showRefused(OffsetVariableMark mark, bool refused) override;
    void showDimensions(const std::vector<std::string>& titles, Dimensions selected) override;
    void enableBit16() override;

private:
    QWidget* marked(OffsetVariableMark mark) const;

    std::shared_ptr<CreateOffsetVariableViewController> controller_;
    std::array<QLineEdit*, kOffsetVariableFieldCount> fields_{};
    QLabel* info_;
    QCheckBox* bit16_;
    QComboBox* dimensions_;
};

}  // namespace pelomar
