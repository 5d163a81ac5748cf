/*
 * Draws table cells as check boxes, popups, buttons or colour swatches according to the kind in
 * the model's roles, and leaves cells without a kind to the base class. Controls are painted
 * pictures; a real widget exists only while a cell is edited. For a popup, createEditor() makes an
 * empty combo box, setEditorData() fills it, and a choice sets its `chosen` flag before commitData
 * leads to setModelData(), which writes nothing without that flag.
 */
#include "ui/kit/TableCellDelegate.h"

#include <functional>

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QStandardItemModel>

#include "shell/ports/TableCellRoles.h"
#include "shell/ports/NamedColors.h"
#include "ui/kit/ColorAssets.h"

namespace pelomar {

namespace {

// A model that says nothing about the role has its cells enabled; an explicit false is needed to
// disable one.
bool enabledAt(const QModelIndex& index) {
    const QVariant enabled = index.data(kTableCellEnabledRole);
    return !enabled.isValid() || enabled.toBool();
}

QColor named(const QString& name) { return assetColor(namedColor(name.toStdString())); }

// A popup cell's editor: its list opens at once, and the cell hears whether a choice was made.
class PopupEditor final : public QComboBox {
public:
    using QComboBox::QComboBox;
    void hidePopup() override {
        QComboBox::hidePopup();
        // After the click that closed the list has been handled, which may have chosen.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Nothing is left to do if a choice has ended the edit, if this has run before, or
                // if no callback has been set.
                if (chosen || closed || !closedWithoutChoice) return;
                closed = true;  // hiding the editor hides its list again
                closedWithoutChoice();
            },
            Qt::QueuedConnection);
    }
    bool chosen = false;
    bool closed = false;
    std::function<void()> closedWithoutChoice;
};

constexpr int kSwatch = 16;

// A round swatch with a thin ring, so that no colour still shows where it would be.
QPixmap swatch(const QColor& color, const QPalette& palette) {
    QPixmap pixmap(kSwatch, kSwatch);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.color(QPalette::Mid), 1));
    painter.setBrush(color);
    // Inset by half a pixel, from 0.5 to 15.5, so that the ring one pixel wide falls wholly inside
    // the 16 pixel pixmap.
    painter.drawEllipse(QRectF(0.5, 0.5, kSwatch - 1.0, kSwatch - 1.0));
    return pixmap;
}

}  // namespace

TableCellDelegate::TableCellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// With a 16 pixel swatch this is 24 pixels wide from the cell's left edge, over the cell's full
// height.
QRect TableCellDelegate::swatchRect(const QRect& cell) {
    // The decoration's place, with a few points to spare on each side.
    return QRect(cell.left(), cell.top(), kSwatch + 8, cell.height());
}

void TableCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (!enabledAt(index)) option->state &= ~QStyle::State_Enabled;
    const QString colour = index.data(kTableCellTextColorRole).toString();
    // Comes before the placeholder, whose own colour must win when the cell is empty.
    if (!colour.isEmpty()) option->palette.setColor(QPalette::Text, named(colour));
    const std::optional<TableCellKind> kind = tableCellKind(index);
    // The placeholder is put into the drawing option alone; the model's text stays empty, and an
    // editor does not receive it.
    if (!kind && option->text.isEmpty()) {
        const QString placeholder = index.data(kTableCellPlaceholderRole).toString();
        if (!placeholder.isEmpty()) {
            option->text = placeholder;
            option->palette.setColor(QPalette::Text, option->palette.color(QPalette::PlaceholderText));
        }
    }
    if (kind == TableCellKind::color) {
        // The swatch stands where a decoration would, left of the label.
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = QSize(kSwatch, kSwatch);
        option->icon = QIcon(swatch(named(index.data(kTableCellColorRole).toString()), option->palette));
        return;
    }
    // The control draws its own text.
    if (kind) option->features &= ~QStyleOptionViewItem::HasDisplay;
    // The base class asks for an indicator when the model gives a check state. paint() draws a
    // centred one itself, so the cell would otherwise show two.
    if (kind == TableCellKind::check) option->features &= ~QStyleOptionViewItem::HasCheckIndicator;
}

void TableCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const std::optional<TableCellKind> kind = tableCellKind(index);
    // The base class calls initStyleOption() itself, which has already arranged the swatch or
    // placeholder for these cells.
    if (!kind || *kind == TableCellKind::color) return QStyledItemDelegate::paint(painter, option, index);
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The row's background and selection, and a swatch cell's label.
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    // A hidden control still gets the background and selection, so the row looks unbroken. Plain
    // and colour cells have returned above and do not heed this role.
    if (index.data(kTableCellHiddenRole).toBool()) return;

    const bool enabled = enabledAt(index);
    painter->save();
    switch (*kind) {
        case TableCellKind::check: {
            QStyleOptionButton box;
            // Only the size of this rectangle matters, as the style decides how large an indicator
            // is; the next line moves it to the middle of the cell.
            box.rect = style->subElementRect(QStyle::SE_CheckBoxIndicator, &box, widget);
            box.rect.moveCenter(option.rect.center());
            // Anything but Checked is drawn as off, a partial or missing state included.
            box.state = index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
            if (enabled) box.state |= QStyle::State_Enabled;
            style->drawControl(QStyle::CE_CheckBox, &box, painter, widget);
            break;
        }
        case TableCellKind::popup: {
            QStyleOptionComboBox combo;
            combo.rect = option.rect.adjusted(1, 1, -1, -1);
            combo.currentText = index.data(Qt::DisplayRole).toString();
            combo.state = enabled ? QStyle::State_Enabled : QStyle::State_None;
            combo.palette = option.palette;
            style->drawComplexControl(QStyle::CC_ComboBox, &combo, painter, widget);
            style->drawControl(QStyle::CE_ComboBoxLabel, &combo, painter, widget);
            break;
        }
        case TableCellKind::button: {
            QStyleOptionButton button;
            button.rect = option.rect.adjusted(2, 1, -2, -1);
            button.text = index.data(Qt::DisplayRole).toString();
            button.state = QStyle::State_Raised;
            if (enabled) button.state |= QStyle::State_Enabled;
            button.palette = option.palette;
            style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
            break;
        }
        // Colour cells have already returned at the top.
        case TableCellKind::color: break;
    }
    painter->restore();
}

// Least sizes that leave room for the painted controls: a popup whose text asks for 90 by 20 gets
// 120 by 26, while a wider one keeps its width.
QSize TableCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), 26));
    const std::optional<TableCellKind> kind = tableCellKind(index);
    if (kind == TableCellKind::popup) size.setWidth(std::max(size.width(), 120));
    if (kind == TableCellKind::button) size.setWidth(std::max(size.width(), 70));
    return size;
}

QWidget* TableCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    if (tableCellKind(index) != TableCellKind::popup) return QStyledItemDelegate::createEditor(parent, option, index);
    auto* self = const_cast<TableCellDelegate*>(this);
    auto* combo = new PopupEditor(parent);
    // A choice commits at once; a list closed without one ends the edit and commits nothing.
    connect(combo, &QComboBox::activated, this, [self, combo] {
        // Must be set before commitData, since setModelData() checks it, and before the check
        // queued by hidePopup() runs, which would otherwise report a list closed without a choice.
        combo->chosen = true;
        emit self->commitData(combo);
        emit self->closeEditor(combo);
    });
    combo->closedWithoutChoice = [self, combo] { emit self->closeEditor(combo); };
    // The combo box is still empty and unplaced here. Queued, the list opens after the view has
    // positioned the editor and setEditorData() has filled it.
    QMetaObject::invokeMethod(
        combo, [combo] { combo->showPopup(); }, Qt::QueuedConnection);
    return combo;
}

void TableCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!combo) return QStyledItemDelegate::setEditorData(editor, index);
    // Clearing and filling change the current index; the combo box must not announce that as if
    // the user had done it.
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (const QVariant& each : index.data(kTableCellItemsRole).toList()) {
        const QVariantMap item = each.toMap();
        combo->addItem(item["title"].toString(), item["value"]);
        // Unlike a cell, an item without an "enabled" entry counts as disabled, because a missing
        // value reads as false.
        if (!item["enabled"].toBool())
            if (auto* model = qobject_cast<QStandardItemModel*>(combo->model()))
                model->item(combo->count() - 1)->setEnabled(false);
    }
    // A selected value that is not in the list gives -1, so the combo box shows no entry as
    // current.
    combo->setCurrentIndex(combo->findData(index.data(kTableCellSelectedRole)));
}

void TableCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    // PopupEditor has no Q_OBJECT macro, so qobject_cast cannot tell it from a plain QComboBox.
    auto* combo = dynamic_cast<PopupEditor*>(editor);
    if (!combo) return QStyledItemDelegate::setModelData(editor, model, index);
    // Focus leaving an open editor is no choice.
    if (combo->chosen && combo->currentIndex() >= 0) model->setData(index, combo->currentData(), Qt::EditRole);
}

}  // namespace pelomar
