/*
 * Puts one control into a table cell and copies a plain description of its state into it. A cell
 * is first given its control, which goes into the cell's layout, and can then be filled
 * repeatedly; without a control, filling does nothing. The description's identifier becomes the
 * control's object name, by which a signal handler can tell which setting was edited. Column
 * sizing at the end stands apart from the cells and works on a whole table.
 */
#include "ui/settings/TableCellViews.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>

#include <algorithm>

#include "shell/ports/NamedColors.h"

namespace pelomar {

TableCellView::TableCellView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
}

// The parent is what deletes the control along with the cell. Null adds nothing to the layout,
// though the setters still store it, which turns later fills into no-ops.
void TableCellView::place(QWidget* control) {
    if (!control) return;
    control->setParent(this);
    layout()->addWidget(control);
}

namespace {

void applyCommon(QWidget& widget, const CellControl& control) {
    widget.setObjectName(QString::fromStdString(control.identifier));
    widget.setEnabled(control.enabled);
}

}  // namespace

void ButtonTableCellView::setButton(QPushButton* button) {
    button_ = button;
    place(button);
}

void ButtonTableCellView::apply(const CellControl& control) {
    if (!button_) return;
    applyCommon(*button_, control);
    button_->setText(QString::fromStdString(control.title));
}

void CheckTableCellView::setCheck(QCheckBox* check) {
    check_ = check;
    place(check);
}

void CheckTableCellView::apply(const CellControl& control) {
    if (!check_) return;
    applyCommon(*check_, control);
    check_->setText(QString::fromStdString(control.title));
    check_->setChecked(control.checked);
}

void PopupTableCellView::setPopup(QComboBox* popup) {
    popup_ = popup;
    place(popup);
}

void PopupTableCellView::apply(const CellControl& control) {
    if (!popup_) return;
    applyCommon(*popup_, control);
    // Clearing, adding and selecting would each send index signals, which a listener could take
    // for a user's choice.
    const QSignalBlocker quiet(popup_);
    popup_->clear();
    for (const CellPopupItem& item : control.items) {
        popup_->addItem(QString::fromStdString(item.title), QVariant::fromValue<qlonglong>(item.tag));
        // A disabled item stays visible but cannot be picked. The combo box has no call for this,
        // so it goes through the standard item model that it uses by default.
        if (!item.enabled)
            if (auto* model = qobject_cast<QStandardItemModel*>(popup_->model()))
                model->item(popup_->count() - 1)->setEnabled(false);
    }
    // Selection goes by tag, not position: with tags 3 and 7, a selected tag of 7 gives index 1.
    // An unknown tag gives -1, which shows no item.
    popup_->setCurrentIndex(popup_->findData(QVariant::fromValue<qlonglong>(control.selectedTag)));
}

void ColorTableCellView::setColorButton(QPushButton* button) {
    colorButton_ = button;
    place(button);
}

void ColorTableCellView::apply(const CellControl& control) {
    if (!colorButton_) return;
    applyCommon(*colorButton_, control);
    // Drops the colour of an earlier fill, so the button returns to its normal look.
    if (control.color.empty()) {
        colorButton_->setStyleSheet({});
        return;
    }
    const ColorValue value = namedColor(control.color).light;
    const QColor colour(value.red, value.green, value.blue, value.alpha);
    // The alpha comes first in this form, so opaque red is written as #ffff0000.
    colorButton_->setStyleSheet(QStringLiteral("background-color: %1;").arg(colour.name(QColor::HexArgb)));
}

void fitTextColumn(QTableView& table, int column, const QString& widest) {
    table.resizeColumnToContents(column);
    // Measured as the table's cells are: the style's item size for that text.
    QStyleOptionViewItem option;
    option.initFrom(&table);
    option.font = table.font();
    option.fontMetrics = QFontMetrics(option.font);
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = widest;
    const int grid = table.showGrid() ? 1 : 0;  // the grid line is drawn inside the column
    const int needed =
        table.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &table).width() + grid;
    const int header = table.horizontalHeader()->sectionSizeHint(column);
    // The largest of three widths wins: with contents at 40, the widest value at 52 and the header
    // at 47, the column becomes 52.
    table.setColumnWidth(column, std::max({table.columnWidth(column), needed, header}));
}

}  // namespace pelomar
