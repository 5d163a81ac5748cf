/*
 * Checks a table model that is filled with whole snapshots of rows. A reload with an unchanged
 * number of rows is announced as changed data and leaves rows and selection alone, while a
 * different number resets the model.
 */
#include "shell/monitoring/MonitoringTableModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>

#include "shell/ports/OutlineCellRoles.h"

namespace pelomar {
namespace {

// Qt allows one application object per process and keeps referring to argc and argv, so these are
// static and the object is created once and never deleted.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "pelomar-tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

TEST(MonitoringTableModel, SnapshotRowsWithTextAndIconCells) {
    application();
    MonitoringTableModel model({"Label", "Output", "Type"});
    // Watches every signal and reload of the model from here on and aborts the test as soon as the
    // item model contract is broken.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 3);

    MonitoringCell icon{"", "MapIntensity", "PMGold", "Map Intensity"};
    model.reload({{textCell("Wash"), textCell("/a=1.0"), icon}, {textCell("Lift")}});
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Output");
    EXPECT_EQ(model.index(0, 1).data().toString(), "/a=1.0");
    EXPECT_EQ(model.index(0, 0).data(kCellKindRole).toInt(), static_cast<int>(CellKind::text));
    const QModelIndex type = model.index(0, 2);
    EXPECT_FALSE(type.data().isValid()) << "an icon has no text";
    EXPECT_EQ(type.data(kCellKindRole).toInt(), static_cast<int>(CellKind::typeState));
    EXPECT_EQ(type.data(kImageRole).toString(), "MapIntensity");
    EXPECT_EQ(type.data(kStateColourRole).toString(), "PMGold");
    EXPECT_EQ(type.data(Qt::ToolTipRole).toString(), "Map Intensity");
    EXPECT_FALSE(model.flags(type).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(model.index(1, 2).data().isValid()) << "a short row leaves its other cells empty";
    EXPECT_EQ(model.flags(model.index(1, 2)), Qt::NoItemFlags);

    // The same number of rows again (the messages at every tick): the cells change, the rows
    // and whatever the view selected stay.
    int resets = 0;
    int changes = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changes; });
    model.reload({{textCell("Wash"), textCell("/a=2.0"), icon}, {textCell("Lift")}});
    EXPECT_EQ(resets, 0);
    // One signal covers the whole reload, not one per cell or row.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(model.index(0, 1).data().toString(), "/a=2.0");
    // Two rows become one, so the view has to start over.
    model.reload({{textCell("Wash")}});
    EXPECT_EQ(resets, 1);

    model.reload({});
    EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
}  // namespace pelomar
