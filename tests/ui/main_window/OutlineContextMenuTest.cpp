/*
 * Exercises the right-click menu of the Edit outline in a live MainWindow. The fixture puts three
 * conversions into the show, connects the window to them, switches to Edit mode and then looks up
 * the two menus by object name. A test fills the pasteboard, sends a context menu event to a row,
 * reads or triggers entries and closes the menu again. The pasteboard is reached through a free
 * function, so its contents carry over from step to step and are cleared at both ends of a test.
 */
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "shell/ShellFixture.h"
#include "support/QtTestApplication.h"
#include "ui/main_window/MainWindow.h"

namespace pelomar {
namespace {

std::shared_ptr<Conversion> menuConversion(const std::string& label, ConversionType type, double inhibit) {
    auto made = std::make_shared<Conversion>(false);
    made->setLabel(label);
    made->setConversionType(type);
    made->setInhibitLevel(inhibit);
    return made;
}

// root: [Spot (array), Haze (array intensity), Wash (map)], in Edit mode with the tree commands.
class OutlineContextMenuTest : public test::ShellFixture {
protected:
    OutlineContextMenuTest() {
        show.rootGroup()->setChildren({spot->identifier(), haze->identifier(), wash->identifier()});
        show.setConversions({spot, haze, wash});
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
        window.reloadOutline(Outline::edit);
        window.resize(900, 400);
        window.show();
        window.findChild<QPushButton*>("editModeButton")->click();
        processEvents();
        appPasteboard().clearContents();
        menu = window.findChild<QMenu*>("OutlineContextMenu");
        pasteIntoMenu = window.findChild<QMenu*>("PasteIntoMenu");
    }
    ~OutlineContextMenuTest() override { appPasteboard().clearContents(); }

    void processEvents() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    QTreeView* view() { return window.outlineView(Outline::edit); }
    // A right click on the row of `row`, as the view receives it.
    void openOn(const std::shared_ptr<Conversion>& row) {
        // visualRect() is empty for an index in a hidden column, so the click is aimed at the
        // first column still showing.
        int column = 0;
        while (view()->isColumnHidden(column)) ++column;
        const QRect place = view()->visualRect(view()->model()->index(rowOf(row), column));
        QContextMenuEvent event(QContextMenuEvent::Mouse, place.center(), view()->viewport()->mapToGlobal(place.center()));
        QApplication::sendEvent(view()->viewport(), &event);
    }
    void close() {
        menu->hide();
        processEvents();
    }
    // Position in the show's conversion list, which equals the tree row only because the root's
    // children are set in the same order and there are no groups. An unknown conversion yields 3,
    // one past the last row.
    int rowOf(const std::shared_ptr<Conversion>& row) {
        const ConversionList rows = show.conversions();
        return static_cast<int>(std::find(rows.begin(), rows.end(), row) - rows.begin());
    }
    QAction* item(QMenu* in, const char* identifier) { return in->findChild<QAction*>(identifier); }
    // Gives null when no entry has exactly this text. The tests trigger the result directly, so
    // the title has to match.
    QAction* titled(const char* title) {
        for (QAction* action : menu->actions())
            if (action->text() == title) return action;
        return nullptr;
    }
    std::map<std::string, bool> submenuStates() {
        // Emitting aboutToShow runs its slots as opening the submenu would, so the states are read
        // after any update they make.
        emit pasteIntoMenu->aboutToShow();
        std::map<std::string, bool> states;
        for (const char* identifier : {"inputOutput", "inputExtents", "logicTime", "inhibitLevel"})
            states[identifier] = item(pasteIntoMenu, identifier)->isEnabled();
        return states;
    }

    // Declared ahead of the window because members are built in this order and a QWidget needs the
    // application object first.
    QApplication& application = test::qtApplication();
    // Types and inhibit levels all differ: the types bear on which Paste Into entries are enabled,
    // and the levels 10, 40 and 70 tell which conversion a pasted value came from.
    std::shared_ptr<Conversion> spot = menuConversion("Spot", ConversionType::array, 10),
                                haze = menuConversion("Haze", ConversionType::arrayIntensity, 40),
                                wash = menuConversion("Wash", ConversionType::map, 70);
    MainWindow window;
    QMenu* menu = nullptr;
    QMenu* pasteIntoMenu = nullptr;
    int saves = 0;
};

TEST_F(OutlineContextMenuTest, OpensOnTheClickedRowAndEnablesPasteIntoFromThePasteboard) {
    ASSERT_TRUE(menu && pasteIntoMenu);
    QAction* pasteInto = item(menu, "pasteInto");
    ASSERT_TRUE(pasteInto);
    EXPECT_EQ(pasteInto->menu(), pasteIntoMenu);

    // Spot selected, the menu opened on Haze: the commands take Haze alone.
    window.selectRows(Outline::edit, {spot->identifier()});
    openOn(haze);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(window.clickedRow(Outline::edit), haze->identifier());
    // Nothing on the pasteboard yet: the entries keep their state.
    EXPECT_TRUE(pasteInto->isEnabled());
    titled("Copy")->trigger();
    EXPECT_EQ(appPasteboard().string(), haze->identifier().toString());
    close();
    EXPECT_EQ(window.clickedRow(Outline::edit), std::nullopt);

    openOn(spot);
    EXPECT_TRUE(pasteInto->isEnabled());
    // The pasteboard holds Haze, an array intensity conversion, and Spot is an array: for that
    // pair all four entries are enabled.
    EXPECT_EQ(submenuStates(), (std::map<std::string, bool>{
                                   {"inputOutput", true}, {"inputExtents", true}, {"logicTime", true}, {"inhibitLevel", true}}));
    close();

    // Two rows copied: the entries go off and the submenu keeps what it had.
    window.selectRows(Outline::edit, {spot->identifier(), wash->identifier()});
    // Wash belongs to the selection this time, so Copy takes both selected rows, unlike Haze
    // above, which was clicked outside the selection.
    openOn(wash);
    EXPECT_EQ(window.clickedRow(Outline::edit), wash->identifier());
    titled("Copy")->trigger();
    EXPECT_EQ(appPasteboard().readIdentifiers(), (std::vector<Uuid>{spot->identifier(), wash->identifier()}));
    close();
    openOn(spot);
    EXPECT_FALSE(pasteInto->isEnabled());
    EXPECT_TRUE(submenuStates().at("inhibitLevel"));
    close();

    // A single identifier again, written without the Copy command. Wash is a map and Spot an
    // array, and for that pair just the inputOutput entry stays enabled.
    appPasteboard().writeIdentifiers(std::vector<Uuid>{wash->identifier()});
    openOn(spot);
    EXPECT_TRUE(pasteInto->isEnabled());
    EXPECT_EQ(submenuStates(), (std::map<std::string, bool>{
                                   {"inputOutput", true}, {"inputExtents", false}, {"logicTime", false}, {"inhibitLevel", false}}));
    close();
}

TEST_F(OutlineContextMenuTest, PasteIntoFromTheSubmenuReplacesTheClickedRowsField) {
    appPasteboard().writeIdentifiers(std::vector<Uuid>{haze->identifier()});
    window.selectRows(Outline::edit, {spot->identifier()});
    openOn(wash);
    // The answer is set before the trigger because the command may ask its question before
    // trigger() returns.
    alerts.answer("Replace");
    item(pasteIntoMenu, "inhibitLevel")->trigger();
    close();
    ASSERT_EQ(alerts.titles(), std::vector<std::string>{"Replace Inhibit Level?"});
    // Haze's 40 from the pasteboard takes the place of Wash's 70.
    EXPECT_EQ(wash->inhibitLevel(), 40);
    EXPECT_EQ(spot->inhibitLevel(), 10) << "the selection outside the clicked row is left alone";
    EXPECT_EQ(saves, 1);
}

}  // namespace
}  // namespace pelomar
