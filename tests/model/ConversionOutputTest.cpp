/*
 * Exercises how a conversion's output is registered, switched and released, using an in-memory
 * engine that records what it is told. A Harness joins that engine, a show of conversions and the
 * ConversionOutput under test, which works on the engine through a pointer. Tests that compare
 * universe counts call registerAll first, so later changes start from counts that match the show.
 * From there, reassign, change and removeRegistrations have to keep the counts in step, while
 * releaseOutput opens a change on a conversion and pushOutput ends it. The universe lists, control
 * ranges, monitor levels and sneak commands are checked on plain conversions without an engine.
 */
#include "model/ConversionOutput.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "app/base/Multiset.h"
#include "model/Conversion.h"
#include "model/ConversionMonitor.h"
#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

// The engines as the conversion sees them: counted universes, slot states, the caches.
class RecordingEngine : public ConversionOutputEngine, public ConversionOutputCaches {
public:
    struct Slot {
        std::int64_t address;
        std::int64_t universe;
        // Slot is the key of a std::map, so it needs an ordering. The defaulted comparison orders
        // by address first, then by universe, and supplies equality as well.
        friend auto operator<=>(const Slot&, const Slot&) = default;
    };
    // The value untouched is never stored. It is what state() answers for a slot that no call has
    // named, which keeps "never asked" apart from "asked to be inactive".
    enum class SlotState { untouched, active, inactive, released };

    // Read from a field so that a test can move the bound between two pushes and watch the same
    // conversion pass from refused to accepted.
    std::int64_t lastSlotUniverse() const override { return lastUniverse; }
    void addInputUniverses(std::span<const std::uint16_t> universes) override {
        // Inserts once per element, so a list such as {1, 1} counts universe 1 twice. The balance
        // tests depend on this, because two uses need two removals.
        for (auto u : universes) input.insert(u);
    }
    void removeInputUniverses(std::span<const std::uint16_t> universes) override {
        for (auto u : universes) input.remove(u);
    }
    void addOutputUniverses(std::span<const std::uint16_t> universes) override {
        for (auto u : universes) output.insert(u);
    }
    void removeOutputUniverses(std::span<const std::uint16_t> universes) override {
        for (auto u : universes) output.remove(u);
    }
    void requestAllLevels(std::span<const std::uint16_t> universes) override {
        // Appends without dropping repeats, so a test can check both how often levels were
        // requested and, through back(), which universe came last.
        requested.insert(requested.end(), universes.begin(), universes.end());
    }
    // The unnamed flag is ignored and the slot is stored under the one address passed in. A test
    // therefore looks up the first address of a pair, such as 511, and finds nothing recorded for
    // 512.
    void setOutputSlotsActive(const Conversion& conversion, std::int64_t address, std::int64_t universe, bool,
                              bool active) override {
        record(conversion, {address, universe}, active ? SlotState::active : SlotState::inactive);
    }
    void releaseOutputAddress(const Conversion& conversion, std::int64_t address, std::int64_t universe,
                              bool) override {
        record(conversion, {address, universe}, SlotState::released);
    }
    // Both slot calls end here. The map keeps just the latest state of a slot, while claims keeps
    // each request with its conversion, so two conversions on one slot remain distinguishable. The
    // pointers serve for identity comparison and do not keep a conversion alive.
    void record(const Conversion& conversion, Slot slot, SlotState state) {
        slots[slot] = state;
        claims.emplace_back(&conversion, state);
        ++slotCalls;
    }
    SlotState state(std::int64_t address, std::int64_t universe) const {
        // Uses find because operator[] would insert a default entry, and is not available on a
        // const map.
        auto it = slots.find({address, universe});
        return it == slots.end() ? SlotState::untouched : it->second;
    }
    // The engine plays both interfaces, so it can hand out itself as the caches. Null stands for
    // an engine that has none, a case callers have to handle.
    ConversionOutputCaches* outputCaches() override { return cachesPresent ? this : nullptr; }
    bool hasActiveFade(const Conversion&) override { return fading; }

    // A set keeps one entry however often a conversion is added, so a single remove empties it
    // again.
    void add(const std::shared_ptr<Conversion>& conversion) override { cached.insert(conversion.get()); }
    void remove(const std::shared_ptr<Conversion>& conversion) override { cached.erase(conversion.get()); }

    // One below 63999, so a conversion on that universe lies outside the slots until a test raises
    // this value.
    std::int64_t lastUniverse = 63998;
    Multiset<std::uint16_t> input;
    Multiset<std::uint16_t> output;
    std::vector<std::uint16_t> requested;
    std::map<Slot, SlotState> slots;
    std::vector<std::pair<const Conversion*, SlotState>> claims;  // who asked what, in order
    // Runs on for the life of the engine and is not reset when a test clears claims, so
    // expectations on it are running totals.
    int slotCalls = 0;
    bool cachesPresent = true;
    std::set<const Conversion*> cached;
    bool fading = false;
};

// The member order matters: output is given the engine's address, so the engine is declared first
// and is destroyed after it. A Harness should stay where it was built, because that pointer does
// not follow a copy.
struct Harness {
    RecordingEngine engine;
    std::vector<std::shared_ptr<Conversion>> show;
    ConversionOutput output{&engine};

    // The show keeps its own reference, so a test may drop the returned pointer and registerAll
    // still counts the conversion.
    std::shared_ptr<Conversion> add(bool shadow = false) {
        auto conversion = std::make_shared<Conversion>(shadow);
        show.push_back(conversion);
        return conversion;
    }
    // What networking start registers for the show.
    void registerAll() {
        for (const auto& conversion : show) {
            // The lists are worked out from the fields as they stand now. A test that wants
            // another starting point, such as a UDP output, has to set it before this call.
            const auto in = sacnUniverses(*conversion);
            const auto out = sacnOutputUniverses(*conversion);
            engine.addInputUniverses(in);
            engine.addOutputUniverses(out);
        }
    }
};

TEST(ConversionOutput, UniverseListsFollowTheConversionsFields) {
    Conversion conversion(false);
    EXPECT_EQ(sacnUniverses(conversion), (std::vector<std::uint16_t>{1}));
    EXPECT_EQ(sacnOutputUniverses(conversion), (std::vector<std::uint16_t>{1}));
    conversion.setDeskControl(true);
    // Output and control both default to universe 1, and the list keeps the repeat. Each use is
    // registered separately, so ending one must not drop the other.
    EXPECT_EQ(sacnUniverses(conversion), (std::vector<std::uint16_t>{1, 1}));
    conversion.setDeskControl(false);
    conversion.setOutputAddress(9999);
    EXPECT_TRUE(sacnUniverses(conversion).empty());
    EXPECT_TRUE(isVirtual(conversion));
    // One below the virtual address 9999, so the output's universe 1 counts again. With control
    // universe 0 left out, the result is the coordinate identifier's 7 followed by the output's 1.
    conversion.setOutputAddress(9998);
    conversion.setCoordinateIdentifierUniverse(7);
    conversion.setControlUniverse(0);
    conversion.setDeskControl(true);
    EXPECT_EQ(sacnUniverses(conversion), (std::vector<std::uint16_t>{7, 1})) << "control universe 0 is none";
    conversion.setOutputSystemType(OutputSystemType::osc);
    conversion.setOutputUniverse(5);
    // An OSC output has no sACN universe to send on, but its universe 5 still appears in the
    // received list below.
    EXPECT_TRUE(sacnOutputUniverses(conversion).empty());
    EXPECT_EQ(sacnUniverses(conversion), (std::vector<std::uint16_t>{7, 5})) << "received for every output kind";
}

TEST(ConversionOutput, ControlBandsAreTenLevelsWideUpTo240) {
    Conversion conversion(false);
    // A band starts at ten times its number: 23 gives 230 to 240. Band 24 starts at 240 but runs
    // to 256 so that it takes in level 255, and 100 gets the same range instead of one starting at
    // 1000.
    const std::pair<std::int64_t, ControlLevelRange> cases[] = {
        {0, {0, 10}}, {23, {230, 240}}, {24, {240, 256}}, {100, {240, 256}}};
    for (const auto& [band, range] : cases) {
        conversion.setControlRange(band);
        EXPECT_EQ(controlLevelRange(conversion), range) << band;
    }
    EXPECT_TRUE(controlLevelRange(conversion).contains(255));
    EXPECT_FALSE(controlLevelRange(conversion).contains(239));
}

TEST(ConversionOutput, PushMarksOnlyValidSlotsAndAlwaysEndsTheChange) {
    Harness f;
    auto conversion = f.add();
    conversion->setEnabled(true);
    conversion->setOutputAddress(512);  // a 16-bit pair would reach slot 513
    conversion->setChangesInProgress(true);
    f.output.pushOutput(conversion);
    // No slot was touched, yet the flag has to be cleared. If a refused push left it set,
    // outputAllowed would keep refusing this conversion for as long as a fade runs.
    EXPECT_EQ(f.engine.slotCalls, 0);
    EXPECT_FALSE(conversion->changesInProgress());

    // The last address where a 16-bit pair fits: it takes slots 511 and 512. The conversion is
    // enabled, so the slot is recorded as active.
    conversion->setOutputAddress(511);
    f.output.pushOutput(conversion);
    EXPECT_EQ(f.engine.state(511, 1), RecordingEngine::SlotState::active);
    conversion->setOutputUniverse(63999);
    f.output.pushOutput(conversion);
    EXPECT_EQ(f.engine.slotCalls, 1) << "universe 63999 is beyond the default engine's slots";
    // Raising the bound by one makes the same push acceptable, which shows that the limit comes
    // from the engine and is read again at each push.
    f.engine.lastUniverse = 63999;
    f.output.pushOutput(conversion);
    EXPECT_EQ(f.engine.slotCalls, 2);
}

// Whether a slot another conversion shares stays active is the engine's to tell, which
// knows every conversion's claim: each call names the conversion that holds or lets go.
TEST(ConversionOutput, PushesAndReleasesNameTheConversionThatHoldsOrLetsGo) {
    using State = RecordingEngine::SlotState;
    Harness f;
    auto sharedOff = f.add();  // before the active one it shares its slot with
    auto on = f.add();
    on->setEnabled(true);
    auto aloneOff = f.add();
    aloneOff->setOutputAddress(9);
    // The first two conversions both keep the default address 1 in universe 1. Looking up the slot
    // would show just the later state, so the test compares claims, which also proves that the
    // order of the list is kept.
    f.output.pushOutputs({sharedOff, on, aloneOff});
    EXPECT_EQ(f.engine.claims, (std::vector<std::pair<const Conversion*, State>>{
                                   {sharedOff.get(), State::inactive}, {on.get(), State::active},
                                   {aloneOff.get(), State::inactive}}));
    for (const auto& conversion : f.show) EXPECT_FALSE(conversion->changesInProgress());

    // Emptied so that the comparison below sees the release alone.
    f.engine.claims.clear();
    f.output.releaseOutput(on);
    // A release leaves the change open, and the push that follows is what closes it. Between the
    // two, a running fade holds the conversion's output back.
    EXPECT_TRUE(on->changesInProgress());
    EXPECT_EQ(f.engine.claims, (std::vector<std::pair<const Conversion*, State>>{{on.get(), State::released}}));
}

TEST(ConversionOutput, OSCAndUDPConversionsUseTheOutputCachesOnlyWhenTheyExist) {
    Harness f;
    auto conversion = f.add();
    conversion->setOutputSystemType(OutputSystemType::osc);
    f.output.pushOutput(conversion);
    // OSC output has no slots, so a push enters the conversion in the caches where an sACN output
    // would have its slots marked.
    EXPECT_EQ(f.engine.cached.count(conversion.get()), 1u);
    f.output.releaseOutput(conversion);
    EXPECT_TRUE(f.engine.cached.empty());

    f.engine.cachesPresent = false;
    // The release comes first so that the flag is set. The check after the push then proves that
    // it was cleared even though outputCaches() returned null.
    f.output.releaseOutput(conversion);
    f.output.pushOutput(conversion);
    EXPECT_FALSE(conversion->changesInProgress());
    EXPECT_EQ(f.engine.slotCalls, 0);

    // With no engine at all, both calls still have to move the flag, because a change is opened
    // and ended regardless of who receives the output.
    ConversionOutput detached(nullptr);
    detached.releaseOutput(conversion);
    EXPECT_TRUE(conversion->changesInProgress());
    detached.pushOutput(conversion);
    EXPECT_FALSE(conversion->changesInProgress());
}

TEST(ConversionOutput, OutputIsAllowedUnlessAFadeHoldsAChangingConversion) {
    Harness f;
    auto conversion = f.add();
    f.engine.fading = true;
    // A fade alone does not block output, and neither does a change alone, as the last check
    // shows. The refusal needs both at the same time.
    EXPECT_TRUE(f.output.outputAllowed(*conversion));
    conversion->setChangesInProgress(true);
    EXPECT_FALSE(f.output.outputAllowed(*conversion));
    f.engine.fading = false;
    EXPECT_TRUE(f.output.outputAllowed(*conversion));
}

TEST(ConversionOutput, ReassigningTheOutputToItsUniverseMovesOnlyTheAddress) {
    // Created before the harness, so it is already collecting when the first setter writes a line.
    test::LogFolderFixture log;
    Harness f;
    auto conversion = f.add();
    f.registerAll();
    // These are copies, taken before the change. Address 1 becomes 40 within universe 1, so the
    // counts must come out exactly as they were.
    const auto input = f.engine.input;
    const auto output = f.engine.output;
    f.output.reassign(conversion, AddressType::output, 1, 40);
    EXPECT_EQ(conversion->outputAddress(), 40);
    EXPECT_EQ(f.engine.input, input);
    EXPECT_EQ(f.engine.output, output);
    // The old slot, address 1 in universe 1, has to be let go, or the engine would go on treating
    // it as held by this conversion.
    EXPECT_EQ(f.engine.state(1, 1), RecordingEngine::SlotState::released);
    // Levels are requested even though the universe stays the same.
    EXPECT_EQ(f.engine.requested, (std::vector<std::uint16_t>{1}));
    EXPECT_FALSE(conversion->changesInProgress());
    std::vector<std::string> lines;
    for (const std::string& message : log.messages()) {
        // Keeps the conversion's own change lines and leaves out whatever else was logged, so the
        // comparison below can be exact.
        if (message.starts_with("[Settings] [Conversion] ")) lines.push_back(message);
    }
    const std::string context = "[Settings] [Conversion] " + conversion->logContext() + " : ";
    // The universe is logged before the address, and it is logged even though its value did not
    // change.
    EXPECT_EQ(lines, (std::vector<std::string>{context + "OutputUniverse : \"1\"", context + "OutputAddress : \"40\""}));
}

TEST(ConversionOutput, TypeAndDeskControlChangesRegisterTheirUniverses) {
    test::LogFolderFixture log;
    Harness f;
    auto conversion = f.add();
    conversion->setOutputSystemType(OutputSystemType::udp);
    // Switched off beforehand, so the check after the move to sACN can show that reassign turned
    // it on. The default is already true and would prove nothing.
    conversion->setIntegerOutput(false);
    f.registerAll();
    EXPECT_EQ(f.engine.output.count(1), 0u);

    const std::size_t before = log.messages().size();
    f.output.reassign(conversion, OutputSystemType::udp);
    EXPECT_EQ(log.messages().size(), before) << "the same type writes no change line";
    EXPECT_FALSE(conversion->changesInProgress());
    EXPECT_EQ(f.engine.slotCalls, 0);

    f.output.reassign(conversion, OutputSystemType::sAcn);
    EXPECT_EQ(f.engine.output.count(1), 1u);
    EXPECT_TRUE(conversion->integerOutput());
    bool integerLine = false;
    // Matches the end of the line, so the check depends neither on the conversion's identifier nor
    // on where the line falls among the others.
    for (const std::string& message : log.messages()) {
        integerLine |= message.ends_with(" : IntegerOutput : \"true\"");
    }
    EXPECT_TRUE(integerLine);

    // Universe 9 is used by nothing else here, so its count reflects desk control alone. The
    // setter registers nothing; the universe starts to count when desk control is switched on.
    conversion->setControlUniverse(9);
    f.output.reassign(conversion, true);
    EXPECT_EQ(f.engine.input.count(9), 1u);
    EXPECT_EQ(f.engine.requested.back(), 9);
    f.output.reassign(conversion, true);
    // A second registration would make the count 2, and the single switch-off below would then
    // leave 1 behind.
    EXPECT_EQ(f.engine.input.count(9), 1u) << "the same value changes nothing";
    f.output.reassign(conversion, false);
    EXPECT_EQ(f.engine.input.count(9), 0u);
    f.output.reassign(conversion, OutputSystemType::osc);
    EXPECT_EQ(f.engine.output.count(1), 0u);
}

// Only a slot sACN can carry is registered with the source; any other is reported.
TEST(ConversionOutput, SwitchingAnUnaddressedConversionToSACNRegistersNoUniverse) {
    struct Case {
        std::int64_t universe, address;
        bool registered;
    };
    // The accepted cases are the two corners, universe 63999 with address 512 and universe 1 with
    // address 1. The refused ones include a single step past a bound: 0, 64000 and 513.
    // Registration does not use the engine's slot limit, since 63999 is accepted although
    // lastUniverse is 63998 here.
    const Case cases[] = {{0, 1, false},     {0, 9999, false},  {1, 9999, false}, {64000, 1, false},
                          {63999, 512, true}, {1, 513, false},   {1, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.universe) + "/" + std::to_string(c.address));
        test::LogFolderFixture log;
        Harness f;
        auto conversion = f.add();
        // Starting from OSC means registerAll adds no output universe, so any count found later
        // comes from the switch to sACN.
        conversion->setOutputSystemType(OutputSystemType::osc);
        conversion->setOutputUniverse(c.universe);
        conversion->setOutputAddress(c.address);
        f.registerAll();
        f.output.reassign(conversion, OutputSystemType::sAcn);
        EXPECT_EQ(f.engine.output.count(static_cast<std::uint16_t>(c.universe)), c.registered ? 1u : 0u);
        // Checked apart from the case's own universe, so that a refused value cannot slip in as
        // universe 0.
        EXPECT_EQ(f.engine.output.count(0), 0u);
        const std::string error = "[Settings] [Error] [Conversion] " + conversion->logContext() +
                                  " : sACN output is unaddressed (universe " + std::to_string(c.universe) +
                                  ", address " + std::to_string(c.address) + "); no sACN universe was registered";
        const auto messages = log.messages();
        // Counts equal lines, so a refusal has to be reported exactly once and an accepted slot
        // not at all.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), error), c.registered ? 0 : 1);
        // Back to OSC balances whatever was registered.
        f.output.reassign(conversion, OutputSystemType::osc);
        EXPECT_EQ(f.engine.output.count(static_cast<std::uint16_t>(c.universe)), 0u);
    }
}

// Random address, type and desk-control changes and deletions: every universe's count
// stays the number of times the show's conversions use it, virtual addresses included.
TEST(ConversionOutput, RegistrationsBalanceThroughAnySequenceOfChanges) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        // The generator is seeded from the loop counter and the trace names the seed, so a failing
        // run can be repeated.
        std::mt19937 random(seed);
        auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        Harness f;
        for (int i = 0; i < 8; ++i) {
            // Odd entries are shadows, which start at address 3 instead of 1, so the show begins
            // with both kinds.
            auto conversion = f.add(i % 2 == 1);
            conversion->setEnabled(pick(2) == 0);
        }
        f.registerAll();
        const std::int64_t universes[] = {0, 1, 2, 3};
        // Mixes ordinary slots with 9998 and 9999, the two sides of the virtual bound. Moving
        // across it changes how many universes a conversion uses, which is where the counts could
        // drift.
        const std::int64_t addresses[] = {1, 300, 511, 9998, 9999, 12000};
        // Deletions may empty the show before step 200. The loop has to stop then, because pick(0)
        // would take a remainder by zero.
        for (int step = 0; step < 200 && !f.show.empty(); ++step) {
            auto conversion = f.show[static_cast<std::size_t>(pick(static_cast<int>(f.show.size())))];
            // Two of the six values lead to an address change, so that happens about twice as
            // often as each of the other kinds.
            switch (pick(6)) {
                case 0:
                case 1: {
                    const AddressType kinds[] = {AddressType::output, AddressType::control, AddressType::coordinateIdentifier};
                    f.output.reassign(conversion, kinds[pick(3)], universes[pick(4)], addresses[pick(6)]);
                    break;
                }
                case 2: {
                    const OutputSystemType types[] = {OutputSystemType::osc, OutputSystemType::udp, OutputSystemType::sAcn};
                    f.output.reassign(conversion, types[pick(3)]);
                    break;
                }
                case 3: f.output.reassign(conversion, pick(2) == 0); break;
                case 4:
                    // The setter by itself tells the engine nothing. Running it inside change is
                    // what brings the registrations into line, for example when 1 becomes 9999 and
                    // the output's universe drops out of the received list.
                    f.output.change(conversion, [&] { conversion->setOutputAddress(addresses[pick(6)]); });
                    break;
                case 5:
                    // The extra draw makes deletion happen in about one step of 24, so a run has
                    // many changes between deletions.
                    if (pick(4) == 0) {
                        // Comes before the erase, while the conversion still has the fields its
                        // registrations were made from. The local pointer keeps it alive after the
                        // show lets go.
                        f.output.removeRegistrations(conversion);
                        std::erase(f.show, conversion);
                    }
                    break;
            }
            // Rebuilt from the current show after each step and not adjusted along the way, so the
            // expectation cannot inherit a mistake from an earlier step.
            Multiset<std::uint16_t> expectedInput;
            Multiset<std::uint16_t> expectedOutput;
            for (const auto& member : f.show) {
                for (auto u : sacnUniverses(*member)) expectedInput.insert(u);
                for (auto u : sacnOutputUniverses(*member)) expectedOutput.insert(u);
            }
            // Stops at the first mismatch, because later steps would just carry the same wrong
            // count along and hide the step that caused it.
            ASSERT_EQ(f.engine.input, expectedInput) << "step " << step;
            ASSERT_EQ(f.engine.output, expectedOutput) << "step " << step;
        }
    }
}

TEST(ConversionOutput, MonitorLevelsComeFromTheConversionsSlots) {
    Conversion conversion(false);
    conversion.setCoordinateIdentifierUniverse(2);
    conversion.setCoordinateIdentifierAddress(3);
    conversion.setEnabled(true);
    conversion.setDeskControl(true);
    conversion.setControlUniverse(2);
    conversion.setControlAddress(5);
    // Index 0 holds slot 1. Address 3 therefore reads 1 as the coarse and 2 as the fine level,
    // giving 1 * 256 + 2 = 258, and address 5 reads the 77.
    const std::uint8_t levels[] = {0, 0, 1, 2, 77};
    updateMonitorLevels(conversion, 2, levels);
    EXPECT_EQ(conversion.monitor().coordinateOverrideLevel(), 258);
    EXPECT_EQ(conversion.monitor().deskControlLevel(), 77);

    Conversion beyond(false);
    beyond.setCoordinateIdentifierUniverse(2);
    beyond.setCoordinateIdentifierAddress(5);  // its fine slot would be slot 6
    beyond.setEnabled(true);
    beyond.setDeskControl(true);
    beyond.setControlUniverse(2);
    beyond.setControlAddress(6);
    // Five levels were received, so the fine slot 6 and the control slot 6 lie past the end. Both
    // levels stay empty; half a pair is not turned into a value.
    updateMonitorLevels(beyond, 2, levels);
    EXPECT_EQ(beyond.monitor().coordinateOverrideLevel(), std::nullopt);
    EXPECT_EQ(beyond.monitor().deskControlLevel(), std::nullopt);
    updateMonitorLevels(conversion, 3, levels);
    EXPECT_EQ(conversion.monitor().deskControlLevel(), 77) << "another universe leaves it";
}

TEST(ConversionOutput, SneakCommandsCarryTheValueAndTime) {
    Conversion conversion(false);
    // The command is built from the output template: newcmd goes in after the user, param drops
    // out, and the value takes the place of =%@. The fraction is cut off, not rounded, so 32768.7
    // gives 32768.
    EXPECT_EQ(sneakCommandAddress(conversion, 32768.7, 3.0), "/eos/user/99/newcmd/chan/1000/pan/dmx/32768/sneak/3.0/#");
    conversion.setIntegerOutput(false);
    EXPECT_EQ(sneakCommandAddress(conversion, 32768.7, 3.0), "/eos/user/99/newcmd/chan/1000/pan/dmx/32768/sneak/3.0/#")
        << "the /dmx in the template still makes the value whole";
    conversion.setOutput("/eos/user/99/chan/7/param/zoom=%@");
    // Without /dmx in the template and with integer output off, the value keeps its fraction: 3 is
    // written as 3.0 and -2.25 stays whole. The time has a decimal too, so 0 becomes 0.0.
    EXPECT_EQ(sneakCommandAddress(conversion, 3, 1.5), "/eos/user/99/newcmd/chan/7/zoom/3.0/sneak/1.5/#");
    EXPECT_EQ(sneakCommandAddress(conversion, -2.25, 0), "/eos/user/99/newcmd/chan/7/zoom/-2.25/sneak/0.0/#");
}

}  // namespace
}  // namespace pelomar
