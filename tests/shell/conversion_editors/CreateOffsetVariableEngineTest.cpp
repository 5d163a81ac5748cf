// The offset-variable tool against both sACN engines on fakes: the universes of the variables
// it makes are received, the variables table's removal releases them again, and a universe an
// engine cannot open is logged while the variable stays in the show.
#include "shell/conversion_editors/CreateOffsetVariableViewController.h"

#include <gtest/gtest.h>

#include "app/dispatch/Queue.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "model/Conversion.h"
#include "model/Device.h"
#include "model/Settings.h"
#include "shell/settings/InputSystemsPane.h"
#include "support/CountingShowStore.h"
#include "support/LogFolderFixture.h"
#include "support/SACNEnginesOnFakes.h"
#include "support/ShellFakes.h"

namespace pelomar::test {
namespace {

// The tests here read the show and the engine, not the tool's pane, so each callback drops what it
// is given.
class QuietView final : public CreateOffsetVariableView {
public:
    void showFieldText(OffsetVariableField, const std::string&) override {}
    void showInfo(const std::string&) override {}
    void showRefused(OffsetVariableMark, bool) override {}
    void showDimensions(const std::vector<std::string>&, Dimensions) override {}
    void enableBit16() override {}
};

// Runs each test once per engine name, which GetParam() hands to makeEngineOnFakes. The tool and
// the variables table get the same EngineRegistrations, so observers added through one can be
// released through the other.
class OffsetVariablesOnBothEngines : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        e = makeEngineOnFakes(GetParam());
        // Receiving starts before a variable is made, because the tool leaves a stopped engine
        // alone: nothing would be injected or observed, and no group would be joined.
        ASSERT_TRUE(e->engine().startReceiving({std::nullopt}));
        registrations = std::make_unique<EngineRegistrations>(e->engine());
        addInputShowClasses();
        setShowInputSystems(show, InputSystem::addMissingSystems({}));
        for (int i = 0; i < 2; ++i) conversions.push_back(std::make_shared<Conversion>(false));
        show.setConversions(conversions);
        tool = std::make_shared<CreateOffsetVariableViewController>(
            view, CreateOffsetVariableViewController::Services{.show = [this]() -> Settings& { return show; },
                                                               .alerts = alerts,
                                                               .store = store,
                                                               .main = main,
                                                               .variables = registrations.get(),
                                                               .reloadSettingsVariables = {},
                                                               .closeToolsPane = {}});
        tool->viewDidLoad();
        tool->conversionSelectionChanged(conversions);
        // Work that the selection change posts to the manual queue runs when the queue is drained,
        // so the tool has taken in both conversions before a test goes on.
        main.drain();
    }
    void TearDown() override {
        // Users go before what they use: pane and tool hold a pointer to the registrations, which
        // in turn work on the engine owned by e.
        pane.reset();
        tool.reset();
        registrations.reset();
        e.reset();
    }
    // Two variables, on universes 7 and 8.
    void createOnSevenAndEight() {
        tool->textChanged(OffsetVariableField::startAddress, "7/1");
        // A step of 512 slots is one whole universe. With the default grouping of 1 each
        // conversion is its own group, so the first variable lands on 7/1 and the second on 8/1.
        tool->textChanged(OffsetVariableField::offset, "512");
        // Scripted ahead of the call, since the tool asks its question and goes on within that
        // same call.
        alerts.answer("Continue");
        tool->createAndAssignOffsetVariables();
    }
    // Null if the show has no sACN system. The tests dereference the result directly and rely on
    // addMissingSystems in SetUp having put one there.
    std::shared_ptr<InputSystem> sacn() const {
        for (const auto& system : showInputSystems(show))
            if (system->type() == InputSystemType::sAcn) return system;
        return nullptr;
    }
    Groups groups() {
        // Lets the engine finish pending work first, so the groups read are those after the latest
        // change.
        e->settle();
        return e->receiveGroups();
    }

    LogFolderFixture log;
    std::unique_ptr<EngineOnFakes> e;
    std::unique_ptr<EngineRegistrations> registrations;
    Settings show;
    Device device;
    std::vector<std::shared_ptr<Conversion>> conversions;
    dispatch::ManualQueue main{"main"};
    QuietView view;
    CountingShowStore store;
    ScriptedAlerts alerts;
    std::shared_ptr<CreateOffsetVariableViewController> tool;
    std::unique_ptr<InputSystemsPane> pane;
};

TEST_P(OffsetVariablesOnBothEngines, TheVariablesUniversesAreReceivedUntilTheTableRemovesThem) {
    createOnSevenAndEight();
    ASSERT_EQ(sacn()->variables().size(), 2u);
    // sACN multicasts a universe on 239.255 followed by its high and low byte, so 7 ends in 0.7
    // and 8 in 0.8.
    EXPECT_EQ(groups(), (Groups{"239.255.0.7", "239.255.0.8"}));

    pane = std::make_unique<InputSystemsPane>(InputSystemsPane::Services{.show = [this]() -> Settings& { return show; },
                                                                        .device = device,
                                                                        .store = store,
                                                                        .variables = registrations.get(),
                                                                        .alerts = &alerts});
    pane->reload();
    // Finds the sACN row by identity, so the test does not depend on the order in which the pane
    // lists the systems.
    for (std::size_t row = 0; row < pane->rowCount(); ++row)
        if (pane->systemAt(row) == sacn()) pane->setSelectedRow(row);
    pane->setSelectedVariableRows({0, 1});
    alerts.answer("Remove");
    pane->removeVariables();
    EXPECT_EQ(pane->variableCount(), 0u);
    EXPECT_TRUE(groups().empty()) << "each observer the tool added is released";
}

TEST_P(OffsetVariablesOnBothEngines, AUniverseThatCannotBeOpenedIsLoggedAndTheVariableKept) {
    // Has to be set before the variables are made, as creating them is what makes the engine join.
    e->failJoins();
    createOnSevenAndEight();
    e->settle();
    EXPECT_FALSE(e->errors().empty()) << "the engine reports the universe it could not open";
    ASSERT_EQ(sacn()->variables().size(), 2u);
    // The second conversion points at the second variable, so assignment ran to its end despite
    // the failed joins.
    EXPECT_EQ(conversions[1]->inputXOffsetController(), sacn()->variables()[1]->identifier());
}

INSTANTIATE_TEST_SUITE_P(BothEngines, OffsetVariablesOnBothEngines, ::testing::Values("hub", "service"));

}  // namespace
}  // namespace pelomar::test
