/*
 * Checks the caches that stand between computed conversion values and the OSC and UDP senders. A
 * conversion of a cache's kind has one message there; feeding overwrites its value through the
 * cache's queue, and collecting returns what may go out at that moment. The OSC cache keeps an
 * address with the value as argument, while the UDP cache writes the value into the text. The
 * tests change conversions directly, which also fixes which changes act at once and which need a
 * refresh. Hand-drained queues keep the order fixed, except in the teardown test, which uses real
 * threads.
 */
#include "engine/outputs/OutputCaches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/dispatch/Queue.h"
#include "model/Conversion.h"
#include "model/OutputSystem.h"
#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

constexpr const char* kTemplate = "/eos/user/99/chan/1000/param/intens/dmx=%@";

// Enabled and without integer output, so a conversion made here sends its value unchanged unless a
// test sets it otherwise.
std::shared_ptr<Conversion> conversion(OutputSystemType type, std::string output = kTemplate) {
    auto made = std::make_shared<Conversion>(false);
    made->setOutputSystemType(type);
    made->setOutput(std::move(output));
    made->setEnabled(true);
    made->setIntegerOutput(false);
    return made;
}

std::shared_ptr<OutputSystem> system(OutputSystemType type) {
    auto made = std::make_shared<OutputSystem>();
    made->setType(type);
    return made;
}

// The caches of a show with one output system of each kind, on queues drained by hand (the
// waiting calls run what is queued first).
struct Fixture {
    explicit Fixture(const OutputCache::ConversionList& conversions)
        : caches({system(OutputSystemType::osc), system(OutputSystemType::udp), std::make_shared<OutputSystem_SACN>()},
                 conversions,
                 [](std::string label) -> std::unique_ptr<dispatch::Queue> {
                     return std::make_unique<dispatch::ManualQueue>(std::move(label));
                 },
                 [this] { ++refreshes; }) {}

    OutputCache_OSC& osc() const { return *caches.oscCache(); }
    OutputCache_UDP& udp() const { return *caches.udpCache(); }
    std::vector<std::string> commands(const OutputCache& cache) const {
        std::vector<std::string> result;
        for (const OutputCacheMessage& message : cache.messages()) result.push_back(message.command);
        return result;
    }

    // Declared before the caches, so the log folder is in place when they are built and outlives
    // them.
    test::LogFolderFixture log;
    // Also declared before the caches: their redraw callback increments it, so it must be
    // initialised first.
    int refreshes = 0;
    OutputCaches caches;
};

// A disabled conversion has its message as well; being disabled counts when sends are collected.
TEST(OutputCaches, HoldOneMessagePerConversionOfTheirType) {
    auto first = conversion(OutputSystemType::osc, "/a=%@/b=%@");
    auto disabled = conversion(OutputSystemType::osc, "/c");
    disabled->setEnabled(false);
    auto udp = conversion(OutputSystemType::udp, "level=%@;again=%@");
    auto sacn = conversion(OutputSystemType::sAcn);
    Fixture f({first, sacn, disabled, udp});

    ASSERT_EQ(f.caches.caches().size(), 2u);  // none for sACN
    EXPECT_EQ(f.caches.cache(OutputSystemType::sAcn), nullptr);
    // The placeholders go together with their equals signs, so "/a=%@/b=%@" becomes the address
    // "/a/b", and the two placeholders share one argument.
    EXPECT_EQ(f.commands(f.osc()), (std::vector<std::string>{"/a/b", "/c"}));
    // In UDP text "=%@" is replaced by the value, and the starting value is written as 0, not 0.0.
    EXPECT_EQ(f.commands(f.udp()), (std::vector<std::string>{"level0;again0"}));
    for (const OutputCacheMessage& message : f.osc().messages()) EXPECT_EQ(message.arguments, std::vector<double>{0.0});
    EXPECT_TRUE(f.udp().messages().front().arguments.empty());
    EXPECT_TRUE(f.osc().dirtyDisplay());
}

TEST(OutputCaches, KeepTheLatestValueOfEachConversion) {
    auto osc = conversion(OutputSystemType::osc);
    auto udp = conversion(OutputSystemType::udp);
    auto sacn = conversion(OutputSystemType::sAcn);
    Fixture f({osc, udp, sacn});
    // New messages count as not yet shown, so the flag is set before a value comes in.
    EXPECT_TRUE(f.osc().takeDirtyDisplay());
    EXPECT_FALSE(f.osc().takeDirtyDisplay()) << "the take clears the flag";

    // Within one batch the later value wins, 4.5 over 1.0. The sACN value has no cache to go to.
    f.caches.feed({{osc, 1.0}, {udp, 2.0}, {sacn, 3.0}, {osc, 4.5}});
    EXPECT_DOUBLE_EQ(f.osc().value(osc), 4.5);
    EXPECT_EQ(f.commands(f.udp()), (std::vector<std::string>{"/eos/user/99/chan/1000/param/intens/dmx2.0"}));
    EXPECT_TRUE(f.osc().dirtyDisplay());
    EXPECT_TRUE(f.osc().lastIn().has_value());
    // Feeding stamps the way in; the way out is stamped when sends are collected, which has not
    // happened yet.
    EXPECT_FALSE(f.osc().lastOut().has_value());
    // The UDP cache has no value to give; an unknown conversion gives 0 as well.
    EXPECT_EQ(f.udp().value(udp), 0.0);
    EXPECT_EQ(f.osc().value(conversion(OutputSystemType::osc)), 0.0);
}

TEST(OutputCaches, WriteUDPNumbersWithoutCastingWhatHasNoInteger) {
    auto udp = conversion(OutputSystemType::udp);
    Fixture f({udp});
    struct Case {
        bool integer;
        double value;
        std::string text;  // what follows "dmx"
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The cases share one conversion and one cache, so their order matters: the last two expect
    // the text left by the -1e300 case. Integers are cut toward zero, which makes -3.7 into -3 and
    // -0.5 into 0 without a sign.
    const Case cases[] = {
        {true, 127.9, "127"},
        {true, -3.7, "-3"},
        {true, -0.5, "0"},
        {false, 127.9, "127.9"},
        {false, 3, "3.0"},
        {false, -0.0, "-0.0"},
        {false, 0.00001, "1e-05"},
        // Saturated at the 64-bit range instead of an undefined cast.
        {true, 1e300, "9223372036854775807"},
        {true, -1e300, "-9223372036854775808"},
        // Not a number, or infinite without integers: the last text stays.
        {true, nan, "-9223372036854775808"},
        {false, inf, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Takes effect with the next value, without a refresh of the message.
        udp->setIntegerOutput(c.integer);
        f.caches.feed({{udp, c.value}});
        EXPECT_EQ(f.commands(f.udp()).front(), "/eos/user/99/chan/1000/param/intens/dmx" + c.text);
    }
    // A template edit shows with the next value.
    udp->setOutput("fader %@");
    f.caches.feed({{udp, 5.0}});
    // A placeholder without an equals sign in front is not replaced; it stays in the text as
    // typed.
    EXPECT_EQ(f.commands(f.udp()).front(), "fader %@");
    udp->setOutput("fader=%@!");
    f.caches.feed({{udp, 5.0}});
    EXPECT_EQ(f.commands(f.udp()).front(), "fader5.0!");
}

TEST(OutputCaches, SendOnlyWhatMayLeaveTheMachine) {
    struct Case {
        std::string_view name;
        bool enabled, deskControl, deskEnabled, changesInProgress;
        bool oscSent, udpSent;
    };
    const Case cases[] = {
        {"plain", true, false, false, false, true, true},
        {"disabled", false, false, false, false, false, false},
        {"desk-held", true, true, false, false, false, false},
        {"desk-enabled", true, true, true, false, true, true},
        // UDP keeps sending while its conversion changes; OSC holds back.
        {"changing", true, false, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto osc = conversion(OutputSystemType::osc);
        auto udp = conversion(OutputSystemType::udp);
        for (const auto& each : {osc, udp}) {
            each->setEnabled(c.enabled);
            each->setDeskControl(c.deskControl);
            each->setDeskEnabled(c.deskEnabled);
            each->setChangesInProgress(c.changesInProgress);
        }
        Fixture f({osc, udp});
        // No value was fed: the starting 0 counts as something to send, so the flags alone decide.
        EXPECT_EQ(f.osc().collectSends().size(), c.oscSent ? 1u : 0u);
        EXPECT_EQ(f.udp().collectTexts().size(), c.udpSent ? 1u : 0u);
        // Stamped by the collecting itself, even when the flags held the message back.
        EXPECT_TRUE(f.osc().lastOut().has_value());
        EXPECT_TRUE(f.udp().lastOut().has_value());
    }
}

// A requested exit send waits for the next collect, which puts it after the ordinary sends and
// uses it up. It carries no argument, because the exit time is part of the address.
TEST(OutputCaches, SendAnExitSneakOnceWhenRequested) {
    auto plain = conversion(OutputSystemType::osc);
    auto sneaking = conversion(OutputSystemType::osc);
    sneaking->setSneakOnDisable(true);
    sneaking->setExitTime(3.0);
    Fixture f({plain, sneaking});

    f.caches.requestExitSend(plain);  // no sneakOnDisable: nothing
    f.caches.requestExitSend(sneaking);
    sneaking->setEnabled(false);  // the exit send goes out all the same
    f.caches.feed({{plain, 0.25}});
    using Send = OutputCache_OSC::MessageSend;
    const std::string address = "/eos/user/99/chan/1000/param/intens/dmx";
    // The disabled conversion's own value is missing here. Its exit send takes user 99, channel
    // 1000 and intens from the template and 3.0 from the exit time.
    EXPECT_EQ(f.osc().collectSends(),
              (std::vector<Send>{{address, std::vector<double>{0.25}, false},
                                 {"/eos/user/99/newcmd/chan/1000/intens/sneak/3.0/#", std::nullopt, false}}));
    EXPECT_EQ(f.osc().collectSends(), (std::vector<Send>{{address, std::vector<double>{0.25}, false}}));

    f.caches.requestExitSend(sneaking);
    f.caches.cancelExitSend(sneaking);
    // The one send left is the plain conversion's value.
    EXPECT_EQ(f.osc().collectSends().size(), 1u);
}

TEST(OutputCaches, HandIntegerSendsOnlyValuesA32BitIntegerHolds) {
    auto osc = conversion(OutputSystemType::osc);
    osc->setIntegerOutput(true);
    Fixture f({osc});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        std::optional<double> sent;  // none: skipped
    };
    // Values are clamped to the 32-bit range, so 1e12 and infinity both become 2147483647. The
    // fraction of 127.9 stays in the value, with the integerOutput flag beside it. NaN has no
    // place in the range, so nothing is sent for it.
    const Case cases[] = {{127.9, 127.9}, {1e12, 2147483647.0}, {-1e12, -2147483648.0},
                          {std::numeric_limits<double>::infinity(), 2147483647.0}, {nan, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        f.caches.feed({{osc, c.value}});
        const std::vector<OutputCache_OSC::MessageSend> sends = f.osc().collectSends();
        if (!c.sent) {
            EXPECT_TRUE(sends.empty());
            continue;
        }
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_TRUE(sends.front().integerOutput);
        EXPECT_EQ(sends.front().arguments, std::vector<double>{*c.sent});
    }
    // Without integer output the value goes as it is.
    osc->setIntegerOutput(false);
    // The NaN of the last case is still stored, and the integer setting is read when collecting,
    // so no new value has to be fed. Collecting does not use the value up, so the next call sees
    // it again.
    ASSERT_EQ(f.osc().collectSends().size(), 1u);
    EXPECT_TRUE(std::isnan(f.osc().collectSends().front().arguments->front()));
}

TEST(OutputCaches, AddRemoveAndRefreshMessages) {
    auto first = conversion(OutputSystemType::osc, "/first");
    auto second = conversion(OutputSystemType::osc, "/second");
    auto sacn = conversion(OutputSystemType::sAcn);
    Fixture f({first, second});

    // A value other than 0, so that the refresh can be seen to drop it.
    f.caches.feed({{first, 7.0}});
    first->setOutput("/first/new=%@");
    f.caches.refresh(first);  // rebuilt at the end, value back to 0
    f.caches.add(second);     // already there: ignored
    EXPECT_EQ(f.commands(f.osc()), (std::vector<std::string>{"/second", "/first/new"}));
    EXPECT_EQ(f.osc().value(first), 0.0);

    f.caches.remove(second);
    f.caches.remove(second);
    f.caches.feed({{second, 1.0}});  // no message: dropped
    EXPECT_EQ(f.commands(f.osc()), (std::vector<std::string>{"/first/new"}));

    // A conversion that changed its kind stays in the old cache until it is refreshed there.
    first->setOutputSystemType(OutputSystemType::udp);
    f.caches.feed({{first, 2.0}});
    // The 2.0 shows up in neither cache: the OSC message stays at 0, and the UDP message made by
    // the refresh starts at 0 as well.
    EXPECT_EQ(f.osc().value(first), 0.0);
    f.caches.refresh(first);
    EXPECT_EQ(f.commands(f.udp()), (std::vector<std::string>{"/first/new0"}));
    // The refresh works on the cache of the present kind and leaves the old OSC message, so one
    // conversion now has a message in both.
    EXPECT_EQ(f.commands(f.osc()), (std::vector<std::string>{"/first/new"}));

    // Every add, remove and refresh asks for a redraw, an sACN conversion's too.
    f.caches.add(sacn);
    // Two refreshes, two adds and two removes. Adding a conversion that is present and removing
    // one that is absent count as well.
    EXPECT_EQ(f.refreshes, 6);
}

TEST(OutputCaches, FinishQueuedValuesBeforeTheyGo) {
    test::LogFolderFixture log;
    auto osc = conversion(OutputSystemType::osc);
    auto udp = conversion(OutputSystemType::udp);
    // Repeated because thread timing differs from round to round. No result is compared: the test
    // passes when the teardowns end without a crash or a hang.
    for (int round = 0; round < 20; ++round) {
        // Real queue threads: values still queued at teardown are applied, not run into a
        // half-destroyed cache.
        auto caches = std::make_unique<OutputCaches>(
            OutputCaches::OutputSystemList{system(OutputSystemType::osc), system(OutputSystemType::udp)},
            OutputCache::ConversionList{osc, udp}, OutputCaches::serialQueues(), [] {});
        for (int batch = 0; batch < 50; ++batch) caches->feed({{osc, double(batch)}, {udp, double(batch)}});
        // Follows the feeding at once, so the destructor can meet values still waiting in the
        // queues.
        caches.reset();
    }
}

}  // namespace
}  // namespace pelomar
