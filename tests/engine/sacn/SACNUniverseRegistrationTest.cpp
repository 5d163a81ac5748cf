/*
 * Checks which sACN universes a show makes the engine receive and send, and that releasing undoes
 * it. Universes are gathered from the sACN input variables, the conversions and the
 * desk-controlled zone actions, and passed on in separate calls. A recording engine keeps these
 * calls in order, so set-up and release can be compared list by list. The conversions' own output
 * is not recorded; it is seen through changesInProgress, which set-up clears and release sets on
 * sACN conversions.
 */
#include "engine/sacn/SACNUniverseRegistration.h"

#include <gtest/gtest.h>

#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "model/Conversion.h"
#include "model/ConversionOutput.h"
#include "model/Settings.h"
#include "sacn_service/SACNEngine.h"
#include "spatial/Coordinate.h"
#include "spatial/Zone.h"
#include "spatial/ZoneAction.h"
#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

// Runs while static objects are initialised, so the input classes are added before a test makes
// one. The comma expression just gives the call a value to store.
const bool kShowClassesAdded = (addInputShowClasses(), true);

using Universes = std::vector<std::uint16_t>;

// Writes down the universe calls in order; everything else does nothing.
class RecordingEngine final : public SACNEngine {
public:
    // Equality includes the order and the repeats of the universes, which the tests rely on: {7,
    // 7} is not {7}.
    struct Call {
        std::string name;
        Universes universes;
        friend bool operator==(const Call&, const Call&) = default;
    };
    std::vector<Call> calls;

    void setDelegate(std::weak_ptr<SACNEngineDelegate>) override {}
    void addReceiveUniverses(std::span<const std::uint16_t> u) override { record("addReceive", u); }
    void removeReceiveUniverses(std::span<const std::uint16_t> u) override { record("removeReceive", u); }
    void addSourceUniverses(std::span<const std::uint16_t> u) override { record("addSource", u); }
    void removeSourceUniverses(std::span<const std::uint16_t> u) override { record("removeSource", u); }
    void requestAllLevels(std::span<const std::uint16_t>) override {}
    bool startReceiving(const SACNInterfaces&) override { return true; }
    void stopReceiving() override {}
    bool isReceiving() override { return false; }
    bool startOutput(const SACNOutputSettings&) override { return true; }
    void stopOutput() override {}
    void endOutput(CompletionAction, bool) override {}
    void setActiveOutput(bool) override {}
    bool activeOutput() override { return true; }
    void writeOutputValue(std::int64_t, std::int64_t, double, bool) override {}
    void setOutputSlotsActive(std::int64_t, std::int64_t, bool, bool) override {}
    void releaseOutputAddress(std::int64_t, std::int64_t, bool) override {}
    int receivedLevel(std::int64_t, std::int64_t, bool) override { return 0; }
    int outputLevel(std::int64_t, std::int64_t, bool) override { return 0; }
    std::vector<std::uint16_t> outputUniverseNumbers() override { return {}; }
    std::optional<SACNSlots> outputSlots(std::uint16_t) override { return std::nullopt; }
    // The highest universe number sACN allows for data; the fixture's 70000 lies above it.
    std::int64_t lastSlotUniverse() const override { return 63999; }

private:
    void record(std::string name, std::span<const std::uint16_t> universes) {
        // The span only views the caller's numbers, so they are copied to last until the
        // comparison.
        calls.push_back({std::move(name), Universes(universes.begin(), universes.end())});
    }
};

// Giving a control universe also switches desk control on; without one the conversion brings in
// just its output universe.
std::shared_ptr<Conversion> conversion(OutputSystemType type, std::int64_t outputUniverse,
                                       std::optional<std::int64_t> controlUniverse = std::nullopt) {
    auto made = std::make_shared<Conversion>(false);
    made->setOutputSystemType(type);
    made->setOutputUniverse(outputUniverse);
    made->setOutputAddress(1);
    // 0 is no universe, so this setting adds nothing to the lists the tests expect.
    made->setCoordinateIdentifierUniverse(0);
    made->setDeskControl(controlUniverse.has_value());
    if (controlUniverse) made->setControlUniverse(*controlUniverse);
    return made;
}

std::shared_ptr<ZoneAction> action(std::int64_t universe, bool deskControl) {
    auto made = std::make_shared<ZoneAction>();
    made->setControlUniverse(universe);
    made->setDeskControl(deskControl);
    return made;
}

struct RegistrationFixture {
    RegistrationFixture() {
        auto sacn = std::make_shared<InputSystem_SACN>();
        std::vector<std::shared_ptr<InputSystemVariable>> variables;
        // A repeated universe and one that is too large. Cut down to 16 bits, 70000 would turn
        // into 4464, so it has to be dropped before it is narrowed.
        for (std::int64_t universe : {3, 3, 70000}) {
            auto variable = std::make_shared<InputSystemVariable_SACN>();
            variable->setUniverse(universe);
            variables.push_back(variable);
        }
        sacn->setVariables(variables);
        inputSystems = {sacn};
        show.setInputSystems(inputSystems);
        // The expected calls list the conversions' universes in this order.
        show.setConversions({sacnOn7, sharing7, oscOn8, sacnOn0});

        // Zones below the root: a desk-controlled action on 12 in a grandchild, one without
        // desk control on 13 in a child.
        auto coordinate = std::make_shared<Coordinate>();
        auto child = Zone::makeRoot();
        auto grandchild = Zone::makeRoot();
        child->setActions({action(13, false)});
        grandchild->setActions({action(12, true)});
        child->setZones({grandchild});
        coordinate->rootZone()->setZones({child});
        show.setCoordinates({coordinate});
    }

    test::LogFolderFixture log;
    Settings show;
    Settings::InputSystemList inputSystems;
    // Member initialisers run before the constructor body, which is why it can already put these
    // four conversions into the show.
    std::shared_ptr<Conversion> sacnOn7 = conversion(OutputSystemType::sAcn, 7, 9);
    std::shared_ptr<Conversion> sharing7 = conversion(OutputSystemType::sAcn, 7);
    std::shared_ptr<Conversion> oscOn8 = conversion(OutputSystemType::osc, 8);
    std::shared_ptr<Conversion> sacnOn0 = conversion(OutputSystemType::sAcn, 0);
    RecordingEngine engine;
    ConversionOutput output{nullptr};
};

TEST(SACNUniverseRegistration, RegistersWhatTheShowNeedsAndReleasesTheSame) {
    RegistrationFixture f;
    // Set on the conversions beforehand, so that a push shows as the flag being cleared.
    for (const auto& each : f.show.conversions()) each->setChangesInProgress(true);
    setUpSACNUniverses(f.show, f.engine, f.output);
    // Input variables come first, then conversions, zone actions and the source universes. The
    // first conversion gives 9 and 7, the second 7, the OSC one 8. Universe 13 is absent because
    // its action has no desk control.
    const std::vector<RecordingEngine::Call> setUp{
        // 70000 is no universe: left out both ways.
        {"addReceive", {3, 3}},
        // Control, then output universe of each; the OSC conversion's slot is received too.
        {"addReceive", {9, 7, 7, 8}},
        {"addReceive", {12}},
        // Twice 7: the counts stay balanced; universe 0 adds nothing.
        {"addSource", {7, 7}},
    };
    EXPECT_EQ(f.engine.calls, setUp);
    // Every sACN conversion pushed its output; the OSC one was left alone.
    EXPECT_FALSE(f.sacnOn7->changesInProgress());
    // Pushed although its universe 0 registered nothing.
    EXPECT_FALSE(f.sacnOn0->changesInProgress());
    EXPECT_TRUE(f.oscOn8->changesInProgress());

    f.engine.calls.clear();
    releaseSACNUniverses(f.show, f.engine, f.output);
    // The repeats matter here too: 7 was added twice, so it has to be removed twice for the counts
    // to come out even.
    EXPECT_EQ(f.engine.calls, (std::vector<RecordingEngine::Call>{{"removeReceive", {3, 3}},
                                                                  {"removeReceive", {9, 7, 7, 8}},
                                                                  {"removeReceive", {12}},
                                                                  {"removeSource", {7, 7}}}));
    // Set-up had cleared this flag, so release must have set it again.
    EXPECT_TRUE(f.sacnOn7->changesInProgress());
}

TEST(SACNUniverseRegistration, RegistersNothingWithoutAnSACNInputSystem) {
    RegistrationFixture f;
    // The conversions and zone actions stay in the show, yet nothing is registered: even the
    // output universes depend on an sACN input system.
    f.show.setInputSystems({});
    f.sacnOn7->setChangesInProgress(true);
    setUpSACNUniverses(f.show, f.engine, f.output);
    EXPECT_TRUE(f.engine.calls.empty());
    // Still set, so set-up did not push the outputs either.
    EXPECT_TRUE(f.sacnOn7->changesInProgress());

    // Release still takes the sACN outputs away.
    f.sacnOn0->setChangesInProgress(false);
    releaseSACNUniverses(f.show, f.engine, f.output);
    EXPECT_TRUE(f.engine.calls.empty());
    // Changed from false to true, so this part of the release runs without an input system.
    EXPECT_TRUE(f.sacnOn0->changesInProgress());
}

}  // namespace
}  // namespace pelomar
