#include "shell/main_window/ConversionTreeModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>

#include "model/Conversion.h"
#include "model/ConversionGroup.h"

namespace pelomar {
namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "pelomar-tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

std::shared_ptr<ConversionGroup> group(const std::string& label) {
    auto made = std::make_shared<ConversionGroup>();
    made->setLabel(label);
    return made;
}

std::shared_ptr<Conversion> conversion(const std::string& label) {
    auto made = std::make_shared<Conversion>(false);
    made->setLabel(label);
    made->setNotes(label + " notes");
    return made;
}

class ConversionTreeModelTest : public ::testing::Test {
protected:
    ConversionTreeModelTest() { application(); }

    void reload() { model.reload(root, groups, conversions); }
    QString label(const QModelIndex& index) const {
        return model.data(index.siblingAtColumn(static_cast<int>(OutlineColumn::label))).toString();
    }

    std::shared_ptr<ConversionGroup> root = group("Root");
    ConversionGroupList groups;
    ConversionList conversions;
    ConversionTreeModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(ConversionTreeModelTest, StaysConsistentThroughReloadsOfAGrowingAndCyclicTree) {
    auto a = conversion("Spot 1"), b = conversion("Wash 1"), c = conversion("Lab 1");
    conversions = {a, b, c};
    root->setChildren({a->identifier(), b->identifier(), c->identifier()});
    reload();
    EXPECT_EQ(model.rowCount(), 3);

    // Add a group, then make a group from the selection of Wash 1 and Lab 1.
    auto movers = group("Movers");
    groups = {movers};
    root->setChildren({a->identifier(), movers->identifier});
    movers->setChildren({b->identifier(), c->identifier()});
    reload();
    ASSERT_EQ(model.rowCount(), 2);
    const QModelIndex moversIndex = model.index(1, 0);
    EXPECT_EQ(label(moversIndex), "Movers");
    EXPECT_EQ(model.rowCount(moversIndex), 2);
    EXPECT_EQ(model.rowCount(model.index(1, 3)), 0) << "only column 0 has children";
    const QModelIndex lab = model.index(1, static_cast<int>(OutlineColumn::notes), moversIndex);
    EXPECT_EQ(model.data(lab).toString(), "Lab 1 notes");
    EXPECT_EQ(model.parent(lab), moversIndex);
    EXPECT_EQ(model.indexOf(c->identifier()), model.index(1, 0, moversIndex));
    EXPECT_EQ(model.data(model.indexOf(c->identifier()), ConversionTreeModel::kIdentifierRole).toString(),
              QString::fromStdString(c->identifier().toString()));

    // A group listing itself and its parent is shown once.
    auto inner = group("Inner");
    groups = {movers, inner};
    movers->setChildren({b->identifier(), inner->identifier});
    inner->setChildren({inner->identifier, movers->identifier, c->identifier()});
    reload();
    const QModelIndex innerIndex = model.index(1, 0, model.index(1, 0));
    EXPECT_EQ(label(innerIndex), "Inner");
    EXPECT_EQ(model.rowCount(innerIndex), 1);

    root->setChildren({});
    reload();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(ConversionTreeModelTest, ReadingChangesNothing) {
    auto a = conversion("Spot 1");
    conversions = {a};
    root->setChildren({a->identifier()});
    reload();
    const QModelIndex label = model.index(0, static_cast<int>(OutlineColumn::label));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(model.rowCount(), 1);
        EXPECT_EQ(model.data(label).toString(), "Spot 1");
    }
    EXPECT_EQ(root->children(), std::vector<Uuid>{a->identifier()});
    EXPECT_EQ(model.headerData(static_cast<int>(OutlineColumn::chanParam), Qt::Horizontal,
                               ConversionTreeModel::kIdentifierRole)
                  .toString(),
              "channelParameter");
}

}  // namespace
}  // namespace pelomar
