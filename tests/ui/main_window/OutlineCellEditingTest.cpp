/*
 * Edits the cells of the Edit outline in a MainWindow by mouse, by keyboard and through the model,
 * then checks the conversions behind them. The fixture builds a small show, hands it to the window
 * through its outline services and counts each request to save, so a test can tell that an edit
 * was committed once and not once per row. Cells are found by the conversion's identifier, and
 * clicks are sent to the viewport at the place where the cell is drawn. Pop-ups and editors are
 * observed through presenters that record what they are given. Several tests also require that Qt
 * printed no warning on the way.
 */
#include <functional>

#include <QApplication>
#include <QAction>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "model/Fixture.h"
#include "model/OutputSystemType.h"
#include "model/Parameter.h"
#include "shell/ShellFixture.h"
#include "shell/main_window/OutlineModelRoles.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"
#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"
#include "support/TypedCellEdit.h"
#include "ui/Appearance.h"
#include "ui/main_window/MainWindow.h"

namespace pelomar {
namespace {

// The conversions differ by label and address and share universe 1, so a later change of universe
// to 2 is certain to come from the edit under test.
std::shared_ptr<Conversion> editedConversion(const std::string& label, std::int64_t address) {
    auto made = std::make_shared<Conversion>(false);
    made->setLabel(label);
    made->setOutputUniverse(1);
    made->setOutputAddress(address);
    return made;
}

// The window with its own cell edits: root [Movers (expanded): [Spot 1, Spot 2], Haze].
class OutlineCellEditingTest : public test::ShellFixture {
protected:
    // Fills the show first and loads the outlines after it. Groups refer to their children by
    // identifier, so the conversions themselves have to be handed to the show as well.
    OutlineCellEditingTest() {
        movers->setLabel("Movers");
        // The rows in a collapsed group have no place on screen, and the clicks on Spot 1 and Spot
        // 2 would have nothing to aim at.
        movers->setExpanded(true);
        movers->setChildren({spot1->identifier(), spot2->identifier()});
        show.rootGroup()->setChildren({movers->identifier, haze->identifier()});
        show.setConversionGroups({movers});
        show.setConversions({spot1, spot2, haze});
        // Saving only raises a counter, which the tests read as the number of committed edits. The
        // alerts object is the fixture's own, so a test can set the answer to a question
        // beforehand.
        window.setOutlineServices({
            .show = [this]() -> Settings& { return show; },
            .network = network,
            .device = device,
            .saveShow = [this] { ++saves; },
            .publishSelection = [](ConversionList) {},
            .commit = {},
            .alerts = &alerts,
            .pasteboard = &appPasteboard(),
        });
        for (Outline outline : {Outline::edit, Outline::show, Outline::active}) window.reloadOutline(outline);
        window.resize(1300, 640);
        window.show();
        processEvents();
    }

    // Opening or closing an editor posts further events, such as focus changes and layout
    // requests, so one call is followed by several passes.
    void processEvents() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    QTreeView* edit() { return window.outlineView(Outline::edit); }
    // Looks the row up by identifier on every call, so the result is right even after rows have
    // been reloaded. The search starts at the first cell, goes down into the groups and stops at
    // the first hit. An unknown conversion gives an invalid index.
    QModelIndex cell(const std::shared_ptr<Conversion>& c, OutlineColumn column) {
        QAbstractItemModel* model = edit()->model();
        const QModelIndexList found = model->match(model->index(0, 0), kIdentifierRole,
                                                   QString::fromStdString(c->identifier().toString()), 1,
                                                   Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? QModelIndex() : found.front().siblingAtColumn(static_cast<int>(column));
    }
    // A click on the check box at the left of the cell, press and release as the mouse sends them.
    void clickCheck(const QModelIndex& index) {
        // The cell must be scrolled into view before its rectangle is read, since visualRect()
        // gives viewport coordinates that change with scrolling.
        edit()->scrollTo(index);
        const QRect rect = edit()->visualRect(index);
        // Ten pixels from the left edge falls on the check box. The centre of the cell, which the
        // button tests use, could miss it.
        const QPointF at(rect.left() + 10, rect.center().y());
        for (QEvent::Type kind : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The button state of a mouse event describes the moment after it: the left button is
            // down after the press and no longer among the held buttons after the release. The
            // event goes to the viewport, where an item view takes its mouse input.
            QMouseEvent event(kind, at, edit()->viewport()->mapToGlobal(at), Qt::LeftButton,
                              kind == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(edit()->viewport(), &event);
        }
        processEvents();
    }

    // Declared before the window, as Qt needs an application object before the first widget is
    // built.
    QApplication& application = test::qtApplication();
    std::shared_ptr<ConversionGroup> movers = std::make_shared<ConversionGroup>();
    // These are built before the window and destroyed after it, so the conversions outlive the
    // view that shows them.
    std::shared_ptr<Conversion> spot1 = editedConversion("Spot 1", 1), spot2 = editedConversion("Spot 2", 17),
                                haze = editedConversion("Haze", 33);
    MainWindow window;
    int saves = 0;
};

// A plain press on a row normally makes it the only selected one. The check box must still act on
// the rows that were selected before the press, or ticking one of several rows would change that
// row alone.
TEST_F(OutlineCellEditingTest, ACheckBoxActsOnTheSelectionAsItStoodAtThePress) {
    test::QtWarnings warnings;
    window.selectRows(Outline::edit, {spot1->identifier(), spot2->identifier()});
    clickCheck(cell(spot2, OutlineColumn::sneakOnEnable));
    EXPECT_TRUE(spot1->sneakOnEnable());
    EXPECT_TRUE(spot2->sneakOnEnable());
    EXPECT_FALSE(haze->sneakOnEnable());
    // Reads the tick of the row that was not clicked, to see that the model reports the change as
    // well as the conversion.
    EXPECT_EQ(cell(spot1, OutlineColumn::sneakOnEnable).data(Qt::CheckStateRole).toInt(), Qt::Checked);

    // A row outside the selection acts alone.
    window.selectRows(Outline::edit, {spot1->identifier(), spot2->identifier()});
    clickCheck(cell(haze, OutlineColumn::sneakOnDisable));
    EXPECT_TRUE(haze->sneakOnDisable());
    EXPECT_FALSE(spot1->sneakOnDisable() || spot2->sneakOnDisable());
    // Two clicks make two saves. The first click changed two conversions but counts as one edit.
    EXPECT_EQ(saves, 2);
    EXPECT_TRUE(warnings.messages().empty());
}

// The keys of an item view, on the current cell: F2 and Return edit it, Escape cancels, Tab
// goes on to the next editable cell, Space ticks a check box.
TEST_F(OutlineCellEditingTest, TheKeyboardEditsTheCurrentCell) {
    test::QtWarnings warnings;
    edit()->setFocus();
    // Sends the press without a release and then lets the events run, so an editor has opened or
    // closed by the time the helper returns.
    auto key = [this](QWidget* target, int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        processEvents();
    };
    // An open cell editor is recognised by the focus: it is the line edit that holds it. With the
    // focus on the outline or nowhere the cast gives null, which is how the tests see that no
    // editor is open.
    auto editor = [] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); };
    // Both keys have to open the editor. Escape drops the text each time, so the second round
    // starts from the same label as the first.
    for (int start : {int(Qt::Key_F2), int(Qt::Key_Return)}) {
        SCOPED_TRACE(start);
        edit()->setCurrentIndex(cell(haze, OutlineColumn::label));
        key(edit(), start);
        ASSERT_TRUE(editor()) << "the label is being edited";
        editor()->setText("Fog");
        key(editor(), Qt::Key_Escape);
        EXPECT_FALSE(editor());
        EXPECT_EQ(haze->label(), "Haze") << "Escape keeps the old label";
    }

    edit()->setCurrentIndex(cell(haze, OutlineColumn::label));
    key(edit(), Qt::Key_F2);
    ASSERT_TRUE(editor());
    editor()->setText("Fog");
    key(editor(), Qt::Key_Tab);
    EXPECT_EQ(haze->label(), "Fog") << "Tab commits";
    // Only the column is compared, because which cell comes next depends on the columns that can
    // be edited.
    EXPECT_NE(edit()->currentIndex().column(), static_cast<int>(OutlineColumn::label)) << "and moves on";
    // Tab may have opened an editor in the next cell. It is closed here, so that the Space below
    // goes to the outline and is not typed into a text field.
    if (QWidget* next = QApplication::focusWidget(); next && next != edit()) key(next, Qt::Key_Escape);

    edit()->setFocus();
    edit()->setCurrentIndex(cell(haze, OutlineColumn::sneakOnEnable));
    key(edit(), Qt::Key_Space);
    EXPECT_TRUE(haze->sneakOnEnable());
    EXPECT_TRUE(warnings.messages().empty());
}

// An unticked box stands out from its cell in both appearances, and the mode buttons take the
// appearance that is on when it changes under the open window.
TEST_F(OutlineCellEditingTest, CheckBoxesAndModeButtonsFollowTheAppearanceInUse) {
    test::QtWarnings warnings;
    window.resize(1280, 800);
    processEvents();
    const QModelIndex unticked = cell(haze, OutlineColumn::sneakOnEnable);
    ASSERT_FALSE(haze->sneakOnEnable());
    // Measures how far the frame stands out. The background is sampled near the right edge of the
    // cell, away from the box, and compared with the pixels in the leftmost 24 columns. A
    // background of lightness 250 with a frame pixel of 180 gives 70. The first and last rows are
    // left out to keep lines between the rows from counting as a frame. Cell coordinates are used
    // as image pixels, which needs a device pixel ratio of 1.
    auto frameContrast = [&] {
        const QImage image = edit()->viewport()->grab().toImage();
        // Cut to the image, so that no pixel is read outside it if the cell reaches past the
        // viewport.
        const QRect box = edit()->visualRect(unticked).intersected(image.rect());
        const int background = image.pixelColor(box.right() - 2, box.center().y()).lightness();
        int strongest = 0;
        for (int y = box.top() + 1; y < box.bottom(); ++y)
            for (int x = box.left(); x < box.left() + 24 && x <= box.right(); ++x)
                strongest = std::max(strongest, std::abs(image.pixelColor(x, y).lightness() - background));
        return strongest;
    };
    auto modeButton = [this](const char* name) { return window.findChild<QPushButton*>(name)->styleSheet(); };
    QString lightShowButton;
    // Light has to come first: its style sheet is kept and compared with the dark one, and again
    // with the one after the return to light.
    for (const auto& [appearance, file] : {std::pair{Device::Appearance::light, "main_window_light.png"},
                                           std::pair{Device::Appearance::dark, "main_window_dark.png"}}) {
        SCOPED_TRACE(file);
        applyAppearance(appearance);
        processEvents();
        // Lightness runs from 0 to 255. A difference of 40 or less would leave an empty box hard
        // to find in its cell.
        EXPECT_GT(frameContrast(), 40) << "the unticked box's frame shows";
        if (appearance == Device::Appearance::light) lightShowButton = modeButton("showModeButton");
        // Saves one picture per appearance under the build directory. A failed save fails the test
        // too.
        EXPECT_TRUE(window.grab().save(QString::fromStdString((std::filesystem::path(PELOMAR_BUILD_DIR) / file).string())));
    }
    EXPECT_NE(modeButton("showModeButton"), lightShowButton) << "dark tints";
    applyAppearance(Device::Appearance::light);
    processEvents();
    // Comparing with the first light style sheet, and not just with the dark one, also catches a
    // tint left half changed.
    EXPECT_EQ(modeButton("showModeButton"), lightShowButton) << "back to the light tints, not left dark";
    EXPECT_TRUE(warnings.messages().empty());
}

// A double-click opens the text cell, the typed text replaces its value and Return commits it,
// with nothing for Qt to complain about.
TEST_F(OutlineCellEditingTest, ADoubleClickedTextCellTakesWhatIsTyped) {
    test::QtWarnings warnings;
    // Each case pairs the typed text with a check on the conversion, since one text can fill more
    // than one field: 2/5 sets universe 2 and address 5.
    struct Case {
        OutlineColumn column;
        const char* typed;
        std::function<bool()> stored;
    };
    const Case cases[] = {
        {OutlineColumn::label, "Fog", [this] { return haze->label() == "Fog"; }},
        {OutlineColumn::outputAddress, "2/5", [this] { return haze->outputUniverse() == 2 && haze->outputAddress() == 5; }},
        {OutlineColumn::notes, "DS", [this] { return haze->notes() == "DS"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // An assertion and not an expectation, because the checks after it mean nothing if the
        // text never reached the cell.
        ASSERT_TRUE(test::typeIntoCell(*edit(), cell(haze, c.column), c.typed));
        EXPECT_TRUE(c.stored());
        // The cell has to give back the text as it was typed, so the address is written in the
        // same universe/address form that it is read in.
        EXPECT_EQ(cell(haze, c.column).data().toString(), c.typed);
        EXPECT_EQ(QApplication::focusWidget(), edit()) << "the editor has closed";
    }
    EXPECT_EQ(saves, 3);
    EXPECT_EQ(warnings.messages(), std::vector<std::string>{});
}

// Calls setData() with no editor open. It shows that the commit is the model's work, so an edit
// that fails in the mouse or keyboard tests but passes here points to the editor.
TEST_F(OutlineCellEditingTest, TextAndPopUpCellsCommitThroughTheModel) {
    QAbstractItemModel* model = edit()->model();
    EXPECT_TRUE(model->setData(cell(haze, OutlineColumn::label), "Fog", Qt::EditRole));
    EXPECT_EQ(haze->label(), "Fog");
    EXPECT_EQ(cell(haze, OutlineColumn::label).data().toString(), "Fog");
    EXPECT_TRUE(model->setData(cell(haze, OutlineColumn::outputAddress), "2/5", Qt::EditRole));
    EXPECT_EQ(haze->outputUniverse(), 2);
    EXPECT_EQ(cell(haze, OutlineColumn::outputAddress).data().toString(), "2/5");
    // A pop-up cell takes a map with the index of the chosen item. Indexes start at 0 and the
    // stored range at 1, so item 23 is stored as 24.
    EXPECT_TRUE(model->setData(cell(haze, OutlineColumn::controlRange), QVariantMap{{"index", 23}}, Qt::EditRole));
    EXPECT_EQ(haze->controlRange(), 24);
    // One save for each of the three calls to setData().
    EXPECT_EQ(saves, 3);
}

// The pop-up's menu carries each coordinate's identifier: choosing an item after the show's
// list changed under the open menu still picks the coordinate it showed.
TEST_F(OutlineCellEditingTest, APopUpItemChosenFromTheMenuNamesItsCoordinate) {
    test::QtWarnings warnings;
    auto stage = std::make_shared<Coordinate>(), truss = std::make_shared<Coordinate>();
    // The identifiers 4 and 9 differ from the positions in the list, so a commit by position could
    // not produce the expected value by chance.
    stage->setIdentifier(4);
    stage->setLabel("Stage");
    truss->setIdentifier(9);
    truss->setLabel("Truss");
    setShowCoordinates(show, {stage, truss});
    window.reloadOutline(Outline::edit);
    // Opens the pop-up as an edit of the cell. The menu is built from the list as it is now, with
    // both coordinates in it.
    edit()->edit(cell(haze, OutlineColumn::coordinate));
    processEvents();
    QAction* chosen = nullptr;
    // Finds the item by its text among the menus below the outline, so the test does not rely on
    // its position.
    for (QMenu* menu : edit()->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            if (action->text() == "Truss") chosen = action;
    ASSERT_TRUE(chosen);
    setShowCoordinates(show, {truss});  // Stage removed meanwhile: Truss is now item 1
    // Clicked as the operator does: the menu hides, then its item triggers.
    auto* menu = qobject_cast<QMenu*>(chosen->parent());
    ASSERT_TRUE(menu && menu->isVisible());
    // The action has no widget of its own. Its place comes from the menu, and the click goes to
    // the menu at that point.
    const QPointF at = QRectF(menu->actionGeometry(chosen)).center();
    for (QEvent::Type kind : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(kind, at, menu->mapToGlobal(at), Qt::LeftButton,
                          kind == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(menu, &event);
    }
    processEvents();
    // Truss has identifier 9. It moved up when Stage was removed, so the position it had in the
    // open menu no longer names it.
    EXPECT_EQ(haze->coordinateIdentifier(), 9);
    EXPECT_EQ(saves, 1);
    // The text after the check is evaluated only if the check fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(warnings.messages().empty()) << warnings.messages().front();
}

TEST_F(OutlineCellEditingTest, TheMonitorButtonShowsItsConversionsLiveMonitorAndSelectsItsRowAlone) {
    test::QtWarnings warnings;
    std::vector<std::shared_ptr<ConversionMonitor>> presented;
    // Takes the place of the monitor's window and keeps what it was handed, so nothing opens on
    // screen.
    window.setMonitorPresenter([&](std::shared_ptr<ConversionMonitor> monitor, QPoint) { presented.push_back(monitor); });
    // A hidden column has an empty rectangle, so it has to be shown before a click can be aimed at
    // it.
    edit()->setColumnHidden(static_cast<int>(OutlineColumn::monitor), false);
    // Starts from another row, to make the move of the selection to the clicked row visible.
    edit()->selectionModel()->select(cell(spot1, OutlineColumn::label),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QModelIndex button = cell(spot2, OutlineColumn::monitor);
    edit()->scrollTo(button);
    const QPointF at = QRectF(edit()->visualRect(button)).center();
    for (QEvent::Type kind : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(kind, at, edit()->viewport()->mapToGlobal(at), Qt::LeftButton,
                          kind == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(edit()->viewport(), &event);
    }
    processEvents();
    ASSERT_EQ(presented.size(), 1u);
    // Compares the pointers: the presenter must receive the monitor that the conversion shares,
    // and not a fresh one that would miss its live values.
    EXPECT_EQ(presented[0], spot2->sharedMonitor());
    const QModelIndexList rows = edit()->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].data(kIdentifierRole).toString().toStdString(), spot2->identifier().toString());
    EXPECT_TRUE(warnings.messages().empty()) << warnings.messages().front();
}

// The input/output button opens the editor of the conversion's scene, or a stand-in where that
// editor is still to come; the smoothing button opens the smoothing popover. Both act on a
// conversion row of the Edit outline only and select that row alone.
TEST_F(OutlineCellEditingTest, TheEditorButtonsOpenTheirEditorsForAConversionRowAndSelectItAlone) {
    test::QtWarnings warnings;
    // Stands in for an editor and counts how often the window asks it to reload from the model.
    struct CountingEditor final : ConversionEditor {
        void refreshFromModel() override { ++refreshes; }
        int refreshes = 0;
    };
    auto editor = std::make_shared<CountingEditor>();
    std::vector<EditorHandover> handovers;
    std::vector<std::shared_ptr<Conversion>> smoothed;
    // The first presenter answers in one of two ways: a weak pointer to the editor for the array
    // scene, or nothing for another scene. The return type is written out because the two branches
    // return different types. The second presenter only records the conversion.
    window.setEditorPresenters(
        [&](EditorHandover handover, QPoint) -> std::optional<std::weak_ptr<ConversionEditor>> {
            handovers.push_back(handover);
            if (handover.scene != EditorScene::array) return std::nullopt;
            return editor;
        },
        [&](std::shared_ptr<Conversion> conversion, QPoint) { smoothed.push_back(conversion); });
    // Gives Haze a scene other than the array, so that its button takes the branch without an
    // editor.
    haze->setConversionType(ConversionType::map);
    const auto click = [&](const QModelIndex& button) {
        edit()->scrollTo(button);
        const QPointF at = QRectF(edit()->visualRect(button)).center();
        for (QEvent::Type kind : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(kind, at, edit()->viewport()->mapToGlobal(at), Qt::LeftButton,
                              kind == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(edit()->viewport(), &event);
        }
        processEvents();
    };
    // Compares identifiers, as a selected row is known to the view by its index and not by its
    // conversion.
    const auto selectedAlone = [&](const std::shared_ptr<Conversion>& c) {
        const QModelIndexList rows = edit()->selectionModel()->selectedRows();
        return rows.size() == 1 && rows[0].data(kIdentifierRole).toString().toStdString() == c->identifier().toString();
    };
    // Both button columns must be visible, otherwise their cells have no area to click.
    for (OutlineColumn column : {OutlineColumn::dimensionGrid, OutlineColumn::smoothing})
        edit()->setColumnHidden(static_cast<int>(column), false);

    edit()->selectionModel()->select(cell(spot1, OutlineColumn::label),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    click(cell(spot2, OutlineColumn::dimensionGrid));
    ASSERT_EQ(handovers.size(), 1u);
    EXPECT_EQ(handovers[0].conversion, spot2);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(selectedAlone(spot2));
    // The window holds the open editor weakly and refreshes it after console changes.
    window.consolePatch()->channelListChanged();
    // A single refresh shows that the window kept the editor returned by the presenter and told it
    // once about the change.
    EXPECT_EQ(editor->refreshes, 1);
    // Drops the only strong reference the test has. The notification after it finds no editor any
    // more and has to pass without touching it. The presenter captures this variable by reference,
    // so later clicks must not ask for the array scene and expect an editor.
    editor.reset();
    window.consolePatch()->channelListChanged();

    click(cell(haze, OutlineColumn::dimensionGrid));
    ASSERT_EQ(handovers.size(), 2u);
    // A scene the presenter has no editor for opens nothing.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(selectedAlone(haze));

    click(cell(haze, OutlineColumn::smoothing));
    // The dimension grid click on the same row is not in this list, so the two buttons do not
    // reach each other's presenter.
    EXPECT_EQ(smoothed, (std::vector<std::shared_ptr<Conversion>>{haze}));
    EXPECT_TRUE(selectedAlone(haze));
    // A group row opens nothing.
    click(edit()->model()->index(0, static_cast<int>(OutlineColumn::smoothing)));
    click(edit()->model()->index(0, static_cast<int>(OutlineColumn::dimensionGrid)));
    // Neither count has moved since the clicks on Haze, so the two clicks on the group at row 0
    // reached no presenter.
    EXPECT_EQ(smoothed.size(), 1u);
    EXPECT_EQ(handovers.size(), 2u);
    EXPECT_TRUE(warnings.messages().empty()) << warnings.messages().front();
}

// The parameter item of the channel/parameter pop-up links the conversion to the patch.
TEST_F(OutlineCellEditingTest, AChannelParameterChoiceTakesTheAddressingFromThePatch) {
    auto fixture = std::make_shared<Fixture>();
    auto iris = std::make_shared<Parameter>();
    iris->setLabel("Iris");
    // The offset is added to the channel's address: 101 + 1 gives the 102 expected below. A
    // nonzero offset is needed to tell the parameter's address from the channel's.
    iris->setOffset(1);
    iris->setBit16(false);
    fixture->setParameters({iris});
    auto channel = std::make_shared<Channel>();
    channel->setNumber(12);
    channel->setUniverse(2);
    channel->setAddress(101);
    channel->setFixture(fixture);
    show.console()->setFixtures({fixture});
    show.console()->setChannels({channel});
    // The answer has to be in place before setData(), since the alert it is meant for comes up
    // during that call and nothing could answer it afterwards.
    alerts.answer("Change");
    // The choice names the parameter and its channel by identifier as well as by index. Both are
    // needed, because a fixture's parameters say nothing about which channel uses the fixture.
    EXPECT_TRUE(edit()->model()->setData(cell(haze, OutlineColumn::chanParam),
                                         QVariantMap{{"index", 3},
                                                     {"object", QString::fromStdString(iris->identifier().toString())},
                                                     {"channel", QString::fromStdString(channel->identifier().toString())}},
                                         Qt::EditRole));
    EXPECT_EQ(haze->channel(), channel);
    EXPECT_EQ(haze->parameter(), iris);
    EXPECT_EQ(haze->outputUniverse(), 2);
    EXPECT_EQ(haze->outputAddress(), 102);
    // The expected text is computed by the parameter from the channel and the console's user, so
    // this checks that the conversion took it over and not how it is spelled.
    EXPECT_EQ(haze->output(), iris->oscAddress(*channel, show.console()->oscUser()));
    // Channel, parameter, universe, address and output change together and count as one edit.
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(network.consolePatchRefreshes, 1) << "the console tab shows the parameter as used";
}

}  // namespace
}  // namespace pelomar
