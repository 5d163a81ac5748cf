// Conversions sharing output slots, driven as the program drives them (the conversion output
// operations over the engine adapter), against a reference: a slot is active exactly while
// an enabled sACN conversion writes it, and then carries what the last of them in show
// order writes.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>

#include "EngineTestSupport.h"
#include "model/Conversion.h"
#include "model/ConversionOutput.h"
#include "sacn_service/EngineRegistries.h"

using namespace pelomar;
using namespace pelomar::testing;

namespace {

constexpr std::uint16_t kUniverse = 1;
constexpr std::size_t kSlotsInPlay = 24;  // the addresses below, a fine byte after each

struct SharedSlots : ::testing::TestWithParam<const char*> {
    std::unique_ptr<HubHarness> hub = std::string(GetParam()) == "hub" ? std::make_unique<HubHarness>() : nullptr;
    std::unique_ptr<ServiceHarness> service = hub ? nullptr : std::make_unique<ServiceHarness>();

    void SetUp() override {
        SACNOutputSettings settings;
        settings.sourceName = "Pelomar";
        ASSERT_TRUE(engine().startOutput(settings));
        engine().setActiveOutput(true);
        // One count of its own, so the universe stays open whatever the conversions do.
        engine().addSourceUniverses(std::vector<std::uint16_t>{kUniverse});
        run();
    }

    SACNEngine& engine() { return hub ? static_cast<SACNEngine&>(*hub->hub) : *service->service; }
    void run() { (hub ? hub->environment : service->environment).runFor(dispatch::Duration::zero()); }

    std::shared_ptr<Conversion> make(std::int64_t address, bool bit16, bool enabled) {
        auto c = std::make_shared<Conversion>(false);
        c->setOutputSystemType(OutputSystemType::sAcn);
        c->setOutputUniverse(kUniverse);
        c->setOutputAddress(address);
        c->setBit16(bit16);
        c->setEnabled(enabled);
        return c;
    }
    // As the outline adds a new or pasted one: its universes, then one push.
    void add(const std::shared_ptr<Conversion>& c) {
        show.push_back(c);
        adapter.addInputUniverses(sacnUniverses(*c));
        adapter.addOutputUniverses(sacnOutputUniverses(*c));
        output.pushOutputs({c});
    }
    void remove(const std::shared_ptr<Conversion>& c) {
        output.removeRegistrations(c);
        std::erase(show, c);
    }
    void setEnabled(const std::shared_ptr<Conversion>& c, bool on) {
        output.releaseOutput(c);
        c->setEnabled(on);
        output.pushOutput(c);
    }

    static bool writes(const Conversion& c) {
        return c.outputSystemType() == OutputSystemType::sAcn && c.isActive() && c.outputUniverse() == kUniverse;
    }
    static std::set<std::size_t> slotsOf(const Conversion& c) {
        const auto first = static_cast<std::size_t>(c.outputAddress() - 1);
        if (c.bit16()) return {first, first + 1};
        return {first};
    }
    // The reference: the slots some enabled sACN conversion writes.
    std::set<std::size_t> written() const {
        std::set<std::size_t> slots;
        for (const auto& c : show)
            if (writes(*c)) slots.merge(slotsOf(*c));
        return slots;
    }
    // An output pass over the show: the count of releases first, then each conversion that
    // writes, in show order.
    SACNOutputFrame pass() {
        SACNOutputFrame frame;
        frame.releasesSeen = engine().releasesSoFar();
        for (const auto& c : show)
            if (writes(*c)) frame.write(kUniverse, c->outputAddress(), values[c.get()], c->bit16());
        return frame;
    }

    // Each slot in play: active exactly when the reference says, carrying the frame's level,
    // else at 0 (every edit here lets go of a slot by releasing it).
    void expectSlots(const SACNOutputFrame& frame, const std::string& step) {
        SCOPED_TRACE(step);
        const std::optional<SACNSlots> slots = engine().outputSlots(kUniverse);
        ASSERT_TRUE(slots);
        const std::set<std::size_t> expected = written();
        for (std::size_t slot = 0; slot < kSlotsInPlay; ++slot) {
            const SACNSlot& s = (*slots)[slot];
            const bool active = expected.contains(slot);
            const std::optional<int> level = frame.level(kUniverse, static_cast<std::int64_t>(slot) + 1, false);
            EXPECT_EQ(s.active, active) << "slot " << slot + 1;
            EXPECT_EQ(s.level, active ? level.value_or(-1) : 0) << "slot " << slot + 1;
        }
    }

    EngineConversionOutput adapter{engine(), [] { return nullptr; }, [](const Conversion&) { return false; }};
    ConversionOutput output{&adapter};
    std::vector<std::shared_ptr<Conversion>> show;
    std::map<const Conversion*, double> values;  // what each conversion writes
};

INSTANTIATE_TEST_SUITE_P(BothEngines, SharedSlots, ::testing::Values("hub", "service"),
                         [](const auto& param) { return std::string(param.param); });

// A 3D conversion's 16-bit pan on 1/2 and an array on 1/1 run; a new 16-bit array lands on
// 1/1, moves to 1/20 and is deleted. Slots 1 to 3 stay active with the levels of the two that
// still write them throughout.
TEST_P(SharedSlots, MovingAConversionOffSharedSlotsLeavesThemToTheOthers) {
    auto aimed = make(2, true, true);
    auto array = make(1, false, true);
    values = {{aimed.get(), 0x1234}, {array.get(), 0x56}};
    add(aimed);
    add(array);
    auto added = make(1, true, true);
    values[added.get()] = 0x789A;

    const std::pair<const char*, std::function<void()>> steps[] = {
        {"before", [] {}},
        {"a new 16-bit array on 1/1", [&] { add(added); }},
        {"moved to 1/20", [&] { output.reassign(added, AddressType::output, kUniverse, 20); }},
        {"deleted", [&] { remove(added); }},
    };
    for (const auto& [name, act] : steps) {
        act();
        run();
        const SACNOutputFrame frame = pass();
        engine().writeOutputFrame(frame);
        run();
        expectSlots(frame, name);
    }
    const std::optional<SACNSlots> slots = engine().outputSlots(kUniverse);
    ASSERT_TRUE(slots);
    EXPECT_EQ((*slots)[0], (SACNSlot{0x56, true}));
    EXPECT_EQ((*slots)[1], (SACNSlot{0x12, true})) << "the pan's coarse byte";
    EXPECT_EQ((*slots)[2], (SACNSlot{0x34, true}));
    EXPECT_EQ((*slots)[19], (SACNSlot{0, false}));
}

// Seeded random edits over a few shared addresses. After each, the pass that began before it
// comes in late, then the pass after it: the late one brings no released slot back, the new
// one gives every written slot its writer's level.
TEST_P(SharedSlots, SlotsFollowTheirWritersThroughAnySequenceOfEdits) {
    const std::int64_t addresses[] = {1, 2, 3, 20};
    for (unsigned seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        auto level = [&](const Conversion& c) {
            // No byte 0, so a slot that ought to carry a level never reads as released.
            const double coarse = 1 + static_cast<double>(pick(255));
            return c.bit16() ? coarse * 256 + 1 + static_cast<double>(pick(255)) : coarse;
        };
        SACNOutputFrame before = pass();
        for (int step = 0; step < 60; ++step) {
            std::shared_ptr<Conversion> target = show.empty() ? nullptr : show[pick(show.size())];
            const std::size_t op = target ? pick(8) : 0;
            std::string name;
            switch (op) {
                case 0:
                    name = "add";
                    add(make(addresses[pick(4)], pick(2) == 0, pick(4) != 0));
                    break;
                case 1: {
                    name = "paste";
                    auto copy = make(target->outputAddress(), target->bit16(), target->enabled());
                    copy->setOutputSystemType(target->outputSystemType());
                    add(copy);
                    break;
                }
                case 2:
                    name = "move";
                    output.reassign(target, AddressType::output, kUniverse, addresses[pick(4)]);
                    break;
                case 3:
                    name = target->bit16() ? "to 8-bit" : "to 16-bit";
                    output.change(target, [&] { target->setBit16(!target->bit16()); });
                    break;
                case 4: name = "enable"; setEnabled(target, true); break;
                case 5: name = "disable"; setEnabled(target, false); break;
                case 6: name = "remove"; remove(target); break;
                case 7:
                    name = "type";
                    output.reassign(target, target->outputSystemType() == OutputSystemType::sAcn
                                                ? OutputSystemType::osc
                                                : OutputSystemType::sAcn);
                    break;
            }
            for (const auto& c : show) values[c.get()] = level(*c);
            run();
            engine().writeOutputFrame(before);
            const SACNOutputFrame after = pass();
            engine().writeOutputFrame(after);
            run();
            expectSlots(after, "step " + std::to_string(step) + ": " + name);
            if (HasFailure()) return;
            before = after;
        }
        while (!show.empty()) remove(show.back());
        run();
    }
}

}  // namespace
