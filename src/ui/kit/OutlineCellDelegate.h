#pragma once

#include <functional>

#include <QStyledItemDelegate>

namespace pelomar {

// Draws the outline cells from the models' roles (type/state icons, group icons, disabled
// controls, button cells) and gives pop-up cells their menu as editor.
class OutlineCellDelegate final : public QStyledItemDelegate {
public:
    explicit OutlineCellDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // A button cell was clicked while its button is enabled.
    void setButtonHandler(std::function<void(const QModelIndex&)> handler) { buttonHandler_ = std::move(handler); }
    // A mouse press on a cell, before the view changes its selection for it.
    void setPressHandler(std::function<void(const QModelIndex&)> handler) { pressHandler_ = std::move(handler); }
    // Each text cell's editor as it is made (to watch its keys).
    void setEditorHandler(std::function<void(QWidget*)> handler) { editorHandler_ = std::move(handler); }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    std::function<void(const QModelIndex&)> buttonHandler_;
    std::function<void(const QModelIndex&)> pressHandler_;
    std::function<void(QWidget*)> editorHandler_;
};

}  // namespace pelomar
