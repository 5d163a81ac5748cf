// The variables table of the input-system tab: add, edit, remove, copy, paste and drag, with
// the engine's caches and sACN observers kept in step.

#include <gtest/gtest.h>

#include <map>

#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "inputs/user_inputs/UserInputSystemKinds.h"
#include "model/Conversion.h"
#include "model/ConversionMonitor.h"
#include "model/Device.h"
#include "model/Settings.h"
#include "shell/ports/Pasteboard.h"
#include "shell/ports/ShowStore.h"
#include "shell/settings/InputSystemsPane.h"
#include "shell/ports/InputVariablesEngine.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialRuntime.h"
#include "spatial/SpatialShow.h"
#include "support/CountingShowStore.h"
#include "support/LogFolderFixture.h"
#include "support/RecordingVariablesEngine.h"
#include "support/ShellFakes.h"

namespace pelomar::test {
namespace {

using VariableLines = std::vector<std::string>;
using VariableRows = std::vector<std::size_t>;

// The pane works on a real show and device, with a recording engine, a counting store and scripted
// answers to its questions. Most tests call giveVariables, act through the pane, and then compare
// the variables, log lines, engine calls and saves.
class InputSystemsPaneVariablesTest : public ::testing::Test {
protected:
    InputSystemsPaneVariablesTest() {
        addInputShowClasses();
        setShowInputSystems(show, InputSystem::addMissingSystems({}));
        pane.reload();
        // The rows are sorted by type name, so the sACN row has to be searched for; tests use
        // sacnRow where they need it.
        for (std::size_t row = 0; row < pane.rowCount(); ++row)
            if (pane.systemAt(row)->type() == InputSystemType::sAcn) sacnRow = row;
        sacn = pane.systemAt(sacnRow);
        // The variables table shows the variables of the selected system, so without this
        // selection it would be empty and the edits would have no target.
        pane.setSelectedRow(sacnRow);
        newLines();
    }

    // Variables numbered as given, labelled "V<number>", universe = the number, one after the other.
    void giveVariables(std::vector<std::int64_t> numbers) {
        std::vector<std::shared_ptr<InputSystemVariable>> variables;
        for (std::int64_t number : numbers) {
            auto variable = std::make_shared<InputSystemVariable_SACN>();
            variable->setIdentifier(number);
            // The size before the insertion is the position, so the orders run from 0 without gaps
            // whatever the numbers are: {1, 3, 5} gets the orders 0, 1 and 2.
            variable->setOrder(static_cast<std::int64_t>(variables.size()));
            variable->setLabel("V" + std::to_string(number));
            variable->setUniverse(number);
            variables.push_back(variable);
        }
        // The list goes straight into the system, past the pane: no save and no engine call
        // results, and no universe gets an observer. Tests that look at observers fill in the
        // counts themselves.
        sacn->setVariables(variables);
        newLines();
    }
    std::vector<std::int64_t> numbers() const {
        std::vector<std::int64_t> result;
        for (const auto& variable : sacn->variables()) result.push_back(variable->identifier());
        return result;
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> result;
        for (const auto& variable : sacn->variables()) result.push_back(variable->label());
        return result;
    }
    std::vector<std::int64_t> orders() const {
        std::vector<std::int64_t> result;
        for (const auto& variable : sacn->variables()) result.push_back(variable->order());
        return result;
    }
    std::shared_ptr<InputSystemVariable_SACN> variable(std::size_t row) const {
        // An index past the end throws from at(), which gtest reports as a failed test; a variable
        // of another kind would come back as null.
        return std::dynamic_pointer_cast<InputSystemVariable_SACN>(sacn->variables().at(row));
    }
    VariableLines newLines() {
        auto all = log.messages();
        VariableLines fresh;
        for (std::size_t i = seen; i < all.size(); ++i)
            if (all[i].starts_with("[User]") || all[i].starts_with("[Settings]")) fresh.push_back(all[i]);
        seen = all.size();
        return fresh;
    }

    LogFolderFixture log;
    std::size_t seen = 0;
    Settings show;
    Device device;
    test::CountingShowStore store;
    RecordingVariablesEngine engine;
    ScriptedAlerts alerts;
    Pasteboard pasteboard{"test"};
    // Holds references to the members above, so it has to be declared after them.
    InputSystemsPane pane{{.show = [this]() -> Settings& { return show; },
                           .device = device,
                           .store = store,
                           .variables = &engine,
                           .alerts = &alerts,
                           .pasteboard = pasteboard}};
    std::size_t sacnRow = 0;
    std::shared_ptr<InputSystem> sacn;
};

TEST_F(InputSystemsPaneVariablesTest, ColumnsAndTheAddButtonFollowTheSelectedSystem) {
    EXPECT_EQ(pane.variableColumns(), (VariableLines{"Label", "Address", "16 bit", "Min Output", "Max Output"}));
    EXPECT_TRUE(pane.variablesEnabled());
    // Picks some row other than the sACN one, wherever the sort has put that.
    pane.setSelectedRow(sacnRow == 0 ? 1 : 0);
    EXPECT_TRUE(pane.variableColumns().empty());
    EXPECT_FALSE(pane.variablesEnabled());
    pane.setSelectedRow(std::nullopt);
    EXPECT_TRUE(pane.variableColumns().empty());
    EXPECT_FALSE(pane.variablesEnabled());
}

TEST_F(InputSystemsPaneVariablesTest, CellsShowTheVariablesSettings) {
    giveVariables({1});
    variable(0)->setMaxValue(1000);
    variable(0)->setMinValue(7.5);
    // Reads a cell through the pane and renders it as the table does. The setting is dereferenced
    // at once, so the helper suits only columns that exist.
    const auto text = [&](const char* column) { return settingValueText(pane.variableSetting(0, column)->object); };
    EXPECT_EQ(text("Label"), "V1");
    // The cell shows universe and address together, divided by a slash.
    EXPECT_EQ(text("Address"), "1/1");
    EXPECT_EQ(text("Min Output"), "7.5");
    EXPECT_EQ(text("Max Output"), "1000.0");
    EXPECT_TRUE(pane.variableSetting(0, "16 bit")->isBoolean());
    // The universe is edited as part of "Address" and has no column of its own; like a row that
    // does not exist, an unknown column gives no setting.
    EXPECT_FALSE(pane.variableSetting(0, "Universe"));
    EXPECT_FALSE(pane.variableSetting(1, "Label"));
}

TEST_F(InputSystemsPaneVariablesTest, AddTakesTheFirstFreeNumberAndGoesAfterTheTargetRows) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> numbers;
        VariableRows selected;
        std::optional<std::size_t> clicked;
        std::size_t row;  // where the new variable lands
        std::int64_t number;
    };
    // Without targets the new variable goes to the end: {1, 2, 4} takes number 3 at row 3. With a
    // selection it goes after the last selected row, so {0, 3} leads to row 4. A clicked row
    // outside the selection is the target on its own, so clicking row 0 gives row 1; a click
    // inside the selection stands for all of it.
    const Case cases[] = {
        {"gap", {1, 2, 4}, {}, std::nullopt, 3, 3},
        {"after row 2 of 5", {1, 2, 3, 4, 5}, {2}, std::nullopt, 3, 6},
        {"after the last selected", {1, 2, 3, 4, 5}, {0, 3}, std::nullopt, 4, 6},
        {"clicked outside the selection", {1, 2, 3, 4, 5}, {3}, 0, 1, 6},
        {"clicked inside the selection", {1, 2, 3, 4, 5}, {1, 3}, 1, 4, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        giveVariables(c.numbers);
        pane.setSelectedVariableRows(c.selected);
        pane.setClickedVariableRow(c.clicked);
        // Engine, store and pane live on from case to case, so the records are emptied and the
        // save count is noted before each action.
        engine.calls.clear();
        engine.counting.observers.clear();
        const auto saves = store.saves.size();

        pane.addVariable();
        ASSERT_EQ(sacn->variables().size(), c.numbers.size() + 1);
        const auto added = variable(c.row);
        EXPECT_EQ(added->identifier(), c.number);
        EXPECT_EQ(added->label(), "Label");
        // A new variable starts on universe 1, whatever its number.
        EXPECT_EQ(added->universe(), 1);
        EXPECT_EQ(added->maxValue(), 1000.0);
        // After the insertion the orders are renumbered from 0 to the end, including those of the
        // rows pushed down.
        std::vector<std::int64_t> expectedOrder(c.numbers.size() + 1);
        for (std::size_t i = 0; i < expectedOrder.size(); ++i) expectedOrder[i] = static_cast<std::int64_t>(i);
        EXPECT_EQ(orders(), expectedOrder);
        EXPECT_EQ(pane.selectedVariableRows(), VariableRows{c.row});
        // Hands over the row the table should scroll to, here that of the new variable.
        EXPECT_EQ(pane.takeVariableScrollRow(), c.row);
        EXPECT_EQ(newLines(), VariableLines{"[User] [Button] Add Input System Variable"});
        // The new variable is handed to the engine before the list is reloaded, and the full
        // refresh comes last.
        EXPECT_EQ(engine.calls,
                  (VariableLines{"inject " + std::to_string(c.number) + " 102", "reload 102", "full refresh"}));
        // The addition must register one observer for the variable's universe and then ask for its
        // levels, or the variable would stay without a value.
        EXPECT_EQ(engine.counting.observers, (std::map<std::uint16_t, int>{{1, 1}}));
        EXPECT_EQ(engine.counting.levelRequests.back(), 1);
        EXPECT_EQ(store.saves.size(), saves + 1);
        pane.setClickedVariableRow(std::nullopt);
    }
}

TEST_F(InputSystemsPaneVariablesTest, AddToAnotherSystemOnlyLogsRefreshesAndStores) {
    pane.setSelectedRow(sacnRow == 0 ? 1 : 0);
    pane.addVariable();
    EXPECT_TRUE(InputSystem::allVariables(showInputSystems(show)).empty());
    EXPECT_EQ(newLines(), VariableLines{"[User] [Button] Add Input System Variable"});
    // A selected system without variables still logs the press and saves. With no system selected,
    // the second call below does not even save.
    EXPECT_EQ(store.saves.size(), 1u);
    pane.setSelectedRow(std::nullopt);
    pane.addVariable();
    EXPECT_EQ(store.saves.size(), 1u);
}

TEST_F(InputSystemsPaneVariablesTest, WithEveryNumberTakenAddAndPasteAreRefusedWithAMessage) {
    std::vector<std::int64_t> taken;
    // Fills 1 to 999, so a single number, 1000, is left for the first addition; the next one finds
    // none.
    for (std::int64_t n = 1; n <= 999; ++n) taken.push_back(n);
    giveVariables(taken);
    pane.addVariable();  // 1000 is still free
    EXPECT_EQ(variable(999)->identifier(), 1000);
    EXPECT_TRUE(alerts.shown.empty());

    const auto saves = store.saves.size();
    engine.calls.clear();
    pane.addVariable();
    EXPECT_EQ(sacn->variables().size(), 1000u);
    ASSERT_EQ(alerts.titles(), VariableLines{kNoFreeVariableNumberTitle});
    EXPECT_EQ(alerts.shown.back().text, InputSystemsPane::kAddVariableRefusedText);
    // A refused addition stops before the engine and the store: nothing was changed, so nothing is
    // reloaded or saved.
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_EQ(store.saves.size(), saves);

    // Two variables are copied with no number free. The paste fails as a whole, with one message
    // instead of one for each variable.
    pane.setSelectedVariableRows({0, 1});
    pane.copy(InputPaneTable::variables);
    pane.paste(InputPaneTable::variables);
    EXPECT_EQ(sacn->variables().size(), 1000u);
    EXPECT_EQ(alerts.shown.size(), 2u) << "one message for the whole paste";
    EXPECT_EQ(store.saves.size(), saves);
}

TEST_F(InputSystemsPaneVariablesTest, APasteThatRunsOutOfNumbersKeepsTheCopiesThatFit) {
    std::vector<std::int64_t> taken;
    for (std::int64_t n = 1; n <= 999; ++n) taken.push_back(n);
    giveVariables(taken);
    pane.setSelectedVariableRows({0, 1});
    pane.copy(InputPaneTable::variables);
    pane.paste(InputPaneTable::variables);
    // Two copies were asked for and one number was free. The first copy, of V1, takes 1000 and
    // goes after the selected rows 0 and 1, to row 2; the second is dropped and causes the single
    // message.
    EXPECT_EQ(sacn->variables().size(), 1000u);
    EXPECT_EQ(variable(2)->identifier(), 1000);
    EXPECT_EQ(variable(2)->label(), "V1");
    EXPECT_EQ(pane.selectedVariableRows(), VariableRows{2});
    EXPECT_EQ(alerts.shown.size(), 1u);
}

TEST_F(InputSystemsPaneVariablesTest, CopyAndPasteTwiceMakeNumberedDuplicatesAfterTheTargets) {
    giveVariables({1, 2, 3});
    // Moves V1 to universe 4, address 100, so that a copy can be told from a new variable with its
    // default values.
    variable(0)->applySetting("Address", std::string("4/100"));
    variable(0)->setMinValue(2);
    // One observer for each variable as it stands now: V1 on universe 4, V2 on 2 and V3 on 3.
    engine.counting.observers = {{4, 1}, {2, 1}, {3, 1}};
    newLines();
    pane.setSelectedVariableRows({0, 1});
    pane.copy(InputPaneTable::variables);
    EXPECT_EQ(pasteboard.string(), variable(0)->uniqueIdentifier().toString() + "," + variable(1)->uniqueIdentifier().toString());
    EXPECT_EQ(newLines(), VariableLines{"[User] [Button] Copy Input System Variables"});

    engine.calls.clear();
    pane.paste(InputPaneTable::variables);
    // The copies take the first free numbers, 4 and 5, and go in after the last selected row,
    // which pushes variable 3 to the end.
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{1, 2, 4, 5, 3}));
    EXPECT_EQ(labels(), (VariableLines{"V1", "V2", "V1", "V2", "V3"}));
    EXPECT_EQ(orders(), (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(variable(2)->universe(), 4);
    EXPECT_EQ(variable(2)->address(), 100);
    EXPECT_EQ(variable(2)->minValue(), 2);
    // A copy must get its own unique identifier: the pasteboard refers to variables by it, so two
    // holders of one identifier could not be told apart.
    EXPECT_NE(variable(2)->uniqueIdentifier(), variable(0)->uniqueIdentifier());
    EXPECT_EQ(pane.selectedVariableRows(), (VariableRows{2, 3}));
    EXPECT_EQ(pane.takeVariableScrollRow(), 2u);
    EXPECT_EQ(newLines(), VariableLines{"[User] [Button] Paste Input System Variables"});
    EXPECT_EQ(engine.calls, (VariableLines{"inject 4 102", "inject 5 102", "reload 102", "full refresh"}));
    // Each copy adds one observer to the universe it shares with its source, so 2 and 4 rise to
    // two and 3 stays at one.
    EXPECT_EQ(engine.counting.observers, (std::map<std::uint16_t, int>{{2, 2}, {3, 1}, {4, 2}}));

    // The pasteboard still names the first two; the new selection puts the copies after row 3.
    pane.paste(InputPaneTable::variables);
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{1, 2, 4, 5, 6, 7, 3}));
    EXPECT_EQ(pane.selectedVariableRows(), (VariableRows{4, 5}));
    EXPECT_EQ(engine.counting.observers, (std::map<std::uint16_t, int>{{2, 3}, {3, 1}, {4, 3}}));
    // Each of the two pastes saved once, however many variables it made; the copy changed nothing
    // in the show and saved nothing.
    EXPECT_EQ(store.saves.size(), 2u);
}

TEST_F(InputSystemsPaneVariablesTest, PasteIgnoresWhatTheSelectedSystemDoesNotHold) {
    giveVariables({1, 2});
    pane.setSelectedVariableRows({0});
    struct Case {
        const char* name;
        std::optional<std::string> text;
        InputPaneTable table;
    };
    // Each case lacks one thing a paste needs: a text, an identifier in it, a variable that still
    // exists, or the right table. The last one uses a valid identifier, so only the table can be
    // the reason for the refusal.
    const Case cases[] = {
        {"nothing on the pasteboard", std::nullopt, InputPaneTable::variables},
        {"no identifier", std::string("abc,,12"), InputPaneTable::variables},
        {"a removed variable", Uuid::generate().toString(), InputPaneTable::variables},
        {"into the systems table", variable(0)->uniqueIdentifier().toString(), InputPaneTable::systems},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pasteboard.clearContents();
        if (c.text) pasteboard.setString(*c.text);
        pane.paste(c.table);
        EXPECT_EQ(numbers(), (std::vector<std::int64_t>{1, 2}));
        // An empty result is not even logged as a button press.
        EXPECT_TRUE(newLines().empty());
    }
    EXPECT_TRUE(store.saves.empty());

    // Copying from the systems table leaves an empty text behind.
    pasteboard.setString(variable(0)->uniqueIdentifier().toString());
    pane.copy(InputPaneTable::systems);
    EXPECT_EQ(pasteboard.string(), "");
    pane.paste(InputPaneTable::variables);
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{1, 2}));
    // Without target rows a copy leaves the pasteboard as it was.
    pasteboard.setString("kept");
    pane.setSelectedVariableRows({});
    pane.copy(InputPaneTable::variables);
    EXPECT_EQ(pasteboard.string(), "kept");
}

TEST_F(InputSystemsPaneVariablesTest, RemovalClearsEveryReferenceAndReleasesTheUniverseOnce) {
    giveVariables({1, 3, 5});
    // These are counts per universe. The 2 shows whether removal gives back just one observer or
    // drops the universe for everyone.
    engine.counting.observers = {{1, 1}, {3, 2}, {5, 1}};  // universe 3 also observed elsewhere

    auto coordinate = std::make_shared<Coordinate>();
    coordinate->setLabel("Truss");
    coordinate->setIdentifier(7);
    coordinate->setXSystem(static_cast<std::int64_t>(InputSystemType::sAcn));
    coordinate->setXIdentifier("3");
    coordinate->setYSystem(static_cast<std::int64_t>(InputSystemType::psn1));
    // The same text "3" under another system type is another thing, so a reference is matched on
    // type and number together.
    coordinate->setYIdentifier("3");  // another type's tracker 3 stays
    coordinate->setZSystem(static_cast<std::int64_t>(InputSystemType::sAcn));
    coordinate->setZIdentifier("3");
    coordinate->setXRotSystem(static_cast<std::int64_t>(InputSystemType::sAcn));
    coordinate->setXRotIdentifier("3");  // rotations are not cleared
    setShowCoordinates(show, {coordinate});

    auto revolve = std::make_shared<UserInputSystem_Revolve>();
    revolve->setType(InputSystemType::sAcn);
    // Here the identifier is a text, while the percent field below holds a number; the removal has
    // to find both forms.
    revolve->setInputIdentifier("3");
    revolve->setPercentFromCentreIdentifier(3);
    setShowUserInputSystems(show, {revolve});

    auto desk = std::make_shared<Conversion>(false);
    desk->setLabel("Desk");
    // Only this conversion is under desk control, which is what ties its monitor to the offset
    // checked below.
    desk->setDeskControl(true);
    desk->setInputYOffsetController(3);
    desk->setTimeController(3);
    auto plain = std::make_shared<Conversion>(false);
    plain->setLabel("Plain");
    plain->setInputXOffsetController(3);
    // Refers to variable 1, which is not removed, so this field has to keep its value.
    plain->setInputZOffsetController(1);
    show.setConversions({desk, plain});
    // A target offset has to exist beforehand, or the check that it is forgotten would pass
    // without showing anything.
    desk->monitor().setTargetOffset(Pose{1, 2, 3, 0, 0, 0});
    newLines();

    pane.setSelectedVariableRows({1});
    // The answer is prepared first, because the question is asked and answered inside the
    // removeVariables call.
    alerts.answer("Remove");
    engine.calls.clear();
    pane.removeVariables();

    ASSERT_EQ(alerts.titles(), VariableLines{"Remove variable?"});
    EXPECT_EQ(alerts.shown[0].text, "Are you sure you wish to remove this variable? This cannot be undone.");
    EXPECT_EQ(alerts.shown[0].buttons, (VariableLines{"Remove", "Cancel"}));
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{1, 5}));
    // The gap left by the removed row is closed: variable 5 had order 2 and now has 1.
    EXPECT_EQ(orders(), (std::vector<std::int64_t>{0, 1}));
    const std::string deskName = desk->logContext();
    const std::string plainName = plain->logContext();
    // One line per cleared field, in a fixed sequence: coordinates, then user input systems, then
    // conversions. The field left on psn1, the rotation and the reference to variable 1 do not
    // appear.
    EXPECT_EQ(newLines(), (VariableLines{
                              "[User] [Button] Remove Input System Variable",
                              "[User] [Action] Remove Input System Variables indexes 1 indexes",
                              "[Settings] [Coordinate] \"Truss\" (7) : XIdentifier : \"0\"",
                              "[Settings] [Coordinate] \"Truss\" (7) : ZIdentifier : \"0\"",
                              "[Settings] [UserInputSystem] \"Label\" (1) : InputIdentifier : \"0\"",
                              "[Settings] [UserInputSystem] \"Label\" (1) : PercentFromCentreID : \"0\"",
                              "[Settings] [Conversion] " + deskName + " : InputYOffsetController : \"0\"",
                              "[Settings] [Conversion] " + deskName + " : TimeController : \"0\"",
                              "[Settings] [Conversion] " + plainName + " : InputXOffsetController : \"0\"",
                          }));
    // A cleared reference becomes zero, written as "0" in the text fields.
    EXPECT_EQ(coordinate->xIdentifier(), "0");
    EXPECT_EQ(coordinate->yIdentifier(), "3");
    EXPECT_EQ(coordinate->zIdentifier(), "0");
    EXPECT_EQ(coordinate->xRotIdentifier(), "3");
    EXPECT_EQ(revolve->fields().inputIdentifier, "0");
    EXPECT_EQ(revolve->fields().percentFromCentreIdentifier, 0);
    EXPECT_EQ(desk->inputYOffsetController(), 0);
    EXPECT_EQ(desk->timeController(), 0);
    EXPECT_EQ(desk->monitor().targetOffset(), std::nullopt) << "the desk-controlled monitor forgets its offset";
    EXPECT_EQ(plain->inputXOffsetController(), 0);
    EXPECT_EQ(plain->inputZOffsetController(), 1);
    // One variable was removed, so universe 3 goes from two observers to one, no matter how many
    // references were cleared.
    EXPECT_EQ(engine.counting.observers, (std::map<std::uint16_t, int>{{1, 1}, {3, 1}, {5, 1}}));
    EXPECT_EQ(engine.calls, (VariableLines{"remove 3 102", "reload 102", "full refresh"}));
    // Row 1 was removed, so the row above it, row 0, is selected afterwards.
    EXPECT_EQ(pane.selectedVariableRows(), VariableRows{0});
    EXPECT_EQ(store.saves.size(), 1u);
}

TEST_F(InputSystemsPaneVariablesTest, CancellingTheQuestionChangesNothing) {
    giveVariables({1, 2});
    pane.setSelectedVariableRows({0, 1});
    alerts.answer("Cancel");
    pane.removeVariables();
    EXPECT_EQ(alerts.titles(), VariableLines{"Remove variables?"});
    EXPECT_EQ(alerts.shown[0].text, "Are you sure you wish to remove these variables? This cannot be undone.");
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{1, 2}));
    // The press is logged before the question is asked. The action line, which tells that
    // something was really removed, is missing.
    EXPECT_EQ(newLines(), VariableLines{"[User] [Button] Remove Input System Variable"});
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_TRUE(store.saves.empty());
}

TEST_F(InputSystemsPaneVariablesTest, RemovalTargetsAndTheRowSelectedAfterIt) {
    struct Case {
        const char* name;
        VariableRows selected;
        std::optional<std::size_t> clicked;
        std::vector<std::int64_t> left;
        std::string title;
        std::string line;
        VariableRows selectedAfter;
    };
    // After a removal the row above the first removed one is selected: removing 2 and 3 selects 1.
    // If row 0 went, the new row 0 is selected, and if nothing is left the selection is empty.
    const Case cases[] = {
        {"first row, others remain", {0}, std::nullopt, {2, 3, 4}, "Remove variable?", "indexes 1 indexes", {0}},
        {"every row", {0, 1, 2, 3}, std::nullopt, {}, "Remove variables?", "indexes 4 indexes", {}},
        {"two from row 2", {2, 3}, std::nullopt, {1, 2}, "Remove variables?", "indexes 2 indexes", {1}},
        // The question counts the selection even when only the clicked row goes.
        {"clicked outside the selection", {0, 1}, 3, {1, 2, 3}, "Remove variables?", "indexes 1 indexes", {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        giveVariables({1, 2, 3, 4});
        pane.setSelectedVariableRows(c.selected);
        pane.setClickedVariableRow(c.clicked);
        // titles() lists all the questions shown so far, so the earlier cases have to be cleared
        // for the comparison with a single title.
        alerts.shown.clear();
        alerts.answer("Remove");
        pane.removeVariables();
        EXPECT_EQ(alerts.titles(), VariableLines{c.title});
        EXPECT_EQ(numbers(), c.left);
        EXPECT_EQ(newLines().at(1), "[User] [Action] Remove Input System Variables " + c.line);
        EXPECT_EQ(pane.selectedVariableRows(), c.selectedAfter);
    }
}

TEST_F(InputSystemsPaneVariablesTest, DragsMoveTheDraggedRowsAsOneBlock) {
    struct Case {
        const char* name;
        VariableRows dragged;
        std::size_t drop;
        std::vector<std::int64_t> after;
        std::string line;
        VariableRows selected;
    };
    // The drop row counts rows as they stand before the move, while the log gives the place after
    // the dragged rows are taken out. Dropping 0 and 2 at row 4 takes two rows away above it, so
    // the block lands at 2; dropping 3 and 4 at row 1 takes none, so it stays 1. The block keeps
    // its inner order and becomes the selection.
    const Case cases[] = {
        {"rows 0 and 2 to row 4", {0, 2}, 4, {2, 4, 1, 3, 5}, "[0, 2] -> index 2", {2, 3}},
        {"past the last row", {0, 2}, 5, {2, 4, 5, 1, 3}, "[0, 2] -> index 3", {3, 4}},
        {"upwards", {3, 4}, 1, {1, 4, 5, 2, 3}, "[3, 4] -> index 1", {1, 2}},
        {"nothing of this system", {}, 2, {1, 2, 3, 4, 5}, "[] -> index 2", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        giveVariables({1, 2, 3, 4, 5});
        std::vector<std::string> items = pane.dragItems(c.dragged);
        // Text from elsewhere may be among the items and must be passed over without spoiling the
        // drop.
        items.push_back("not an identifier");
        const auto saves = store.saves.size();
        engine.calls.clear();
        EXPECT_TRUE(pane.dropVariables(items, c.drop));
        EXPECT_EQ(numbers(), c.after);
        EXPECT_EQ(orders(), (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
        EXPECT_EQ(newLines(), VariableLines{"[User] [Action] Move Input System Variables from indexes " + c.line});
        EXPECT_EQ(pane.selectedVariableRows(), c.selected);
        // A move changes no variable, so the engine gets no inject or remove, just the reload and
        // the refresh. An empty drag still goes through all this and is saved.
        EXPECT_EQ(engine.calls, (VariableLines{"reload 102", "full refresh"}));
        EXPECT_EQ(store.saves.size(), saves + 1);
    }
    pane.setSelectedRow(std::nullopt);
    // Without a selected system the drop is turned down.
    EXPECT_FALSE(pane.dropVariables({}, 0));
}

TEST_F(InputSystemsPaneVariablesTest, TextCommitsEditTheSelectedRowsVariableAndNeedARow) {
    giveVariables({1, 2});
    engine.counting.observers = {{1, 1}, {2, 1}};
    // No selected row: nothing is written, the field keeps editing.
    EXPECT_FALSE(pane.commitText("Address", "2/10", InputPaneTable::variables));
    // Passing row 0 does not help either: as long as no variable row is selected, the edit is
    // refused.
    EXPECT_FALSE(pane.commitText("Address", "2/10", InputPaneTable::variables, 0));
    EXPECT_EQ(variable(0)->universe(), 1);
    EXPECT_TRUE(store.saves.empty());
    EXPECT_TRUE(newLines().empty());

    pane.setSelectedVariableRows({0});
    EXPECT_TRUE(pane.commitText("Address", "2/10", InputPaneTable::variables));
    EXPECT_EQ(variable(0)->universe(), 2);
    EXPECT_EQ(variable(0)->address(), 10);
    // Moving V1 from universe 1 to 2 releases the old observer and adds a new one. Universe 1 had
    // no other, so its entry is gone altogether.
    EXPECT_EQ(engine.counting.observers, (std::map<std::uint16_t, int>{{2, 2}}));
    EXPECT_EQ(newLines(), (VariableLines{"[Settings] [InputSystemVariable] \"V1\" (1) : Universe : \"2\"",
                                         "[Settings] [InputSystemVariable] \"V1\" (1) : Address : \"10\""}));
    // An edit in place leaves the list as it is, so only the refresh is called for, without a
    // reload.
    EXPECT_EQ(engine.calls, VariableLines{"full refresh"});
    EXPECT_EQ(store.saves.size(), 1u);

    struct Case {
        const char* column;
        const char* text;
        std::string address;
        double minimum;
        std::string label;
    };
    variable(0)->setMinValue(10);
    // The cases build on each other, so their order matters. Universe 256, address 513 and plain
    // letters are refused and 2/10 stays. The number 513 alone gives 2/1, which fits counting 512
    // addresses to a universe. A leading "++" or "--" is relative: 10 becomes 15 and then 10
    // again, while 7.5 replaces the value.
    const Case cases[] = {
        {"Address", "256/1", "2/10", 10, "V1"}, {"Address", "1/513", "2/10", 10, "V1"},
        {"Address", "abc", "2/10", 10, "V1"},   {"Address", "513", "2/1", 10, "V1"},
        {"Min Output", "++5", "2/1", 15, "V1"}, {"Min Output", "--5", "2/1", 10, "V1"},
        {"Min Output", "7.5", "2/1", 7.5, "V1"}, {"Label", "Pan", "2/1", 7.5, "Pan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.text);
        // The commit succeeds even when the text is refused, so the field stops editing and shows
        // the old value again.
        EXPECT_TRUE(pane.commitText(c.column, c.text, InputPaneTable::variables, 0));
        EXPECT_EQ(std::get<std::string>(pane.variableSetting(0, "Address")->object), c.address);
        EXPECT_EQ(variable(0)->minValue(), c.minimum);
        EXPECT_EQ(variable(0)->label(), c.label);
    }
    // All the addresses in the table stayed on universe 2, so after eight commits the observers
    // are as they were.
    EXPECT_EQ(engine.counting.observers, (std::map<std::uint16_t, int>{{2, 2}}));
    EXPECT_EQ(variable(1)->label(), "V2");
}

TEST_F(InputSystemsPaneVariablesTest, TheSixteenBitBoxActsOnTheSelectionWhenItsRowIsInIt) {
    giveVariables({1, 2, 3, 4});
    pane.setSelectedVariableRows({0, 1, 3});
    // Row 1 is selected, so its box sets rows 0, 1 and 3 together and leaves row 2 out.
    pane.changeVariableCheck(1, "16 bit", true);
    EXPECT_TRUE(variable(0)->bit16());
    EXPECT_TRUE(variable(1)->bit16());
    EXPECT_FALSE(variable(2)->bit16());
    EXPECT_TRUE(variable(3)->bit16());
    // Levels are requested again for the universes of the changed variables, here 1, 2 and 4
    // because universe and number are the same.
    EXPECT_EQ(engine.counting.levelRequests, (std::vector<std::uint16_t>{1, 2, 4}));
    // Row 2 is not in the selection, so the click changes this row alone.
    pane.changeVariableCheck(2, "16 bit", true);
    EXPECT_TRUE(variable(2)->bit16());
    // Clearing follows the same rule: row 3 is selected, so rows 0 and 1 are cleared with it while
    // row 2 keeps its tick.
    pane.changeVariableCheck(3, "16 bit", false);
    EXPECT_FALSE(variable(0)->bit16());
    EXPECT_TRUE(variable(2)->bit16());
    // One save per click, not one per variable changed.
    EXPECT_EQ(store.saves.size(), 3u);
    pane.changeVariableCheck(9, "16 bit", true);  // no such row: only stored
    EXPECT_EQ(store.saves.size(), 4u);
}

TEST_F(InputSystemsPaneVariablesTest, TheReloadSortsByOrderStablyAndStores) {
    giveVariables({1, 2, 3, 4});
    variable(0)->setOrder(2);
    variable(1)->setOrder(0);
    variable(2)->setOrder(2);
    variable(3)->setOrder(1);
    pane.reloadVariables();
    // The orders 2, 0, 2, 1 put variable 2 first and 4 second. Variables 1 and 3 share order 2 and
    // keep their earlier sequence, which an unstable sort would not promise.
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{2, 4, 1, 3}));
    EXPECT_EQ(engine.calls, (VariableLines{"reload 102", "full refresh"}));
    EXPECT_EQ(store.saves.size(), 1u);
    pane.setSelectedRow(std::nullopt);
    pane.reloadVariables();
    // With no system selected the reload does nothing, so the count stays where it was.
    EXPECT_EQ(store.saves.size(), 1u);
}

TEST_F(InputSystemsPaneVariablesTest, AnotherSystemsSelectionForgetsTheVariableRows) {
    giveVariables({1, 2});
    pane.setSelectedVariableRows({1});
    // Selecting the row that is already selected is no change and must keep the variable
    // selection.
    pane.setSelectedRow(sacnRow);
    EXPECT_EQ(pane.selectedVariableRows(), VariableRows{1});
    pane.setSelectedRow(sacnRow == 0 ? 1 : 0);
    // Coming back to the same system does not bring the old rows back: they were dropped on
    // leaving, since row numbers mean nothing in another system's list.
    pane.setSelectedRow(sacnRow);
    EXPECT_TRUE(pane.selectedVariableRows().empty());
}

}  // namespace
}  // namespace pelomar::test
