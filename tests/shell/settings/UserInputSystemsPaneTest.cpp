/*
 * Exercises the settings pane that lists a show's user input systems and edits the selected one.
 * The fixture's given builds a show, usually input caches whose queues the test runs by hand, and
 * then a pane on top. An action on the pane is then checked against the show's list, the caches,
 * the log, the saves, the alerts and the selection, as far as it touches them. Actions that ask a
 * question take their answer from the scripted alerts, so the answer has to be queued beforehand.
 */
#include "shell/settings/UserInputSystemsPane.h"

#include <gtest/gtest.h>

#include "app/dispatch/Queue.h"
#include "inputs/caches/InputCaches.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "inputs/user_inputs/UserInputSystemKinds.h"
#include "model/InputSystemType.h"
#include "model/Settings.h"
#include "shell/ports/Pasteboard.h"
#include "shell/ports/ShowStore.h"
#include "shell/settings/UserInputSettingCell.h"
#include "support/CountingShowStore.h"
#include "support/LogFolderFixture.h"
#include "support/ShellFakes.h"

namespace pelomar::test {
namespace {

using T = InputSystemType;
using UserInputRows = std::vector<std::size_t>;
using UserInputLines = std::vector<std::string>;
using Texts = std::vector<std::string>;
using SystemList = std::vector<std::shared_ptr<UserInputSystem>>;
using Cell = UserInputSettingCell;

// A show with user input systems "S0", "S1", ... (1001, 1002, ...; orders 0, 1, ...) and a
// running engine whose caches were built from it, their queues drained by hand.
class UserInputSystemsPaneTest : public ::testing::Test {
protected:
    UserInputSystemsPaneTest() { addInputShowClasses(); }

    // Starts a test, or one row of a table, over: S0, S1 and so on get numbers from 1001 and
    // orders from 0. With running false the caches stay null. Saves, alerts and refresh counts are
    // not cleared, so tables that call this repeatedly must clear what they compare.
    void given(std::size_t count, bool running = true) {
        // The order matters. The caches are given the queues to own and the queues member holds
        // bare pointers to them, so these are dropped together with the caches, and the pane that
        // uses the caches goes first.
        pane.reset();
        caches.reset();
        queues.clear();
        SystemList systems;
        for (std::size_t i = 0; i < count; ++i) {
            systems.push_back(UserInputSystem::make(UserInputSystemType::revolve));
            systems.back()->setIdentifier(1001 + static_cast<std::int64_t>(i));
            systems.back()->setOrder(static_cast<std::int64_t>(i));
        }
        // Their label lines are read away below.
        for (std::size_t i = 0; i < count; ++i) systems[i]->setLabel("S" + std::to_string(i));
        setShowUserInputSystems(show, systems);
        if (running) {
            std::vector<std::shared_ptr<InputSystem>> inputs;
            // These two exist for the caches alone. The show's own input systems, which fill the
            // sACN popups, are set separately with setShowInputSystems.
            for (T type : {T::sts, T::sAcn}) {
                inputs.push_back(std::make_shared<InputSystem>());
                inputs.back()->setType(type);
            }
            caches = std::make_shared<InputCaches>(inputs, systems, [this](std::string label) {
                auto queue = std::make_unique<dispatch::ManualQueue>(std::move(label), clock);
                // The pointer is taken before the queue is moved away, because drain still has to
                // reach it once the caches own it.
                queues.push_back(queue.get());
                return std::unique_ptr<dispatch::Queue>(std::move(queue));
            });
        }
        pane = std::make_unique<UserInputSystemsPane>(UserInputSystemsPane::Services{
            .show = [this]() -> Settings& { return show; },
            .store = store,
            .alerts = alerts,
            .pasteboard = pasteboard,
            .inputCaches = [this] { return caches; },
            .requestFullRefresh = [this] { ++fullRefreshes; },
        });
        // Swallows the label lines and whatever building the pane logged, so a test reads only its
        // own lines.
        newLines();
    }

    // Reads the show again on each call. A stored result therefore keeps the old list and its
    // objects while the show moves on, which the tests use for comparing before and after.
    SystemList systems() const { return showUserInputSystems(show); }
    Texts labels() const {
        Texts result;
        for (const auto& system : systems()) result.push_back(system->label());
        return result;
    }
    std::vector<std::int64_t> identifiers() const {
        std::vector<std::int64_t> result;
        for (const auto& system : systems()) result.push_back(system->identifier());
        return result;
    }
    std::vector<std::int64_t> orders() const {
        std::vector<std::int64_t> result;
        for (const auto& system : systems()) result.push_back(system->order());
        return result;
    }
    // The user cache's inputs in its order, and the systems it computes.
    Texts cacheInputs() {
        // Changes made by the pane may still wait in the caches' queues, so these are run before
        // the inputs are read.
        drain();
        Texts result;
        for (const Input& input : caches->cache(T::user)->inputs()) result.push_back(input.identifier);
        return result;
    }
    // Returns the list as it stands, without draining; the add and remove tables call cacheInputs
    // first, which does.
    SystemList cacheSystems() { return caches->cache(T::user)->userInputSystems(); }
    // Returns the unread messages with one of the three prefixes and marks everything up to now as
    // read, filtered messages included. A bare call throws the lines away.
    UserInputLines newLines() {
        auto all = log.messages();
        UserInputLines fresh;
        for (std::size_t i = seen; i < all.size(); ++i)
            if (all[i].starts_with("[User]") || all[i].starts_with("[Settings]") || all[i].starts_with("[System]"))
                fresh.push_back(all[i]);
        seen = all.size();
        return fresh;
    }
    struct EditCase {
        const char* entry;
        UserInputLines lines;
        std::string shown;  // the row's text after the edit
    };
    // Commits each entry into the row of the one selected system: always accepted and
    // stored; the log and the row show what was kept.
    void runEditTable(const std::string& title, const std::vector<EditCase>& cases) {
        // The entries run in order on the same system, so a refused one must show the value the
        // entry before it left. One save per entry is expected even where nothing was kept: a
        // refused diameter logs no line but still adds a save.
        for (const EditCase& c : cases) {
            SCOPED_TRACE(c.entry);
            const auto saves = store.saves.size();
            EXPECT_TRUE(pane->commitText(title, c.entry, UserInputPaneTable::additionalSettings));
            EXPECT_EQ(newLines(), c.lines);
            EXPECT_EQ(store.saves.size(), saves + 1);
            EXPECT_EQ(rowText(title), c.shown);
        }
    }
    // Takes the first row with this title. With no system or several selected there are no rows at
    // all, and the text returned then makes the failed comparison readable.
    std::string rowText(const std::string& title) const {
        for (const UserInputSettingCell& cell : pane->settingCells())
            if (cell.title == title) return cell.text;
        return "(no row)";
    }
    // Goes round until a full pass runs nothing, because work in one queue can post to a queue
    // already passed. The |= calls drain on each queue; a short-circuiting || would skip the rest
    // of the pass after the first queue that had work.
    void drain() {
        for (bool ran = true; ran;) {
            ran = false;
            for (dispatch::ManualQueue* queue : queues) ran |= queue->drain() > 0;
        }
    }

    LogFolderFixture log;
    std::size_t seen = 0;
    Settings show;
    test::CountingShowStore store;
    ScriptedAlerts alerts;
    Pasteboard pasteboard{"test"};
    dispatch::ManualClock clock;
    // Not owned, so these are valid only as long as the caches that hold the queues.
    std::vector<dispatch::ManualQueue*> queues;
    std::shared_ptr<InputCaches> caches;
    int fullRefreshes = 0;
    // Declared after the things its services refer to, so it is destroyed before them.
    std::unique_ptr<UserInputSystemsPane> pane;
};

// MARK: The list

TEST_F(UserInputSystemsPaneTest, AppearingLogsAndAReloadSortsByOrderIntoTheShowAndTheCache) {
    given(3);
    // S0 gets order 5 and S2 order -1, so S2 would sort to the top if it stayed. With S2 taken out
    // of the show, S1 (order 1) must come ahead of S0 (order 5).
    systems()[0]->setOrder(5);
    pane->setSelectedRows({1, 2});
    systems()[2]->setOrder(-1);
    setShowUserInputSystems(show, {systems()[0], systems()[1]});  // row 2 went elsewhere
    pane->appeared();
    EXPECT_EQ(newLines(), (UserInputLines{"[System] [Display] User Input System Settings"}));
    EXPECT_EQ(labels(), (Texts{"S1", "S0"}));
    // The selection is kept by row number and not by system: row 2 no longer exists and is
    // dropped, while row 1, which held S1, now holds S0.
    EXPECT_EQ(pane->selectedRows(), (UserInputRows{1}));
    EXPECT_EQ(store.saves, (std::vector<bool>{true}));
    EXPECT_EQ(fullRefreshes, 1);
}

// A new system goes below the last row acted on, or at the end if there is none, and takes a
// number not in use: with 1001 to 1005 taken it gets 1006. The rows acted on are the selection,
// unless the clicked row lies outside it. Then the click counts alone, so clicking row 0 while 3
// and 4 are selected gives row 1.
TEST_F(UserInputSystemsPaneTest, AddTable) {
    struct Case {
        const char* name;
        std::size_t count;
        UserInputRows selected;
        std::optional<std::size_t> clicked;
        std::size_t row;
        std::int64_t identifier;
    };
    const Case cases[] = {
        {"empty show", 0, {}, std::nullopt, 0, 1001},
        {"after the last selected row", 5, {1, 3}, std::nullopt, 4, 1006},
        {"nothing selected: at the end", 3, {}, std::nullopt, 3, 1004},
        {"a click outside the selection acts alone", 5, {3, 4}, 0, 1, 1006},
        {"a click inside the selection acts on it", 5, {1, 3}, 1, 4, 1006},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // given keeps earlier saves, and one left over from the previous row would satisfy the
        // check for a save below.
        store.saves.clear();
        given(c.count);
        pane->setSelectedRows(c.selected);
        pane->setClickedRow(c.clicked);
        pane->add();
        EXPECT_EQ(newLines(), (UserInputLines{"[User] [Button] Add User Input System"}));
        const auto added = pane->systemAt(c.row);
        ASSERT_TRUE(added);
        EXPECT_EQ(added->kind(), UserInputSystemType::revolve);
        EXPECT_EQ(added->identifier(), c.identifier);
        EXPECT_EQ(added->label(), "Label");
        EXPECT_EQ(pane->rowCount(), c.count + 1);
        // Orders are renumbered from 0 along the rows, so an insertion in the middle leaves
        // neither a gap nor a duplicate.
        std::vector<std::int64_t> expectedOrders(c.count + 1);
        for (std::size_t i = 0; i < expectedOrders.size(); ++i) expectedOrders[i] = static_cast<std::int64_t>(i);
        EXPECT_EQ(orders(), expectedOrders);
        EXPECT_EQ(pane->selectedRows(), (UserInputRows{c.row}));
        // In the cache at the position of its row.
        Texts expectedInputs;
        for (const auto& system : systems()) expectedInputs.push_back(std::to_string(system->identifier()));
        EXPECT_EQ(cacheInputs(), expectedInputs);
        // Unlike the inputs, the list of computed systems takes the new one at its end, whatever
        // its row.
        EXPECT_EQ(cacheSystems().back(), added);
        EXPECT_FALSE(store.saves.empty());
        EXPECT_TRUE(alerts.shown.empty());
    }
}

TEST_F(UserInputSystemsPaneTest, AddTakesTheLastNumberThenRefusesInsteadOfADuplicate) {
    // The numbers run from 1001 to 8000, which makes 7000. With 6999 in use one is left, so the
    // first add succeeds and the second must be refused. The caches are left out, as nothing below
    // looks at them.
    given(6999, false);  // 1001...7999
    pane->add();
    EXPECT_EQ(pane->systemAt(6999)->identifier(), 8000);
    newLines();
    const auto saves = store.saves.size();

    // Selecting row 0 shows that a refused add leaves the selection alone, and gives the copy
    // below something to take.
    pane->setSelectedRows({0});
    pane->add();
    EXPECT_EQ(newLines(), (UserInputLines{"[User] [Button] Add User Input System"}));
    EXPECT_EQ(pane->rowCount(), 7000u);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "No user input system number left");
    EXPECT_EQ(alerts.shown[0].buttons, (Texts{"OK"}));
    EXPECT_EQ(store.saves.size(), saves);
    EXPECT_EQ(pane->selectedRows(), (UserInputRows{0}));

    // A paste stops at the same point.
    pane->copy(UserInputPaneTable::systems);
    // The refusal brings an alert of its own, hence two in all, and no row is added.
    pane->paste(UserInputPaneTable::systems);
    EXPECT_EQ(pane->rowCount(), 7000u);
    EXPECT_EQ(alerts.shown.size(), 2u);
}

// The clicked row is treated as in the add table, but the question is worded by the selection:
// clicking row 4 with 1 and 2 selected asks about systems and removes one. Afterwards the row
// above the first removed one is selected, so removing 1 and 3 selects 0 and removing 4 selects 3.
// Removing from the top selects row 0, and an emptied list has no selection.
TEST_F(UserInputSystemsPaneTest, RemoveTable) {
    struct Case {
        const char* name;
        UserInputRows selected;
        std::optional<std::size_t> clicked;
        const char* answer;
        Texts left;
        UserInputRows selectedAfter;
        const char* title;  // the alert's
        UserInputLines lines;
    };
    // The button line appears in a cancelled removal too, while the action line with the indexes
    // follows a confirmed one. That line groups neighbours: 0 and 1 make one range, 1 and 3 make
    // two.
    const char* button = "[User] [Button] Remove User Input System";
    const Case cases[] = {
        {"two rows", {1, 3}, std::nullopt, "Remove", {"S0", "S2", "S4"}, {0}, "Remove user input systems?",
         {button, "[User] [Action] Remove User Input Systems indexes [number of indexes: 2 (in 2 ranges), indexes: (1 3)]"}},
        {"from the top: the new top row", {0, 1}, std::nullopt, "Remove", {"S2", "S3", "S4"}, {0},
         "Remove user input systems?",
         {button, "[User] [Action] Remove User Input Systems indexes [number of indexes: 2 (in 1 range), indexes: (0-1)]"}},
        {"everything: nothing left to select", {0, 1, 2, 3, 4}, std::nullopt, "Remove", {}, {},
         "Remove user input systems?",
         {button, "[User] [Action] Remove User Input Systems indexes [number of indexes: 5 (in 1 range), indexes: (0-4)]"}},
        {"a click outside the selection removes that row, worded for the selection", {1, 2}, 4, "Remove",
         {"S0", "S1", "S2", "S3"}, {3}, "Remove user input systems?",
         {button, "[User] [Action] Remove User Input Systems indexes [number of indexes: 1 (in 1 range), indexes: (4)]"}},
        {"cancelled", {2}, std::nullopt, "Cancel", {"S0", "S1", "S2", "S3", "S4"}, {2}, "Remove user input system?",
         {button}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        given(5);
        // Alerts and saves left from the row before would spoil the checks below.
        alerts.shown.clear();
        store.saves.clear();
        pane->setSelectedRows(c.selected);
        pane->setClickedRow(c.clicked);
        alerts.answer(c.answer);
        pane->remove();
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0].title, c.title);
        EXPECT_EQ(alerts.shown[0].buttons, (Texts{"Remove", "Cancel"}));
        EXPECT_EQ(newLines(), c.lines);
        EXPECT_EQ(labels(), c.left);
        EXPECT_EQ(pane->selectedRows(), c.selectedAfter);
        Texts expectedInputs;
        for (const auto& system : systems()) expectedInputs.push_back(std::to_string(system->identifier()));
        EXPECT_EQ(cacheInputs(), expectedInputs);
        // This compares shared pointers, so the caches must hold the very objects of the show, in
        // the same order.
        EXPECT_EQ(cacheSystems(), systems());
        EXPECT_EQ(store.saves.empty(), std::string(c.answer) == "Cancel");
    }
}

TEST_F(UserInputSystemsPaneTest, RemoveWithNoRowsAsksNothing) {
    given(2);
    // The press is logged although there is nothing to remove, so the button line comes without a
    // question.
    pane->remove();
    EXPECT_EQ(newLines(), (UserInputLines{"[User] [Button] Remove User Input System"}));
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(pane->rowCount(), 2u);
}

TEST_F(UserInputSystemsPaneTest, CopyAndPasteMakeCopiesWithTheirOwnNumbers) {
    given(5);
    const auto originals = systems();
    pane->setSelectedRows({1, 3});
    // Only the unique identifiers go onto the pasteboard, not the contents of the systems, so a
    // paste has to find its sources in the show.
    pane->copy(UserInputPaneTable::systems);
    EXPECT_EQ(pasteboard.string(),
              originals[1]->uniqueIdentifier().toString() + "," + originals[3]->uniqueIdentifier().toString());
    EXPECT_EQ(newLines(), (UserInputLines{"[User] [Button] Copy User Input Systems"}));

    pane->paste(UserInputPaneTable::systems);
    EXPECT_EQ(newLines(), (UserInputLines{"[User] [Button] Paste User Input Systems"}));
    // The copies of S1 and S3 go below row 3, the last selected one, and push S4 from row 4 to row
    // 6. They take 1006 and 1007 because 1005 still belongs to S4, which keeps its number while
    // its order becomes 6.
    EXPECT_EQ(labels(), (Texts{"S0", "S1", "S2", "S3", "S1", "S3", "S4"}));
    EXPECT_EQ(identifiers(), (std::vector<std::int64_t>{1001, 1002, 1003, 1004, 1006, 1007, 1005}));
    EXPECT_EQ(orders(), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(pane->selectedRows(), (UserInputRows{4, 5}));
    for (std::size_t row : {4u, 5u}) {
        // Row 4 is the copy of the original in row 1, and row 5 that of row 3. Copying and
        // dropping name systems by unique identifier, so a copy that shared one with its source
        // could not be told apart from it.
        EXPECT_NE(pane->systemAt(row)->uniqueIdentifier(), originals[row == 4 ? 1 : 3]->uniqueIdentifier());
        EXPECT_EQ(pane->systemAt(row)->kind(), UserInputSystemType::revolve);
    }
    EXPECT_EQ(cacheInputs(), (Texts{"1001", "1002", "1003", "1004", "1006", "1007", "1005"}));

    // Pasting again after one source went: only the other, under the smallest free number.
    setShowUserInputSystems(show, {systems()[0], systems()[2], systems()[3], systems()[4], systems()[5]});
    // The show now lacks the original S1 (1002) and S4 (1005), while the pasteboard still names S1
    // and S3. The copy of S3 goes to the end because nothing is selected, and it gets 1002, which
    // is free again.
    pane->setSelectedRows({});
    pane->paste(UserInputPaneTable::systems);
    EXPECT_EQ(labels(), (Texts{"S0", "S2", "S3", "S1", "S3", "S3"}));
    EXPECT_EQ(identifiers().back(), 1002);
    EXPECT_EQ(pane->selectedRows(), (UserInputRows{5}));
}

TEST_F(UserInputSystemsPaneTest, CopyAndPasteOutsideTheSystemsTable) {
    given(3);
    pasteboard.setString("kept");
    pane->copy(std::nullopt);
    EXPECT_EQ(pasteboard.string(), "kept");
    pane->copy(UserInputPaneTable::systems);  // no rows: the pasteboard stays
    EXPECT_EQ(pasteboard.string(), "kept");
    pane->setSelectedRows({0});
    // Copying from the settings table replaces the text with an empty one, which the first paste
    // below then meets.
    pane->copy(UserInputPaneTable::additionalSettings);
    EXPECT_EQ(pasteboard.string(), "");
    EXPECT_EQ(newLines(), (UserInputLines{"[User] [Button] Copy User Input Systems"}));

    const auto saves = store.saves.size();
    pane->paste(UserInputPaneTable::systems);  // an empty text
    // Puts a real system on the pasteboard again, so the next two pastes are turned down for their
    // table and not for lack of anything to paste.
    pane->copy(UserInputPaneTable::systems);
    pane->paste(UserInputPaneTable::additionalSettings);
    pane->paste(std::nullopt);
    // One part is no identifier at all and the other is a well-formed one that no system has.
    // Neither adds a row, a save or a log line.
    pasteboard.setString("not-an-identifier," + Uuid::generate().toString());
    pane->paste(UserInputPaneTable::systems);
    EXPECT_EQ(pane->rowCount(), 3u);
    EXPECT_EQ(store.saves.size(), saves);
    EXPECT_EQ(newLines(), (UserInputLines{"[User] [Button] Copy User Input Systems"}));
}

// The drop row counts the list before the move, the logged index the list without the dragged
// rows. Dropping rows 0 and 2 at row 4 gives 4 - 2 = 2, since both lay above it; at row 0 none
// lies above and the index stays 0. The dragged systems keep their order among themselves and end
// up selected.
TEST_F(UserInputSystemsPaneTest, DropTable) {
    struct Case {
        std::size_t row;
        Texts order;
        const char* line;
        UserInputRows selected;
    };
    const Case cases[] = {
        {4, {"S1", "S3", "S0", "S2", "S4"}, "[User] [Action] Move User Input Systems from indexes [0, 2] -> index 2", {2, 3}},
        {5, {"S1", "S3", "S4", "S0", "S2"}, "[User] [Action] Move User Input Systems from indexes [0, 2] -> index 3", {3, 4}},
        {0, {"S0", "S2", "S1", "S3", "S4"}, "[User] [Action] Move User Input Systems from indexes [0, 2] -> index 0", {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        given(5);
        const auto list = systems();
        EXPECT_TRUE(pane->drop({list[0]->uniqueIdentifier().toString(), list[2]->uniqueIdentifier().toString()}, c.row));
        EXPECT_EQ(labels(), c.order);
        EXPECT_EQ(orders(), (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
        EXPECT_EQ(newLines(), (UserInputLines{c.line}));
        EXPECT_EQ(pane->selectedRows(), c.selected);
        Texts expectedInputs;
        for (const auto& system : systems()) expectedInputs.push_back(std::to_string(system->identifier()));
        EXPECT_EQ(cacheInputs(), expectedInputs);
    }
}

TEST_F(UserInputSystemsPaneTest, ADropOfUnknownSystemsMovesNothingButLogsAndSaves) {
    given(3);
    pane->setSelectedRows({1});
    // The drop is accepted although neither text names a system. Its line has an empty list of
    // indexes, and the selection is cleared because no row was moved. A drop that carries no
    // texts, as at the end of this test, is refused instead.
    EXPECT_TRUE(pane->drop({"nothing", Uuid::generate().toString()}, 1));
    EXPECT_EQ(labels(), (Texts{"S0", "S1", "S2"}));
    EXPECT_EQ(newLines(), (UserInputLines{"[User] [Action] Move User Input Systems from indexes [] -> index 1"}));
    EXPECT_TRUE(pane->selectedRows().empty());
    EXPECT_FALSE(store.saves.empty());
    EXPECT_FALSE(pane->drop({}, 0));
}

// MARK: Kind and input type

TEST_F(UserInputSystemsPaneTest, KindChangeTable) {
    struct Case {
        const char* name;
        UserInputRows selected;
        std::size_t row;
        const char* answer;
        UserInputRows changed;
    };
    const Case cases[] = {
        {"the popup's own row", {}, 1, "Change", {1}},
        {"a selected row changes the selection", {0, 1, 3}, 3, "Change", {0, 1, 3}},
        {"an unselected row changes alone", {0, 1}, 2, "Change", {2}},
        {"cancelled", {1}, 1, "Cancel", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        given(4);
        store.saves.clear();
        alerts.shown.clear();
        // Holding the old pointers keeps the old objects alive, so a new object cannot land at an
        // old address and pass for an unchanged one in the comparison below.
        const auto before = systems();
        pane->setSelectedRows(c.selected);
        alerts.answer(c.answer);
        pane->changeKind(c.row, 3);  // "Maths"
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0].title, "Change user input system type?");
        EXPECT_EQ(alerts.shown[0].buttons, (Texts{"Change", "Cancel"}));
        const auto after = systems();
        for (std::size_t row = 0; row < after.size(); ++row) {
            SCOPED_TRACE(row);
            const bool changed = std::find(c.changed.begin(), c.changed.end(), row) != c.changed.end();
            EXPECT_EQ(after[row] == before[row], !changed);
            if (!changed) continue;
            auto* maths = dynamic_cast<UserInputSystem_Maths*>(after[row].get());
            ASSERT_NE(maths, nullptr);
            EXPECT_EQ(maths->fields(), UserInputSystem_Maths::Fields{});
            EXPECT_EQ(maths->type(), T::sts);
            EXPECT_EQ(maths->identifier(), before[row]->identifier());
            EXPECT_EQ(maths->label(), before[row]->label());
            EXPECT_EQ(maths->order(), before[row]->order());
            EXPECT_NE(maths->uniqueIdentifier(), before[row]->uniqueIdentifier());
        }
        // The cache computes the new objects, under the same numbers.
        const auto computed = cacheSystems();
        // Each object of the show is found once, and with a total of four there is no room left
        // for a replaced one.
        for (const auto& system : after) EXPECT_EQ(std::count(computed.begin(), computed.end(), system), 1);
        EXPECT_EQ(computed.size(), 4u);
        EXPECT_EQ(cacheInputs().size(), 4u);
        // One save is expected in the cancelled row as well, unlike a cancelled removal.
        EXPECT_EQ(store.saves, (std::vector<bool>{true}));
    }
}

TEST_F(UserInputSystemsPaneTest, ChoosingTheSameKindStillGivesAFreshSystem) {
    given(1);
    auto revolve = std::dynamic_pointer_cast<UserInputSystem_Revolve>(systems()[0]);
    // Moves the diameter off its default, so finding 20000.0 again below shows that the settings
    // were not carried over.
    revolve->applySetting("Diameter", std::string("500"));
    alerts.answer("Change");
    pane->changeKind(0, 0);
    auto fresh = std::dynamic_pointer_cast<UserInputSystem_Revolve>(systems()[0]);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, revolve);
    EXPECT_EQ(fresh->fields().range, 20000.0);
    EXPECT_EQ(pane->kindPopup(0).selectedTag, 0);
}

TEST_F(UserInputSystemsPaneTest, KindAndInputTypePopups) {
    given(2);
    alerts.answer("Change");
    pane->changeKind(1, 1);  // "Trilateration (Foy)"
    const CellControl kinds = pane->kindPopup(1);
    EXPECT_EQ(kinds.identifier, "type");
    EXPECT_EQ(kinds.items, (std::vector<CellPopupItem>{{"Revolve", 0}, {"Trilateration (Foy)", 1}, {"Dual Point", 2}, {"Maths", 3}}));
    EXPECT_EQ(kinds.selectedTag, 1);

    // The order matters: the position of a name is the tag its item must have, so STS at position
    // 10 is tag 10.
    const Texts names{"EN-NET14", "Foy", "Mardeck", "OSC", "OTP-4", "PosiStageNet 1", "PosiStageNet 2", "PRG", "sACN",
                      "Spikemark (Watchout)", "STS", "Simotion (Stage Tech)", "User", "None"};
    const CellControl revolve = pane->inputTypePopup(0);
    const CellControl foy = pane->inputTypePopup(1);
    EXPECT_EQ(revolve.identifier, "system");
    ASSERT_EQ(revolve.items.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(revolve.items[i].title, names[i]);
        EXPECT_EQ(revolve.items[i].tag, static_cast<std::int64_t>(i));
        // The revolve in row 0 can choose all but three of the types, while the trilateration
        // system in row 1 can choose only its own. Types that cannot be chosen stay in the list,
        // disabled, so the tags do not shift.
        EXPECT_EQ(revolve.items[i].enabled, names[i] != "OSC" && names[i] != "User" && names[i] != "None");
        EXPECT_EQ(foy.items[i].enabled, names[i] == "Foy");
    }
    EXPECT_EQ(revolve.selectedTag, 10);  // STS
    EXPECT_EQ(foy.selectedTag, 1);
    EXPECT_EQ(pane->identifierText(1), "1002");
    EXPECT_EQ(pane->labelText(1), "S1");
}

TEST_F(UserInputSystemsPaneTest, InputTypeChangeLogsTheTypeAndResetsTheDependentRows) {
    given(3);
    newLines();
    pane->setSelectedRows({0, 1});
    pane->changeInputSystemType(1, 5);  // PosiStageNet 1, for both selected
    // For each system the type line comes first and the three settings reset by the change follow.
    // The two systems changed together make one save, and S2, which is not selected, stays at STS.
    EXPECT_EQ(newLines(), (UserInputLines{
                              "[Settings] [UserInputSystem] \"S0\" (1001) : Type : \"PosiStageNet 1\"",
                              "[Settings] [UserInputSystem] \"S0\" (1001) : InputVariable : \"X\"",
                              "[Settings] [UserInputSystem] \"S0\" (1001) : InputIdentifier : \"1\"",
                              "[Settings] [UserInputSystem] \"S0\" (1001) : InputWorld : \"0\"",
                              "[Settings] [UserInputSystem] \"S1\" (1002) : Type : \"PosiStageNet 1\"",
                              "[Settings] [UserInputSystem] \"S1\" (1002) : InputVariable : \"X\"",
                              "[Settings] [UserInputSystem] \"S1\" (1002) : InputIdentifier : \"1\"",
                              "[Settings] [UserInputSystem] \"S1\" (1002) : InputWorld : \"0\"",
                          }));
    EXPECT_EQ(systems()[0]->type(), T::psn1);
    EXPECT_EQ(systems()[2]->type(), T::sts);
    EXPECT_EQ(store.saves, (std::vector<bool>{true}));

    // The same type again still logs and resets; a kind that cannot read it is left alone.
    pane->setSelectedRows({1});
    alerts.answer("Change");
    pane->changeKind(1, 1);
    newLines();
    pane->setSelectedRows({0, 1});
    pane->changeInputSystemType(0, 5);
    // Four lines and not eight: they are those of S0, logged again although its type did not
    // change. S1 is a Foy system by now and is passed over even though it is selected.
    EXPECT_EQ(newLines().size(), 4u);
    EXPECT_EQ(systems()[1]->type(), T::foy);
    EXPECT_EQ(systems()[0]->type(), T::psn1);
}

// MARK: The rows of the selected system

Cell text(std::string title, std::string value, bool editable = true) {
    // The three helpers spell out a whole expected cell, so a comparison covers the kind, the
    // control and its state as well as the text.
    return {.title = std::move(title), .kind = Cell::Kind::text, .text = std::move(value), .editable = editable};
}
// The title is used twice, so it is copied here and not moved as in text. The control's identifier
// is the title, the same name the tests pass to changeCheck.
Cell check(std::string title, bool on) {
    return {.title = title, .kind = Cell::Kind::check, .control = {.kind = TableCellKind::check, .identifier = title, .checked = on}};
}
// A selected tag of -1 means that no item is selected; 0 is a real item, such as "--" or "X".
Cell popup(std::string title, std::vector<CellPopupItem> items, std::int64_t selected) {
    return {.title = title,
            .kind = Cell::Kind::popup,
            .control = {.kind = TableCellKind::popup, .identifier = title, .items = std::move(items), .selectedTag = selected}};
}

TEST_F(UserInputSystemsPaneTest, RowsOfANewRevolveAndAfterInputTypeChanges) {
    // The show's sACN input system with two variables for the sACN popups.
    auto sACN = std::make_shared<InputSystem_SACN>();
    auto v1 = std::make_shared<InputSystemVariable_SACN>();
    v1->setIdentifier(3);
    v1->setLabel("Truss");
    auto v2 = std::make_shared<InputSystemVariable_SACN>();
    v2->setIdentifier(7);
    v2->setLabel("Wagon");
    sACN->setVariables({v1, v2});
    // Set before given, which leaves the show's input systems alone.
    setShowInputSystems(show, {sACN});
    given(2);
    // The tags are the variables' own numbers, 3 and 7, and not their positions, with "--" in
    // front as 0.
    const std::vector<CellPopupItem> variables{{"--", 0}, {"Truss", 3}, {"Wagon", 7}};

    EXPECT_TRUE(pane->settingCells().empty()) << "nothing selected";
    pane->setSelectedRows({0, 1});
    EXPECT_TRUE(pane->settingCells().empty()) << "two selected";
    pane->setSelectedRows({0});
    // The rows of a revolve fall into two parts: those at the top depend on the input type, and
    // this tail stays the same. After each type change the expected list is put together from
    // both.
    const std::vector<Cell> tail{
        check("Clockwise", true),        text("Offset Rotation", "0"),          text("North", "0°", false),
        text("Min Input (0°)", "0.0"),   text("Max Input (360°)", "360.0"),    text("Diameter", "20000.0"),
        popup("% from Centre", variables, 0), popup("Object Offset", variables, 0), check("Output Degrees", false),
        text("OSC ID", "1"),
    };
    std::vector<Cell> expected{text("ID", "Revolve")};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(pane->settingCells(), expected);

    pane->changeInputSystemType(0, 5);  // PosiStageNet 1
    expected = {text("World", "0"), text("ID", "1"), popup("Variable", {{"X", 0}, {"Y", 1}, {"Z", 2}}, 0)};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(pane->settingCells(), expected);

    pane->changeInputSystemType(0, 8);  // sACN: the reset stored "0", which is "--"
    expected = {popup("ID", variables, 0)};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(pane->settingCells(), expected);
    pane->changePopup("ID", 7);
    EXPECT_EQ(pane->settingCells().front(), popup("ID", variables, 7));

    // A variable name the type does not offer, or an identifier that is no number, selects nothing.
    auto revolve = std::dynamic_pointer_cast<UserInputSystem_Revolve>(systems()[0]);
    // Set on the system itself, because the ID popup can hand over nothing but numbers. The rows
    // are worked out anew when asked for, so the change shows at once.
    revolve->setInputIdentifier("north");
    EXPECT_EQ(pane->settingCells().front().control.selectedTag, -1);
    pane->changeInputSystemType(0, 6);  // PosiStageNet 2
    revolve->setInputVariable("Axis");
    EXPECT_EQ(pane->settingCells()[1].title, "Variable");
    EXPECT_EQ(pane->settingCells()[1].control.selectedTag, -1);

    // Without an sACN input system the sACN popups stay empty.
    setShowInputSystems(show, {});
    // The two rows for PosiStageNet 2 come before the tail, and this is the tail's seventh row, so
    // the index is 2 + 6 = 8. Even the "--" item is gone when there is no sACN system.
    EXPECT_EQ(pane->settingCells()[8], popup("% from Centre", {}, -1));
}

TEST_F(UserInputSystemsPaneTest, RowsOfTheOtherKinds) {
    given(3);
    // Each change of kind asks its own question, so an answer is queued before each one; an alert
    // without an answer counts as cancelled.
    alerts.answer("Change");
    pane->changeKind(0, 1);
    alerts.answer("Change");
    pane->changeKind(1, 2);
    alerts.answer("Change");
    pane->changeKind(2, 3);

    pane->setSelectedRows({0});
    std::vector<Cell> foy;
    // One group per point, holding the ID and then X, Y and Z as a new system shows them.
    const char* points[3][4] = {{"1", "0.0", "-100.0", "100.0"}, {"2", "-50.0", "0.0", "100.0"}, {"3", "50.0", "0.0", "100.0"}};
    for (int n = 0; n < 3; ++n) {
        const std::string prefix = "Point " + std::to_string(n + 1) + " ";
        foy.push_back(text(prefix + "ID", points[n][0]));
        foy.push_back(text(prefix + "X", points[n][1]));
        foy.push_back(text(prefix + "Y", points[n][2]));
        foy.push_back(text(prefix + "Z", points[n][3]));
    }
    EXPECT_EQ(pane->settingCells(), foy);

    pane->setSelectedRows({1});
    EXPECT_EQ(pane->settingCells(), (std::vector<Cell>{text("Point 1 ID", "1"), text("Point 2 ID", "2"),
                                                       text("Spacing", "1000.0"), check("Invert", false)}));
    // Both world rows go to the top of the list, rather than one beside each ID.
    pane->changeInputSystemType(1, 11);  // Simotion: worlds first
    EXPECT_EQ(pane->settingCells()[0], text("Point 1 World", "0"));
    EXPECT_EQ(pane->settingCells()[1], text("Point 2 World", "0"));

    pane->setSelectedRows({2});
    EXPECT_EQ(pane->settingCells(), (std::vector<Cell>{text("Variable A ID", "1"), text("Variable B ID", "2"),
                                                       text("Equation", "$a*$b+100")}));
    // The change resets both IDs to "1", so Variable B loses its default of "2", and it adds a
    // popup for each variable. The equation is not touched.
    pane->changeInputSystemType(2, 6);  // PosiStageNet 2
    const std::vector<CellPopupItem> six{{"X", 0}, {"Y", 1}, {"Z", 2}, {"X Rot", 3}, {"Y Rot", 4}, {"Z Rot", 5}};
    EXPECT_EQ(pane->settingCells(), (std::vector<Cell>{text("Variable A ID", "1"), text("Variable B ID", "1"),
                                                       popup("Variable A Variable", six, 0),
                                                       popup("Variable B Variable", six, 0),
                                                       text("Equation", "$a*$b+100")}));
}

// MARK: Edits

TEST_F(UserInputSystemsPaneTest, OffsetRotationTable) {
    given(1);
    pane->setSelectedRows({0});
    const std::string line = "[Settings] [UserInputSystem] \"S0\" (1001) : OffsetRotation : ";
    // Whole turns are taken off, so 725 becomes 725 - 720 = 5. Two plus signs add to the stored
    // value: ++20 on 350 gives 370 and then 10. A negative entry is not wrapped but becomes 0, and
    // so does one that is no number; both are logged with the 0 that was kept.
    runEditTable("Offset Rotation",
                 {
                     {"350", {line + "\"350\""}, "350"},
                     {"++20", {line + "\"10\""}, "10"},
                     {"725", {line + "\"5\""}, "5"},
                     {"-30", {line + "\"0\""}, "0"},
                     {"north", {line + "\"0\""}, "0"},
                 });
    // The table ended at 0, so the offset is set again. With a clockwise rotation North is what is
    // left of the circle, 360 - 350 = 10; otherwise it is the offset itself.
    pane->commitText("Offset Rotation", "350", UserInputPaneTable::additionalSettings);
    auto revolve = std::dynamic_pointer_cast<UserInputSystem_Revolve>(systems()[0]);
    EXPECT_EQ(revolve->fields().offsetRotation, 350);
    EXPECT_EQ(rowText("North"), "10°");
    pane->changeCheck("Clockwise", false);
    EXPECT_EQ(rowText("North"), "350°");
    pane->changeCheck("Clockwise", true);
    // The offset goes from 350 over 370 to 10, so clockwise North becomes 360 - 10 = 350.
    pane->commitText("Offset Rotation", "++20", UserInputPaneTable::additionalSettings);
    EXPECT_EQ(rowText("North"), "350°");
}

TEST_F(UserInputSystemsPaneTest, DiameterTable) {
    given(1);
    pane->setSelectedRows({0});
    const std::string line = "[Settings] [UserInputSystem] \"S0\" (1001) : Range : ";
    // An entry is taken only if it is a number above zero. For the others the row keeps 1500.0 and
    // no line is logged, but the helper still expects the commit to be accepted and saved. The log
    // calls this setting Range.
    runEditTable("Diameter",
                 {
                     {"1500", {line + "\"1500.0\""}, "1500.0"},
                     {"0", {}, "1500.0"},
                     {"-10", {}, "1500.0"},
                     {"wide", {}, "1500.0"},
                     {"nan", {}, "1500.0"},
                     {"0.25", {line + "\"0.25\""}, "0.25"},
                 });
    EXPECT_EQ(std::dynamic_pointer_cast<UserInputSystem_Revolve>(systems()[0])->fields().range, 0.25);
}

TEST_F(UserInputSystemsPaneTest, EquationTable) {
    given(1);
    alerts.answer("Change");
    pane->changeKind(0, 3);
    pane->setSelectedRows({0});
    // Throws away what the change of kind logged, which the first entry of the table would
    // otherwise read as its own.
    newLines();
    const std::string line = "[Settings] [UserInputSystem] \"S0\" (1001) : Maths : ";
    // The entry is reduced before it is judged. The blanks and the decimal point go, so 1.5 is
    // stored as 15, and "$a * 2.5 + $c" is tried as "$a*25+$". That leftover, an empty entry and
    // unbalanced brackets are refused, and the equation before them stays.
    runEditTable("Equation",
                 {
                     {"$a * $b + 1.5", {line + "\"$a*$b+15\""}, "$a*$b+15"},
                     {"$a * 2.5 + $c", {}, "$a*$b+15"},
                     {"", {}, "$a*$b+15"},
                     {"(($a)", {}, "$a*$b+15"},
                     {"2*$a - ($b/4)", {line + "\"2*$a-($b/4)\""}, "2*$a-($b/4)"},
                 });
    // Each refusal said why and what was kept.
    ASSERT_EQ(alerts.shown.size(), 4u);
    // The alert at 0 is the question about the kind, so 1 to 3 are the refusals and 1 belongs to
    // the first of them. Its text quotes the reduced entry and not the one typed.
    EXPECT_EQ(alerts.shown[1].title, "Equation not accepted");
    EXPECT_EQ(alerts.shown[1].text,
              "\"$a*25+$\" cannot be calculated. An equation uses numbers, + - * / ( ) and the variables $a and $b. "
              "The equation \"$a*$b+15\" is kept.");
    EXPECT_EQ(std::dynamic_pointer_cast<UserInputSystem_Maths>(systems()[0])->fields().maths, "2*$a-($b/4)");
}

TEST_F(UserInputSystemsPaneTest, LabelChecksAndPopupsWriteTheSelectedSystem) {
    given(2);
    pane->setSelectedRows({1});
    // The label is edited in the systems table and the other values in the settings rows, but all
    // go to the selected system. This line in the log still names the system by its old label, S1,
    // and the lines after it say Wagon. A label edit also asks for a full refresh.
    EXPECT_TRUE(pane->commitText("label", "Wagon", UserInputPaneTable::systems));
    EXPECT_EQ(newLines(), (UserInputLines{"[Settings] [UserInputSystem] \"S1\" (1002) : Label : \"Wagon\""}));
    EXPECT_EQ(fullRefreshes, 1);
    pane->changeCheck("Output Degrees", true);
    pane->changePopup("Object Offset", 4);
    EXPECT_EQ(newLines(), (UserInputLines{"[Settings] [UserInputSystem] \"Wagon\" (1002) : OutputDegrees : \"true\"",
                                          "[Settings] [UserInputSystem] \"Wagon\" (1002) : ObjectOffsetID : \"4\""}));
    const auto f = std::dynamic_pointer_cast<UserInputSystem_Revolve>(systems()[1])->fields();
    EXPECT_TRUE(f.outputDegrees);
    EXPECT_EQ(f.objectOffsetIdentifier, 4);
    // One save each for the label, the check and the popup.
    EXPECT_EQ(store.saves.size(), 3u);
    EXPECT_EQ(systems()[0]->label(), "S0");
}

TEST_F(UserInputSystemsPaneTest, EditsWithoutOneSelectedSystemOrWithoutIdentifierWriteNothing) {
    given(2);
    struct Case {
        const char* name;
        UserInputRows selected;
        const char* identifier;
    };
    const Case cases[] = {
        {"no row selected", {}, "label"},
        {"two rows selected", {0, 1}, "label"},
        {"no identifier", {0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pane->setSelectedRows(c.selected);
        EXPECT_FALSE(pane->commitText(c.identifier, "Wagon", UserInputPaneTable::systems));
        // The first two cases pass real titles, so what turns the edit down is the selection. The
        // last case has a valid selection and passes empty names, so there it is the missing name.
        EXPECT_FALSE(pane->commitText(c.identifier[0] ? "Diameter" : "", "10", UserInputPaneTable::additionalSettings));
        pane->changeCheck(c.identifier[0] ? "Clockwise" : "", false);
        pane->changePopup(c.identifier[0] ? "Object Offset" : "", 3);
    }
    EXPECT_EQ(labels(), (Texts{"S0", "S1"}));
    for (const auto& system : systems())
        EXPECT_EQ(std::dynamic_pointer_cast<UserInputSystem_Revolve>(system)->fields(), UserInputSystem_Revolve::Fields{});
    // This differs from a refused value, which is still saved: without a system or a name to write
    // to, there is no save at all.
    EXPECT_TRUE(store.saves.empty());
    EXPECT_TRUE(newLines().empty());
}

TEST_F(UserInputSystemsPaneTest, WithoutARunningEngineTheShowIsStillEdited) {
    // The caches are null here, so the pane has the show alone to work on. Adding gives 1001, 1002
    // and 1003, removing row 0 leaves 1002 and 1003, and the change of kind in the new row 0 keeps
    // its number, 1002.
    given(2, false);
    pane->add();
    pane->setSelectedRows({0});
    alerts.answer("Remove");
    pane->remove();
    alerts.answer("Change");
    pane->changeKind(0, 2);
    EXPECT_EQ(identifiers(), (std::vector<std::int64_t>{1002, 1003}));
    EXPECT_EQ(systems()[0]->kind(), UserInputSystemType::dualPoint);
    EXPECT_FALSE(store.saves.empty());
}

}  // namespace
}  // namespace pelomar::test
