/*
 * Exercises InputCache one cache at a time, feeding it records through update() and reading them
 * back through inputs(), takeInputs() and takeDisplayRefresh(). The plain tests build their cache
 * on a manual queue; the cap tests share a fixture whose virtual clock and recorded log let them
 * age inputs and read the refusal lines. Many expectations rest on two separate marks: a dirty
 * mark that a take uses up, and the set of displays that have drawn the current state. Because a
 * take clears the dirty mark, the order of updates and takes within a test is part of what it
 * checks.
 */
#include "inputs/caches/InputCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/General/Log.h"
#include "app/dispatch/Queue.h"
#include "inputs/types/InputSystemVariable.h"
#include "inputs/user_inputs/UserInputSystemKinds.h"

namespace pelomar {
namespace {

using CacheType = InputSystemType;

// The queue's label is the prefix plus the type's case name, and the queue is moved into the
// cache, so a test reaches it afterwards through cache->queue().
std::unique_ptr<InputCache> makeCache(CacheType type, std::vector<std::shared_ptr<InputSystemVariable>> variables = {},
                                      std::vector<std::shared_ptr<UserInputSystem>> users = {}) {
    auto queue = std::make_unique<dispatch::ManualQueue>(std::string(InputCache::kQueueLabelPrefix) +
                                                         std::string(caseName(type)));
    return std::make_unique<InputCache>(type, std::move(queue), variables, users);
}

// Keeps the stored order, so comparing the result checks the sequence of the names as well as the
// names.
std::vector<std::string> identifiersOf(const Input& input) {
    std::vector<std::string> names;
    for (const InputVariable& variable : input.variables) names.push_back(variable.identifier);
    return names;
}

// A type's own names apply when the number of values equals the number of names. Any other count
// falls back to numbered names: three values name X, Y and Z for psn1, but Variable 0 to Variable
// 2 for psn2, which has six names.
TEST(InputCache, ValuesTakeTheNamesOfTheirType) {
    struct Case {
        CacheType type;
        std::vector<double> values;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {CacheType::psn2, {1, 2, 3, 4, 5, 6}, {"X", "Y", "Z", "X Rot", "Y Rot", "Z Rot"}},
        {CacheType::psn1, {1, 2, 3}, {"X", "Y", "Z"}},
        {CacheType::sAcn, {1}, {"Axis"}},
        {CacheType::sts, {1, 2}, {"Variable 0", "Variable 1"}},
        {CacheType::psn2, {1, 2, 3}, {"Variable 0", "Variable 1", "Variable 2"}},
        {CacheType::psn2, {}, {}},
    };
    for (const Case& c : cases) {
        // The count is part of the trace because psn2 stands in three rows and the type alone
        // would not tell which one failed.
        SCOPED_TRACE(std::string(caseName(c.type)) + " " + std::to_string(c.values.size()));
        auto cache = makeCache(c.type);
        // The arguments are world, identifier, system name, object name and values. With no world
        // and no names given, the result depends on type and values alone.
        cache->update(std::nullopt, "1", std::nullopt, std::nullopt, c.values);
        // Holds for the row without values too: an empty record still makes an input, one with no
        // variables. The assertion also guards the [0] that follows.
        ASSERT_EQ(cache->inputs().size(), 1u);
        EXPECT_EQ(identifiersOf(cache->inputs()[0]), c.names);
    }
}

TEST(InputCache, VariablePopupsAreLookedUpWithinTheTypesNames) {
    using Name = std::optional<std::string>;
    using Index = std::optional<std::size_t>;
    // Indices count from zero in the order of the type's names, so "Z Rot", the sixth of psn2, is
    // 5.
    EXPECT_EQ(InputCache::variableIndex(CacheType::psn2, "Z Rot"), Index{5});
    EXPECT_EQ(InputCache::variableIndex(CacheType::foy, "Y"), Index{1});
    EXPECT_EQ(InputCache::variableIndex(CacheType::psn1, "Z Rot"), std::nullopt) << "a name of another type";
    EXPECT_EQ(InputCache::variableIndex(CacheType::sts, "X"), std::nullopt);
    // sts has the single name "Axis", which is why "X" finds nothing and this one is at 0.
    EXPECT_EQ(InputCache::variableIndex(CacheType::sts, "Axis"), Index{0});

    EXPECT_EQ(InputCache::variableIdentifier(CacheType::otp, 3), Name{"X Rot"});
    EXPECT_EQ(InputCache::variableIdentifier(CacheType::psn1, 2), Name{"Z"});
    // psn1 has three names, at 0 to 2, so 3 is the first index past the end.
    EXPECT_EQ(InputCache::variableIdentifier(CacheType::psn1, 3), std::nullopt);
    EXPECT_EQ(InputCache::variableIdentifier(CacheType::psn2, -1), std::nullopt);
    // A negative index and the largest 64-bit one must both give no name; a conversion to a
    // narrower or unsigned type before the range check could turn them into valid positions.
    EXPECT_EQ(InputCache::variableIdentifier(CacheType::psn2, INT64_MAX), std::nullopt);
    EXPECT_EQ(InputCache::variableIdentifier(CacheType::sts, 9), Name{"Axis"}) << "one name: the index is not read";
}

// takeInputs() answers an optional. It is empty when there is nothing new, which differs from a
// list with no inputs in it, so the tests check the optional itself before they look at sizes.
TEST(InputCache, TakesOnceThenOnlyAfterAChangeOrARequest) {
    auto cache = makeCache(CacheType::psn2);
    // No input exists yet, so what is taken here is a list without entries. The take uses up the
    // initial dirty mark, without which the next line would fail.
    ASSERT_TRUE(cache->takeInputs()) << "a new cache is dirty";
    EXPECT_FALSE(cache->takeInputs());
    cache->update(std::nullopt, "1", std::nullopt, std::nullopt, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(cache->takeInputs()->size(), 1u);
    cache->update(std::nullopt, "1", std::nullopt, std::nullopt, {1, 2, 3, 4, 5, 6});
    EXPECT_FALSE(cache->takeInputs()) << "the same record again is no change";
    // A request makes the next take succeed though no value changed, and that take uses the
    // request up.
    cache->setOutputRequested(true);
    EXPECT_EQ(cache->takeInputs()->size(), 1u);
    EXPECT_FALSE(cache->takeInputs());
    // The first three values stay 1, 2 and 3, but with a count of three the names turn from X, Y,
    // Z into Variable 0 to Variable 2.
    cache->update(std::nullopt, "1", std::nullopt, std::nullopt, {1, 2, 3});
    EXPECT_TRUE(cache->takeInputs()) << "renamed variables are a change";
    cache->update(std::nullopt, "1", std::nullopt, std::nullopt, {1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(cache->takeInputs());
}

// The input loop sleeps on this: whatever a take would hand out must have been announced.
TEST(InputCache, TellsItsNewsHandlerOfEachChangeAndRequestOnly) {
    auto cache = makeCache(CacheType::psn2);
    std::vector<CacheType> news;
    // The expectation comes straight after the update with no drain in between, so the handler
    // must have run by the time update() returns.
    cache->setNewsHandler([&](CacheType type) { news.push_back(type); });
    cache->update(std::nullopt, "1", std::nullopt, std::nullopt, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(news, (std::vector<CacheType>{CacheType::psn2}));
    // Three calls that must stay silent: a repeated record, names for a known input, and a request
    // set to false.
    cache->update(std::nullopt, "1", std::nullopt, std::nullopt, {1, 2, 3, 4, 5, 6});
    cache->updateNames(std::nullopt, "1", "system", "name");
    cache->setOutputRequested(false);
    EXPECT_EQ(news.size(), 1u) << "no change, no news";
    // One piece of news from before, one for the request and one for the new input "2" make three.
    // Nothing is taken in between, so a change is announced even while an earlier one still waits
    // to be taken.
    cache->setOutputRequested(true);
    cache->update(std::nullopt, "2", std::nullopt, std::nullopt, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(news.size(), 3u);
}

// Pins value comparison by floating-point equality: NaN differs from itself, so repeating it
// counts as a change, while 0.0 and -0.0 compare equal though their bits differ.
TEST(InputCache, NaNIsAlwaysAChangeAndSignedZerosAreEqual) {
    auto cache = makeCache(CacheType::sAcn);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    cache->update(std::nullopt, "1", std::nullopt, std::nullopt, {nan});
    // Clears the mark left by the first NaN, so the take after the second can succeed only because
    // of the repeated record.
    cache->takeInputs();
    cache->update(std::nullopt, "1", std::nullopt, std::nullopt, {nan});
    EXPECT_TRUE(cache->takeInputs());
    cache->update(std::nullopt, "2", std::nullopt, std::nullopt, {0.0});
    cache->takeInputs();
    // Replaces the NaN by a number, so that the sign of zero is what remains to be told apart in
    // the last take.
    cache->update(std::nullopt, "1", std::nullopt, std::nullopt, {1.0});
    cache->update(std::nullopt, "2", std::nullopt, std::nullopt, {-0.0});
    cache->takeInputs();
    // Whether the cache now holds 0.0 or kept -0.0 makes no difference: the record equals the
    // stored value either way.
    cache->update(std::nullopt, "2", std::nullopt, std::nullopt, {0.0});
    EXPECT_FALSE(cache->takeInputs());
}

// Follows the same three inputs through both marks. Names clear the set of refreshed displays but
// leave the dirty mark alone, and so does a removal.
TEST(InputCache, WorldsSeparateObjectsAndNamesNeverMakeOrDirtyThem) {
    auto cache = makeCache(CacheType::psn1);
    // World and identifier together tell objects apart: "7" in world 1, "7" in world 2 and "7"
    // without a world become three inputs, in order of arrival.
    cache->update(std::string("1"), "7", std::nullopt, std::nullopt, {1, 1, 1});
    cache->update(std::string("2"), "7", std::nullopt, std::nullopt, {2, 2, 2});
    cache->update(std::nullopt, "7", std::string("Sys"), std::string("Bob"), {3, 3, 3});
    // Same values but no names, to show that a missing name does not erase "Bob".
    cache->update(std::nullopt, "7", std::nullopt, std::nullopt, {3, 3, 3});
    std::vector<Input> inputs = cache->inputs();
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0].variables[0].value, 1);
    EXPECT_EQ(inputs[1].variables[0].value, 2);
    EXPECT_EQ(inputs[2].name, "Bob") << "a record without a name keeps the stored one";
    // Uses up the mark set by the updates, so the later takes would show any mark set by a name or
    // a removal.
    cache->takeInputs();
    const Uuid display = Uuid::generate();
    // The first call for a display answers true and enters it in the set; it then answers false
    // until a change empties the set.
    EXPECT_TRUE(cache->takeDisplayRefresh(display));
    EXPECT_FALSE(cache->takeDisplayRefresh(display)) << "drawn already";
    EXPECT_EQ(cache->refreshedDisplays(), std::set<Uuid>{display});
    cache->updateNames(std::string("1"), "7", "Stage", "Alice");
    // No input has the identifier "99", and names alone never create one, so the count stays at
    // three.
    cache->updateNames(std::nullopt, "99", "Stage", "Nobody");
    EXPECT_FALSE(cache->takeInputs()) << "names change only what the monitor shows";
    EXPECT_TRUE(cache->refreshedDisplays().empty());
    inputs = cache->inputs();
    ASSERT_EQ(inputs.size(), 3u) << "a name for an unknown object is dropped";
    EXPECT_EQ(inputs[0].name, "Alice");
    EXPECT_EQ(inputs[0].systemName, "Stage");
    // Enters the display again, so that the true after the removal below can come from the removal
    // and nothing else.
    EXPECT_TRUE(cache->takeDisplayRefresh(display));
    // Takes an identifier without a world. All three inputs are called "7", yet a single one goes
    // and two remain.
    cache->removeInput("7");
    EXPECT_EQ(cache->inputs().size(), 2u);
    EXPECT_FALSE(cache->takeInputs()) << "a removal is seen with the next change";
    EXPECT_TRUE(cache->takeDisplayRefresh(display)) << "the monitors drop the removed card";
    // An identifier that matches nothing leaves the set of refreshed displays as it was.
    cache->removeInput("none");
    EXPECT_FALSE(cache->takeDisplayRefresh(display));
}

// The map gives a new position for each identifier. It is applied whole or not at all: a map that
// does not match the stored inputs exactly leaves the order untouched.
TEST(InputCache, ReordersOnlyWhenEveryInputIsAccountedFor) {
    auto cache = makeCache(CacheType::sAcn);
    for (const char* id : {"1", "2", "3"}) cache->update(std::nullopt, id, std::nullopt, std::nullopt, {0});
    // Reads the cache afresh on each call and joins the identifiers, so "123" is the order of
    // arrival.
    auto order = [&cache] {
        std::string text;
        for (const Input& input : cache->inputs()) text += input.identifier;
        return text;
    };
    // Position 0 goes to "2", 1 to "3" and 2 to "1", which reads "231".
    cache->reorderInputs({{"1", 2}, {"2", 0}, {"3", 1}});
    EXPECT_EQ(order(), "231");
    // Too few entries: "3" has no position.
    cache->reorderInputs({{"1", 0}, {"2", 1}});
    EXPECT_EQ(order(), "231");
    // One entry too many: "4" is not in the cache.
    cache->reorderInputs({{"1", 0}, {"2", 1}, {"3", 2}, {"4", 3}});
    EXPECT_EQ(order(), "231");
    // The count is right, but "9" is unknown and "3" is missing, so comparing sizes would not be
    // enough.
    cache->reorderInputs({{"1", 0}, {"2", 1}, {"9", 2}});
    EXPECT_EQ(order(), "231");
}

// Variables and user input systems handed to the constructor become inputs before any record
// arrives. The number 4 turns into the identifier "4".
TEST(InputCache, SeedsVariablesAndUserInputSystems) {
    auto variable = std::make_shared<InputSystemVariable_SACN>();
    variable->setIdentifier(4);
    // The minimum is what the seeded input starts from, hence 12.5 under "Axis" below.
    variable->setMinValue(12.5);
    auto sacn = makeCache(CacheType::sAcn, {variable});
    ASSERT_EQ(sacn->inputs().size(), 1u);
    EXPECT_EQ(sacn->inputs()[0].identifier, "4");
    EXPECT_EQ(sacn->inputs()[0].variables, (std::vector<InputVariable>{{"Axis", 12.5}}));

    auto revolve = std::make_shared<UserInputSystem_Revolve>();
    revolve->setIdentifier(1001);
    auto user = makeCache(CacheType::user, {}, {revolve});
    EXPECT_EQ(user->queue().label(), "com.brenholt.Pelomar.inputCacheQueue_user");
    // A user input has zeros for X, Y and Z until something has been computed for it.
    EXPECT_EQ(user->inputs()[0].variables, (std::vector<InputVariable>{{"X", 0}, {"Y", 0}, {"Z", 0}}));
    auto second = std::make_shared<UserInputSystem_Maths>();
    second->setIdentifier(1002);
    user->addUserInputSystem(second);
    EXPECT_EQ(user->inputs().size(), 2u);
    // Removing the system also removes its input, which leaves 1002 alone in both lists.
    user->removeUserInputSystem(revolve);
    EXPECT_EQ(user->userInputSystems().size(), 1u);
    ASSERT_EQ(user->inputs().size(), 1u);
    EXPECT_EQ(user->inputs()[0].identifier, "1002");
}

// A cache on virtual time, with the log console recorded.
class InputCacheCapTest : public ::testing::Test {
protected:
    struct Lines final : LogDelegate {
        std::vector<std::string> lines;
        // Cuts 15 characters from the front and one from the end, so the text starts at the
        // bracketed level: of 20 characters, those at index 15 to 18 remain. A line shorter than
        // 15 would make substr throw.
        void logAdded(const std::string& line) override { lines.push_back(line.substr(15, line.size() - 16)); }
    };

    // The main queue is replaced before the recorder is set, so that lines for the recorder wait
    // on `main` until logged() drains it.
    InputCacheCapTest() {
        dispatch::setMainQueue(&main);
        Log::shared().setDelegate(log);
        auto owned = std::make_unique<dispatch::ManualQueue>("com.brenholt.Pelomar.inputCacheQueue_sts", clock);
        // The pointer has to be read before the move. The cache owns the queue, so `queue` is
        // valid only as long as the cache lives.
        queue = owned.get();
        cache = std::make_unique<InputCache>(CacheType::sts, std::move(owned));
    }
    // The cache goes first, then logged() passes on what is still waiting while the recorder and
    // `main` exist. The two global settings come last, since they refer to members of this
    // fixture.
    ~InputCacheCapTest() override {
        cache.reset();
        logged();
        Log::shared().setDelegate({});
        dispatch::setMainQueue(nullptr);
    }

    // Runs the cache's queue while the virtual clock moves, so work due within `by` happens in
    // this call.
    void advance(dispatch::Duration by) { dispatch::runFor(clock, {queue}, by); }
    void send(const std::string& identifier, double value = 0) {
        cache->update(std::nullopt, identifier, std::nullopt, std::nullopt, {value});
    }
    bool holds(const std::string& identifier) {
        for (const Input& input : cache->inputs())
            if (input.identifier == identifier) return true;
        return false;
    }
    // The order matters: wait for the log to pass its lines on, run them on the main queue, then
    // empty the recorder. Each call therefore returns the lines since the last one.
    std::vector<std::string> logged() {
        Log::shared().waitForAddedLines();
        main.drain();
        return std::exchange(log->lines, {});
    }

    // Stands first because the queues are built on it; members are destroyed in reverse, so it
    // outlives them.
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    std::shared_ptr<Lines> log = std::make_shared<Lines>();
    dispatch::ManualQueue* queue = nullptr;
    std::unique_ptr<InputCache> cache;
};

// At the cap a new identifier is refused as long as none of the held inputs has gone stale. The
// first refusal is logged at once; later ones are counted and summed up in one line when the
// second is over.
TEST_F(InputCacheCapTest, NewIdentifiersPastTheCapAreRefusedWhileAllAreFreshWithOneLineASecond) {
    // Fills the cache exactly to the cap, which must not log anything yet.
    for (std::size_t i = 0; i < InputCache::kMaxInputs; ++i) send("flood " + std::to_string(i));
    EXPECT_TRUE(logged().empty());
    send("one too many");
    // These 500 are refused silently: the expected log below holds just the line for "one too
    // many", and the summary later names the last of them, "more 499".
    for (int i = 0; i < 500; ++i) send("more " + std::to_string(i));
    EXPECT_EQ(cache->inputs().size(), InputCache::kMaxInputs);
    EXPECT_FALSE(holds("one too many"));
    EXPECT_EQ(logged(), (std::vector<std::string>{
                            "[Error] STS holds 4,096 inputs, the most it keeps, all updated within the last second; "
                            "refused: input \"one too many\""}));
    // Half the span now and half after the next update: at the end "flood 7" is half a span old
    // and the other inputs a full one.
    advance(InputCache::kFreshFor / 2);
    send("flood 7", 1);  // a known one is still updated
    EXPECT_EQ(cache->inputs()[7].variables[0].value, 1);
    advance(InputCache::kFreshFor / 2);
    EXPECT_EQ(logged(), (std::vector<std::string>{
                            "[Error] STS: 500 inputs refused in the last second; the last: input \"more 499\""}));

    // A second on, the silent ones make room; the one updated within the second stays.
    send("genuine");
    EXPECT_TRUE(holds("genuine"));
    EXPECT_TRUE(holds("flood 7"));
    EXPECT_FALSE(holds("flood 8"));
    // Room is made for a new identifier by dropping all stale inputs at once, not just one: 4,095
    // go, "flood 7" stays and "genuine" joins it.
    EXPECT_EQ(cache->inputs().size(), 2u);
}

TEST_F(InputCacheCapTest, AnIdentifierOfAnyLengthIsCutShortInTheLine) {
    for (std::size_t i = 0; i < InputCache::kMaxInputs; ++i) send(std::to_string(i));
    // The first 64 characters are kept, so the cut falls within the run of 100 and no 'b' may show
    // up in the line.
    send(std::string(100, 'a') + std::string(10000, 'b'));
    EXPECT_EQ(logged(), (std::vector<std::string>{"[Error] STS holds 4,096 inputs, the most it keeps, all updated within "
                                                  "the last second; refused: input \"" +
                                                  std::string(64, 'a') + "…\""}));
}

// Inputs seeded by the constructor are exempt from both rules: they take no place under the cap
// and do not go stale.
TEST(InputCache, SeededInputsNeitherCountTowardsTheCapNorLeave) {
    dispatch::ManualClock clock;
    auto variable = std::make_shared<InputSystemVariable_SACN>();
    variable->setIdentifier(4);
    InputCache cache(CacheType::sAcn, std::make_unique<dispatch::ManualQueue>("sacn", clock), {variable});
    for (std::size_t i = 0; i < InputCache::kMaxInputs; ++i)
        cache.update(std::nullopt, "x" + std::to_string(i), std::nullopt, std::nullopt, {0});
    // A full set from the network plus the seeded one: 4,096 + 1.
    EXPECT_EQ(cache.inputs().size(), InputCache::kMaxInputs + 1);
    clock.advance(InputCache::kFreshFor * 3);
    // A new identifier at the cap sets off the clearing. The "x" inputs are three spans old and
    // go; "4" was never updated at all and still stays, in its first place.
    cache.update(std::nullopt, "new", std::nullopt, std::nullopt, {0});
    const std::vector<Input> inputs = cache.inputs();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].identifier, "4");
    EXPECT_EQ(inputs[1].identifier, "new");
}

}  // namespace
}  // namespace pelomar
