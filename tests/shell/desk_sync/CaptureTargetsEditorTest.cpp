/*
 * Checks the editor for one capture set's entries, both as the fixed grid of an array set and as
 * the list of a map set. A test adds sets to the console, opens an editor on one with edit(),
 * commits changes and reads the result back from the set it shares with the editor. Saves, log
 * lines, notifications and requests for channels are counted apart, because one commit need not
 * cause them all.
 */
#include "shell/desk_sync/CaptureTargetsEditor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include "shell/desk_sync/CaptureSetsFixture.h"

namespace pelomar {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Sync = test::RecordingNetwork::CaptureSetSync;

class CaptureTargetsEditorTest : public test::CaptureSetsFixture {
protected:
    // Lines and saves from before and during open() are dropped here, but network records are
    // kept, so a test that opens a second editor clears them itself.
    std::unique_ptr<CaptureTargetsEditor> edit(std::shared_ptr<CaptureSet> set, QLocale locale = QLocale::c()) {
        auto editor = std::make_unique<CaptureTargetsEditor>(
            CaptureTargetsEditor::Services{
                .show = [this]() -> Settings& { return show; }, .store = store, .network = network, .locale = locale},
            std::move(set));
        editor->open();
        skipLines();
        store.saves.clear();
        return editor;
    }
    static std::vector<std::size_t> enabledFields(const CaptureTargetsEditor& editor) {
        std::vector<std::size_t> fields;
        const auto enabled = editor.fieldsEnabled();
        for (std::size_t i = 0; i < enabled.size(); ++i)
            if (enabled[i]) fields.push_back(i);
        return fields;
    }
};

TEST_F(CaptureTargetsEditorTest, TheDimensionsEnableTheirGridFields) {
    const auto set = addSet(ConversionTypeGroup::array, "grid");
    const auto editor = edit(set);
    EXPECT_EQ(enabledFields(*editor).size(), 27u);
    // The field lists show the layout x + 3 * z + 9 * y: oneZ steps by 3 to give 0, 3, 6, oneY
    // steps by 9 to give 0, 9, 18, and twoXY takes x from 0 to 2 in each of the three y steps.
    struct Case {
        Dimensions dimensions;
        std::vector<std::size_t> fields;
    } cases[] = {
        {Dimensions::twoXY, {0, 1, 2, 9, 10, 11, 18, 19, 20}},
        {Dimensions::oneZ, {0, 3, 6}},
        {Dimensions::oneY, {0, 9, 18}},
    };
    for (const Case& row : cases) {
        editor->changeDimensions(static_cast<std::size_t>(rawValue(row.dimensions)));
        EXPECT_EQ(enabledFields(*editor), row.fields);
        EXPECT_EQ(editor->dimensionsIndex(), static_cast<std::size_t>(rawValue(row.dimensions)));
    }
    // Narrowing the dimensions disables fields but keeps their entries in the set.
    EXPECT_EQ(set->targets().size(), 27u);
    EXPECT_EQ(store.taken(), 3u);
    EXPECT_EQ(network.consoleNotifications, 0);
}

// A number is stored in its shortest form, 12.50 as 12.5. Text that is refused, or that gives the
// stored number again, neither logs nor notifies, but still saves: 1 change, 6 refusals and 1
// repeat make the 8 saves.
TEST_F(CaptureTargetsEditorTest, ANumberCommitStoresTheShortestTextOrKeepsTheStoredOne) {
    const auto set = addSet(ConversionTypeGroup::array, "grid");
    setEntry(*set, 4, "3");
    const auto editor = edit(set);
    const std::string prefix = "[Settings] [Capture Set] " + set->logContext() + " : Targets : ";

    editor->commitNumber(4, "12.50");
    EXPECT_EQ(editor->fieldTexts()[4], "12.5");
    EXPECT_EQ(newLines().size(), 1u);
    EXPECT_EQ(network.consoleNotifications, 1);
    EXPECT_THAT(network.captureSetSyncs, IsEmpty());  // no kind: nothing to ask

    for (const char* refused : {"0", "-1", "10000", "abc", "", "12.3456"}) {
        SCOPED_TRACE(refused);
        editor->commitNumber(4, refused);
        EXPECT_EQ(editor->fieldTexts()[4], "12.5");
    }
    editor->commitNumber(4, "12.5");
    EXPECT_THAT(newLines(), IsEmpty());
    EXPECT_EQ(network.consoleNotifications, 1);
    EXPECT_EQ(store.taken(), 8u);  // every commit saves
}

// Channels are looked up by number among sets of the same kind, at whatever position the number
// stands: entry 7 here takes the list of entry 0 there.
TEST_F(CaptureTargetsEditorTest, ANumberTakesTheChannelsTheOtherSetsOfItsKindAgreeOn) {
    const auto other = addSet(ConversionTypeGroup::array, "other", CaptureSetTarget::focus);
    setEntry(*other, 0, "12", {3, 4, 9});
    const auto set = addSet(ConversionTypeGroup::array, "edited", CaptureSetTarget::focus);
    const auto editor = edit(set);

    editor->commitNumber(7, "12");
    EXPECT_THAT(set->targets()[7]->channels(), ElementsAre(3, 4, 9));
    EXPECT_THAT(network.captureSetSyncs, ElementsAre(Sync{CaptureSetTarget::focus, {"12"}}));

    // Two lists for the same number agree on none.
    setEntry(*other, 1, "13", {1});
    // Added after the editor was opened, so the lookup must read the console's sets at commit
    // time.
    const auto third = addSet(ConversionTypeGroup::map, "third", CaptureSetTarget::focus);
    setEntry(*third, 0, "13", {2});
    editor->commitNumber(8, "13");
    EXPECT_THAT(set->targets()[8]->channels(), IsEmpty());

    // A set without kind takes none and asks nothing.
    const auto plain = addSet(ConversionTypeGroup::array, "plain");
    const auto plainEditor = edit(plain);
    network.captureSetSyncs.clear();
    plainEditor->commitNumber(0, "12");
    EXPECT_THAT(plain->targets()[0]->channels(), IsEmpty());
    EXPECT_THAT(network.captureSetSyncs, IsEmpty());
}

// The sets of the new kind decide the channels of every entry, and the old ones do not survive: 5
// is known to the color set and turns from 1 to 20, 21, while 6 is unknown there and loses its 2.
TEST_F(CaptureTargetsEditorTest, AKindChangeRefillsEveryEntryAndAsksForAllNumbers) {
    const auto palettes = addSet(ConversionTypeGroup::array, "palettes", CaptureSetTarget::color);
    setEntry(*palettes, 0, "5", {20, 21});
    const auto set = addSet(ConversionTypeGroup::array, "edited", CaptureSetTarget::all);
    setEntry(*set, 0, "5", {1});
    setEntry(*set, 3, "6", {2});
    const auto editor = edit(set);
    EXPECT_EQ(editor->targetKindIndex(), 1u);
    EXPECT_EQ(CaptureTargetsEditor::targetKindTitles(),
              (std::vector<std::string>{"Unassigned", "Preset", "Intensity Palette", "Focus Palette", "Color Palette",
                                        "Beam Palette"}));

    editor->changeTargetKind(4);
    EXPECT_EQ(set->target(), CaptureSetTarget::color);
    EXPECT_THAT(set->targets()[0]->channels(), ElementsAre(20, 21));
    EXPECT_THAT(set->targets()[3]->channels(), IsEmpty());
    ASSERT_EQ(network.captureSetSyncs.size(), 1u);
    EXPECT_EQ(network.captureSetSyncs[0].kind, CaptureSetTarget::color);
    // One number per entry, blanks included, so a position in the request is the entry's index.
    ASSERT_EQ(network.captureSetSyncs[0].numbers.size(), 27u);
    EXPECT_EQ(network.captureSetSyncs[0].numbers[0], "5");
    EXPECT_EQ(network.captureSetSyncs[0].numbers[1], "");
    EXPECT_EQ(network.captureSetSyncs[0].numbers[3], "6");

    // The same kind again changes nothing but is still saved.
    store.saves.clear();
    editor->changeTargetKind(4);
    EXPECT_EQ(network.captureSetSyncs.size(), 1u);
    EXPECT_EQ(store.taken(), 1u);

    // Title 0 stands for no kind: the channels are emptied, yet nothing is asked, since there is
    // no kind to ask for. The repeated change did not notify, which leaves 2 notifications.
    editor->changeTargetKind(0);
    EXPECT_EQ(set->target(), std::nullopt);
    for (const auto& entry : set->targets()) EXPECT_THAT(entry->channels(), IsEmpty());
    EXPECT_EQ(network.captureSetSyncs.size(), 1u);
    EXPECT_EQ(network.consoleNotifications, 2);
}

TEST_F(CaptureTargetsEditorTest, AFieldWithoutAnEntryIgnoresItsCommit) {
    const auto set = addSet(ConversionTypeGroup::array, "short");
    set->setTargets({set->targets()[0]});  // as a show file may hold it
    const auto editor = edit(set);
    // Field 5 exists in the grid but the set has just entry 0; the commit must neither grow the
    // list nor index past it.
    editor->commitNumber(5, "7");
    EXPECT_EQ(set->targets().size(), 1u);
    EXPECT_EQ(editor->fieldTexts()[5], "");
    EXPECT_THAT(newLines(), IsEmpty());
}

// addTarget() returns the row of the new entry: below the selection, or the end when nothing is
// selected. removeTargets() returns the row above the first removed one, or nothing if no such row
// is left.
TEST_F(CaptureTargetsEditorTest, TheListAddsRemovesAndCommitsTheEditedRow) {
    const auto set = addSet(ConversionTypeGroup::map, "list");
    const auto editor = edit(set, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_FALSE(editor->isArray());
    auto& model = editor->targetsModel();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    EXPECT_THAT(editor->addTarget(), ElementsAre(1u));  // nothing selected: appended
    editor->setSelectedRows({0});
    EXPECT_THAT(editor->addTarget(), ElementsAre(1u));
    editor->addTarget();
    EXPECT_EQ(model.rowCount(), 4);

    // The edited row, not the selected one; the entry format is the operator's.
    editor->setSelectedRows({0});
    // German input uses a decimal comma, but the stored and shown text has a point, so 3,250
    // becomes 3.25.
    EXPECT_TRUE(model.setData(model.index(3), QString("3,250"), Qt::EditRole));
    EXPECT_EQ(set->targets()[3]->target(), "3.25");
    EXPECT_EQ(set->targets()[0]->target(), "");
    EXPECT_EQ(model.data(model.index(3)).toString(), "3.25");
    model.setData(model.index(3), QString("0"), Qt::EditRole);
    EXPECT_EQ(set->targets()[3]->target(), "3.25");

    // Rows 1 and 2 of four go, so the 3.25 from row 3 moves up to row 1.
    editor->setSelectedRows({1, 2});
    EXPECT_THAT(editor->removeTargets(), ElementsAre(0u));
    EXPECT_EQ(set->targets().size(), 2u);
    EXPECT_EQ(set->targets()[1]->target(), "3.25");
    editor->setSelectedRows({0, 1});
    EXPECT_THAT(editor->removeTargets(), IsEmpty());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_THAT(editor->addTarget(), ElementsAre(0u));
    const auto lines = newLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[User] [Button] Add Capture Set Target"), 4);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[User] [Button] Remove Capture Set Map Target"), 2);
}

}  // namespace
}  // namespace pelomar
