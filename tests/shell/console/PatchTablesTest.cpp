/*
 * Checks the patch tables from the sort functions up to the controller that drives them. The first
 * tests sort lists in the console, the next fills the three models directly through reload() and
 * reads cells by column name and role. The last one builds a ConsoleTabController and lets it
 * reload the models after selections, an edit and a request from another thread. Model changes
 * asked for in that way are looked at after main.drain().
 */
#include "shell/console/PatchTables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>

#include <thread>

#include "shell/console/ConsoleTabFakes.h"
#include "shell/console/PatchOrder.h"
#include "shell/ports/TableCellRoles.h"

namespace pelomar {
namespace {

using ::testing::ElementsAre;

// Qt allows one application object at a time, so it is made on the first call and then shared by
// all tests; it is not deleted. The arguments are static because QCoreApplication keeps a
// reference to argc and uses argv for as long as it lives.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "patch-tables";
    static char* argv[] = {name, nullptr};
    static auto* made = new QCoreApplication(argc, argv);
    return *made;
}

class PatchTablesTest : public test::PatchFixture {
protected:
    PatchTablesTest() { application(); }

    template <typename List>
    static std::vector<std::string> labels(const List& list) {
        std::vector<std::string> out;
        for (const auto& item : list) out.push_back(item->label());
        return out;
    }
    // Worked out anew from the show on each call, so links and channels must be in place before it
    // is called.
    std::shared_ptr<const UsedPatch> used() { return std::make_shared<UsedPatch>(UsedPatch::of(show.conversions(), console())); }
    // The result of columnOf is dereferenced unchecked, so the column name must be one the model
    // knows.
    static QString shown(const PatchTableModel& model, int row, std::string_view column, int role = Qt::DisplayRole) {
        return model.index(row, *model.columnOf(column)).data(role).toString();
    }
};

TEST_F(PatchTablesTest, TheThreeSortsAreStable) {
    // The label records the order of creation: channel(number) runs before the argument is
    // evaluated, so the new channel is already counted and the labels are 5.1, 2.2, 5.3 and 1.4.
    // The two fives must keep that order.
    for (std::int64_t number : {5, 2, 5, 1}) channel(number)->setLabel(std::to_string(number) + "." +
                                                                         std::to_string(console().channels().size()));
    sortChannels(console());
    EXPECT_THAT(labels(console().channels()), ElementsAre("1.4", "2.2", "5.1", "5.3"));

    // "A" and "a" compare equal, so their order of creation decides, and both come before "b".
    for (const char* label : {"b", "A", "a"}) fixture(label, 1);
    sortFixtures(console(), collator);
    EXPECT_THAT(labels(console().fixtures()), ElementsAre("A", "a", "b"));

    // Offset comes first, then label: "Intens" and "tilt" share offset 0 and are put in order by
    // name. The virtual parameter goes last.
    auto spot = fixture("Spot", 8, {parameter("Pan", 3), parameter("tilt", 0),
                                    parameter("Colour", Parameter::kVirtualOffset), parameter("Intens", 0)});
    sortParameters(*spot, collator);
    EXPECT_THAT(labels(spot->parameters()), ElementsAre("Intens", "tilt", "Pan", "Colour"));
}

TEST_F(PatchTablesTest, TheProgramsCollatorIgnoresCase) {
    const LocaleCollator locale;
    // In plain byte order the capital "B" would come before "a", so this fails for a collator that
    // looks at case.
    EXPECT_LT(locale.compare("a", "B"), 0);
    EXPECT_LT(locale.compare("B", "c"), 0);
    EXPECT_EQ(locale.compare("Spot", "spot"), 0);
}

TEST_F(PatchTablesTest, TheCellsShowThePatchAsTheOperatorReadsIt) {
    auto pan = parameter("Pan", 0);
    pan->setOutputRange(ClosedRange{0, 255});
    // The stored range stays 0...255 and the flag alone reverses it, so the lower cell has to show
    // 255 and the upper one 0.
    pan->setOutputRangeInverted(true);
    pan->setRange(ClosedRange{1.23456, 2});
    auto turning = parameter("Turn", 1);
    turning->setContinous(true);
    auto colour = parameter("Colour", Parameter::kVirtualOffset, false, OutputSystemType::udp);
    auto twin1 = fixture("Twin", 8, {pan, turning, colour}), twin2 = fixture("Twin", 4);
    // Not made through the fixture() helper, so the console's list does not hold it although a
    // channel still points to it.
    auto gone = std::make_shared<Fixture>();
    auto first = channel(1, twin2, 0, 0), second = channel(2, gone, 3, 7);
    // The parameter belongs to the first twin while the channel uses the second one. This shows
    // below that a fixture counts as used through its channel, not through the linked parameter.
    linked(first, pan);

    ParametersModel parameters;
    parameters.reload(twin1->parameters(), used());
    // Numbers show at most three decimals and no trailing zeros: 1.23456 becomes "1.235" and 2
    // stays "2". The continuous parameter in row 1 locks its range and output zero but leaves the
    // offset open. The virtual one in row 2 shows dashes where there is no value to edit, yet its
    // empty offset cell stays enabled so that a slot can be typed.
    struct Case {
        int row;
        const char* column;
        const char* text;
        bool enabled;
    } cases[] = {
        {0, "offset", "1", true},          {0, "rangeLower", "1.235", true},   {0, "rangeUpper", "2", true},
        {0, "outputRangeLower", "255", true}, {0, "outputRangeUpper", "0", true},
        {1, "rangeLower", "0", false},     {1, "outputZero", "0", false},      {1, "rangeOffset", "0", true},
        {2, "offset", "", true},           {2, "rangeLower", "-", false},      {2, "rangeOffset", "-", false},
        {2, "outputZero", "-", false},     {2, "label", "Colour", true},       {2, "outputSystem", "UDP", true},
        {0, "outputSystem", "As Channel", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::to_string(row.row) + " " + row.column);
        EXPECT_EQ(shown(parameters, row.row, row.column).toStdString(), row.text);
        EXPECT_EQ(parameters.index(row.row, *parameters.columnOf(row.column)).data(kTableCellEnabledRole).toBool(),
                  row.enabled);
    }
    EXPECT_EQ(shown(parameters, 2, "offset", kTableCellPlaceholderRole), "Virtual");
    EXPECT_TRUE(parameters.index(2, *parameters.columnOf("16bit")).data(kTableCellHiddenRole).toBool());
    EXPECT_EQ(parameters.index(0, *parameters.columnOf("used")).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_FALSE(parameters.flags(parameters.index(0, *parameters.columnOf("used"))) & Qt::ItemIsEnabled);

    ChannelsModel channels;
    channels.reload(console().channels(), console().fixtures(), used());
    EXPECT_EQ(shown(channels, 0, "address"), "0/0");
    EXPECT_EQ(shown(channels, 1, "address"), "3/7");
    EXPECT_EQ(shown(channels, 0, "fixture"), "Twin");
    // Entry 0 of the list is "--", so the two twins are entries 1 and 2. Looking the fixture up by
    // label would find the first twin.
    EXPECT_EQ(channels.index(0, *channels.columnOf("fixture")).data(kTableCellSelectedRole).toLongLong(), 2)
        << "the second of the two fixtures labelled alike";
    EXPECT_EQ(channels.index(0, *channels.columnOf("fixture")).data(kTableCellItemsRole).toList().size(), 3);
    EXPECT_EQ(shown(channels, 1, "fixture"), "--") << "a fixture no longer in the list";
    EXPECT_EQ(shown(channels, 1, "outputSystem"), "sACN");
    EXPECT_EQ(channels.index(0, *channels.columnOf("used")).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(channels.index(1, *channels.columnOf("used")).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

    FixturesModel fixtures;
    fixtures.reload(console().fixtures(), used());
    // Row 1 is the twin that the linked channel uses; row 0 merely owns the linked parameter.
    EXPECT_EQ(fixtures.index(1, *fixtures.columnOf("used")).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(fixtures.index(0, *fixtures.columnOf("used")).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Used or not, the boxes only show: none takes a click.
    for (const PatchTableModel* model : {static_cast<const PatchTableModel*>(&channels),
                                         static_cast<const PatchTableModel*>(&fixtures)})
        for (int row = 0; row < 2; ++row) {
            const QModelIndex box = model->index(row, *model->columnOf("used"));
            EXPECT_FALSE(model->flags(box) & (Qt::ItemIsEnabled | Qt::ItemIsUserCheckable)) << row;
        }
}

// The tab's models through a fixture selection, an edit that sorts, and a refresh asked for
// from another thread.
TEST_F(PatchTablesTest, TheModelsStayConsistentThroughTheTabsReloads) {
    auto spot = fixture("Spot", 8, {parameter("Pan", 0), parameter("Tilt", 1)});
    auto wash = fixture("Wash", 4);
    // The addresses are 9, 17 and 25, eight apart, so the three spans of 8 slots touch without
    // overlapping.
    for (std::int64_t number : {1, 2, 3}) channel(number, spot, 1, 1 + 8 * number);
    auto controller = ConsoleTabController::make({.show = [this]() -> Settings& { return show; },
                                                  .store = store,
                                                  .alerts = alerts,
                                                  .network = network,
                                                  .main = main,
                                                  .window = [] { return nullptr; },
                                                  .collator = std::make_shared<test::AsciiCollator>()});
    // The testers are attached before the first load, so that load is checked as well, and an
    // inconsistent model stops the run at once. Being declared after the controller, they are
    // destroyed before it and its models.
    QAbstractItemModelTester testers[] = {
        QAbstractItemModelTester(&controller->fixturesModel(), QAbstractItemModelTester::FailureReportingMode::Fatal),
        QAbstractItemModelTester(&controller->parametersModel(), QAbstractItemModelTester::FailureReportingMode::Fatal),
        QAbstractItemModelTester(&controller->channelsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal),
    };
    controller->viewDidLoad();
    EXPECT_EQ(controller->parametersModel().rowCount(), 0) << "no fixture selected";
    controller->setSelectedRows(PatchTable::fixtures, {0});
    EXPECT_EQ(controller->parametersModel().rowCount(), 2);
    // The second fixture has no parameters, so the rows of the first one must go and not linger.
    controller->setSelectedRows(PatchTable::fixtures, {1});
    EXPECT_EQ(controller->parametersModel().rowCount(), 0);

    controller->setSelectedRows(PatchTable::channels, {0, 2});
    // Row 0 holds channel 1. Renumbered to 9 it moves to the end, and the order becomes 2, 3, 9.
    const QModelIndex number = controller->channelsModel().index(0, static_cast<int>(ChannelColumn::number));
    ASSERT_TRUE(controller->channelsModel().setData(number, "9"));
    main.drain();
    EXPECT_THAT(labels(controller->channelsModel().channels()), ElementsAre("", "", ""));
    EXPECT_EQ(controller->channelsModel().channels().back()->number(), 9) << "sorted after the edit";
    // The selection follows positions, not channels: rows 0 and 2 were channels 1 and 3 and are
    // now 2 and 9.
    EXPECT_EQ(controller->selectedRows(PatchTable::channels), (std::vector<std::size_t>{0, 2})) << "row numbers kept";

    // The braces copy the shared pointer before the old list is replaced, so the first channel
    // lives on.
    console().setChannels({console().channels().front()});
    // The other thread just asks for the refresh. Joining it before draining means the request is
    // complete when this thread, to which the models belong, goes on to handle it.
    std::thread other([&] { controller->refreshPatchTables(); });
    other.join();
    main.drain();
    EXPECT_EQ(controller->channelsModel().rowCount(), 1);
    // Row 2 no longer exists in a table of one row, so it drops out of the selection while row 0
    // stays.
    EXPECT_EQ(controller->selectedRows(PatchTable::channels), (std::vector<std::size_t>{0}));
    (void)wash;
}

}  // namespace
}  // namespace pelomar
