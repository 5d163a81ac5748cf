#pragma once

#include <memory>

#include <QWidget>

#include "shell/logic_editor/LogicActionController.h"

class QPushButton;

namespace pelomar {

class ControlTableView;

// The logic tab: the show's logic actions as table rows with their live results. Every edit
// goes to the controller; the view follows its model.
class LogicEditorPage final : public QWidget, public LogicActionView {
public:
    explicit LogicEditorPage(std::shared_ptr<LogicActionController> controller, QWidget* parent = nullptr);
    ~LogicEditorPage() override;

    LogicActionController& controller() const { return *controller_; }
    ControlTableView* table() const { return table_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* infoButton() const { return info_; }

    // Copy, paste and delete act while the table has the focus.
    void copy();
    void paste();
    void remove();

    void scrollToRow(std::size_t row) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showTableMenu(const QPoint& position);

    std::shared_ptr<LogicActionController> controller_;
    ControlTableView* table_;
    QPushButton* add_;
    QPushButton* info_;
};

}  // namespace pelomar
