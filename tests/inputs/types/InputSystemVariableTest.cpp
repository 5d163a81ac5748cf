/*
 * Checks how an sACN input variable is edited, copied, archived and read from level data. An edit
 * goes through applySetting, which logs the fields it changes, stores them and, when given an
 * engine, moves the received universe there and asks for fresh levels; fake engines record those
 * calls. Tests of the log create a LogFolderFixture and filter its messages down to the change
 * lines. The class registration at namespace scope has to run before the archive test, because
 * reading an object by its class name depends on the registry.
 */
#include "inputs/types/InputSystemVariable.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "inputs/types/InputShowClasses.h"
#include "model/ShowArchive.h"
#include "spatial/SpatialRuntime.h"
#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

// The comma expression runs the registration while static objects are initialised, before a test
// starts, so showClassRegistry() knows these classes when the archive test reads. The constant is
// just a place to hang the call.
const bool kVariableClassesAdded = (addInputShowClasses(), true);

// Keeps the order given and sets nothing but the identifier, so a test can say which numbers are
// taken and leave the rest as constructed.
std::vector<std::shared_ptr<InputSystemVariable>> numberedVariables(std::initializer_list<std::int64_t> identifiers) {
    std::vector<std::shared_ptr<InputSystemVariable>> list;
    for (std::int64_t identifier : identifiers) {
        auto variable = std::make_shared<InputSystemVariable_SACN>();
        variable->setIdentifier(identifier);
        list.push_back(variable);
    }
    return list;
}

// Keeps just the change lines, in the order logged, so that messages of other kinds cannot disturb
// a comparison of whole lists.
std::vector<std::string> variableChangeLines(const test::LogFolderFixture& log) {
    std::vector<std::string> lines;
    for (const std::string& line : log.messages())
        if (line.starts_with("[Settings] ")) lines.push_back(line);
    return lines;
}

TEST(InputSystemVariable, ANewSACNVariableShowsItsDefaultsInItsCells) {
    InputSystemVariable_SACN variable;
    EXPECT_EQ(variable.identifier(), 1);
    EXPECT_EQ(variable.order(), 0);
    EXPECT_EQ(variable.minValue(), 0.0);
    EXPECT_EQ(variable.maxValue(), 1000.0);
    EXPECT_EQ(variable.displayName(), "\"Label\" (1)");
    EXPECT_EQ(std::get<std::string>(variable.setting("Address")->object), "1/1");
    EXPECT_EQ(std::get<bool>(variable.setting("16 bit")->object), false);
    EXPECT_EQ(std::get<std::string>(variable.setting("Label")->object), "Label");
    // The universe is edited through the combined address, universe/slot, so it has no key of its
    // own and the lookup gives no value.
    EXPECT_EQ(variable.setting("Universe"), std::nullopt);
}

// The two lookups differ once the numbers run out: nextFreeIdentifier stays at 1000 even when that
// is taken, while freeIdentifier gives nullopt. Code that needs a unique number has to use the
// second.
TEST(InputSystemVariable, NextFreeIdentifierFillsTheFirstGapUpTo1000) {
    EXPECT_EQ(InputSystemVariable::nextFreeIdentifier({}), 1);
    EXPECT_EQ(InputSystemVariable::nextFreeIdentifier(numberedVariables({1, 2, 4})), 3);
    std::vector<std::shared_ptr<InputSystemVariable>> full;
    for (std::int64_t i = 1; i <= 999; ++i) full.push_back(numberedVariables({i})[0]);
    EXPECT_EQ(InputSystemVariable::nextFreeIdentifier(full), 1000);
    EXPECT_EQ(InputSystemVariable::freeIdentifier(full), 1000);
    full.push_back(numberedVariables({1000})[0]);
    EXPECT_EQ(InputSystemVariable::nextFreeIdentifier(full), 1000);
    EXPECT_EQ(InputSystemVariable::freeIdentifier(full), std::nullopt) << "1000 is taken as well";
    EXPECT_EQ(InputSystemVariable::freeIdentifier(numberedVariables({1, 2, 4})), 3);
}

TEST(InputSystemVariable, EditsLogTheirFieldsBeforeStoring) {
    struct Case {
        const char* name;
        std::string start;
        std::string key;
        InputOutputSetting::Value value;
        std::vector<std::string> lines;
        std::string address;
    };
    // An address with a slash is universe/slot, and a bare number counts on through universes of
    // 512 slots: 600 - 512 = 88, so it becomes 2/88. An accepted address logs Universe and Address
    // even if the universe stays the same, while slot 513 is refused and logs nothing. The ++
    // prefix adds to the stored value, so 1000 becomes 1500.
    const Case cases[] = {
        {"new universe", "1/10", "Address", std::string("2/10"),
         {"[Settings] [InputSystemVariable] \"Label\" (1) : Universe : \"2\"",
          "[Settings] [InputSystemVariable] \"Label\" (1) : Address : \"10\""}, "2/10"},
        {"same universe", "1/10", "Address", std::string("1/20"),
         {"[Settings] [InputSystemVariable] \"Label\" (1) : Universe : \"1\"",
          "[Settings] [InputSystemVariable] \"Label\" (1) : Address : \"20\""}, "1/20"},
        {"absolute slot", "1/1", "Address", std::string("600"),
         {"[Settings] [InputSystemVariable] \"Label\" (1) : Universe : \"2\"",
          "[Settings] [InputSystemVariable] \"Label\" (1) : Address : \"88\""}, "2/88"},
        {"unreadable address", "1/5", "Address", std::string("1/513"), {}, "1/5"},
        {"16 bit", "1/1", "16 bit", true, {"[Settings] [InputSystemVariable] \"Label\" (1) : 16Bit : \"true\""}, "1/1"},
        {"relative maximum", "1/1", "Max Output", std::string("++500"),
         {"[Settings] [InputSystemVariable] \"Label\" (1) : MaxValue : \"1500.0\""}, "1/1"},
        {"label", "1/1", "Label", std::string("Pan"),
         {"[Settings] [InputSystemVariable] \"Label\" (1) : Label : \"Pan\""}, "1/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputSystemVariable_SACN variable;
        // The starting address is set before the log fixture exists, so its own change lines stay
        // out of the comparison.
        variable.applySetting("Address", c.start);
        test::LogFolderFixture log;
        variable.applySetting(c.key, c.value);
        EXPECT_EQ(variableChangeLines(log), c.lines);
        EXPECT_EQ(std::get<std::string>(variable.setting("Address")->object), c.address);
    }
}

// The engine in use, as the variable sees it: each call in order.
class RecordingEngine final : public DeskUniverseRegistry {
public:
    // Calls of different kinds share one list because their order is part of what the tests
    // compare.
    std::vector<std::string> calls;
    void addReceiveUniverse(std::uint16_t universe) override { calls.push_back("add " + std::to_string(universe)); }
    void removeReceiveUniverse(std::uint16_t universe) override {
        calls.push_back("remove " + std::to_string(universe));
    }
    void requestAllLevels(std::uint16_t universe) override { calls.push_back("levels " + std::to_string(universe)); }
};

TEST(InputSystemVariable, EditsMoveTheObservedUniverseAndAskForItsLevels) {
    using Calls = std::vector<std::string>;
    struct Case {
        const char* name;
        std::int64_t universe;  // as stored before the edit
        std::string key;
        InputOutputSetting::Value value;
        Calls calls;
    };
    // An edit that leaves the universe alone still asks for its levels, even when the key or
    // address is not accepted. A changed universe is removed before the new one is added. As a
    // 16-bit number 70000 would wrap to 4464, so its removal is left out, and universe 0 gets no
    // call either.
    const Case cases[] = {
        {"new universe", 1, "Address", std::string("2/10"), {"remove 1", "add 2", "levels 2"}},
        {"same universe", 1, "Address", std::string("1/20"), {"levels 1"}},
        {"absolute slot into universe 2", 1, "Address", std::string("600"), {"remove 1", "add 2", "levels 2"}},
        {"unreadable address", 1, "Address", std::string("1/513"), {"levels 1"}},
        {"minimum", 3, "Min Output", std::string("5"), {"levels 3"}},
        {"16 bit", 3, "16 bit", true, {"levels 3"}},
        {"unknown key", 3, "Universe", std::string("4"), {"levels 3"}},
        // A damaged show's universe is never handed to the engine as a wrapped 16-bit number.
        {"stored universe past 16 bits", 70000, "Address", std::string("2/1"), {"add 2", "levels 2"}},
        {"stored universe 0", 0, "Min Output", std::string("1"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputSystemVariable_SACN variable;
        // setUniverse takes no engine, so the out-of-range starting values are stored without
        // adding a call to the list.
        variable.setUniverse(c.universe);
        RecordingEngine engine;
        variable.applySetting(c.key, c.value, engine);
        EXPECT_EQ(engine.calls, c.calls);
    }
}

TEST(InputSystemVariable, TheEngineMovesBeforeTheNewUniverseIsStored) {
    // The removal names the universe the engine was told of, not the one being stored.
    InputSystemVariable_SACN variable;
    class CheckingEngine final : public DeskUniverseRegistry {
    public:
        explicit CheckingEngine(InputSystemVariable_SACN& v) : variable(v) {}
        // A reference, so the engine reads the live variable in the middle of applySetting. The
        // variable is declared first and outlives the engine.
        InputSystemVariable_SACN& variable;
        std::vector<std::int64_t> storedAtEachCall;
        void addReceiveUniverse(std::uint16_t) override { storedAtEachCall.push_back(variable.universe()); }
        void removeReceiveUniverse(std::uint16_t) override { storedAtEachCall.push_back(variable.universe()); }
        void requestAllLevels(std::uint16_t) override { storedAtEachCall.push_back(variable.universe()); }
    } engine(variable);
    variable.applySetting("Address", std::string("5/1"), engine);
    // Removal and addition still see the old universe 1, and the request for levels sees 5. So the
    // levels are asked for once the variable already points at the new universe.
    EXPECT_EQ(engine.storedAtEachCall, (std::vector<std::int64_t>{1, 1, 5}));
    EXPECT_EQ(variable.universe(), 5);
}

TEST(InputSystemVariable, ACopyTakesTheNextFreeIdentifierAndANewIdentity) {
    InputSystemVariable_SACN source;
    source.setIdentifier(3);
    source.setLabel("Pan");
    source.setOrder(5);
    source.applySetting("Address", std::string("4/100"));
    // Identifiers 1 to 3 are taken, so the copy gets 4. The cast checks that the copy is still an
    // sACN variable.
    auto copy = std::dynamic_pointer_cast<InputSystemVariable_SACN>(source.copy(numberedVariables({1, 2, 3})));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->identifier(), 4);
    EXPECT_EQ(copy->label(), "Pan");
    // The order is not carried over: the source has 5, and the copy has 0 like a new variable.
    EXPECT_EQ(copy->order(), 0);
    EXPECT_NE(copy->uniqueIdentifier(), source.uniqueIdentifier());
    EXPECT_EQ(copy->universe(), 4);
    EXPECT_EQ(copy->address(), 100);
}

TEST(InputSystemVariable, VariablesStoredWithoutOrderCountOnAcrossReads) {
    // Writes an identifier and nothing else, so the read has to cope with a missing order, label
    // and universe.
    auto withoutOrder = [](archive::KeyedArchiver& coder) { coder.encodeInteger("identifier", 2); };
    // Names the sACN class in its chain, so the bytes read back as an InputSystemVariable_SACN
    // although a plain record wrote them.
    struct Record : archive::Archivable {
        std::function<void(archive::KeyedArchiver&)> body;
        std::vector<std::string> archiveClassChain() const override { return {"Pelomar.InputSystemVariable_SACN", "NSObject"}; }
        void encode(archive::KeyedArchiver& coder) const override { body(coder); }
    } record;
    record.body = withoutOrder;
    const auto bytes = archive::KeyedArchiver::archivedData(record);
    auto first = archive::KeyedUnarchiver::unarchive<InputSystemVariable_SACN>(bytes, showClassRegistry());
    auto second = archive::KeyedUnarchiver::unarchive<InputSystemVariable_SACN>(bytes, showClassRegistry());
    ASSERT_TRUE(first.ok() && second.ok());
    // The two orders are compared with each other because the count carries on from read to read,
    // so a fixed number would depend on what was read before.
    EXPECT_EQ(second.value()->order(), first.value()->order() + 1);
    EXPECT_EQ(first.value()->label(), "Label") << "a missing label keeps the default";
    // A missing universe reads as 0, not as the 1 of a new variable, and universe 0 gives no value
    // from levels.
    EXPECT_EQ(first.value()->universe(), 0);
}

TEST(InputSystemVariable, ValuesFromLevelsOnlyForAddressesAndUniversesInRange) {
    std::array<std::uint8_t, 512> levels{};
    levels[0] = 255;
    levels[9] = 0x80;
    levels[10] = 0x00;
    levels[511] = 51;
    struct Case {
        const char* name;
        std::int64_t universe;
        std::int64_t address;
        bool bit16;
        std::optional<double> value;
    };
    // One slot scales 0 to 255 onto the output range 0 to 1000, so 51 / 255 gives 200. A pair has
    // its high byte first: 0x80 and 0x00 make 32768, and 32768 / 65535 * 1000 is about 500.008.
    // Slot 512 has no neighbour, so the pair falls back to one slot. The universe cases put the
    // upper limit at 63999.
    const Case cases[] = {
        {"slot 1", 1, 1, false, 1000.0},
        {"slot 512", 1, 512, false, 200.0},
        {"16-bit pair", 1, 10, true, 0x8000 / 65535.0 * 1000.0},
        {"16-bit at 512 reads one slot", 1, 512, true, 200.0},
        {"address 0", 1, 0, false, std::nullopt},
        {"address 513", 1, 513, false, std::nullopt},
        {"address far out", 1, 1 << 30, false, std::nullopt},
        {"universe 0", 0, 1, false, std::nullopt},
        {"universe 64000", 64000, 1, false, std::nullopt},
        {"universe 63999", 63999, 1, false, 1000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputSystemVariable_SACN variable;
        variable.setUniverse(c.universe);
        variable.setAddress(c.address);
        variable.setBit16(c.bit16);
        EXPECT_EQ(variable.valueFromLevels(levels), c.value);
    }
    InputSystemVariable_SACN variable;
    variable.setAddress(5);
    // Address 5 is index 4, one past the end of a list of 4 levels.
    EXPECT_EQ(variable.valueFromLevels(std::span<const std::uint8_t>(levels.data(), 4)), std::nullopt)
        << "a short level list is never read past";
}

}  // namespace
}  // namespace pelomar
