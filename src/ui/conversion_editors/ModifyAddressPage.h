#pragma once

#include <array>
#include <memory>

#include <QWidget>

#include "shell/conversion_editors/ModifyAddressViewController.h"

class QLabel;
class QLineEdit;

namespace pelomar {

// The address tool's page of the tools pane: replace (from, to) and renumber (start, offset,
// grouping), each with its information text and button, the note on console-bound outputs,
// and a close button. A refused entry turns its field or text red until it is edited. It
// joins the conversion selection's listeners when it is made.
class ModifyAddressPage final : public QWidget, public ModifyAddressView {
public:
    explicit ModifyAddressPage(ModifyAddressViewController::Services services, QWidget* parent = nullptr);
    ~ModifyAddressPage() override;

    ModifyAddressViewController& controller() { return *controller_; }
    QLineEdit* field(AddressField field) const { return fields_[static_cast<std::size_t>(field)]; }
    QLabel* replaceInfo() const { return replaceInfo_; }
    QLabel* modifyInfo() const { return modifyInfo_; }
    // Whether the field or text is shown red.
    bool isRefused(AddressMark mark) const;

    void showFieldText(AddressField field, const std::string& text) override;
    void showReplaceInfo(const std::string& text) override;
    void showModifyInfo(const std::string& text) override;
    void showRefused(AddressMark mark, bool refused) override;
    void showOutputNote(bool shown) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* marked(AddressMark mark) const;

    std::shared_ptr<ModifyAddressViewController> controller_;
    std::array<QLineEdit*, kAddressFieldCount> fields_{};
    QLabel* replaceInfo_;
    QLabel* modifyInfo_;
    QLabel* outputNote_;
};

}  // namespace pelomar
