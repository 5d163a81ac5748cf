/*
 * Lists the network interfaces with a check box each and passes clicks on to the chooser, which
 * holds the state. A click on a box or on a name ends in click(), which updates the chooser,
 * redraws the rows from it and then tells the owner through the changed callback. Nothing is read
 * back from the table itself.
 */
#include "ui/settings/NetworkInterfaceChooserView.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/settings/TableCellViews.h"

namespace pelomar {

NetworkInterfaceChooserView::NetworkInterfaceChooserView(NetworkInterfaceChooser& chooser, QWidget* parent)
    : QFrame(parent), chooser_(chooser), table_(new QTableWidget(this)), advisory_(new QLabel(this)) {
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    table_->setColumnCount(2);
    table_->setHorizontalHeaderLabels({"Use", "Interface"});
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(table_);
    advisory_->setText(QString::fromStdString(chooser_.advisoryText()));
    layout->addWidget(advisory_);
    // The name is the box's label: a click on it chooses the entry as the box does.
    QObject::connect(table_, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column != 1) return;
        // A name has no checked state of its own, so the new value is the opposite of what the
        // chooser holds.
        click(row, !chooser_.isUsed(static_cast<std::size_t>(row)),
              QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
    });
    reload();
}

void NetworkInterfaceChooserView::reload() {
    const int rows = static_cast<int>(chooser_.rowCount());
    table_->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        // Cells are reused because reload() also runs inside a box's own clicked signal, where
        // replacing the cell would take away the box being clicked. The row captured below stays
        // right, since rows are only added or dropped at the end.
        auto* cell = dynamic_cast<CheckTableCellView*>(table_->cellWidget(row, 0));
        if (!cell) {
            cell = new CheckTableCellView;
            auto* box = new QCheckBox;
            cell->setCheck(box);
            QObject::connect(box, &QCheckBox::clicked, this, [this, row](bool on) {
                click(row, on, QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
            });
            table_->setCellWidget(row, 0, cell);
        }
        cell->apply({.kind = TableCellKind::check,
                     .identifier = NetworkInterfaceChooser::kUseColumn,
                     .checked = chooser_.isUsed(static_cast<std::size_t>(row))});
        auto* title = new QTableWidgetItem(QString::fromStdString(chooser_.rowTitle(static_cast<std::size_t>(row))));
        title->setFlags(Qt::ItemIsEnabled);
        table_->setItem(row, 1, title);
    }
    table_->resizeColumnToContents(0);
}

void NetworkInterfaceChooserView::click(int row, bool on, bool extend) {
    chooser_.useInterface(static_cast<std::size_t>(row), on, extend);
    reload();
    // Runs last, so the callback finds the chooser already updated; it is empty until setChanged()
    // is called.
    if (changed_) changed_();
}

}  // namespace pelomar
