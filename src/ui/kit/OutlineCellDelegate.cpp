/*
 * Paints cells and runs their edits according to the cell kind, which is read from the index on
 * each call rather than kept. A popup cell is edited by a tool button with a menu: the chosen
 * value is left on the button as a property, commitData makes the view call setModelData(), and
 * that reads the property back into the model. Button cells have no editor of their own kind;
 * editorEvent() answers the mouse release instead.
 */
#include "ui/kit/OutlineCellDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "shell/ports/NamedColors.h"
#include "shell/ports/OutlineCellRoles.h"
#include "ui/kit/ColorAssets.h"

namespace pelomar {

namespace {

// A missing role reads as 0, so such a cell is treated as whichever kind has that value.
CellKind kindOf(const QModelIndex& index) { return static_cast<CellKind>(index.data(kCellKindRole).toInt()); }

// The type icons have no artwork here: a tinted badge with the type's initials. The outline's
// images carry a "Table" suffix, the output monitoring's do not.
QString badgeText(QString image) {
    // "ArrayIntensityTable" loses its last five characters and gives "AI", just as
    // "ArrayIntensity" does. A name not listed below, an empty one included, gives "3D".
    if (image.endsWith("Table")) image.chop(5);
    if (image == "Array") return "A";
    if (image == "ArrayIntensity") return "AI";
    if (image == "Map") return "M";
    if (image == "MapIntensity") return "MI";
    return "3D";
}

// A centred square with at least 2 pixels free above and below, at most 22 a side. A cell 100 wide
// and 24 high gives a side of 20, placed 40 from the left and 2 from the top; one 30 high gives
// 22, placed 4 from the top.
QRect badgeRect(const QRect& cell) {
    const int side = std::min(cell.height() - 4, 22);
    return QRect(cell.left() + (cell.width() - side) / 2, cell.top() + (cell.height() - side) / 2, side, side);
}

// Calls itself for submenus, so they may nest. The editor is the context of the connections, which
// therefore end with it.
void addItems(QMenu* menu, const QVariantList& items, QToolButton* editor, OutlineCellDelegate* delegate) {
    for (const QVariant& each : items) {
        const QVariantMap item = each.toMap();
        if (item["separator"].toBool()) {
            menu->addSeparator();
        } else if (item.contains("submenu")) {
            addItems(menu->addMenu(item["title"].toString()), item["submenu"].toList(), editor, delegate);
        } else {
            QAction* action = menu->addAction(item["title"].toString());
            action->setData(item["value"]);
            QObject::connect(action, &QAction::triggered, editor, [editor, delegate, action] {
                editor->setProperty("chosen", action->data());
                // Set before the signals go out: the check queued when the menu hid runs later and
                // must find the edit closed, or it would close it a second time.
                editor->setProperty("closed", true);
                // Commit comes before close, since setModelData() still needs the editor and its
                // "chosen" property.
                emit delegate->commitData(editor);
                emit delegate->closeEditor(editor);
            });
        }
    }
}

}  // namespace

OutlineCellDelegate::OutlineCellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void OutlineCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const CellKind kind = kindOf(index);
    // Disabled controls look disabled while the row stays selectable.
    if ((kind == CellKind::check || kind == CellKind::popup) && !index.data(kControlEnabledRole).toBool())
        option->state &= ~QStyle::State_Enabled;
    // Fainter text keeps the palette's own colour and lowers its opacity, to 70% for secondary and
    // 45% for any other value but label. The tone is set for all colour groups, so it holds in
    // disabled cells too.
    const auto colour = static_cast<CellTextColour>(index.data(kTextColourRole).toInt());
    if (colour != CellTextColour::label) {
        QColor tone = option->palette.color(QPalette::Text);
        tone.setAlphaF(colour == CellTextColour::secondary ? 0.7f : 0.45f);
        option->palette.setColor(QPalette::Text, tone);
    }
    if (kind == CellKind::check) option->features &= ~QStyleOptionViewItem::HasDisplay;
}

void OutlineCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const CellKind kind = kindOf(index);
    // The base class paints the other kinds, and calls initStyleOption() itself while doing so.
    if (kind != CellKind::typeState && kind != CellKind::groupType && kind != CellKind::button) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The row's background and selection first.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Without this the style would write the cell's text under the badge or button drawn next.
    background.text.clear();
    background.features &= ~QStyleOptionViewItem::HasDisplay;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    // The painter is shared with the cells that follow; the font, pen and antialiasing set below
    // must not carry over to them.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (kind == CellKind::button) {
        QStyleOptionButton button;
        button.rect = option.rect.adjusted(2, 2, -2, -2);
        button.text = index.data(Qt::DisplayRole).toString();
        button.state = QStyle::State_Raised;
        if (index.data(kControlEnabledRole).toBool()) button.state |= QStyle::State_Enabled;
        button.palette = option.palette;
        style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
    } else if (kind == CellKind::groupType) {
        const QRect box = badgeRect(option.rect);
        QPainterPath folder;
        folder.addRoundedRect(box.adjusted(1, 4, -1, -2), 2, 2);
        folder.addRoundedRect(QRect(box.left() + 1, box.top() + 2, box.width() / 2, 4), 1, 1);
        painter->fillPath(folder, option.palette.color(QPalette::Mid));
    } else {
        const QString colourName = index.data(kStateColourRole).toString();
        const QColor tint = colourName.isEmpty() ? option.palette.color(QPalette::Mid)
                                                 : assetColor(namedColor(colourName.toStdString()));
        const QRect box = badgeRect(option.rect);
        QPainterPath badge;
        badge.addRoundedRect(box, 4, 4);
        painter->fillPath(badge, tint);
        QFont font = option.font;
        font.setBold(true);
        // Half the badge's height but never under 8: a badge of 20 gets 10 pixel letters, one of
        // 12 gets 8.
        font.setPixelSize(std::max(8, box.height() / 2));
        painter->setFont(font);
        painter->setPen(Qt::white);
        painter->drawText(box, Qt::AlignCenter, badgeText(index.data(kImageRole).toString()));
    }
    painter->restore();
}

// The least height of 24 leaves room for a badge of 20.
QSize OutlineCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), 24));
    if (kindOf(index) == CellKind::button) size.setWidth(std::max(size.width(), 70));
    return size;
}

// For a popup the menu is built now but opened from the event loop, when the view has given the
// button its place; the menu's position is worked out from that. The editor handler hears of the
// other editors, not of this button. The casts are needed because this method is const while
// emitting the delegate's signals is not.
QWidget* OutlineCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    if (kindOf(index) != CellKind::popup) {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (editor && editorHandler_) editorHandler_(editor);
        return editor;
    }
    auto* editor = new QToolButton(parent);
    editor->setText(index.data(Qt::DisplayRole).toString());
    editor->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(editor);
    addItems(menu, index.data(kPopupItemsRole).toList(), editor, const_cast<OutlineCellDelegate*>(this));
    // Closing the menu without a choice ends the edit. The menu hides before its item
    // triggers, so this runs after a choice too: the choice has closed the edit already.
    connect(menu, &QMenu::aboutToHide, editor, [self = const_cast<OutlineCellDelegate*>(this), editor] {
        // Queued on the editor, so the check is dropped if the editor is destroyed first.
        QMetaObject::invokeMethod(
            editor,
            [self, editor] {
                if (!editor->property("closed").toBool()) emit self->closeEditor(editor);
            },
            Qt::QueuedConnection);
    });
    // Not exec(): a nested event loop would run engine callbacks under the open menu.
    QMetaObject::invokeMethod(
        editor, [editor, menu] { menu->popup(editor->mapToGlobal(QPoint(0, editor->height()))); },
        Qt::QueuedConnection);
    return editor;
}

void OutlineCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // The base class would write the cell's value into the editor's user property, which for a
    // button is its checked state. The button got its text when it was made.
    if (qobject_cast<QToolButton*>(editor)) return;
    QStyledItemDelegate::setEditorData(editor, index);
}

void OutlineCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    if (qobject_cast<QToolButton*>(editor)) {
        // Stays invalid when the menu closed without a choice, and also when the chosen item
        // carried no value, since setting a property to an invalid variant removes it. The model
        // is then left alone.
        const QVariant chosen = editor->property("chosen");
        if (chosen.isValid()) model->setData(index, chosen, Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

bool OutlineCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    // The view asks the delegate before it selects the pressed row: the edit then acts on
    // the rows that were selected when the operator pressed.
    if (event->type() == QEvent::MouseButtonPress && pressHandler_) pressHandler_(index);
    // The press handler above has run for cells of whatever kind, disabled ones included. A button
    // cell then takes just a release inside it while enabled; returning false for the rest leaves
    // the event to the view, which can still select the row.
    if (kindOf(index) == CellKind::button) {
        if (event->type() == QEvent::MouseButtonRelease && index.data(kControlEnabledRole).toBool() &&
            option.rect.contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
            if (buttonHandler_) buttonHandler_(index);
            return true;
        }
        return false;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace pelomar
