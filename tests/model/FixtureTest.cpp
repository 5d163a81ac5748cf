/*
 * Checks how a Fixture labels itself, copies itself, finds slots for its parameters and comes back
 * from the archive. Two helpers build parameters and fixtures from the few values a case needs;
 * the tests then ask for a new, pasted or moved parameter and compare its offset. Slots count from
 * 0 and must lie below the footprint, a 16-bit parameter takes its offset and the next one, and
 * 999 is the answer when nothing fits. The tests that paste hold a log fixture, and one of them
 * reads its messages back.
 */
#include "model/Fixture.h"

#include <gtest/gtest.h>

#include "model/Parameter.h"
#include "support/LogFolderFixture.h"
#include "ArchiveRecord.h"

namespace pelomar {
namespace {

std::shared_ptr<Parameter> parameterAt(std::int64_t offset, bool bit16 = false, std::string label = "") {
    auto parameter = std::make_shared<Parameter>();
    parameter->setOffset(offset);
    parameter->setBit16(bit16);
    parameter->setLabel(std::move(label));
    return parameter;
}

// The insertion point and the moved parameter are passed to the fixture as raw pointers, so a test
// that needs one keeps its own shared pointer to it.
std::shared_ptr<Fixture> fixtureOf(std::int64_t footprint, Fixture::ParameterList parameters) {
    auto fixture = std::make_shared<Fixture>();
    fixture->setFootprint(footprint);
    fixture->setParameters(std::move(parameters));
    return fixture;
}

TEST(Fixture, UniqueLabelsCountUpFromOne) {
    auto first = std::make_shared<Fixture>();
    auto second = std::make_shared<Fixture>();
    second->setLabel("New Fixture (1)");
    // The untouched first fixture already holds "New Fixture" and the second holds number 1, so 2
    // is the next free number.
    EXPECT_EQ(Fixture::uniqueLabel({first, second}, nullptr), "New Fixture (2)");
    EXPECT_EQ(Fixture::uniqueLabel({}, nullptr), "New Fixture");

    auto spot = std::make_shared<Fixture>();
    spot->setLabel("Spot");
    spot->setFootprint(20);
    spot->setHangToFocus({0, 0, -0.5f});
    spot->setParameters({parameterAt(0, true, "Pan")});
    // The source is in the list of taken labels, so the copy becomes "Spot (1)". Its parameters
    // must be new objects with new identifiers; with shared ones an edit of the copy would also
    // change the original.
    const std::shared_ptr<Fixture> copy = Fixture::duplicate(*spot, {spot});
    EXPECT_EQ(copy->label(), "Spot (1)");
    EXPECT_NE(copy->identifier(), spot->identifier());
    EXPECT_EQ(copy->footprint(), 20);
    EXPECT_EQ(copy->hangToFocus(), (HangToFocus{0, 0, -0.5f}));
    ASSERT_EQ(copy->parameters().size(), 1u);
    EXPECT_NE(copy->parameters()[0], spot->parameters()[0]);
    EXPECT_NE(copy->parameters()[0]->identifier(), spot->parameters()[0]->identifier());
    EXPECT_EQ(copy->parameters()[0]->label(), "Pan");

    Fixture::FixtureList full;
    // Takes the plain label and every number from 1 to 999, which leaves uniqueLabel no number to
    // give and brings out its fallback text.
    for (int n = 0; n <= 999; ++n) {
        auto taken = std::make_shared<Fixture>();
        taken->setLabel(n == 0 ? "X" : "X (" + std::to_string(n) + ")");
        full.push_back(taken);
    }
    EXPECT_EQ(Fixture::uniqueLabel(full, full.front().get()), "Please relabel something!");
}

TEST(Fixture, NewParametersTakeTheFirstFreeSlot) {
    EXPECT_EQ(fixtureOf(4, {parameterAt(0, true)})->newParameter(nullptr)->offset(), 2)
        << "1 is the 16-bit parameter's second slot";
    // Three one-slot parameters fill a footprint of 3, so the search ends without a slot.
    EXPECT_EQ(fixtureOf(3, {parameterAt(0), parameterAt(1), parameterAt(2)})->newParameter(nullptr)->offset(), 999);
    auto after = parameterAt(2);
    // Slot 1 is free too, but the search starts behind the insertion point at 2 and so finds 3.
    EXPECT_EQ(fixtureOf(6, {parameterAt(0), after})->newParameter(after.get())->offset(), 3);
    EXPECT_EQ(fixtureOf(0, {})->newParameter(nullptr)->offset(), 999) << "no footprint, no slot";
}

TEST(Fixture, TheSlotSearchStartsBehindTheInsertionPointAndFitsTheCopysWidth) {
    test::LogFolderFixture log;
    auto virtualAfter = parameterAt(Parameter::kVirtualOffset, false, "V");
    auto atTwo = parameterAt(2, false, "C");
    // Each row gives the fixture, the insertion point and the expected offset. With 0 and 2 taken,
    // a 16-bit copy cannot use 1 because its second slot would be 2. It goes to 3 if the footprint
    // is 5, as 3 and 4 are then inside, and gets 999 if the footprint is 4. Behind a virtual
    // insertion point the search goes on from the last parameter with a real slot: from 1 to 2, or
    // from a 16-bit one on 2 and 3 to 4.
    struct Case {
        const char* name;
        std::int64_t footprint;
        std::vector<std::shared_ptr<Parameter>> parameters;
        const Parameter* after;
        bool wide;  // a pasted 16-bit copy; else a new parameter
        std::int64_t offset;
    } cases[] = {
        {"16-bit blocks its fine slot", 6, {parameterAt(0), parameterAt(1), parameterAt(2, true)}, nullptr, false, 4},
        {"behind the insertion point", 4, {parameterAt(0), atTwo}, atTwo.get(), false, 3},
        {"virtual insertion point: from the last slotted", 4, {parameterAt(1), virtualAfter}, virtualAfter.get(),
         false, 2},
        {"16-bit needs the next slot free", 5, {parameterAt(0), parameterAt(2)}, nullptr, true, 3},
        {"16-bit needs the next slot inside", 4, {parameterAt(0), parameterAt(2)}, nullptr, true, 999},
        {"16-bit after a virtual insertion point", 6, {parameterAt(2, true), virtualAfter}, virtualAfter.get(), true,
         4},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto fixture = fixtureOf(row.footprint, row.parameters);
        // The pasted source has a real offset, so the copy has to look for a slot; a virtual
        // source would keep its offset and test nothing here.
        const auto made =
            row.wide ? fixture->pastedParameter(*parameterAt(0, true, "W"), row.after) : fixture->newParameter(row.after);
        EXPECT_EQ(made->offset(), row.offset);
    }
}

TEST(Fixture, MovingAParameterKeepsBothOfItsSlotsInsideTheFootprint) {
    auto wide = parameterAt(0, true);
    auto narrow = parameterAt(1);
    // The two parameters overlap on slot 1, so the later check of slot 1 for the narrow one fails
    // because of the other parameter, not because of itself.
    auto fixture = fixtureOf(4, {wide, narrow});
    EXPECT_FALSE(fixture->isSlotFree(3, wide.get())) << "second slot would be slot 4";
    EXPECT_TRUE(fixture->isSlotFree(2, wide.get())) << "its own old slots never block it";
    EXPECT_TRUE(fixture->isSlotFree(3, narrow.get()));
    EXPECT_FALSE(fixture->isSlotFree(1, narrow.get())) << "slot 1 is the 16-bit parameter's fine slot";
    EXPECT_FALSE(fixture->isSlotFree(4, narrow.get())) << "beyond the footprint";
    EXPECT_FALSE(fixture->isSlotFree(9999, narrow.get()));
    Parameter stranger;
    EXPECT_FALSE(fixture->isSlotFree(3, &stranger)) << "not a parameter of this fixture";

    auto blocker = parameterAt(3);
    auto crowded = fixtureOf(5, {wide, blocker});
    // Slot 2 is free and both slots are inside the footprint of 5, so only the blocker can refuse
    // this move.
    EXPECT_FALSE(crowded->isSlotFree(2, wide.get())) << "its fine slot would land on 3";
}

TEST(Fixture, PastedParametersGetAUniqueLabelAndAFreeSlot) {
    test::LogFolderFixture log;
    auto fixture = fixtureOf(6, {parameterAt(0, false, "Dimmer"), parameterAt(1, false, "Dimmer (c)")});
    const std::shared_ptr<Parameter> pasted = fixture->pastedParameter(*parameterAt(0, true, "Dimmer"), nullptr);
    // "Dimmer" and "Dimmer (c)" are both taken, so the suffix is added twice. Slots 0 and 1 are
    // taken as well, and the 16-bit copy gets 2 and 3.
    EXPECT_EQ(pasted->label(), "Dimmer (c) (c)");
    EXPECT_EQ(pasted->offset(), 2);
    EXPECT_TRUE(pasted->bit16());

    auto virtualSource = parameterAt(Parameter::kVirtualOffset, false, "Colour");
    const std::shared_ptr<Parameter> copy = fixture->pastedParameter(*virtualSource, nullptr);
    // A virtual source needs no slot, so the copy stays virtual, and its label stays as it is
    // because no parameter here has it.
    EXPECT_EQ(copy->offset(), Parameter::kVirtualOffset);
    EXPECT_EQ(copy->label(), "Colour");

    // After a virtual parameter the search starts at the last real offset.
    auto lastVirtual = parameterAt(Parameter::kVirtualOffset, false, "V");
    auto mixed = fixtureOf(8, {parameterAt(3, false, "A"), lastVirtual});
    EXPECT_EQ(mixed->pastedParameter(*parameterAt(0, false, "B"), lastVirtual.get())->offset(), 4);

    std::size_t virtualLines = 0;
    // Only lines that carry the copy's identifier count, which keeps the other pastes in this test
    // out of the sum. A line for the offset would fail the label check and raise the count to 2.
    for (const std::string& message : log.messages()) {
        if (message.find("(" + copy->identifier().toString() + ")") != std::string::npos) {
            ++virtualLines;
            EXPECT_NE(message.find(" : Label : "), std::string::npos) << message;
        }
    }
    EXPECT_EQ(virtualLines, 1u) << "a virtual paste writes only its label line";
}

TEST(Fixture, RoundTripsAndReadsAMissingFootprintAsZero) {
    auto fixture = fixtureOf(24, {parameterAt(0, true, "Pan"), parameterAt(2, true, "Tilt")});
    fixture->setLabel("Spot");
    fixture->setHangToFocus({0.25f, -1, 2});
    auto read = test::roundTrip<Fixture>(*fixture);
    ASSERT_TRUE(read.ok()) << read.error().errorDescription();
    EXPECT_EQ((*read)->identifier(), fixture->identifier());
    EXPECT_EQ((*read)->label(), "Spot");
    EXPECT_EQ((*read)->footprint(), 24);
    EXPECT_EQ((*read)->hangToFocus(), (HangToFocus{0.25f, -1, 2}));
    ASSERT_EQ((*read)->parameters().size(), 2u);
    EXPECT_EQ((*read)->parameters()[1]->label(), "Tilt");

    const Uuid identifier = Uuid::generate();
    // Writes a record under the fixture's class name but without a footprint. It reads as 0, so a
    // new parameter finds no slot and gets 999.
    auto old = test::roundTrip<Fixture>(*test::record("Pelomar.Fixture", [&](archive::KeyedArchiver& coder) {
        coder.encodeUUID("identifier", identifier);
        coder.encodeString("label", "Old");
        coder.encodeObjects("parameters", std::vector<std::shared_ptr<Parameter>>{});
    }));
    ASSERT_TRUE(old.ok());
    EXPECT_EQ((*old)->footprint(), 0);
    EXPECT_EQ((*old)->newParameter(nullptr)->offset(), 999);
    // An empty parameter list is accepted above, but a record without the key at all must fail to
    // read.
    EXPECT_FALSE(test::roundTrip<Fixture>(*test::record("Pelomar.Fixture", [&](archive::KeyedArchiver& coder) {
                     coder.encodeUUID("identifier", identifier);
                     coder.encodeString("label", "No parameters");
                 })).ok());
}

}  // namespace
}  // namespace pelomar
