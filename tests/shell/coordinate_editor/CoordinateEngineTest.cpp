/*
 * Runs the coordinate editor against the real NetworkCoordinateEngine, with and without networking
 * started, to check what its edits do beyond the show. Edits go from the editor through the port
 * to the network, and the results are read back from the coordinate cache, the recorded universe
 * lists and the reports to the main window. The cache is null until startNetworking() is called,
 * so the show has to be filled before that in the tests that need it running.
 */
#include "shell/coordinate_editor/CoordinateEngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "CoordinateEditorFakes.h"
#include "LiveNetworkFixture.h"
#include "inputs/types/InputSystem.h"
#include "spatial/CoordinateCache.h"
#include "spatial/ZoneAction.h"

namespace pelomar::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::shared_ptr<ZoneAction> deskAction(std::int64_t universe) {
    auto action = std::make_shared<ZoneAction>();
    action->setControlUniverse(universe);
    action->setDeskControl(true);
    return action;
}

// The editor on a network whose sACN engine and main window are recorded.
class CoordinateEngineTest : public LiveNetworkFixture {
protected:
    std::shared_ptr<CoordinateEditorController> makeEditor() {
        return CoordinateEditorController::make({.show = [this]() -> Settings& { return show; },
                                                 .store = store,
                                                 .engine = port,
                                                 .alerts = alerts,
                                                 .main = main});
    }
    // How many observers each universe has now, by what the engine was asked to add and release.
    std::map<std::uint16_t, int> observers() const {
        // A net count: universe 7 added twice and released once gives 1. A release too many lowers
        // the count further, so it shows up in a comparison.
        std::map<std::uint16_t, int> counts;
        for (const Universes& list : engine->addedReceive)
            for (std::uint16_t u : list) ++counts[u];
        for (const Universes& list : engine->removedReceive)
            for (std::uint16_t u : list) --counts[u];
        return counts;
    }

    NetworkCoordinateEngine port{*network, display};
    test::CountingShowStore store;
    ActingAlerts alerts;
};

TEST_F(CoordinateEngineTest, ACollapsedZoneWhoseChildSharesAUniverseReleasesItOnce) {
    auto coordinate = std::make_shared<Coordinate>();
    const auto root = coordinate->rootZone();
    // The tree is A with its child A1, and B beside A. A1 and B each hold one desk-controlled
    // action on universe 7, and A holds none.
    auto a = Zone::make(root, 0, true, Dimensions::threeXYZ);
    auto a1 = Zone::make(a, 0, true, Dimensions::threeXYZ);
    auto b = Zone::make(root, 1, true, Dimensions::threeXYZ);
    a1->setActions({deskAction(7)});
    b->setActions({deskAction(7)});
    setShowCoordinates(show, {coordinate});
    setShowInputSystems(show, {std::make_shared<InputSystem_SACN>()});
    startNetworking();
    // Taken as a baseline instead of assuming exactly two, so the check below rests on the change
    // and not on who else observes universe 7.
    const int before = observers()[7];
    ASSERT_GE(before, 2);

    auto editor = makeEditor();
    editor->reload();
    editor->selectRows({0});
    editor->zones().selectRows({0});  // A, never expanded
    editor->zones().removeZones();

    // Removing A takes A1's action with it, which is one observer less. A drop of two would cut B
    // off, and no drop would leave the universe held by a zone that has gone.
    EXPECT_EQ(observers()[7], before - 1) << "B still uses universe 7";
    EXPECT_THAT(root->zones(), ElementsAre(b));
}

TEST_F(CoordinateEngineTest, WhileNetworkingIsStoppedTheCacheNoticesAreSkipped) {
    auto coordinate = std::make_shared<Coordinate>();
    coordinate->setXSystem(static_cast<std::int64_t>(InputSystemType::psn2));
    setShowCoordinates(show, {coordinate});
    // Makes sure the edits below really meet a network without a cache.
    ASSERT_EQ(network->coordinateCache(), nullptr);
    auto editor = makeEditor();
    editor->reload();
    editor->commit(0, CoordinateColumn::xOffset, QString("2"));
    editor->commit(0, CoordinateColumn::xSystem,
                   QVariant::fromValue<qlonglong>(static_cast<qlonglong>(InputSystemType::sts)));
    editor->addCoordinate();
    // The edit still reaches the show, although there is no cache to tell.
    EXPECT_EQ(coordinate->xOffset(), 2.0);
    EXPECT_EQ(showCoordinates(show).size(), 2u);
    EXPECT_THAT(reports->calls, ElementsAre("coordinates")) << "the main window hears of the new coordinate";
}

TEST_F(CoordinateEngineTest, TheRunningCacheTakesEditsAndTheLabelReachesTheMainWindow) {
    auto coordinate = std::make_shared<Coordinate>();
    coordinate->setXSystem(static_cast<std::int64_t>(InputSystemType::psn2));
    setShowCoordinates(show, {coordinate});
    startNetworking();
    auto editor = makeEditor();
    // Making the editor is enough to register it as the network's delegate; reload() has not run
    // yet.
    EXPECT_EQ(network->coordinateDelegate(), editor);
    editor->reload();
    editor->commit(0, CoordinateColumn::xOffset, QString("4.5"));
    editor->commit(0, CoordinateColumn::label, QString("Spot"));
    drain();
    const auto records = network->coordinateCache()->coordinateInputs();
    ASSERT_EQ(records.size(), 1u);
    // No tracker has sent a position, so x is the typed offset alone.
    EXPECT_EQ(records[0].pose.x, 4.5);
    // Two commits but a single report: the label is passed on, the offset is not.
    EXPECT_THAT(reports->calls, ElementsAre("coordinates"));
}

}  // namespace
}  // namespace pelomar::test
