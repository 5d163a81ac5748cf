/*
 * Checks the main window's three outlines, Edit, Show and Active, against one small tree of two
 * groups and four conversions. The fixture fills the show, hands the window callbacks that count
 * or record, loads the outlines and shows the window. The tests then act on views, models, buttons
 * and menus and compare the result with the show's data and the recorded calls. Edit and Show
 * share the open state of their groups, so an action in one can change what a later check in the
 * other sees.
 */
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "model/OutputSystemType.h"
#include "shell/ShellFixture.h"
#include "shell/ports/WindowRouter.h"
#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"
#include "ui/main_window/MainWindow.h"
#include "ui/main_window/OutlineCommandMenus.h"

namespace pelomar {
namespace {

using test::QtWarnings;

std::shared_ptr<ConversionGroup> group(const std::string& label, bool expanded) {
    auto made = std::make_shared<ConversionGroup>();
    made->setLabel(label);
    made->setExpanded(expanded);
    return made;
}

std::shared_ptr<Conversion> conversion(const std::string& label, bool enabled, std::int64_t universe,
                                       std::int64_t address) {
    auto made = std::make_shared<Conversion>(false);
    made->setLabel(label);
    made->setNotes(label + " on the truss");
    made->setEnabled(enabled);
    made->setOutputSystemType(OutputSystemType::sAcn);
    made->setOutputUniverse(universe);
    made->setOutputAddress(address);
    return made;
}

// root: [Movers (expanded): [Spot 1, Spot 2], Washes: [Wash 1], Haze]
class OutlineWindowTest : public test::ShellFixture {
protected:
    OutlineWindowTest() {
        // The tree is held together by identifiers: the root and the groups list those of their
        // children, and the objects themselves are handed over separately. The identifier is a
        // data member on a group and a function on a conversion.
        movers->setChildren({spot1->identifier(), spot2->identifier()});
        washes->setChildren({wash1->identifier()});
        show.rootGroup()->setChildren({movers->identifier, washes->identifier, haze->identifier()});
        show.setConversionGroups({movers, washes});
        show.setConversions({spot1, spot2, wash1, haze});
        window.setOutlineServices({
            .show = [this]() -> Settings& { return show; },
            .network = network,
            .device = device,
            .saveShow = [this] { ++saves; },
            .publishSelection = [this](ConversionList list) { published.push_back(std::move(list)); },
            .commit = [this](Outline outline, const OutlineNode& node, OutlineColumn column, const QVariant& value) {
                // Records the edit and reports success without writing it to the conversion, so a
                // test looks for the new value in commits.
                commits.push_back({outline, node.identifier(), column, value});
                return true;
            },
        });
        // All three are loaded whichever mode is on screen, because the tests also read trees that
        // are not showing.
        for (Outline outline : {Outline::edit, Outline::show, Outline::active}) window.reloadOutline(outline);
        window.resize(1300, 640);
        window.show();
        processEvents();
    }

    void processEvents() {
        // Several passes, since handling one event can post another.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    QTreeView* view(Outline outline) { return window.outlineView(outline); }
    void clickMode(const char* button) {
        window.findChild<QPushButton*>(button)->click();
        processEvents();
    }

    // The commit callback fills this from a braced list, so the order of the fields matters.
    struct Commit {
        Outline outline;
        Uuid row;
        OutlineColumn column;
        QVariant value;
    };

    QApplication& application = test::qtApplication();
    std::shared_ptr<ConversionGroup> movers = group("Movers", true), washes = group("Washes", false);
    // Spot 2 is the one conversion made disabled, which keeps it out of the Active list.
    std::shared_ptr<Conversion> spot1 = conversion("Spot 1", true, 1, 1), spot2 = conversion("Spot 2", false, 1, 17),
                                wash1 = conversion("Wash 1", true, 2, 1), haze = conversion("Haze", true, 0, 5);
    MainWindow window;
    int saves = 0;
    // One entry for each publishing, newest last, so back() is the latest selection.
    std::vector<ConversionList> published;
    std::vector<Commit> commits;
};

TEST_F(OutlineWindowTest, EachModeShowsItsOutlineAndItsColumnsAndIsPhotographed) {
    QtWarnings warnings;
    network.output = true;
    // The network flag changes after the fixture has loaded the outline, so the typeState cells
    // are asked for again.
    window.reloadCells(Outline::edit, {}, {"typeState"});
    struct Mode {
        const char* button;
        Outline outline;
        const char* file;
        int topRows;
    };
    // Edit comes last so that the window ends in Edit mode, which the display mode check after the
    // loop relies on. The count of 3 has two origins: Edit and Show have Movers, Washes and Haze
    // at the top level, while Active lists the enabled conversions Spot 1, Wash 1 and Haze.
    const Mode modes[]{{"showModeButton", Outline::show, "main_window_show.png", 3},
                       {"activeModeButton", Outline::active, "main_window_active.png", 3},
                       {"editModeButton", Outline::edit, "main_window_edit.png", 3}};
    for (const Mode& mode : modes) {
        clickMode(mode.button);
        auto* stack = window.findChild<QStackedWidget*>("outlineStackView");
        EXPECT_EQ(stack->currentWidget(), view(mode.outline)) << mode.button;
        EXPECT_EQ(view(mode.outline)->model()->rowCount(), mode.topRows) << mode.button;
        const QImage image = window.grab().toImage();
        EXPECT_TRUE(image.save(QString::fromStdString(
            (std::filesystem::path(PELOMAR_BUILD_DIR) / mode.file).string())));
    }
    EXPECT_EQ(device.displayMode(), Device::DisplayMode::edit);
    // The restored group is open in both trees; the Active list holds the enabled ones.
    EXPECT_TRUE(view(Outline::edit)->isExpanded(view(Outline::edit)->model()->index(0, 0)));
    EXPECT_TRUE(view(Outline::show)->isExpanded(view(Outline::show)->model()->index(0, 0)));
    EXPECT_EQ(window.activeRows(), (ConversionList{spot1, wash1, haze}));
    EXPECT_EQ(saves, 0) << "restoring the flags is no change";
    // First start: the Show outline has label, running coordinate and notes; Edit hides its defaults.
    const auto column = [](OutlineColumn c) { return static_cast<int>(c); };
    EXPECT_FALSE(view(Outline::show)->isColumnHidden(column(OutlineColumn::notes)));
    EXPECT_TRUE(view(Outline::show)->isColumnHidden(column(OutlineColumn::outputAddress)));
    EXPECT_TRUE(view(Outline::edit)->isColumnHidden(column(OutlineColumn::logic)));
    EXPECT_FALSE(view(Outline::edit)->isColumnHidden(column(OutlineColumn::outputAddress)));
    EXPECT_EQ(warnings.messages(), std::vector<std::string>{});
}

TEST_F(OutlineWindowTest, ADroppedRowOpensItsGroupInBothOutlinesAndSavesWhileStrangersAreIgnored) {
    QAbstractItemModel* model = view(Outline::edit)->model();
    // Builds what dragging the third top-level row, Haze, would carry; the argument sets only the
    // text expected in it. mimeData() leaves ownership to the caller, hence the unique_ptr.
    const auto drag = [&](const Uuid& row) {
        std::unique_ptr<QMimeData> dragged(model->mimeData({model->index(2, 0)}));
        EXPECT_EQ(dragged->text(), QString::fromStdString(row.toString()));
        return dragged;
    };
    const QModelIndex washesRow = model->index(1, 0);

    // A drop event that no drag of this view started (another program, another window).
    auto stranger = drag(haze->identifier());
    // QDropEvent keeps a bare pointer to the data, so stranger has to stay alive until the event
    // has been delivered.
    QDropEvent foreign(QPointF(20, 20), Qt::MoveAction, stranger.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view(Outline::edit)->viewport(), &foreign);
    EXPECT_FALSE(foreign.isAccepted());
    EXPECT_EQ(washes->children(), (std::vector<Uuid>{wash1->identifier()}));

    // What the view hands the model for its own drop onto Washes.
    const int before = saves;
    // Row -1 with a valid parent means a drop on the parent itself, not between its children. Haze
    // is then expected after Wash 1 in Washes and gone from the root.
    ASSERT_TRUE(model->dropMimeData(drag(haze->identifier()).get(), Qt::MoveAction, -1, 0, washesRow));
    processEvents();
    EXPECT_EQ(washes->children(), (std::vector<Uuid>{wash1->identifier(), haze->identifier()}));
    EXPECT_EQ(show.rootGroup()->children(), (std::vector<Uuid>{movers->identifier, washes->identifier}));
    // The index is fetched again because a plain QModelIndex may not be kept across a change of
    // rows.
    EXPECT_TRUE(view(Outline::edit)->isExpanded(model->index(1, 0)));
    EXPECT_TRUE(view(Outline::show)->isExpanded(view(Outline::show)->model()->index(1, 0)));
    EXPECT_TRUE(washes->expanded());
    // Only growth is checked, because moving the row and opening the group may each save.
    EXPECT_GT(saves, before);
}

TEST_F(OutlineWindowTest, ExpandingInEditOpensShowAndSavesOnce) {
    QTreeView* edit = view(Outline::edit);
    // Washes starts closed, so this is a real change. The group's flag and the Show tree follow
    // it, and there is one save although two views opened the row.
    edit->expand(edit->model()->index(1, 0));
    processEvents();
    EXPECT_TRUE(washes->expanded());
    EXPECT_TRUE(view(Outline::show)->isExpanded(view(Outline::show)->model()->index(1, 0)));
    EXPECT_EQ(saves, 1);
    // The other direction: closing in Show closes Edit as well. No events are processed before the
    // check, so this has to happen within the collapse() call.
    view(Outline::show)->collapse(view(Outline::show)->model()->index(1, 0));
    EXPECT_FALSE(edit->isExpanded(edit->model()->index(1, 0)));
    EXPECT_EQ(saves, 2);
}

TEST_F(OutlineWindowTest, SelectingPublishesTheConversionsAndSearchSelectsTheResult) {
    QTreeView* edit = view(Outline::edit);
    // The group Movers is selected first and Spot 2 is added to it. Only conversions are published
    // and counted, so the list holds Spot 2 alone, and a selected group does not bring in its
    // other child, Spot 1.
    edit->selectionModel()->select(edit->model()->index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    edit->selectionModel()->select(edit->model()->index(1, 0, edit->model()->index(0, 0)),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back(), (ConversionList{spot2}));
    EXPECT_EQ(window.selectedEditConversionCount(), 1);

    // The match ignores case and counts conversions, not groups: "wash" finds Wash 1, while the
    // group Washes adds nothing to the count of 1. The result replaces the earlier selection.
    window.findChild<QLineEdit*>("searchField")->setText("wash");
    EXPECT_EQ(window.findChild<QLabel*>("findResultsCount")->text(), "1 results found");
    EXPECT_EQ(window.selectedRows(Outline::edit), (std::vector<Uuid>{wash1->identifier()}));
    EXPECT_TRUE(edit->isExpanded(edit->model()->index(1, 0))) << "the result's group opened";
}

// Find (Edit menu, Ctrl+F) takes the keyboard to the search field; while the operator types
// there it leaves the text and the cursor alone.
TEST_F(OutlineWindowTest, FindPutsTheKeyboardIntoTheSearchField) {
    QtWarnings warnings;
    // As the program does, the menus are there before the window shows.
    window.hide();
    addOutlineCommandMenus(*window.menuBar(), window,
                           {.show = [this]() -> Settings& { return show; }, .alerts = alerts, .device = device, .saveShow = {}});
    window.show();
    processEvents();
    QAction* find = window.menuBar()->findChild<QAction*>("displaySearchPane");
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->shortcut(), QKeySequence(QKeySequence::Find));
    auto* field = window.findChild<QLineEdit*>("searchField");
    // Keyboard focus needs an active window. The focus is then put into the outline, so that the
    // shortcut has to move it to the field.
    QApplication::setActiveWindow(&window);
    field->setText("spot");
    view(Outline::edit)->setFocus();
    QTest::keyClick(view(Outline::edit), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(field->selectedText(), "spot") << "typing replaces the last search";

    // The field has the focus now. A cursor at 2 with nothing selected is a state that selecting
    // the text again would destroy, so it shows whether a second Find touches the field.
    field->deselect();
    field->setCursorPosition(2);
    find->trigger();
    EXPECT_EQ(field->text(), "spot");
    EXPECT_EQ(field->cursorPosition(), 2);
    EXPECT_FALSE(field->hasSelectedText());

    // The clear button empties the field: the count is of no results, not gone.
    field->clear();
    EXPECT_EQ(window.findChild<QLabel*>("findResultsCount")->text(), "0 results found");
    EXPECT_EQ(warnings.messages(), std::vector<std::string>{});
}

// All after the groups holding every result were closed: nothing stays selected.
TEST_F(OutlineWindowTest, AllWithEveryResultInAClosedGroupSelectsNothing) {
    window.findChild<QLineEdit*>("searchField")->setText("spot");  // Spot 1 and Spot 2 in Movers
    auto* all = window.findChild<QPushButton*>("findAllButton");
    ASSERT_TRUE(all->isEnabled());
    view(Outline::edit)->collapse(view(Outline::edit)->model()->index(0, 0));
    // With an empty selection beforehand the last check would pass even if the button did nothing,
    // so Haze is selected first.
    window.selectRows(Outline::edit, {haze->identifier()});
    all->click();
    EXPECT_TRUE(window.selectedRows(Outline::edit).empty());
}

TEST_F(OutlineWindowTest, SelectedRowsComeInTreeOrderWithoutRowsInClosedGroups) {
    for (Outline outline : {Outline::edit, Outline::show}) {
        SCOPED_TRACE(outline == Outline::edit ? "edit" : "show");
        QTreeView* tree = view(outline);
        QAbstractItemModel* model = tree->model();
        const QModelIndex moversRow = model->index(0, 0), washesRow = model->index(1, 0);
        // Replaces the selection by adding the rows one at a time in the order given, which lets a
        // test select them in an order other than the tree's.
        auto select = [&](const std::vector<QModelIndex>& rows) {
            tree->selectionModel()->clearSelection();
            for (const QModelIndex& row : rows)
                tree->selectionModel()->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        };
        // Selected bottom up and inside out; a group's row comes before its children, a
        // later top-level row after them.
        select({model->index(2, 0), model->index(1, 0, moversRow), model->index(0, 0, washesRow), moversRow});
        EXPECT_EQ(window.selectedRows(outline), (std::vector<Uuid>{movers->identifier, spot2->identifier(),
                                                                   haze->identifier()}))
            << "Wash 1 is inside closed Washes";
        tree->expand(washesRow);
        // With Washes open, Wash 1 counts too, and it is placed by its group: after Spot 1 in
        // Movers and before the top-level row Haze.
        select({model->index(0, 0, washesRow), model->index(2, 0), moversRow, model->index(0, 0, moversRow)});
        EXPECT_EQ(window.selectedRows(outline), (std::vector<Uuid>{movers->identifier, spot1->identifier(),
                                                                   wash1->identifier(), haze->identifier()}));
        // Edit and Show share the open state, so Washes left open here would make Wash 1 turn up
        // in the first check of the Show pass.
        tree->collapse(washesRow);
    }
}

TEST_F(OutlineWindowTest, DoubleClickEditsOnlyEditableTextCells) {
    // An open editor is a line edit parented to the viewport, so the number of those tells whether
    // a cell is being edited.
    auto editors = [](QTreeView* outline) { return outline->viewport()->findChildren<QLineEdit*>().size(); };
    QTreeView* edit = view(Outline::edit);
    const QModelIndex label = edit->model()->index(2, static_cast<int>(OutlineColumn::label));
    // Emitting the signal by hand reaches just the slots connected to it. No mouse event is sent,
    // so the view's own edit triggers play no part.
    emit edit->doubleClicked(edit->model()->index(2, static_cast<int>(OutlineColumn::enabled)));
    EXPECT_EQ(editors(edit), 0) << "a check box is no text field";
    emit edit->doubleClicked(label);
    ASSERT_EQ(editors(edit), 1);
    auto* field = edit->viewport()->findChild<QLineEdit*>();
    EXPECT_EQ(field->text(), "Haze");
    field->setText("Haze DS");
    // Calling the delegate directly stands for finishing the edit: the model passes the new text
    // on to the commit callback, once.
    edit->itemDelegate()->setModelData(field, edit->model(), label);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].column, OutlineColumn::label);
    EXPECT_EQ(commits[0].value.toString(), "Haze DS");
    EXPECT_EQ(commits[0].row, haze->identifier());

    for (QTreeView* other : {view(Outline::show), view(Outline::active)}) {
        // Row 2 is Haze in both trees: the third top-level row in Show and the third enabled
        // conversion in Active.
        emit other->doubleClicked(other->model()->index(2, static_cast<int>(OutlineColumn::notes)));
        EXPECT_EQ(editors(other), 0) << "read-only text";
    }
    emit view(Outline::show)->doubleClicked(QModelIndex());  // below the last row
    EXPECT_EQ(editors(view(Outline::show)), 0);
}

TEST_F(OutlineWindowTest, TheColumnsMenuFollowsTheModeAndStoresItsChoice) {
    QtWarnings warnings;
    // The test deletes each menu it is given before it asks for the next one.
    QMenu* menu = window.makeColumnsMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), "editColumnsMenu");
    // The disabled title, then the three choices between separators, then one item per column.
    auto head = [](QMenu* shown) {
        // The first six entries are the title, the three choices and the separators around them.
        // That puts None at index 2, All at 3 and Default at 4, the positions used further down.
        std::vector<std::string> texts;
        for (QAction* action : shown->actions().mid(0, 6))
            texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
        return texts;
    };
    EXPECT_EQ(head(menu), (std::vector<std::string>{"Edit Columns", "-", "None", "All", "Default", "-"}));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_EQ(menu->actions()[2]->objectName(), "none");
    EXPECT_EQ(menu->actions()[4]->objectName(), "defaults");
    QAction* notes = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == "Notes") notes = action;
    ASSERT_NE(notes, nullptr);
    EXPECT_TRUE(notes->isChecked());
    // Taken while the column is still showing, to play the part of an editor that was opened
    // earlier.
    const QModelIndex hazeNotes = view(Outline::edit)->model()->index(2, static_cast<int>(OutlineColumn::notes));
    notes->trigger();
    EXPECT_TRUE(view(Outline::edit)->isColumnHidden(static_cast<int>(OutlineColumn::notes)));
    // In the stored choice true goes with a hidden column, not with a shown one.
    EXPECT_EQ(storedDevice()->editColumns().at("notes"), true);
    // An edit begun before the column went away changes nothing.
    EXPECT_FALSE(view(Outline::edit)->model()->setData(hazeNotes, "late"));
    EXPECT_TRUE(commits.empty());
    delete menu;

    // Show and Active share one columns menu, as its title says, so its object name is that of
    // Show even when Active is the current mode.
    clickMode("activeModeButton");
    menu = window.makeColumnsMenu();
    EXPECT_EQ(menu->objectName(), "showColumnsMenu");
    EXPECT_EQ(head(menu), (std::vector<std::string>{"Show/Active Columns", "-", "None", "All", "Default", "-"}));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    // "None" hides every listed Show column, and its twin with it.
    menu->actions()[2]->trigger();
    EXPECT_TRUE(view(Outline::show)->isColumnHidden(static_cast<int>(OutlineColumn::label)));
    EXPECT_TRUE(view(Outline::active)->isColumnHidden(static_cast<int>(OutlineColumn::label)));
    delete menu;
    EXPECT_TRUE(logged("[User] [Button] Columns"));
    EXPECT_EQ(warnings.messages(), std::vector<std::string>{});
}

TEST_F(OutlineWindowTest, KioskModeShowsTheShowModesFullScreen) {
    // Kiosk presentation needs both the device flag and a mode other than Edit. Flag on with Show
    // gives true, flag on with Edit gives false, and flag off with Active gives false.
    device.setKioskMode(true);
    clickMode("showModeButton");
    EXPECT_TRUE(window.kioskPresentation());
    EXPECT_FALSE(window.findChild<QLineEdit*>("searchField")->isEnabled());
    clickMode("editModeButton");
    EXPECT_FALSE(window.kioskPresentation());
    device.setKioskMode(false);
    clickMode("activeModeButton");
    EXPECT_FALSE(window.kioskPresentation());
}

}  // namespace
}  // namespace pelomar
