/*
 * Builds a small show in the running program by clicking the main window's buttons and calling its
 * outline commands, then quits and checks the show file that is left. Conversions are made,
 * grouped, dropped, copied and pasted by way of the Edit outline's selection, which is also where
 * the test reads their identifiers. These are kept as strings outside the block, because the
 * window and the group are gone when the file is parsed.
 */
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <map>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/System.h"
#include "model/ConversionGroup.h"
#include "shell/AppDelegate.h"
#include "shell/NetworkControl.h"
#include "shell/main_window/OutlineCommands.h"
#include "shell/main_window/OutlineModelRoles.h"
#include "support/OutlineReader.h"
#include "support/QtTestApplication.h"
#include "support/TemporaryFolder.h"
#include "support/TrackedShow.h"
#include "ui/PelomarApplication.h"
#include "ui/main_window/MainWindow.h"

namespace pelomar {
namespace {

namespace fs = std::filesystem;

// Handles events in short turns until done() holds, which is asked before the first turn; false
// means that 20 seconds went by.
template <typename Done>
bool processWindowEventsUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The program offscreen: build a tree from the window's commands, quit, and read the
// working copy as an outside reader does.
TEST(OutlineCommandsEndToEnd, TheWorkingCopyHoldsTheTreeTheCommandsBuilt) {
    test::qtApplication();
    test::TemporaryFolder data;
    System::setUserDataFolder(data.path());
    const fs::path workingCopy = data / "com.ostvale.Pelomar" / "Settings.pmf";
    std::string dragged, pair, pasted;
    {
        PelomarApplication application;
        application.launch();
        ASSERT_TRUE(processWindowEventsUntil([&] { return application.network().networkStarted(); }));
        MainWindow& window = application.window();
        OutlineCommands* commands = window.outlineCommands();
        ASSERT_TRUE(commands);
        auto* array = window.findChild<QPushButton*>("addConversionArrayButton");
        auto* threeD = window.findChild<QPushButton*>("addConversionSourceTargetButton");
        ASSERT_TRUE(array && threeD);

        array->click();
        const std::vector<Uuid> first = window.selectedRows(Outline::edit);
        array->click();
        std::vector<Uuid> both = first;
        // The second click moves the selection to its own new row, so the two readings add up to 1
        // + 1 = 2; had the first row stayed selected too, they would give 3.
        for (const Uuid& row : window.selectedRows(Outline::edit)) both.push_back(row);
        ASSERT_EQ(both.size(), 2u);
        window.selectRows(Outline::edit, both);
        const std::shared_ptr<ConversionGroup> group = commands->addConversionGroupFromSelection();
        ASSERT_TRUE(group);

        // A new conversion dragged onto the group, as the Edit view hands its own drag over.
        array->click();
        ASSERT_EQ(window.selectedRows(Outline::edit).size(), 1u);
        dragged = window.selectedRows(Outline::edit).front().toString();
        QTreeView* edit = window.outlineView(Outline::edit);
        QAbstractItemModel* model = edit->model();
        // Without the recursive flag match() searches the siblings of the first row, so the group
        // must stand at the top level to be found.
        const QModelIndexList target = model->match(model->index(0, 0), kIdentifierRole,
                                                    QString::fromStdString(group->identifier.toString()));
        ASSERT_EQ(target.size(), 1);
        std::unique_ptr<QMimeData> drag(model->mimeData(edit->selectionModel()->selectedRows()));
        // Row -1 with the group as parent means a drop on the group itself, not between two of its
        // rows.
        ASSERT_TRUE(model->canDropMimeData(drag.get(), Qt::MoveAction, -1, 0, target.front()));
        ASSERT_TRUE(model->dropMimeData(drag.get(), Qt::MoveAction, -1, 0, target.front()));
        window.selectRows(Outline::edit, {});

        threeD->click();
        ASSERT_EQ(window.selectedRows(Outline::edit).size(), 1u);
        pair = window.selectedRows(Outline::edit).front().toString();
        commands->copy();
        commands->paste();
        ASSERT_EQ(window.selectedRows(Outline::edit).size(), 1u);
        pasted = window.selectedRows(Outline::edit).front().toString();

        test::terminateAndRun(application);
        EXPECT_TRUE(application.delegate().readyToTerminate());
    }
    // Cleared once the application is destroyed, so that whatever it stores on its way out still
    // falls in the temporary folder.
    System::setUserDataFolder(std::nullopt);

    const nlohmann::json outline = test::readShowOutline(workingCopy);
    ASSERT_FALSE(outline.is_discarded());
    const nlohmann::json& tree = outline["tree"];
    // The group, the pair and the pasted pair make 3; a drop that copied instead of moving would
    // leave a fourth row.
    ASSERT_EQ(tree.size(), 3u) << tree.dump();
    EXPECT_EQ(tree[0]["group"], "Label");
    ASSERT_EQ(tree[0]["children"].size(), 3u) << tree.dump();
    EXPECT_EQ(tree[0]["children"][2]["conversion"], dragged);
    EXPECT_EQ(tree[1]["conversion"], pair);
    EXPECT_EQ(tree[2]["conversion"], pasted);

    // Three arrays and two pairs; each primary names its own shadow, listed after the primaries.
    const nlohmann::json& conversions = outline["conversions"];
    // 3 arrays + 2 primaries + 2 shadows = 7, so the primaries fill indexes 0 to 4 and the shadows
    // 5 and 6.
    ASSERT_EQ(conversions.size(), 7u) << conversions.dump();
    std::map<std::string, nlohmann::json> byIdentifier;
    for (const nlohmann::json& c : conversions) byIdentifier[c["identifier"]] = c;
    std::set<std::string> shadows;
    for (const std::string& primary : {pair, pasted}) {
        // An identifier that the file lacks gives a null entry here, whose link is no string, so
        // the assertion stops the test.
        const nlohmann::json& link = byIdentifier[primary]["shadowLink"];
        ASSERT_TRUE(link.is_string()) << primary;
        EXPECT_TRUE(byIdentifier[link.get<std::string>()]["shadow"].get<bool>());
        shadows.insert(link.get<std::string>());
    }
    EXPECT_EQ(shadows.size(), 2u);
    EXPECT_FALSE(conversions[4]["shadow"].get<bool>());
    EXPECT_TRUE(conversions[5]["shadow"].get<bool>());
    EXPECT_TRUE(conversions[6]["shadow"].get<bool>());
    // The pasted pair keeps the source's addresses: pan on 1, tilt on 3.
    EXPECT_EQ(byIdentifier[pasted]["address"], 1);
    EXPECT_EQ(byIdentifier[*shadows.rbegin()]["universe"], 1);
}

}  // namespace
}  // namespace pelomar
