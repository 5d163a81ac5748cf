// The variables table against the engines themselves: the receive groups of both sACN engines
// follow add, address change, remove and paste; the network's input cache follows the table.

#include "shell/settings/NetworkInputVariablesEngine.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/LiveNetworkFixture.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "shell/ports/ShowStore.h"
#include "shell/settings/InputSystemsPane.h"
#include "support/CountingShowStore.h"
#include "support/LogFolderFixture.h"
#include "support/SACNEnginesOnFakes.h"
#include "support/ShellFakes.h"

namespace pelomar::test {
namespace {

// Each test runs once per engine named by the parameter. The pane's edits reach the engine only
// through `registrations`, so the receive groups read back show what adding, moving or removing a
// variable did to the engine's observers.
class ObservedUniverses : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        e = makeEngineOnFakes(GetParam());
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown. The
        // pointers not yet filled are then null, and resetting them does nothing.
        ASSERT_TRUE(e->engine().startReceiving({std::nullopt}));
        registrations = std::make_unique<EngineRegistrations>(e->engine());
        addInputShowClasses();
        setShowInputSystems(show, InputSystem::addMissingSystems({}));
        pane = std::make_unique<InputSystemsPane>(InputSystemsPane::Services{.show = [this]() -> Settings& { return show; },
                                                                            .device = device,
                                                                            .store = store,
                                                                            .variables = registrations.get(),
                                                                            .alerts = &alerts,
                                                                            .pasteboard = pasteboard});
        pane->reload();
        // The sACN row is found by type, so the test doesn't depend on where the system sits in
        // the list.
        for (std::size_t row = 0; row < pane->rowCount(); ++row)
            if (pane->systemAt(row)->type() == InputSystemType::sAcn) pane->setSelectedRow(row);
    }
    void TearDown() override {
        // Torn down in reverse order of construction: the pane holds a raw pointer to the
        // registrations, and those were built on the engine.
        pane.reset();
        registrations.reset();
        e.reset();
    }
    // Settles the engine before each read, so that the groups reflect the edits made just before.
    Groups groups() {
        e->settle();
        return e->receiveGroups();
    }

    LogFolderFixture log;
    std::unique_ptr<EngineOnFakes> e;
    std::unique_ptr<EngineRegistrations> registrations;
    Settings show;
    Device device;
    test::CountingShowStore store;
    ScriptedAlerts alerts;
    Pasteboard pasteboard{"test"};
    std::unique_ptr<InputSystemsPane> pane;
};

TEST_P(ObservedUniverses, TheGroupsFollowAddAddressChangeRemoveAndPaste) {
    EXPECT_TRUE(groups().empty());
    pane->addVariable();
    pane->addVariable();  // both on universe 1, after the first
    EXPECT_EQ(groups(), Groups{"239.255.0.1"});

    pane->setSelectedVariableRows({0});
    ASSERT_TRUE(pane->commitText("Address", "2/5", InputPaneTable::variables));
    EXPECT_EQ(groups(), (Groups{"239.255.0.1", "239.255.0.2"})) << "universe 1 keeps its second observer";

    // Row 1 is now the only variable on universe 1, so removing it must leave that group, while
    // row 0 keeps universe 2.
    pane->setSelectedVariableRows({1});
    // The answer is scripted before the call, because removeVariables() asks for confirmation
    // while it runs.
    alerts.answer("Remove");
    pane->removeVariables();
    EXPECT_EQ(groups(), Groups{"239.255.0.2"});

    pane->setSelectedVariableRows({0});
    pane->copy(InputPaneTable::variables);
    pane->paste(InputPaneTable::variables);
    // The pasted copy is on universe 2 as well, so the groups stay the same. The row count is what
    // proves that the paste took place.
    ASSERT_EQ(pane->variableCount(), 2u);
    EXPECT_EQ(groups(), Groups{"239.255.0.2"});

    // Two observers now: the first removal keeps the group, the second leaves it.
    pane->setSelectedVariableRows({0});
    alerts.answer("Remove");
    pane->removeVariables();
    EXPECT_EQ(groups(), Groups{"239.255.0.2"});
    pane->setSelectedVariableRows({0});
    alerts.answer("Remove");
    pane->removeVariables();
    EXPECT_EQ(pane->variableCount(), 0u);
    EXPECT_TRUE(groups().empty());
}

INSTANTIATE_TEST_SUITE_P(BothEngines, ObservedUniverses, ::testing::Values("hub", "service"));

// The program's engine port over a network on hand-drained queues.
class NetworkInputVariablesEngineTest : public LiveNetworkFixture {
protected:
    // This body runs after the members are built, so the pane exists before the show has its
    // systems, and the test has to call reload() first. The pointer is kept so that the test can
    // find the row by identity.
    NetworkInputVariablesEngineTest() {
        auto system = std::make_shared<InputSystem_SACN>();
        setShowInputSystems(show, InputSystem::addMissingSystems({system}));
        sacn = system;
    }
    // Networking start hands in its other lists too, empty here.
    std::vector<Universes> added() const {
        std::vector<Universes> lists;
        for (const Universes& list : engine->addedReceive)
            if (!list.empty()) lists.push_back(list);
        return lists;
    }
    // Keeps the cache's own order, since the test checks the order as well as the content.
    std::vector<std::string> cached() {
        InputCache* cache = network->inputCaches()->cache(InputSystemType::sAcn);
        std::vector<std::string> identifiers;
        for (const Input& input : cache->inputs()) identifiers.push_back(input.identifier);
        return identifiers;
    }

    LogFolderFixture log;
    std::shared_ptr<InputSystem> sacn;
    // Declared before the pane, which is given its address, so it is built earlier and destroyed
    // later.
    NetworkInputVariablesEngine variables{*network, [this]() -> Settings& { return show; }, display};
    test::CountingShowStore store;
    ScriptedAlerts alerts;
    Pasteboard pasteboard{"test"};
    InputSystemsPane pane{{.show = [this]() -> Settings& { return show; },
                           .device = device,
                           .store = store,
                           .variables = &variables,
                           .alerts = &alerts,
                           .pasteboard = pasteboard}};
};

TEST_F(NetworkInputVariablesEngineTest, TheSACNCacheFollowsTheTable) {
    // While networking is stopped the cache steps have nothing to act on.
    pane.reload();
    for (std::size_t row = 0; row < pane.rowCount(); ++row)
        if (pane.systemAt(row) == sacn) pane.setSelectedRow(row);
    pane.addVariable();
    EXPECT_TRUE(engine->addedReceive.empty()) << "networking start observes the show's variables itself";

    startNetworking();
    // The variable added while networking was stopped is observed exactly once, by the start
    // itself.
    EXPECT_EQ(added(), (std::vector<Universes>{{1}}));
    EXPECT_EQ(cached(), (std::vector<std::string>{"1"}));
    pane.setSelectedVariableRows({0});
    pane.addVariable();
    pane.addVariable();
    EXPECT_EQ(cached(), (std::vector<std::string>{"1", "2", "3"}));
    const auto values = network->inputCaches()->cache(InputSystemType::sAcn)->inputs();
    EXPECT_EQ(values[1].variables.at(0).value, 0.0) << "a new variable shows its minimum at once";

    // Moving the last to the top puts the cache into the same order.
    pane.dropVariables(pane.dragItems({2}), 0);
    // Row 2 held "3", so dropping it at position 0 turns 1, 2, 3 into 3, 1, 2.
    EXPECT_EQ(cached(), (std::vector<std::string>{"3", "1", "2"}));

    // After the move row 1 holds "1", so removing it leaves 3, 2.
    pane.setSelectedVariableRows({1});
    alerts.answer("Remove");
    pane.removeVariables();
    EXPECT_EQ(cached(), (std::vector<std::string>{"3", "2"}));
    // The removal is passed on although two other variables still observe universe 1. At this port
    // each variable counts as one observer.
    EXPECT_EQ(engine->removedReceive.back(), Universes{1});
    // One list came from the networking start and two from the later additions. Neither the move
    // nor the removal observes a universe again.
    EXPECT_EQ(added(), (std::vector<Universes>{{1}, {1}, {1}}));
}

}  // namespace
}  // namespace pelomar::test
