#pragma once

#include <functional>
#include <memory>

#include <QDialog>

class QTableView;

namespace pelomar {

class ParameterSelectorModel;

// The parameter selector: a window-modal, fixed-size dialog over the console tab whose
// table chooses, per fixture, the parameters that drive pan and tilt. Create hands the
// model on and closes; Cancel closes. It deletes itself when closed.
class ParameterSelectorDialog final : public QDialog {
public:
    ParameterSelectorDialog(std::shared_ptr<ParameterSelectorModel> model,
                            std::function<void(const ParameterSelectorModel&)> create, QWidget* parent);

    QTableView* table() const { return table_; }
    ParameterSelectorModel& model() const { return *model_; }

private:
    std::shared_ptr<ParameterSelectorModel> model_;
    QTableView* table_;
};

}  // namespace pelomar
