#pragma once

#include <QWidget>

#include "shell/ports/TableCells.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QPushButton;
class QTableView;

namespace pelomar {

// A table cell that holds one control. Made from code it has no control until one is
// assigned; the cell takes ownership of the control it is given.
class TableCellView : public QWidget {
public:
    explicit TableCellView(QWidget* parent = nullptr);
    // Sets every property of the control from `control`; a popup is emptied first.
    // Does nothing without a control.
    virtual void apply(const CellControl& control) = 0;

protected:
    void place(QWidget* control);
};

class ButtonTableCellView final : public TableCellView {
public:
    using TableCellView::TableCellView;
    QPushButton* button() const { return button_; }
    void setButton(QPushButton* button);
    void apply(const CellControl& control) override;

private:
    QPushButton* button_ = nullptr;
};

class CheckTableCellView final : public TableCellView {
public:
    using TableCellView::TableCellView;
    QCheckBox* check() const { return check_; }
    void setCheck(QCheckBox* check);
    void apply(const CellControl& control) override;

private:
    QCheckBox* check_ = nullptr;
};

class PopupTableCellView final : public TableCellView {
public:
    using TableCellView::TableCellView;
    QComboBox* popup() const { return popup_; }
    void setPopup(QComboBox* popup);
    // Items carry their tag as user data.
    void apply(const CellControl& control) override;

private:
    QComboBox* popup_ = nullptr;
};

class ColorTableCellView final : public TableCellView {
public:
    using TableCellView::TableCellView;
    QPushButton* colorButton() const { return colorButton_; }
    void setColorButton(QPushButton* button);
    void apply(const CellControl& control) override;

private:
    QPushButton* colorButton_ = nullptr;
};

// The highest port number, the widest value of a port column.
inline constexpr int kHighestPort = 65535;

// Sizes a text column to its contents and never narrower than `widest`, the widest value it
// may be given (a port's "65535"): a value typed in later shows whole. Call it again after
// an edit, for a column whose values have no widest one (a list of ports).
void fitTextColumn(QTableView& table, int column, const QString& widest);

}  // namespace pelomar
