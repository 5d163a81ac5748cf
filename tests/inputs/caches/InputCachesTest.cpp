/*
 * Checks the store that keeps an input cache for each tracked system and one for user inputs, and
 * routes records to them by type. Records enter through update(), are taken from the cache of
 * their type, and scheduleUserInputs() then computes the user inputs from them into the user
 * cache. Apart from the last test, which uses real serial queues and several threads, the tests
 * run on manual queues on their own thread, so scheduled work waits for a drain.
 */
#include "inputs/caches/InputCaches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/dispatch/Queue.h"
#include "golden/PSN2EncoderPackets.h"
#include "inputs/parsers/PacketConversion.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "inputs/user_inputs/UserInputSystemKinds.h"
#include "model/Settings.h"

namespace pelomar {
namespace {

using SystemType = InputSystemType;

// The comma expression calls addInputShowClasses() while the program's globals are set up, before
// a test runs; the value true is just what lets a constant carry the call.
const bool kCacheClassesAdded = (addInputShowClasses(), true);

// Queues drained by the calls that wait on them, on the test's thread.
struct ManualQueues {
    dispatch::ManualClock clock;
    // Borrowed pointers: the store under test owns the queues, so drain() may be called only while
    // that store is alive.
    std::vector<dispatch::ManualQueue*> made;
    // The factory captures this object and its clock, which is why the tests declare it ahead of
    // the store.
    InputCaches::QueueFactory factory() {
        return [this](std::string label) -> std::unique_ptr<dispatch::Queue> {
            auto queue = std::make_unique<dispatch::ManualQueue>(std::move(label), clock);
            made.push_back(queue.get());
            return queue;
        };
    }
    void drain() {
        for (dispatch::ManualQueue* queue : made) queue->drain();
    }
};

std::shared_ptr<InputSystem> systemOf(SystemType type) {
    auto system = std::make_shared<InputSystem>();
    system->setType(type);
    return system;
}

// Keeps the store's order, so a comparison covers the sequence of the caches too.
std::vector<SystemType> cacheTypesOf(const InputCaches& store) {
    std::vector<SystemType> types;
    for (const auto& cache : store.caches()) types.push_back(cache->inputSystemType());
    return types;
}

// Counts its computations and answers its count in x.
class CountingUserInput final : public UserInputSystem {
public:
    // `reads` is the type whose inputs feed the computation; `onSACN` asks for a new computation
    // when sACN data changes as well.
    explicit CountingUserInput(SystemType reads, bool onSACN = false) : UserInputSystem(reads), onSACN_(onSACN) {}
    UserInputSystemType kind() const override { return UserInputSystemType::maths; }
    // The result tells what it was given: x is the number of the run, y the count of inputs of its
    // own type and z the count of sACN inputs. The counter is mutable because this method is
    // const.
    Values compute(const std::vector<Input>& inputs, const std::vector<Input>& sACN) const override {
        ++computed;
        return {static_cast<double>(computed), static_cast<double>(inputs.size()), static_cast<double>(sACN.size())};
    }
    bool recomputesOnSACNChange() const override { return onSACN_; }
    // Returns null, and encode() writes nothing: the tests here neither copy nor archive this
    // input.
    std::shared_ptr<UserInputSystem> copy(const std::vector<std::shared_ptr<UserInputSystem>>&) const override {
        return nullptr;
    }
    std::vector<std::string> archiveClassChain() const override { return {"Counting", "NSObject"}; }
    void encode(archive::KeyedArchiver&) const override {}
    mutable int computed = 0;

private:
    bool onSACN_;
};

TEST(InputCaches, OneCachePerTrackedSystemByDisplayNameThenTheUserCache) {
    ManualQueues queues;
    Settings show;
    InputCaches store(showInputSystems(show), {}, queues.factory());
    EXPECT_EQ(
        cacheTypesOf(store),
        (std::vector<SystemType>{SystemType::enNet14, SystemType::foy, SystemType::mardeck, SystemType::otp,
                                 SystemType::prg, SystemType::psn1, SystemType::psn2, SystemType::sts,
                                 SystemType::stageTech, SystemType::spikemark, SystemType::sAcn, SystemType::user}));
    EXPECT_EQ(store.queue().label(), "com.brenholt.Pelomar.inputCachesQueue");
    EXPECT_EQ(store.cache(SystemType::enNet14)->queue().label(), "com.brenholt.Pelomar.inputCacheQueue_enNet14");
    // A type without a cache gives null rather than an empty cache, so a caller has to check
    // before using the result.
    EXPECT_EQ(store.cache(SystemType::osc), nullptr);
}

TEST(InputCaches, APosiStageNetDatagramIsTakenOnceThenOnlyOnChangeOrRequest) {
    ManualQueues queues;
    InputCaches store({systemOf(SystemType::psn2)}, {}, queues.factory());
    InputCache& cache = *store.cache(SystemType::psn2);
    cache.takeInputs();  // the new cache's first pass

    const PacketConversionResult parsed = parsePSN2Packet(test::kPSN2DataPacket);
    ASSERT_TRUE(parsed.hasInputs());
    store.update(parsed.inputs, SystemType::psn2);
    EXPECT_EQ(cache.lastIn(), queues.clock.now());
    std::optional<std::vector<Input>> taken = cache.takeInputs();
    ASSERT_TRUE(taken);
    ASSERT_EQ(taken->size(), 3u);
    EXPECT_EQ((*taken)[2].identifier, "1024");
    EXPECT_EQ((*taken)[2].variables[5], (InputVariable{"Z Rot", 90.00000250447816}));

    store.update(parsed.inputs, SystemType::psn2);
    EXPECT_FALSE(cache.takeInputs()) << "the same datagram again changes nothing";
    // A request brings the three inputs out once more although nothing changed; the take after it
    // finds the request used up.
    store.requestOutput(SystemType::psn2);
    EXPECT_EQ(cache.takeInputs()->size(), 3u);
    EXPECT_FALSE(cache.takeInputs());

    // Names change the monitor only; they do not count as the type being alive.
    queues.clock.advance(std::chrono::seconds(3));
    store.update(parsePSN2Packet(test::kPSN2InfoPacket).names, SystemType::psn2);
    EXPECT_FALSE(cache.takeInputs());
    EXPECT_EQ(cache.inputs()[0].name, "Alice");
    // The clock moved three seconds after the last data, so a strict comparison shows that the
    // names did not touch the time.
    EXPECT_LT(*cache.lastIn(), queues.clock.now());
    // The vector's type is spelled out to pick the overload for data; the one for names would
    // leave the time alone.
    store.update(std::vector<InputSystemInput>{}, SystemType::psn2);
    EXPECT_EQ(cache.lastIn(), queues.clock.now()) << "an empty datagram still marks the type alive";
}

// Two systems of one type get two caches, but records go to the first. The second still holds what
// its own variables seeded.
TEST(InputCaches, DataOfATypeGoesToItsFirstCacheOnly) {
    ManualQueues queues;
    auto firstVariable = std::make_shared<InputSystemVariable_SACN>();
    auto secondVariable = std::make_shared<InputSystemVariable_SACN>();
    // A different identifier makes the second cache's seeded input recognisable. The first
    // variable keeps its default, which the record for "1" below has to match to put 500 in the
    // first place.
    secondVariable->setIdentifier(9);
    auto first = std::make_shared<InputSystem_SACN>();
    first->setVariables({firstVariable});
    auto second = std::make_shared<InputSystem_SACN>();
    second->setVariables({secondVariable});
    InputCaches store({first, second, systemOf(SystemType::osc)}, {}, queues.factory());
    // Two sACN caches and the user cache; the osc system adds none.
    ASSERT_EQ(store.caches().size(), 3u);
    store.update({InputSystemInput{std::nullopt, "1", {500}}}, SystemType::sAcn);
    store.update({InputSystemInput{std::nullopt, "1", {1}}}, SystemType::osc);  // no cache: dropped
    EXPECT_EQ(store.caches()[0]->inputs()[0].variables[0].value, 500);
    EXPECT_EQ(store.caches()[1]->inputs()[0].identifier, "9");
    EXPECT_EQ(store.caches()[1]->inputs()[0].variables[0].value, 0) << "the second keeps its seeded input";
}

TEST(InputCaches, UserInputsComputeForTheirTypeAndRevolvesForSACNToo) {
    ManualQueues queues;
    // The three differ in what sets them off: `revolve` reads sts and also follows sACN, `dual`
    // reads sts alone, and `orphan` reads prg, which has no cache in this store.
    auto revolve = std::make_shared<CountingUserInput>(SystemType::sts, true);
    revolve->setIdentifier(1001);
    auto dual = std::make_shared<CountingUserInput>(SystemType::sts);
    dual->setIdentifier(1002);
    auto orphan = std::make_shared<CountingUserInput>(SystemType::prg);
    orphan->setIdentifier(1003);
    InputCaches store({systemOf(SystemType::sts), std::make_shared<InputSystem_SACN>()}, {revolve, dual, orphan},
                      queues.factory());
    store.update({InputSystemInput{std::nullopt, "3", {7}}}, SystemType::sts);
    // Scheduling only places the work on the queues, so the counts are read after a drain.
    store.scheduleUserInputs(SystemType::sts);
    queues.drain();
    EXPECT_EQ(revolve->computed, 1);
    EXPECT_EQ(dual->computed, 1);
    // A change of sACN recomputes just the inputs that ask for it: `revolve` goes to 2 while
    // `dual` stays at 1.
    store.scheduleUserInputs(SystemType::sAcn);
    queues.drain();
    EXPECT_EQ(revolve->computed, 2);
    EXPECT_EQ(dual->computed, 1);
    EXPECT_EQ(orphan->computed, 0) << "no cache of its type";
    const std::vector<Input> users = store.cache(SystemType::user)->inputs();
    ASSERT_EQ(users.size(), 3u);
    // X is the second run, Y the single sts input "3", and Z is 0 because the sACN system has no
    // variables and received no record.
    EXPECT_EQ(users[0].variables, (std::vector<InputVariable>{{"X", 2}, {"Y", 1}, {"Z", 0}}));
    // An input that never computed is still listed, with the zeros it was seeded with.
    EXPECT_EQ(users[2].variables, (std::vector<InputVariable>{{"X", 0}, {"Y", 0}, {"Z", 0}}));
}

TEST(InputCaches, ReorderFollowsTheShowsConfiguredOrder) {
    ManualQueues queues;
    Settings show;
    // Index 8 is the place of sACN in the show's list of systems. The caches stand in another
    // order, by display name, where it is at 10. The cast and the assertion catch a change of the
    // list.
    auto sacn = std::dynamic_pointer_cast<InputSystem_SACN>(showInputSystems(show)[8]);
    ASSERT_TRUE(sacn);
    std::vector<std::shared_ptr<InputSystemVariable>> variables;
    for (int i = 1; i <= 3; ++i) {
        auto variable = std::make_shared<InputSystemVariable_SACN>();
        variable->setIdentifier(i);
        // Runs against the identifiers: 1, 2 and 3 get the orders 2, 1 and 0, which reads "321".
        variable->setOrder(3 - i);
        variables.push_back(variable);
    }
    // `sacn` is shared with the show, so both the new store and the reorder call below see these
    // variables.
    sacn->setVariables(variables);
    InputCaches store(showInputSystems(show), {}, queues.factory());
    store.reorderInputs(SystemType::sAcn, show);
    // The psn2 cache holds no inputs, so this call has nothing to move and merely has to return.
    store.reorderInputs(SystemType::psn2, show);
    std::string order;
    for (const Input& input : store.cache(SystemType::sAcn)->inputs()) order += input.identifier;
    EXPECT_EQ(order, "321");
}

// Receive threads deliver while the input loop takes: every snapshot holds whole records.
TEST(InputCaches, ConcurrentUpdatesAreNeverSeenHalfDone) {
    InputCaches store({systemOf(SystemType::psn2)}, {}, InputCaches::serialQueues());
    InputCache& cache = *store.cache(SystemType::psn2);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> senders;
    for (int sender = 0; sender < 3; ++sender) {
        senders.emplace_back([&store, sender] {
            for (int k = 0; k < 2000; ++k) {
                // Values of different senders never meet: the ranges are 0 to 1999, 10000 to 11999
                // and 20000 to 21999. Six values from two mixed records would therefore be
                // unequal, which is what the loop looks for.
                const double v = sender * 10000 + k;
                // The three threads compete for input "1", and each also writes one of its own,
                // "2" to "4". That makes the four inputs counted at the end.
                store.update({InputSystemInput{std::nullopt, "1", {v, v, v, v, v, v}},
                              InputSystemInput{std::nullopt, std::to_string(2 + sender), {v, v, v, v, v, v}}},
                             SystemType::psn2);
                // Requests are mixed in as well, 20 from each sender, so that they race with the
                // updates and takes.
                if (k % 100 == 0) store.requestOutput(SystemType::psn2);
            }
        });
    }
    std::thread loop([&] {
        while (!stop) {
            if (std::optional<std::vector<Input>> inputs = cache.takeInputs()) {
                for (const Input& input : *inputs)
                    for (const InputVariable& variable : input.variables)
                        if (variable.value != input.variables[0].value) ++torn;
            }
            (void)cache.lastIn();
        }
    });
    // The senders are joined before `stop` is set, so the taking thread stays at work for the
    // whole time records are arriving.
    for (std::thread& sender : senders) sender.join();
    stop = true;
    loop.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(cache.inputs().size(), 4u);
}

}  // namespace
}  // namespace pelomar
