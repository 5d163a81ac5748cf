#pragma once

#include <QStyledItemDelegate>

namespace pelomar {

// Draws the cells of the editor tables from their roles (TableCellRoles.h): check boxes,
// popups, buttons and colour swatches beside a label are painted, never one widget per
// row; a popup gets a combo box as its editor, which commits the chosen item's value.
class TableCellDelegate final : public QStyledItemDelegate {
public:
    explicit TableCellDelegate(QObject* parent = nullptr);

    // Where a swatch cell's swatch is drawn (as the label's decoration); a press there is the
    // swatch's, not the label's.
    static QRect swatchRect(const QRect& cell);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    // Check boxes are toggled by the view's own press handling.
    bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&) override {
        return false;
    }
};

}  // namespace pelomar
