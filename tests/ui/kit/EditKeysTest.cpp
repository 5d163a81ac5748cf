/*
 * Sends keys to tables set up with useEditKeys and checks which cells open, what is committed and
 * where the current cell goes. An open editor is found through the application's focus widget, so
 * the tables have to be shown and hold the focus before keys are sent.
 */
#include "ui/kit/EditKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>

#include <gtest/gtest.h>

#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"
#include "support/TypedCellEdit.h"

namespace pelomar {
namespace {

// sendEvent delivers the press at once, whichever widget has the focus. The events handled
// afterwards let an editor finish opening or closing before the caller looks.
void key(QWidget* target, int code) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::processEvents();
}

// A settings table: a name to type, a read-only type and a check box.
TEST(EditKeys, StartCancelMoveOnAndTickInATable) {
    test::qtApplication();
    QTableWidget table(1, 3);
    // Double-click is the one trigger left to Qt, so an editor that opens on a key was opened by
    // useEditKeys.
    table.setEditTriggers(QAbstractItemView::DoubleClicked);
    table.setItem(0, 0, new QTableWidgetItem("Stage"));
    auto* type = new QTableWidgetItem("PSN");
    type->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    table.setItem(0, 1, type);
    auto* check = new QTableWidgetItem;
    check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
    check->setCheckState(Qt::Unchecked);
    table.setItem(0, 2, check);
    useEditKeys(table);
    table.show();
    table.activateWindow();
    table.setFocus();
    // Looked up anew at each use, since editors come and go; null when the focus is on something
    // other than a line edit.
    auto editor = [] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); };

    for (int start : {int(Qt::Key_F2), int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        SCOPED_TRACE(start);
        table.setCurrentCell(0, 0);
        key(&table, start);
        ASSERT_TRUE(editor());
        editor()->setText("Truss");
        key(editor(), Qt::Key_Escape);
        EXPECT_EQ(table.item(0, 0)->text(), "Stage");
    }
    table.setCurrentCell(0, 1);
    key(&table, Qt::Key_F2);
    EXPECT_FALSE(editor()) << "a read-only cell does not open";

    table.setCurrentCell(0, 0);
    key(&table, Qt::Key_Return);
    ASSERT_TRUE(editor());
    editor()->setText("Truss");
    // Tab commits "Truss" and moves on from column 0 to column 2, because column 1 lacks the
    // editable flag.
    key(editor(), Qt::Key_Tab);
    EXPECT_EQ(table.item(0, 0)->text(), "Truss");
    EXPECT_EQ(table.currentColumn(), 2) << "past the read-only cell";
    // If moving on has opened an editor in the check box cell, it is closed here, so that Space
    // below goes to a table that is not editing.
    if (QWidget* open = QApplication::focusWidget(); open && open != &table) key(open, Qt::Key_Escape);

    table.setFocus();
    table.setCurrentCell(0, 2);
    key(&table, Qt::Key_Space);
    EXPECT_EQ(table.item(0, 2)->checkState(), Qt::Checked);
}

// The Return that ends a typed edit comes up to the view from the editor while the editor is
// still open: it commits the edit and opens nothing, so Qt has nothing to say about it.
TEST(EditKeys, ReturnAfterTypingCommitsAndOpensNoSecondEditor) {
    test::qtApplication();
    QTableWidget table(2, 2);
    table.setEditTriggers(QAbstractItemView::DoubleClicked);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column) table.setItem(row, column, new QTableWidgetItem("Stage"));
    useEditKeys(table);
    table.show();
    // Made after the table is shown, so the list covers the two edits and not the setup.
    test::QtWarnings warnings;
    // The first and the last cell, so the edit is tried both with cells after it and with none.
    for (const auto& [row, column, typed] : {std::tuple{0, 0, "Truss"}, std::tuple{1, 1, "Wagon"}}) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(test::typeIntoCell(table, table.model()->index(row, column), typed));
        EXPECT_EQ(table.item(row, column)->text(), typed);
        EXPECT_EQ(QApplication::focusWidget(), &table) << "no editor is left open";
    }
    EXPECT_EQ(warnings.messages(), std::vector<std::string>{});
}

}  // namespace
}  // namespace pelomar
