/*
 * Builds the whole dialog in its constructor, a table view over the caller's model above a Create
 * and Cancel button box. Edits in the table go to that shared model, so Create has no fields to
 * collect and passes the model on as it stands.
 */
#include "ui/console/ParameterSelectorDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/console/ParameterSelectorModel.h"
#include "ui/kit/ControlTableView.h"
#include "ui/kit/EditKeys.h"

namespace pelomar {

ParameterSelectorDialog::ParameterSelectorDialog(std::shared_ptr<ParameterSelectorModel> model,
                                                 std::function<void(const ParameterSelectorModel&)> create,
                                                 QWidget* parent)
    : QDialog(parent), model_(std::move(model)) {
    setObjectName("parameterSelector");
    setWindowTitle("Pan and Tilt Parameters");
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* view = new ControlTableView(this);
    view->setObjectName("tableView");
    // The view takes no ownership of a model set on it, so the share in model_ is what keeps the
    // model alive while the dialog is open.
    view->setModel(model_.get());
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    useEditKeys(*view);
    table_ = view;
    layout->addWidget(view);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* createButton = buttons->addButton("Create", QDialogButtonBox::AcceptRole);
    createButton->setObjectName("create");
    createButton->setDefault(true);
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole)->setObjectName("cancel");
    layout->addWidget(buttons);
    // The callback runs before accept(), which hides the dialog and, with delete on close set,
    // leads to its deletion.
    connect(buttons, &QDialogButtonBox::accepted, this, [this, create = std::move(create)] {
        create(*model_);
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Titled and closable, never resized.
    setFixedSize(460, 260);
}

}  // namespace pelomar
