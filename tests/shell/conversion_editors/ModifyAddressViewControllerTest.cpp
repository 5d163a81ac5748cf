/*
 * Checks address renumbering at two levels: planRenumber as a pure calculation over widths and
 * steps, and the controller that applies such changes to the conversions of a show. The fixture
 * tests type into the fields, press one of the two actions, and then read the conversions, the red
 * marks in the recording view, the engine calls, the save count and the pane closes. The show, the
 * engine fake and the view are shared by the fixture and the controller, so a conversion has to be
 * in the show before an action can find it. Selections go through the manual main queue, which
 * must be drained before results are read.
 */
#include "shell/conversion_editors/ModifyAddressViewController.h"

#include <map>

#include <gtest/gtest.h>

#include "ConversionEditorFakes.h"
#include "app/dispatch/Queue.h"
#include "model/AddressRenumber.h"
#include "model/Channel.h"
#include "model/Conversion3D.h"
#include "model/Parameter.h"
#include "shell/main_window/EngineFake.h"

namespace pelomar {
namespace {

// Stands in for the real pane and keeps the latest value shown for each field and mark, so a test
// sees the final state and not how many times it was set.
class RecordingAddressView final : public ModifyAddressView {
public:
    void showFieldText(AddressField field, const std::string& text) override { fields[field] = text; }
    void showReplaceInfo(const std::string& text) override { replaceInfo = text; }
    void showModifyInfo(const std::string& text) override { modifyInfo = text; }
    void showRefused(AddressMark mark, bool refused) override { red[mark] = refused; }
    void showOutputNote(bool shown) override { outputNote = shown; }
    // A mark that was not shown yet counts as not red; the contains check comes first because at()
    // throws on a missing key.
    bool isRed(AddressMark mark) const { return red.contains(mark) && red.at(mark); }

    std::map<AddressField, std::string> fields;
    std::string replaceInfo;
    std::string modifyInfo;
    std::map<AddressMark, bool> red;
    bool outputNote = false;
};

std::string text(const DMXAddress& a) { return std::to_string(a.universe) + "/" + std::to_string(a.address); }

// The renumber walk alone, as another tool will call it.
TEST(AddressRenumber, TheWalkFitsStepsAndRefuses) {
    // One row of the walk. A refused row lists no addresses, which also demands that the plan
    // carries no partial placements.
    struct Case {
        const char* name;
        DMXAddress start;
        std::int64_t offset, grouping;
        std::vector<RenumberItem> items;
        std::vector<std::string> addresses;  // "u/a", with the shadow's after a "+"
        std::optional<RenumberRefusal> refusal;
    };
    // The first number is how many slots an item takes, the second how far its shadow lies behind
    // it. So pair16 takes four slots with the shadow two further on: placed at 1/509 it fills 509
    // to 512, with the shadow at 1/511.
    const RenumberItem one{1, {}}, wide{2, {}};
    const RenumberItem pair16{4, 2};
    const std::vector<RenumberItem> six(6, one);
    // An item that would run past slot 512 goes to slot 1 of the next universe and the walk
    // continues from there: 510, 512, then 514 does not fit and becomes 2/1, not 2/2, then 2/3.
    // Whole multiples of 512 move by universes and keep the slot, so 3/10 by 1024 gives 5/10,
    // while 600 is refused. The offset matters only from the second address on, which is why -1
    // from 1/1 passes with a single item. A grouping has to divide the item count, so 4 is refused
    // for six items.
    const Case cases[] = {
        {"8-bit from 1/510 by 2", {1, 510}, 2, 1, {one, one, one, one}, {"1/510", "1/512", "2/1", "2/3"}, {}},
        {"grouping 2", {1, 1}, 1, 2, six, {"1/1", "1/1", "1/2", "1/2", "1/3", "1/3"}, {}},
        {"grouping -2 acts as 2", {1, 1}, 1, -2, six, {"1/1", "1/1", "1/2", "1/2", "1/3", "1/3"}, {}},
        {"grouping 4 of 6", {1, 1}, 1, 4, six, {}, RenumberRefusal::grouping},
        {"grouping 0", {1, 1}, 1, 0, six, {}, RenumberRefusal::grouping},
        {"offset 512", {3, 10}, 512, 1, {one, one, one}, {"3/10", "4/10", "5/10"}, {}},
        {"offset 600", {3, 10}, 600, 1, {one, one, one}, {}, RenumberRefusal::offset},
        {"offset 1024", {3, 10}, 1024, 1, {one, one}, {"3/10", "5/10"}, {}},
        {"offset 0", {2, 7}, 0, 1, {one, one}, {"2/7", "2/7"}, {}},
        {"16-bit pair from 1/510", {1, 510}, 4, 1, {pair16}, {"2/1+2/3"}, {}},
        {"16-bit pair from 1/509", {1, 509}, 4, 1, {pair16}, {"1/509+1/511"}, {}},
        {"16-bit at 512", {1, 512}, 1, 1, {wide}, {"2/1"}, {}},
        {"-1 from 1/1 over two", {1, 1}, -1, 1, {one, one}, {}, RenumberRefusal::offset},
        {"-1 from 1/1 alone", {1, 1}, -1, 1, {one}, {"1/1"}, {}},
        {"past the last universe", {63999, 512}, 1, 1, {one, one}, {}, RenumberRefusal::offset},
        {"a start that cannot fit", {63999, 512}, 1, 1, {wide}, {}, RenumberRefusal::start},
        {"a huge step", {1, 1}, std::int64_t{1} << 40, 1, {one, one}, {}, RenumberRefusal::offset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RenumberPlan plan = planRenumber(c.start, c.offset, c.grouping, c.items);
        EXPECT_EQ(plan.refusal, c.refusal);
        std::vector<std::string> addresses;
        for (const RenumberPlacement& p : plan.placements)
            addresses.push_back(text(p.address) + (p.shadow ? "+" + text(*p.shadow) : ""));
        EXPECT_EQ(addresses, c.addresses);
    }
}

// Holds a show, its collaborators and the controller for one test. The constructor loads the view
// up front, so each test starts from the default field texts.
class ModifyAddressTest : public ::testing::Test {
protected:
    ModifyAddressTest() { tool->viewDidLoad(); }

    // Gives the conversion the same address for all three address types, so a test can switch the
    // type without setting up again. The list is handed to the show anew after each addition.
    std::shared_ptr<Conversion> add(std::int64_t universe, std::int64_t address, bool bit16 = false) {
        auto c = std::make_shared<Conversion>(false);
        c->setOutputSystemType(OutputSystemType::sAcn);
        c->setBit16(bit16);
        for (AddressType type : {AddressType::control, AddressType::coordinateIdentifier, AddressType::output})
            set(*c, type, {universe, address});
        conversions.push_back(c);
        show.setConversions(conversions);
        return c;
    }
    // A pan/tilt pair; the shadow goes last, as in a show.
    std::pair<std::shared_ptr<Conversion>, std::shared_ptr<Conversion>> addPair(DMXAddress primary, DMXAddress shadow,
                                                                                bool bit16) {
        auto c = add(primary.universe, primary.address, bit16);
        auto s = std::make_shared<Conversion>(true);
        s->setOutputSystemType(OutputSystemType::sAcn);
        s->setBit16(bit16);
        for (AddressType type : {AddressType::control, AddressType::coordinateIdentifier, AddressType::output})
            set(*s, type, shadow);
        // The primary refers to its shadow by identifier and not by pointer, so the shadow has to
        // be in the show's list as well for the pair to be resolved.
        auto aiming = std::make_shared<Conversion3D>(Uuid::generate());
        aiming->assignShadowConversionIdentifier(s->identifier());
        c->setConversion3D(aiming);
        conversions.push_back(s);
        show.setConversions(conversions);
        return {c, s};
    }
    static void set(Conversion& c, AddressType type, DMXAddress a) {
        switch (type) {
            case AddressType::control: c.setControlUniverse(a.universe), c.setControlAddress(a.address); break;
            case AddressType::coordinateIdentifier:
                c.setCoordinateIdentifierUniverse(a.universe), c.setCoordinateIdentifierAddress(a.address);
                break;
            case AddressType::output: c.setOutputUniverse(a.universe), c.setOutputAddress(a.address); break;
        }
    }
    static std::string address(const Conversion& c, AddressType type) {
        switch (type) {
            case AddressType::control: return text({c.controlUniverse(), c.controlAddress()});
            case AddressType::coordinateIdentifier:
                return text({c.coordinateIdentifierUniverse(), c.coordinateIdentifierAddress()});
            case AddressType::output: return text({c.outputUniverse(), c.outputAddress()});
        }
        // Reached only for a value outside the enumerators; it gives the function a defined result
        // after the switch.
        return {};
    }
    // Draining runs the work waiting on the main queue, so the selection has taken effect before
    // the test goes on.
    void select(std::vector<std::shared_ptr<Conversion>> selection) {
        tool->conversionSelectionChanged(selection);
        main.drain();
    }
    // Passes the texts on exactly as typed, so rows can try input such as "two" that is no number,
    // and then presses the action. It acts on the current selection and address type, which must
    // be set before.
    void renumber(const char* start, const char* offset, const char* grouping) {
        tool->textChanged(AddressField::startAddress, start);
        tool->textChanged(AddressField::offset, offset);
        tool->textChanged(AddressField::grouping, grouping);
        tool->modifyAddresses();
    }
    // Needs no selection: the replacement looks for the from address throughout the show.
    void replace(const char* from, const char* to) {
        tool->textChanged(AddressField::fromAddress, from);
        tool->textChanged(AddressField::toAddress, to);
        tool->replaceAddresses();
    }
    // Every registration the engine fake saw, summed per universe and kind.
    std::map<std::pair<std::string, std::uint16_t>, int> registrations() const {
        // A leading minus marks a removal and is cut off, so "-input" and "input" for universe 9
        // count under the same key as -1 and +1.
        std::map<std::pair<std::string, std::uint16_t>, int> counts;
        for (const auto& [call, universes] : engine.calls) {
            // Level calls are no registrations and would distort the sums.
            if (call == "levels") continue;
            const bool removal = call.front() == '-';
            for (std::uint16_t u : universes) counts[{removal ? call.substr(1) : call, u}] += removal ? -1 : 1;
        }
        // Entries that cancel out are dropped, so at() on such a universe throws instead of
        // returning 0.
        std::erase_if(counts, [](const auto& entry) { return entry.second == 0; });
        return counts;
    }

    test::LogFolderFixture log;
    Settings show;
    std::vector<std::shared_ptr<Conversion>> conversions;
    test::EngineFake engine;
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    RecordingAddressView view;
    test::SaveCounter store;
    // One entry per notification, holding the number of changed conversions; comparing the whole
    // vector therefore also checks that the notification came once.
    std::vector<std::size_t> modified;
    int paneCloses = 0;
    // Declared last because it is built from the members above: they exist before the controller
    // does and outlive the fixture's pointer to it.
    std::shared_ptr<ModifyAddressViewController> tool =
        std::make_shared<ModifyAddressViewController>(view, ModifyAddressViewController::Services{
            .show = [this]() -> Settings& { return show; },
            .engine = [this]() -> ConversionOutputEngine* { return &engine; },
            .store = store,
            .main = main,
            .addressesModified = [this](const auto& changed) { modified.push_back(changed.size()); },
            .closeToolsPane = [this] { ++paneCloses; }});
};

TEST_F(ModifyAddressTest, OpensWithItsDefaultsAndCounts) {
    EXPECT_EQ(view.fields[AddressField::fromAddress], "1/1");
    EXPECT_EQ(view.fields[AddressField::grouping], "1");
    add(2, 17);
    add(2, 17);
    add(1, 1);
    tool->setAddressType(AddressType::control);
    // Typing the address makes the controller count again; the conversions were added behind its
    // back, straight into the show.
    tool->textChanged(AddressField::fromAddress, "2/17");
    EXPECT_EQ(view.replaceInfo, "Replace control address for 2 conversions matching address 2/17");
    tool->textChanged(AddressField::fromAddress, "1/1");
    EXPECT_EQ(view.replaceInfo, "Replace control address for 1 conversions matching address 1/1");
    EXPECT_FALSE(view.outputNote);
    select({conversions[0]});
    tool->setAddressType(AddressType::output);
    EXPECT_EQ(view.modifyInfo, "Modify output address for 1 selected conversions");
    EXPECT_TRUE(view.outputNote);
    // A text that is no address is still quoted as typed, with a count of 0, and the line turns
    // red without an action being pressed.
    tool->textChanged(AddressField::fromAddress, "1/2/3");
    EXPECT_TRUE(view.isRed(AddressMark::replaceInfo));
    EXPECT_EQ(view.replaceInfo, "Replace output address for 0 conversions matching address 1/2/3");
}

TEST_F(ModifyAddressTest, AddressTexts) {
    add(2, 1);
    tool->setAddressType(AddressType::output);
    struct Case {
        const char* text;
        std::size_t matches;
    };
    // 513 is 2/1; 0, 2/0 and 1/2/3 are no address; the absolute form reaches universe 63999.
    for (const Case& c : {Case{"513", 1}, Case{"2/1", 1}, Case{"0", 0}, Case{"2/0", 0}, Case{"1/2/3", 0},
                          Case{"256/1", 0}, Case{"32767488", 0}, Case{"40000000", 0}}) {
        SCOPED_TRACE(c.text);
        // Just one conversion exists here, at 2/1, so a text matches once if it reads as that
        // address and not at all if it is invalid or means another one.
        tool->textChanged(AddressField::fromAddress, c.text);
        EXPECT_EQ(tool->replaceConversions().size(), c.matches);
    }
    // Beyond universe 255 by slot number; beyond 63999 refused.
    auto high = add(63999, 512);
    // The absolute form is (universe - 1) * 512 + slot: 63998 * 512 + 512 = 32767488, the highest
    // address there is.
    tool->textChanged(AddressField::fromAddress, "32767488");
    EXPECT_EQ(tool->replaceConversions(), std::vector{high});
    // The from address matches a conversion, so the refusal comes from the target alone. The later
    // edit to 1/1 is not followed by the action, hence the address stays 2/1 and nothing is saved.
    replace("2/1", "40000000");
    EXPECT_TRUE(view.isRed(AddressMark::toAddress));
    tool->textChanged(AddressField::toAddress, "1/1");
    EXPECT_FALSE(view.isRed(AddressMark::toAddress)) << "editing takes the red away";
    EXPECT_EQ(address(*conversions[0], AddressType::output), "2/1");
    EXPECT_EQ(store.count(), 0u);
}

// Follows one successful renumber through all its effects: addresses, a single save and a single
// notification for four conversions, the closed pane, the engine and the log.
TEST_F(ModifyAddressTest, RenumberWritesEveryAddressThroughTheOutput) {
    for (int i = 0; i < 4; ++i) add(9, 9);
    select(conversions);
    tool->setAddressType(AddressType::output);
    renumber("1/510", "2", "1");
    std::vector<std::string> result;
    for (const auto& c : conversions) result.push_back(address(*c, AddressType::output));
    EXPECT_EQ(result, (std::vector<std::string>{"1/510", "1/512", "2/1", "2/3"}));
    EXPECT_EQ(store.count(), 1u);
    EXPECT_EQ(modified, std::vector<std::size_t>{4});
    EXPECT_EQ(paneCloses, 1);
    // The old universe's registrations went, the new ones came: as receive and as send.
    const auto counts = registrations();
    // The sum is negative because the conversions went into the show without passing the engine
    // fake, so it saw the removals from universe 9 but no earlier additions.
    EXPECT_EQ(counts.at({"input", 9}), -4);
    EXPECT_EQ(counts.at({"output", 9}), -4);
    // Two of the four land in universe 1 (510 and 512) and two in universe 2 (1 and 3).
    EXPECT_EQ(counts.at({"input", 1}), 2);
    EXPECT_EQ(counts.at({"output", 2}), 2);
    bool changeLine = false;
    for (const std::string& m : log.messages())
        changeLine = changeLine || m.find(" : OutputUniverse : \"2\"") != std::string::npos;
    EXPECT_TRUE(changeLine);
}

TEST_F(ModifyAddressTest, RenumberRefusalsWriteNothing) {
    struct Case {
        const char* name;
        const char* start;
        const char* offset;
        const char* grouping;
        AddressMark mark;
    };
    // With two conversions selected, a grouping of 3 cannot divide them. In "grouping before
    // offset" both texts are bad and the grouping has to be marked. The last row starts at the
    // highest address, so the start is valid but the step to the second conversion leads past the
    // end.
    const Case cases[] = {
        {"offset -1 from 1/1", "1/1", "-1", "1", AddressMark::offset},
        {"offset 600", "1/1", "600", "1", AddressMark::offset},
        {"offset text", "1/1", "two", "1", AddressMark::offset},
        {"grouping 3 of 2", "1/1", "1", "3", AddressMark::grouping},
        {"grouping before offset", "1/1", "two", "0", AddressMark::grouping},
        {"start 2/0", "2/0", "1", "1", AddressMark::startAddress},
        {"start past 63999", "40000000", "1", "1", AddressMark::startAddress},
        {"past 63999", "32767488", "1", "1", AddressMark::offset},  // 63999/512
    };
    add(5, 5);
    add(5, 6);
    select(conversions);
    tool->setAddressType(AddressType::control);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks from the row before must go, or they could satisfy this row's check.
        view.red.clear();
        renumber(c.start, c.offset, c.grouping);
        EXPECT_TRUE(view.isRed(c.mark));
        EXPECT_EQ(address(*conversions[0], AddressType::control), "5/5");
        EXPECT_EQ(address(*conversions[1], AddressType::control), "5/6");
    }
    // A refusal has to come before the first write: even an unregister without a matching register
    // would show up here.
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_EQ(store.count(), 0u);
    EXPECT_TRUE(modified.empty());
    EXPECT_EQ(paneCloses, 0);
    // Nothing selected: the information text.
    select({});
    renumber("1/1", "1", "1");
    EXPECT_TRUE(view.isRed(AddressMark::modifyInfo));
}

TEST_F(ModifyAddressTest, PairsMoveAsPairsAndConsoleHalvesStay) {
    auto [primary, shadow] = addPair({1, 1}, {1, 3}, true);
    select({primary});
    tool->setAddressType(AddressType::output);
    // Selecting the primary is enough to move both halves. A 16-bit pair needs four slots: from
    // 510 it would reach 513, so it moves to 2/1 with the shadow at 2/3, while from 509 it ends
    // exactly at 512.
    renumber("1/510", "4", "1");
    EXPECT_EQ(address(*primary, AddressType::output), "2/1");
    EXPECT_EQ(address(*shadow, AddressType::output), "2/3");
    renumber("1/509", "4", "1");
    EXPECT_EQ(address(*primary, AddressType::output), "1/509");
    EXPECT_EQ(address(*shadow, AddressType::output), "1/511");

    // Control addresses: both halves take the same one.
    tool->setAddressType(AddressType::control);
    renumber("7/7", "1", "1");
    EXPECT_EQ(address(*shadow, AddressType::control), "7/7");

    // A half wired to the console keeps its output address; an output renumber leaves out a
    // conversion whose shadow is wired.
    shadow->setChannel(std::make_shared<Channel>());
    shadow->setParameter(std::make_shared<Parameter>());
    auto plain = add(3, 3);
    select({primary, plain});
    tool->setAddressType(AddressType::output);
    EXPECT_EQ(tool->modifyConversions(), std::vector{plain});
    EXPECT_EQ(view.modifyInfo, "Modify output address for 1 selected conversions");
    // The wired shadow keeps the primary out of an output renumber but not out of a replace, which
    // looks at each half by itself.
    replace("1/509", "4/4");
    EXPECT_EQ(address(*primary, AddressType::output), "4/4");
    replace("1/511", "4/4");
    EXPECT_TRUE(view.isRed(AddressMark::replaceInfo)) << "the wired half matches nothing";
    EXPECT_EQ(address(*shadow, AddressType::output), "1/511");
}

TEST_F(ModifyAddressTest, ReplaceChangesOnlyTheMatchingHalf) {
    auto [primary, shadow] = addPair({1, 1}, {1, 3}, false);
    auto other = add(1, 3);
    tool->setAddressType(AddressType::output);
    // For output addresses each half matches separately: the shadow at 1/3 moves and its primary
    // at 1/1 stays. The count of 2 below is the shadow and the unrelated conversion.
    replace("1/3", "5/20");
    EXPECT_EQ(address(*primary, AddressType::output), "1/1");
    EXPECT_EQ(address(*shadow, AddressType::output), "5/20");
    EXPECT_EQ(address(*other, AddressType::output), "5/20");
    EXPECT_EQ(modified, std::vector<std::size_t>{2});

    // Control replace: every match of the show and their shadows, selected or not.
    set(*shadow, AddressType::control, {9, 9});
    tool->setAddressType(AddressType::control);
    replace("1/1", "5/20");
    EXPECT_EQ(address(*primary, AddressType::control), "5/20");
    EXPECT_EQ(address(*shadow, AddressType::control), "5/20");
    EXPECT_EQ(store.count(), 2u);
    EXPECT_EQ(paneCloses, 2);
}

TEST_F(ModifyAddressTest, ASixteenBitOutputCannotLandOn512) {
    auto wide = add(1, 1, true);
    tool->setAddressType(AddressType::output);
    // A 16-bit value takes two slots, so one starting at 512 would need a 513th; 511 is the last
    // start that fits.
    replace("1/1", "1/512");
    EXPECT_TRUE(view.isRed(AddressMark::toAddress));
    EXPECT_EQ(address(*wide, AddressType::output), "1/1");
    EXPECT_TRUE(engine.calls.empty());
    replace("1/1", "1/511");
    EXPECT_EQ(address(*wide, AddressType::output), "1/511");
    // An 8-bit output may.
    wide->setBit16(false);
    replace("1/511", "1/512");
    EXPECT_EQ(address(*wide, AddressType::output), "1/512");
}

TEST_F(ModifyAddressTest, AConversionRemovedMeanwhileIsNotWritten) {
    auto kept = add(1, 1);
    auto gone = add(1, 2);
    select(conversions);
    tool->setAddressType(AddressType::control);
    // The show loses a conversion without a new selection event, so the controller's selection is
    // out of date when the action runs. The local pointer keeps the removed one alive for the
    // check.
    conversions = {kept};
    show.setConversions(conversions);
    renumber("2/1", "1", "1");
    EXPECT_EQ(address(*kept, AddressType::control), "2/1");
    EXPECT_EQ(address(*gone, AddressType::control), "1/2");
    EXPECT_EQ(modified, std::vector<std::size_t>{1});
}

}  // namespace
}  // namespace pelomar
