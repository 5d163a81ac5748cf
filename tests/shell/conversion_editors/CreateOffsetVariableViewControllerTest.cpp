/*
 * Checks how offset variables are planned and then created from a selection of conversions. The
 * first two tests call planOffsetVariables alone, with typed entries, label bases and taken
 * numbers going in and either a list of variables or a refusal coming out. The others drive the
 * view controller on recording fakes: text and selection go in, the tool asks its question, and
 * the result is read back from the show, the engine's call list, the save counter and the log. A
 * selection change needs the main queue drained before its effect can be read, which the fixture's
 * select() does.
 */
#include "shell/conversion_editors/CreateOffsetVariableViewController.h"

#include <gtest/gtest.h>

#include <map>

#include "ConversionEditorFakes.h"
#include "app/dispatch/Queue.h"
#include "inputs/types/InputShowClasses.h"
#include "model/Channel.h"
#include "support/RecordingVariablesEngine.h"
#include "support/ShellFakes.h"

namespace pelomar {
namespace {

using Lines = std::vector<std::string>;

// Keeps the latest value shown for each field and mark, so a test sees the pane as a user would at
// that moment and not the history of calls.
class RecordingOffsetVariableView final : public CreateOffsetVariableView {
public:
    void showFieldText(OffsetVariableField field, const std::string& text) override { fields[field] = text; }
    void showInfo(const std::string& text) override { info = text; }
    void showRefused(OffsetVariableMark mark, bool refused) override { red[mark] = refused; }
    void showDimensions(const std::vector<std::string>& titles, Dimensions selected) override {
        dimensionTitles = titles;
        dimensions = selected;
    }
    void enableBit16() override { bit16Enabled = true; }
    // A mark that was red and then cleared stays in the map as false, so it is filtered here. The
    // result follows the map's key order, not the order in which marks were set.
    std::vector<OffsetVariableMark> redMarks() const {
        std::vector<OffsetVariableMark> marks;
        for (const auto& [mark, on] : red)
            if (on) marks.push_back(mark);
        return marks;
    }

    std::map<OffsetVariableField, std::string> fields;
    std::string info;
    std::map<OffsetVariableMark, bool> red;
    std::vector<std::string> dimensionTitles;
    // Empty until the tool has shown its dimensions, which keeps "not shown yet" apart from a real
    // choice.
    std::optional<Dimensions> dimensions;
    bool bit16Enabled = false;
};

// Puts a planned variable on one line, such as "Truss A X Offset 1/510 #1": label, universe/slot,
// then identifier. A failed comparison then prints readable text.
std::string plannedText(const PlannedOffsetVariable& v) {
    return v.label + " " + std::to_string(v.address.universe) + "/" + std::to_string(v.address.address) + " #" +
           std::to_string(v.identifier);
}

// Each row is one set of entries with either the variables expected or the mark that must turn
// red. The plan stops at its first bad entry: in the last row both the grouping (3 does not divide
// 4) and the offset (700) are bad, and the grouping alone is reported.
TEST(OffsetVariablePlan, LaysOutTheGroupsOnTheWalkAndRefusesTheFirstBadEntry) {
    struct Case {
        const char* name;
        std::string start, offset, grouping;
        bool bit16;
        Dimensions dimensions;
        std::size_t conversions;
        // Stays empty in the rows that expect a refusal, since a refused plan must carry no
        // variables at all.
        std::vector<std::string> planned;  // label, address and identifier
        std::optional<OffsetVariableMark> refused;
        // Defaulted so that just the rows about the output range need to spell these out.
        std::string minimum = "0", maximum = "1000";
    };
    using D = Dimensions;
    using M = OffsetVariableMark;
    // In the worked example six conversions in twos give groups led by A, C and E. A starts at
    // 510; 510 + 3 = 513 is past slot 512, so C starts at 2/1, and E at 2/4. In 16-bit, two axes
    // take four slots: offset 3 is refused as groups would overlap, and with offset 4 slots 510 to
    // 513 do not fit in universe 1, so A moves to 2/1 and the walk goes on from there to 2/5. A
    // step beyond 512 passes as whole universes (1024 leads from 1/5 to 3/5), while 700 is
    // refused.
    const Case cases[] = {
        {"the worked example", "1/510", "3", "2", false, D::twoXY, 6,
         {"Truss A X Offset 1/510 #1", "Truss A Y Offset 1/511 #2", "Truss C X Offset 2/1 #3",
          "Truss C Y Offset 2/2 #4", "Truss E X Offset 2/4 #5", "Truss E Y Offset 2/5 #6"}, {}},
        {"16-bit needs four slots", "1/510", "3", "2", true, D::twoXY, 6, {}, M::offset},
        {"16-bit with offset 4", "1/510", "4", "2", true, D::twoXY, 6,
         {"Truss A X Offset 2/1 #1", "Truss A Y Offset 2/3 #2", "Truss C X Offset 2/5 #3",
          "Truss C Y Offset 2/7 #4", "Truss E X Offset 2/9 #5", "Truss E Y Offset 2/11 #6"}, {}},
        {"1D at the last slot", "1/512", "1", "1", false, D::oneX, 2,
         {"Truss A X Offset 1/512 #1", "Truss B X Offset 2/1 #2"}, {}},
        {"oneY alone", "3/7", "1", "1", false, D::oneY, 1, {"Truss A Y Offset 3/7 #1"}, {}},
        {"whole universes", "1/5", "1024", "1", false, D::oneZ, 2, {"Truss A Z Offset 1/5 #1", "Truss B Z Offset 3/5 #2"}, {}},
        {"an absolute start", "513", "1", "1", false, D::oneX, 1, {"Truss A X Offset 2/1 #1"}, {}},
        {"the last absolute slot", "130560", "1", "1", false, D::oneX, 1, {"Truss A X Offset 255/512 #1"}, {}},
        {"footprint 3 in one group", "1/1", "1", "2", false, D::threeXYZ, 2,
         {"Truss A X Offset 1/1 #1", "Truss A Y Offset 1/2 #2", "Truss A Z Offset 1/3 #3"}, {}},
        {"footprint 3 in two groups", "1/1", "1", "1", false, D::threeXYZ, 2, {}, M::offset},
        {"no selection", "1/1", "1", "1", false, D::oneX, 0, {}, M::infoLabel},
        {"universe 0", "0/5", "1", "1", false, D::oneX, 1, {}, M::startAddress},
        {"universe 256", "256/1", "1", "1", false, D::oneX, 1, {}, M::startAddress},
        {"slot 513", "1/513", "1", "1", false, D::oneX, 1, {}, M::startAddress},
        {"three parts", "1/2/3", "1", "1", false, D::oneX, 1, {}, M::startAddress},
        {"words", "abc", "1", "1", false, D::oneX, 1, {}, M::startAddress},
        {"past the last absolute slot", "130561", "1", "1", false, D::oneX, 1, {}, M::startAddress},
        {"grouping 0", "1/1", "1", "0", false, D::oneX, 4, {}, M::grouping},
        {"grouping -2", "1/1", "1", "-2", false, D::oneX, 4, {}, M::grouping},
        {"grouping 3 of 4", "1/1", "1", "3", false, D::oneX, 4, {}, M::grouping},
        {"offset 700", "1/1", "700", "1", false, D::oneX, 2, {}, M::offset},
        {"offset 1.5", "1/1", "1.5", "1", false, D::oneX, 2, {}, M::offset},
        {"past universe 63999", "255/1", std::to_string(512 * 63745), "1", false, D::oneX, 2, {}, M::offset},
        {"a minimum of nan", "1/1", "1", "1", false, D::oneX, 1, {}, M::minOutput, "nan"},
        {"a minimum of inf", "1/1", "1", "1", false, D::oneX, 1, {}, M::minOutput, "inf"},
        {"a maximum of words", "1/1", "1", "1", false, D::oneX, 1, {}, M::maxOutput, "0", "max"},
        {"the grouping before the offset", "1/1", "700", "3", false, D::oneX, 4, {}, M::grouping},
    };
    // One letter for each conversion of the largest rows, which have six; a longer row needs more
    // letters here.
    const std::string letters = "ABCDEF";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The texts are given in the order start address, offset, grouping, minimum, maximum. They
        // stay text because parsing them is part of what is tested.
        OffsetVariableEntries entries{{c.start, c.offset, c.grouping, c.minimum, c.maximum}, c.bit16, c.dimensions};
        std::vector<std::string> bases;
        for (std::size_t i = 0; i < c.conversions; ++i) bases.push_back(std::string("Truss ") + letters[i]);
        // The empty last argument means that no number is taken, so identifiers in the table count
        // up from 1.
        const OffsetVariablePlan plan = planOffsetVariables(entries, bases, {});
        EXPECT_EQ(plan.refused, c.refused);
        // Running out of numbers is reported apart from a bad entry, so no row here may set it,
        // refused or not.
        EXPECT_FALSE(plan.identifiersExhausted);
        std::vector<std::string> planned;
        for (const PlannedOffsetVariable& v : plan.variables) planned.push_back(plannedText(v));
        EXPECT_EQ(planned, c.planned);
    }
}

TEST(OffsetVariablePlan, TakesFreeNumbersInOrderAndNeverHandsOutOneThousand) {
    const OffsetVariableEntries entries{{"1/1", "3", "1", "0", "1000"}, false, Dimensions::threeXYZ};
    const std::vector<std::string> one{"A"};
    // With 1, 2 and 4 taken, three axes get 3, then 5 and 6: the gap is filled first and 4 is
    // skipped.
    const std::vector<std::int64_t> gaps{1, 2, 4};
    std::vector<std::int64_t> identifiers;
    for (const auto& v : planOffsetVariables(entries, one, gaps).variables) identifiers.push_back(v.identifier);
    EXPECT_EQ(identifiers, (std::vector<std::int64_t>{3, 5, 6}));

    std::vector<std::int64_t> full;
    // Takes 1 to 997 and also 1000, which leaves 998 and 999. Two axes use up exactly those two.
    for (std::int64_t n = 1; n <= 997; ++n) full.push_back(n);
    full.push_back(1000);
    identifiers.clear();
    const OffsetVariableEntries twoAxes{{"1/1", "2", "1", "0", "1000"}, false, Dimensions::twoXZ};
    for (const auto& v : planOffsetVariables(twoAxes, one, full).variables) identifiers.push_back(v.identifier);
    EXPECT_EQ(identifiers, (std::vector<std::int64_t>{998, 999}));

    // Three axes want three numbers where two are left. The plan is all or nothing: it returns no
    // variables, not the two that would fit, and gives the needed and free counts. A free count of
    // 2 also shows that the search does not go on above 1000.
    const OffsetVariablePlan exhausted = planOffsetVariables(entries, one, full);
    EXPECT_TRUE(exhausted.identifiersExhausted);
    EXPECT_FALSE(exhausted.refused);
    EXPECT_TRUE(exhausted.variables.empty());
    EXPECT_EQ(exhausted.identifiersNeeded, 3u);
    EXPECT_EQ(exhausted.identifiersFree, 2u);
}

// A show with three systems and four selected conversions, and a tool wired to fakes that record
// what it does. The constructor leaves the tool loaded and the selection taken in, so a test
// starts at typing its entries.
class CreateOffsetVariableTest : public ::testing::Test {
protected:
    CreateOffsetVariableTest() {
        addInputShowClasses();
        // Numbers 1, 2 and 4 taken, in two systems.
        sacn->setVariables({test::sacnVariable(1, "One"), test::sacnVariable(4, "Four")});
        auto other = std::make_shared<InputSystem_SACN>();
        other->setVariables({test::sacnVariable(2, "Two")});
        auto osc = std::make_shared<InputSystem>();
        osc->setType(InputSystemType::osc);
        // The OSC system comes first and a second sACN system last, so new variables reach sacn
        // only if the tool picks the first system of the sACN type and not simply the first or
        // last one. Number 2 sits in the other system, so taken numbers must be gathered across
        // systems.
        show.setInputSystems({osc, sacn, other});
        for (const char* label : {"Truss A", "Truss B", "Truss C", "Truss D"}) {
            auto c = std::make_shared<Conversion>(false);
            c->setLabel(label);
            // Three different values that no new variable gets in these tests, so a change on the
            // wrong axis shows up.
            c->setInputXOffsetController(70);
            c->setInputYOffsetController(71);
            c->setInputZOffsetController(72);
            conversions.push_back(c);
        }
        show.setConversions(conversions);
        tool->viewDidLoad();
        select(conversions);
    }
    // Draining belongs to the selection: the tool handles the change through the main queue, and a
    // test that skips it would read the pane from before.
    void select(std::vector<std::shared_ptr<Conversion>> selected) {
        tool->conversionSelectionChanged(selected);
        main.drain();
    }
    void type(OffsetVariableField field, const std::string& text) { tool->textChanged(field, text); }
    // Lists the first sACN system's variables in stored order as "label universe/address
    // #identifier @order". The cast result is used unchecked, so the system may hold nothing but
    // sACN variables.
    std::vector<std::string> made() const {
        std::vector<std::string> labels;
        for (const auto& v : sacn->variables()) {
            const auto* s = dynamic_cast<const InputSystemVariable_SACN*>(v.get());
            labels.push_back(v->label() + " " + std::to_string(s->universe()) + "/" + std::to_string(s->address()) +
                             " #" + std::to_string(v->identifier()) + " @" + std::to_string(v->order()));
        }
        return labels;
    }
    // In the order X, Y, Z, to be compared with 70, 71, 72 from the constructor.
    std::vector<std::int64_t> controllers(const Conversion& c) const {
        return {c.inputXOffsetController(), c.inputYOffsetController(), c.inputZOffsetController()};
    }
    // Holds while a test has had no successful run: the two starting variables, no save, no engine
    // call, no window told, and the starting controllers on all four conversions. It looks at the
    // fixture's conversions, so one that has left the show is checked too.
    bool nothingChanged() const {
        return sacn->variables().size() == 2 && store.count() == 0 && engine.calls.empty() && closes == 0 &&
               settingsReloads == 0 &&
               std::all_of(conversions.begin(), conversions.end(),
                           [this](const auto& c) { return controllers(*c) == std::vector<std::int64_t>{70, 71, 72}; });
    }

    test::LogFolderFixture log;
    // Declared before main, which takes it in its initializer.
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    Settings show;
    std::shared_ptr<InputSystem_SACN> sacn = std::make_shared<InputSystem_SACN>();
    std::vector<std::shared_ptr<Conversion>> conversions;
    RecordingOffsetVariableView view;
    test::ScriptedAlerts alerts;
    test::SaveCounter store;
    test::RecordingVariablesEngine engine;
    int settingsReloads = 0;
    int closes = 0;
    // Declared last because its services refer to the members above; they are built before it and
    // outlive it. The show is passed as a function that returns it, the engine as a pointer.
    std::shared_ptr<CreateOffsetVariableViewController> tool = std::make_shared<CreateOffsetVariableViewController>(
        view, CreateOffsetVariableViewController::Services{.show = [this]() -> Settings& { return show; },
                                                           .alerts = alerts,
                                                           .store = store,
                                                           .main = main,
                                                           .variables = &engine,
                                                           .reloadSettingsVariables = [this] { ++settingsReloads; },
                                                           .closeToolsPane = [this] { ++closes; }});
};

TEST_F(CreateOffsetVariableTest, LoadsItsDefaultsAndCountsTheSelection) {
    EXPECT_EQ(view.fields, (std::map<OffsetVariableField, std::string>{{OffsetVariableField::startAddress, "1/1"},
                                                                       {OffsetVariableField::offset, "1"},
                                                                       {OffsetVariableField::grouping, "1"},
                                                                       {OffsetVariableField::minOutput, "0"},
                                                                       {OffsetVariableField::maxOutput, "1000"}}));
    EXPECT_EQ(view.dimensionTitles, (std::vector<std::string>{"1D X", "1D Y", "1D Z", "2D XY", "2D XZ", "2D YZ", "3D XYZ"}));
    // The optional holds a value by now, so this also checks that loading showed the dimensions.
    EXPECT_EQ(view.dimensions, Dimensions::oneX);
    EXPECT_TRUE(view.bit16Enabled);
    EXPECT_EQ(view.info, "Create Offset Variables for 4 selected Conversions");
    EXPECT_TRUE(view.redMarks().empty());
    // An empty selection turns the info line red at once, without a create call.
    select({});
    EXPECT_EQ(view.info, "Create Offset Variables for 0 selected Conversions");
    EXPECT_EQ(view.redMarks(), std::vector{OffsetVariableMark::infoLabel});
}

// Create and Assign for the Y axis, two conversions to a group: the variables join the first
// sACN system at the end with fresh numbers, the groups' Y controllers change and nothing else,
// and the running engine, the show, the settings window and the pane are told.
TEST_F(CreateOffsetVariableTest, CreateAndAssignMakesTheVariablesAndTellsEveryone) {
    type(OffsetVariableField::startAddress, "2/10");
    // Two conversions to a group make two variables out of four conversions: one for A and B, one
    // for C and D.
    type(OffsetVariableField::grouping, "2");
    // One axis in 16-bit takes two slots, so 2 is the smallest offset that keeps the groups apart.
    // The second variable lands on 2/12.
    type(OffsetVariableField::offset, "2");
    type(OffsetVariableField::minOutput, "-5");
    type(OffsetVariableField::maxOutput, "5");
    tool->setBit16(true);
    tool->setDimensions(Dimensions::oneY);
    // The first conversion of the second group gets a channel, and its variable's name then starts
    // from the channel number: "12 - Y Offset" instead of "Truss C Y Offset".
    conversions[2]->setChannel(std::make_shared<Channel>());
    conversions[2]->channel()->setNumber(12);
    alerts.answer("Continue");
    tool->createAndAssignOffsetVariables();

    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "Create and assign offset variables?");
    EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string>{"Continue", "Cancel"}));
    // Numbers 1 and 4 are in this system and 2 is in the other, so the new variables get 3 and 5.
    // Their order values go on from the existing 0 and 1.
    EXPECT_EQ(made(), (Lines{"One 1/1 #1 @0", "Four 1/1 #4 @1", "Truss A Y Offset 2/10 #3 @2",
                             "12 - Y Offset 2/12 #5 @3"}));
    // The cast to a reference throws if the variable is of another type, so the checks below
    // cannot run on the wrong one.
    const auto& fresh = dynamic_cast<const InputSystemVariable_SACN&>(*sacn->variables()[2]);
    EXPECT_TRUE(fresh.bit16());
    EXPECT_EQ(fresh.minValue(), -5);
    EXPECT_EQ(fresh.maxValue(), 5);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Conversions 0 and 1 share variable 3, and 2 and 3 share variable 5; X and Z keep 70 and
        // 72.
        EXPECT_EQ(controllers(*conversions[i]), (std::vector<std::int64_t>{70, i < 2 ? 3 : 5, 72}));
    }
    // Both variables are injected before the single reload, and the full refresh comes last.
    EXPECT_EQ(engine.calls, (Lines{"inject 3 102", "inject 5 102", "reload 102", "full refresh"}));
    // Each variable adds its own observer, even on a shared universe: two on universe 2, not one.
    EXPECT_EQ(engine.counting.observers, (std::map<std::uint16_t, int>{{2, 2}}));
    EXPECT_EQ(engine.counting.levelRequests, (std::vector<std::uint16_t>{2, 2}));
    // One save covers the whole run, though two variables and four conversions changed.
    EXPECT_EQ(store.saves, std::vector<bool>{true});
    EXPECT_EQ(settingsReloads, 1);
    EXPECT_EQ(closes, 1);

    // The variable's lines in setter order, then the conversions', after the button's.
    const Lines messages = log.messages();
    const auto button = std::find(messages.begin(), messages.end(), "[User] [Button] Create and Assign Offset Variables");
    ASSERT_NE(button, messages.end());
    const std::string variable = "[Settings] [InputSystemVariable] ";
    // The first line still carries the default name "Label", because the log names the variable as
    // it was before the rename; the later lines use the new name. The two conversions follow
    // directly, so the first group is assigned before the second variable's lines are written.
    const Lines expected{
        variable + "\"Label\" (3) : Label : \"Truss A Y Offset\"",
        variable + "\"Truss A Y Offset\" (3) : Universe : \"2\"",
        variable + "\"Truss A Y Offset\" (3) : Address : \"10\"",
        variable + "\"Truss A Y Offset\" (3) : 16Bit : \"true\"",
        variable + "\"Truss A Y Offset\" (3) : MinValue : \"-5.0\"",
        variable + "\"Truss A Y Offset\" (3) : MaxValue : \"5.0\"",
        "[Settings] [Conversion] " + conversions[0]->logContext() + " : InputYOffsetController : \"3\"",
        "[Settings] [Conversion] " + conversions[1]->logContext() + " : InputYOffsetController : \"3\"",
    };
    EXPECT_EQ(Lines(button + 1, button + 1 + static_cast<std::ptrdiff_t>(expected.size())), expected);
}

TEST_F(CreateOffsetVariableTest, CreateAloneKeepsTheControllersAndAStoppedNetworkIsLeftAlone) {
    // Must be set before the run, which looks at whether networking is up to decide on injecting.
    engine.running = false;
    tool->setDimensions(Dimensions::twoXZ);
    // Two axes need two slots, and the default offset of 1 would be refused for more than one
    // group.
    type(OffsetVariableField::offset, "2");
    alerts.answer("Continue");
    tool->createOffsetVariables();
    EXPECT_EQ(alerts.shown.at(0).title, "Create offset variables?");
    EXPECT_EQ(alerts.shown.at(0).text,
              "Are you sure you wish to create offset variables for the selected Conversions? This cannot be undone.");
    // The two variables already there, plus X and Z for each of the four conversions.
    EXPECT_EQ(sacn->variables().size(), 2u + 8u);
    for (const auto& c : conversions) EXPECT_EQ(controllers(*c), (std::vector<std::int64_t>{70, 71, 72}));
    // Networking's start reads the show's variables: nothing is injected, observed or reloaded.
    EXPECT_EQ(engine.calls, Lines{"full refresh"});
    EXPECT_TRUE(engine.counting.observers.empty());
    EXPECT_EQ(store.count(), 1u);
    EXPECT_EQ(closes, 1);
}

// Each refusal changes nothing: a red mark for an entry (cleared by typing in it), the
// variables table's message when the numbers run out, silence without an sACN system, and
// Cancel in the question.
TEST_F(CreateOffsetVariableTest, RefusedAndCancelledRunsChangeNothing) {
    // Four conversions cannot be split into threes. The check comes before the question, so no
    // alert is shown.
    type(OffsetVariableField::grouping, "3");
    tool->createAndAssignOffsetVariables();
    EXPECT_EQ(view.redMarks(), std::vector{OffsetVariableMark::grouping});
    EXPECT_TRUE(alerts.shown.empty());
    type(OffsetVariableField::grouping, "4");
    EXPECT_TRUE(view.redMarks().empty());
    EXPECT_TRUE(nothingChanged());

    std::vector<std::shared_ptr<InputSystemVariable>> taken;
    // With 5 to 999 taken here and 1 and 4 in sacn, 2 and 3 are left. The system that held 2 is
    // dropped from the show below, which frees that number. 1000 is not taken this time, and the
    // run still lacks a third number, so 1000 does not count as free.
    for (std::int64_t n = 5; n <= 999; ++n) taken.push_back(test::sacnVariable(n, "Taken"));
    auto full = std::make_shared<InputSystem_SACN>();
    full->setVariables(taken);
    show.setInputSystems({sacn, full});
    // The grouping is still 4, which makes the whole selection one group wanting three variables.
    // With a single group nothing can overlap, so the offset of 1 passes and the numbers are what
    // stops the run.
    tool->setDimensions(Dimensions::threeXYZ);  // three wanted, only 2 and 3 free
    tool->createOffsetVariables();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "No free variable number");
    EXPECT_EQ(alerts.shown[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(nothingChanged());

    // Emptied so that the next check sees alerts of the next run alone.
    alerts.shown.clear();
    show.setInputSystems({});
    tool->createOffsetVariables();
    EXPECT_TRUE(alerts.shown.empty());

    show.setInputSystems({sacn});
    alerts.answer("Cancel");
    tool->createAndAssignOffsetVariables();
    EXPECT_EQ(alerts.shown.size(), 1u);
    EXPECT_TRUE(nothingChanged());
    // The button press is the last line in the log, so a cancelled run writes nothing after it.
    EXPECT_EQ(log.messages().back(), "[User] [Button] Create and Assign Offset Variables");
}

// A conversion removed while the question is up is left out; the rest no longer divide by
// the grouping, which turns red.
TEST_F(CreateOffsetVariableTest, TheRunIsPlannedAgainAfterTheQuestion) {
    type(OffsetVariableField::grouping, "2");
    show.setConversions(conversions);
    alerts.answer("Continue");
    // Stands in for a user who changes the show while the question is open: runModal first runs
    // the given function, then passes on the scripted answer. The text prompt goes straight
    // through.
    struct RemovingAlerts final : AlertPanel {
        test::ScriptedAlerts& inner;
        std::function<void()> meanwhile;
        RemovingAlerts(test::ScriptedAlerts& a, std::function<void()> f) : inner(a), meanwhile(std::move(f)) {}
        std::size_t runModal(const Alert& alert) override {
            meanwhile();
            return inner.runModal(alert);
        }
        // The fourth conversion leaves the show before "Continue" is returned. The plan made
        // before the question covered four conversions; the one made after it has three.
        TextPromptAnswer runModal(const Alert& alert, const TextField& field) override { return inner.runModal(alert, field); }
    } removing(alerts, [this] { show.setConversions({conversions[0], conversions[1], conversions[2]}); });
    // A second tool is needed because the fixture's own was built on the plain alerts. Both write
    // to the same view, but from here on just this one is driven.
    auto again = std::make_shared<CreateOffsetVariableViewController>(
        view, CreateOffsetVariableViewController::Services{.show = [this]() -> Settings& { return show; },
                                                           .alerts = removing,
                                                           .store = store,
                                                           .main = main,
                                                           .variables = &engine,
                                                           .reloadSettingsVariables = {},
                                                           .closeToolsPane = {}});
    again->viewDidLoad();
    again->textChanged(OffsetVariableField::grouping, "2");
    again->conversionSelectionChanged(conversions);
    main.drain();
    again->createOffsetVariables();
    // Three conversions no longer divide by 2, so the second plan is refused even though the
    // question was answered with "Continue".
    EXPECT_EQ(view.redMarks(), std::vector{OffsetVariableMark::grouping});
    EXPECT_EQ(view.info, "Create Offset Variables for 3 selected Conversions");
    EXPECT_TRUE(nothingChanged());
}

}  // namespace
}  // namespace pelomar
