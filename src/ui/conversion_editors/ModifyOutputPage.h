#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "shell/conversion_editors/ModifyOutputViewController.h"

class QLabel;
class QLineEdit;

namespace pelomar {

// The output tool's page of the tools pane: the mode and the value, the summary, the warning
// for mixed selections, Update, and a close button that asks the main window to close the
// pane. It joins the conversion selection's listeners when it is made.
class ModifyOutputPage final : public QWidget, public ModifyOutputView {
public:
    ModifyOutputPage(AlertPanel& alerts, ShowStore& store, dispatch::Queue& main, std::function<void()> closeToolsPane,
                     QWidget* parent = nullptr);
    ~ModifyOutputPage() override;

    ModifyOutputViewController& controller() { return *controller_; }
    QLineEdit* valueField() const { return value_; }

    void showModeLabel(const std::string& text) override;
    void showSelectionLabel(const std::string& text) override;
    void showWarning(bool mixed) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::shared_ptr<ModifyOutputViewController> controller_;
    QLineEdit* value_;
    QLabel* mode_;
    QLabel* selection_;
    QLabel* warning_;
};

}  // namespace pelomar
