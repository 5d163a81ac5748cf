/*
 * Drives the Qt item models behind the conversion outlines: the edit tree, the show outline laid
 * over it as a proxy, and the flat list of active conversions. The tests change groups and
 * conversions, call reload and then read rows through indexes as a view would. A
 * QAbstractItemModelTester in fatal mode listens to the tree and to the active list, so a broken
 * signal order or parent link ends the run inside reload, before an expectation is reached.
 */
#include "shell/main_window/ConversionTreeModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QCoreApplication>

#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "model/OutputSystemType.h"
#include "shell/main_window/ActiveConversionsModel.h"
#include "shell/main_window/MainWindowController.h"

namespace pelomar {
namespace {

// Qt allows one application object at a time, so all tests of the process share this one, made on
// the first call and never deleted. argc and argv are static because QCoreApplication keeps using
// them for as long as it lives.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "pelomar-tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

std::shared_ptr<ConversionGroup> modelGroup(const std::string& label) {
    auto made = std::make_shared<ConversionGroup>();
    made->setLabel(label);
    return made;
}

std::shared_ptr<Conversion> modelConversion(const std::string& label) {
    auto made = std::make_shared<Conversion>(false);
    made->setLabel(label);
    made->setNotes(label + " notes");
    return made;
}

class ConversionTreeModelTest : public ::testing::Test {
protected:
    ConversionTreeModelTest() { application(); }

    void reload() { model.reload(root, groups, conversions); }
    // Moves to the label column of the same row first, so an index in whatever column will do.
    QString label(const QModelIndex& index) const {
        return model.data(index.siblingAtColumn(static_cast<int>(OutlineColumn::label))).toString();
    }

    std::shared_ptr<ConversionGroup> root = modelGroup("Root");
    ConversionGroupList groups;
    ConversionList conversions;
    ConversionTreeModel model;
    // Declared after the model because it takes the model's address; it is destroyed first for the
    // same reason.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(ConversionTreeModelTest, StaysConsistentThroughReloadsOfAGrowingAndCyclicTree) {
    auto a = modelConversion("Spot 1"), b = modelConversion("Wash 1"), c = modelConversion("Lab 1");
    conversions = {a, b, c};
    root->setChildren({a->identifier(), b->identifier(), c->identifier()});
    reload();
    EXPECT_EQ(model.rowCount(), 3);

    // Add a group, then make a group from the selection of Wash 1 and Lab 1.
    auto movers = modelGroup("Movers");
    // Child lists hold identifiers only. The group object itself reaches the model through the
    // groups argument of reload, so both have to be set.
    groups = {movers};
    root->setChildren({a->identifier(), movers->identifier});
    movers->setChildren({b->identifier(), c->identifier()});
    reload();
    ASSERT_EQ(model.rowCount(), 2);
    // Indexes are fetched anew after each reload, since a plain QModelIndex must not be kept
    // across a change of the model.
    const QModelIndex moversIndex = model.index(1, 0);
    EXPECT_EQ(label(moversIndex), "Movers");
    EXPECT_EQ(model.rowCount(moversIndex), 2);
    EXPECT_EQ(model.rowCount(model.index(1, 3)), 0) << "only column 0 has children";
    // Children keep the order of setChildren: Wash 1 is row 0 under Movers and Lab 1 is row 1. The
    // cell is taken in the notes column to show that its parent is still the column 0 index of
    // Movers.
    const QModelIndex lab = model.index(1, static_cast<int>(OutlineColumn::notes), moversIndex);
    EXPECT_EQ(model.data(lab).toString(), "Lab 1 notes");
    EXPECT_EQ(model.parent(lab), moversIndex);
    EXPECT_EQ(model.indexOf(c->identifier()), model.index(1, 0, moversIndex));
    EXPECT_EQ(model.data(model.indexOf(c->identifier()), ConversionTreeModel::kIdentifierRole).toString(),
              QString::fromStdString(c->identifier().toString()));

    // A group listing itself and its parent is shown once.
    auto inner = modelGroup("Inner");
    groups = {movers, inner};
    movers->setChildren({b->identifier(), inner->identifier});
    inner->setChildren({inner->identifier, movers->identifier, c->identifier()});
    reload();
    const QModelIndex innerIndex = model.index(1, 0, model.index(1, 0));
    EXPECT_EQ(label(innerIndex), "Inner");
    // Inner lists itself, Movers and Lab 1. The first two are already shown above and would
    // recurse without end, so they get no row and Lab 1 alone is counted.
    EXPECT_EQ(model.rowCount(innerIndex), 1);

    // The groups and conversions are still passed to reload here. Only what can be reached from
    // the root's child list gets a row, so the tree is empty.
    root->setChildren({});
    reload();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(ConversionTreeModelTest, ReadingChangesNothing) {
    auto a = modelConversion("Spot 1");
    conversions = {a};
    root->setChildren({a->identifier()});
    reload();
    const QModelIndex label = model.index(0, static_cast<int>(OutlineColumn::label));
    // Views ask for counts and texts as often as they like, so repeated reads must give the same
    // answers and leave the root's child list alone.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(model.rowCount(), 1);
        EXPECT_EQ(model.data(label).toString(), "Spot 1");
    }
    EXPECT_EQ(root->children(), std::vector<Uuid>{a->identifier()});
    // For the identifier role the header answers with the column's raw text, which differs from
    // the enumerator: chanParam gives "channelParameter".
    EXPECT_EQ(model.headerData(static_cast<int>(OutlineColumn::chanParam), Qt::Horizontal,
                               ConversionTreeModel::kIdentifierRole)
                  .toString(),
              "channelParameter");
}


int column(OutlineColumn c) { return static_cast<int>(c); }

TEST_F(ConversionTreeModelTest, EditAndShowAnswerTheirOwnEditabilityAndCommitOnlyWhatTheyAllow) {
    auto a = modelConversion("Spot 1");
    a->setOutputSystemType(OutputSystemType::sAcn);
    auto movers = modelGroup("Movers");
    groups = {movers};
    conversions = {a};
    root->setChildren({movers->identifier, a->identifier()});
    reload();
    ShowOutlineModel show(model);
    QAbstractItemModelTester showTester{&show, QAbstractItemModelTester::FailureReportingMode::Fatal};

    std::vector<std::pair<Outline, OutlineColumn>> commits;
    bool accept = true;
    // Takes the place of the code that writes an edit. setData returns this callback's answer, so
    // clearing accept later plays a refused write. A node carries either a conversion or a group,
    // and the expectation picks the identifier to match.
    model.setCommit([&](Outline outline, const OutlineNode& node, OutlineColumn c, const QVariant&) {
        EXPECT_EQ(node.conversion ? node.conversion->identifier() : node.group->identifier,
                  node.conversion ? a->identifier() : movers->identifier);
        commits.emplace_back(outline, c);
        return accept;
    });

    // The root lists Movers first, so the conversion is row 1. The same cell is then read through
    // both outlines: the edit tree offers a check box, the show outline does not.
    const QModelIndex native = model.index(1, column(OutlineColumn::native));
    EXPECT_TRUE(model.flags(native) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(show.flags(show.mapFromSource(native)) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(show.data(show.mapFromSource(native), kControlEnabledRole).toBool(), false);
    EXPECT_TRUE(show.flags(show.mapFromSource(native)) & Qt::ItemIsSelectable) << "disabled rows still select";

    EXPECT_TRUE(model.setData(native, Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(show.setData(show.mapFromSource(native), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(model.setData(native, "text", Qt::EditRole)) << "a check box takes no text";
    // This index comes from the show model itself. Indexes of the tree have to pass through
    // mapFromSource first, since a proxy accepts only its own.
    const QModelIndex groupLabel = show.index(0, column(OutlineColumn::label));
    EXPECT_TRUE(show.flags(groupLabel) & Qt::ItemIsEditable);
    EXPECT_TRUE(show.setData(groupLabel, "Spots"));
    EXPECT_FALSE(model.setData(model.index(0, column(OutlineColumn::notes)), "x")) << "a group has no notes cell";
    // The callback still runs and records the notes edit; only its answer changes, and setData
    // passes that on as false.
    accept = false;
    EXPECT_FALSE(model.setData(model.index(1, column(OutlineColumn::notes)), "refused"));
    // Six edits were tried and three reached the callback: native through edit, label through
    // show, and the refused notes. The other three were turned down by the models before any
    // commit.
    EXPECT_EQ(commits, (std::vector<std::pair<Outline, OutlineColumn>>{{Outline::edit, OutlineColumn::native},
                                                                       {Outline::show, OutlineColumn::label},
                                                                       {Outline::edit, OutlineColumn::notes}}));
}

TEST_F(ConversionTreeModelTest, DragsCarryEachRowsIdentifierOnceInRowOrderFromEditOnly) {
    auto a = modelConversion("Spot 1"), b = modelConversion("Wash 1");
    auto movers = modelGroup("Movers");
    groups = {movers};
    conversions = {a, b};
    root->setChildren({a->identifier(), movers->identifier});
    movers->setChildren({b->identifier()});
    reload();
    const QModelIndex inside = model.index(0, column(OutlineColumn::notes), model.index(1, 0));
    // Four indexes name three rows: Wash 1 inside Movers, Spot 1 twice and Movers. The text lists
    // each row once and in tree order, so Wash 1 comes last although it was picked first.
    const QModelIndexList dragged{inside, model.index(0, 0), model.index(0, 5), model.index(1, 2)};
    // mimeData hands the caller a new object to own, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(model.mimeData(dragged));
    ASSERT_TRUE(data);
    const QString expected = QString::fromStdString(a->identifier().toString() + "\n" +
                                                    movers->identifier.toString() + "\n" + b->identifier().toString());
    EXPECT_EQ(data->text(), expected);
    EXPECT_EQ(QString::fromUtf8(data->data(kOutlineIdentifiersMimeType)), expected);
    EXPECT_TRUE(model.flags(inside) & Qt::ItemIsDragEnabled);
    ShowOutlineModel show(model);
    EXPECT_FALSE(show.flags(show.mapFromSource(inside)) & Qt::ItemIsDragEnabled);
    EXPECT_EQ(show.mimeData({show.mapFromSource(inside)}), nullptr);
}

TEST(ActiveConversionsModel, IsASnapshotUntilTheNextReload) {
    application();
    auto a = modelConversion("Spot 1"), b = modelConversion("Wash 1");
    a->setEnabled(true);
    b->setEnabled(true);
    ActiveConversionsModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    model.reload({a, b});
    ASSERT_EQ(model.rowCount(), 2);
    a->setEnabled(false);  // the engine, between two reloads
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0, column(OutlineColumn::label))).toString(), "Spot 1");
    EXPECT_FALSE(model.flags(model.index(1, column(OutlineColumn::label))) & Qt::ItemIsEditable);
    // Wash 1 is still enabled, so the refusal is not due to a stale row: this list takes no edits
    // at all.
    EXPECT_FALSE(model.setData(model.index(1, column(OutlineColumn::enabled)), Qt::Unchecked, Qt::CheckStateRole));
    model.reload({a, b});
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.conversion(model.index(0, 0)), b);
    // A default QModelIndex is Qt's invalid index, the answer for a conversion that has no row.
    EXPECT_EQ(model.indexOf(a->identifier()), QModelIndex());
    model.reload({});
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(ActiveConversionsModel, AReloadRemovesAndInsertsOnlyTheRowsThatChanged) {
    application();
    auto a = modelConversion("Spot 1"), b = modelConversion("Wash 1"), c = modelConversion("Spot 2"),
         d = modelConversion("Wash 2");
    // Wash 2 stays out, so the first reload shows Spot 1, Wash 1 and Spot 2 at rows 0 to 2 and the
    // selection below falls on Spot 2.
    for (const auto& each : {a, b, c}) each->setEnabled(true);
    ActiveConversionsModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    model.reload({a, b, c, d});
    // A selection model follows its rows through insert and remove signals but loses them on a
    // reset, which makes it a direct check on how reload reports its changes.
    QItemSelectionModel selection(&model);
    selection.select(model.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    int resets = 0, removed = 0, inserted = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });

    b->setEnabled(false);
    d->setEnabled(true);
    // The rows go from a, b, c to a, c, d. One removal and one insertion cover that, and c moves
    // from row 2 to row 1 with its selection.
    model.reload({a, b, c, d});
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(inserted, 1);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.conversion(model.index(1, 0)), c);
    EXPECT_EQ(model.conversion(model.index(2, 0)), d);
    ASSERT_EQ(selection.selectedRows().size(), 1) << "the selected row stays selected";
    EXPECT_EQ(model.conversion(selection.selectedRows().front()), c);

    model.reload({d, c, a});  // the show's order changed: rows are laid out anew
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(model.conversion(model.index(0, 0)), d);
}

}  // namespace
}  // namespace pelomar
