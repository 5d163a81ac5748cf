/*
 * Checks a console's settings, its archive record, how it looks up a target's channels across its
 * capture sets, and how it notifies observers. New consoles and older records have different
 * defaults, so one test reads what a new console writes and another decodes records with keys left
 * out. The channel lookup gives a list only when the capture sets that name the target agree on
 * it.
 */
#include "model/Console.h"

#include <gtest/gtest.h>

#include "model/CaptureSet.h"
#include "model/Channel.h"
#include "model/Fixture.h"
#include "model/TargetChannels.h"
#include "ArchiveRecord.h"

namespace pelomar {
namespace {

TEST(Console, ANewRecordEncodesItsDefaults) {
    Console console;
    // These start at values the console does not write by default, so a probe that never ran would
    // fail the checks.
    std::optional<std::string> hostname;
    std::optional<std::string> oscUser;
    std::int64_t consoleType = -1;
    std::int64_t framing = -1;
    std::int64_t sneakTime = -1;
    bool subscribe = true;
    bool autoCapture = true;
    archive::ClassRegistry probe;
    // Registered under the console's class name, this factory runs in place of the usual decoder
    // and sees the raw keys as written. The Console it returns only satisfies unarchive and is not
    // looked at.
    probe.registerClass("Pelomar.Console", [&](archive::KeyedUnarchiver& coder) {
        consoleType = coder.decodeInteger("consoleType");
        hostname = coder.decodeString("hostname");
        framing = coder.decodeInteger("oscStreamFraming");
        oscUser = coder.decodeString("oscUser");
        sneakTime = coder.decodeInteger("sneakTime");
        subscribe = coder.decodeBool("subscribeForChanges");
        autoCapture = coder.decodeBool("autoCapture");
        return std::make_shared<Console>();
    });
    ASSERT_TRUE(archive::KeyedUnarchiver::unarchive<Console>(archive::KeyedArchiver::archivedData(console), probe));
    EXPECT_EQ(consoleType, 0);
    EXPECT_EQ(hostname, "10.101.0.1");
    EXPECT_EQ(framing, 1);
    EXPECT_EQ(oscUser, "99");
    EXPECT_EQ(sneakTime, 500);
    EXPECT_FALSE(subscribe);
    EXPECT_FALSE(autoCapture);
}

TEST(Console, OlderRecordsReadTheirFallbacks) {
    const Uuid identifier = Uuid::generate();
    // The missing hostname reads as empty text, not as the default of a new console. An OSC user
    // stored as a number counts as missing and falls back to 99.
    auto read = test::roundTrip<Console>(*test::record("Pelomar.Console", [&](archive::KeyedArchiver& coder) {
        coder.encodeUUID("identifier", identifier);
        coder.encodeObjects("fixtures", std::vector<std::shared_ptr<Fixture>>{});
        coder.encodeObjects("channels", std::vector<std::shared_ptr<Channel>>{});
        coder.encodeInteger("oscUser", 5);  // not a text
    }));
    ASSERT_TRUE(read.ok()) << read.error().errorDescription();
    const Console& console = **read;
    EXPECT_EQ(console.identifier(), identifier);
    EXPECT_EQ(console.oscStreamFraming(), OSCStreamFraming::PLH) << "older files had no framing key";
    EXPECT_EQ(console.hostname(), "");
    EXPECT_EQ(console.oscUser(), "99");
    EXPECT_EQ(console.sneakTime(), 500);
    EXPECT_TRUE(console.captureSets().empty());
    EXPECT_FALSE(console.subscribeForChanges());
    EXPECT_FALSE(console.autoCapture());

    // These three keys are required, though empty lists are enough. Each pass leaves one out and
    // keeps the other two, so the failure can be traced to that key.
    for (const char* missing : {"identifier", "fixtures", "channels"}) {
        SCOPED_TRACE(missing);
        auto bad = test::roundTrip<Console>(*test::record("Pelomar.Console", [&](archive::KeyedArchiver& coder) {
            if (std::string(missing) != "identifier") coder.encodeUUID("identifier", identifier);
            if (std::string(missing) != "fixtures") coder.encodeObjects("fixtures", std::vector<std::shared_ptr<Fixture>>{});
            if (std::string(missing) != "channels") coder.encodeObjects("channels", std::vector<std::shared_ptr<Channel>>{});
        }));
        EXPECT_FALSE(bad.ok());
    }
}

TEST(Console, RoundTripsItsSettingsAndPatch) {
    Console console;
    console.setHostname("192.168.1.20");
    console.setOSCStreamFraming(OSCStreamFraming::PLH);
    console.setOSCUser("7");
    console.setSneakTime(1250);
    console.setSubscribeForChanges(true);
    console.setAutoCapture(true);
    auto fixture = std::make_shared<Fixture>();
    auto channel = std::make_shared<Channel>();
    channel->setFixture(fixture);
    console.setFixtures({fixture});
    console.setChannels({channel});
    console.setCaptureSets({std::make_shared<CaptureSet>(ConversionTypeGroup::map)});
    auto read = test::roundTrip<Console>(console);
    ASSERT_TRUE(read.ok()) << read.error().errorDescription();
    EXPECT_EQ((*read)->identifier(), console.identifier());
    EXPECT_EQ((*read)->hostname(), "192.168.1.20");
    EXPECT_EQ((*read)->oscStreamFraming(), OSCStreamFraming::PLH);
    EXPECT_EQ((*read)->oscUser(), "7");
    EXPECT_EQ((*read)->sneakTime(), 1250);
    EXPECT_TRUE((*read)->subscribeForChanges());
    EXPECT_TRUE((*read)->autoCapture());
    EXPECT_EQ((*read)->captureSets().size(), 1u);
    EXPECT_EQ((*read)->channels().front()->fixture(), (*read)->fixtures().front());
}

TEST(Console, SneakTimeReadsInSecondsWithAFraction) {
    Console console;
    // The text keeps at least one decimal and drops further trailing zeros: 1000 gives 1.0, 250
    // gives 0.25 and 1 gives 0.001.
    for (auto [milliseconds, text] : std::vector<std::pair<std::int64_t, std::string>>{
             {500, "0.5"}, {1000, "1.0"}, {250, "0.25"}, {0, "0.0"}, {1, "0.001"}}) {
        console.setSneakTime(milliseconds);
        EXPECT_EQ(console.sneakTimeText(), text) << milliseconds;
    }
}

TEST(Console, TheCaptureSetsMustAgreeOnATargetsChannels) {
    // The kind belongs to the capture set, while the target text and the channels belong to its
    // first entry, which a new set must already have.
    auto set = [](std::optional<CaptureSetTarget> kind, std::vector<std::int64_t> channels, std::string target = "12") {
        auto made = std::make_shared<CaptureSet>(ConversionTypeGroup::map);
        made->setTarget(kind);
        made->targets()[0]->setTarget(std::move(target));
        made->targets()[0]->setChannels(std::move(channels));
        return made;
    };
    Console console;
    // The first two sets list the same channels in different orders and count as agreeing; the
    // result is sorted. The third has no channels and raises no objection. The others differ in
    // kind or in target, so 8 and 5 appear in no result.
    console.setCaptureSets({set(CaptureSetTarget::all, {3, 1, 2}), set(CaptureSetTarget::all, {2, 3, 1}),
                            set(CaptureSetTarget::all, {}), set(CaptureSetTarget::focus, {9}),
                            set(std::nullopt, {8}), set(CaptureSetTarget::all, {5}, "13")});
    EXPECT_EQ(console.channels(CaptureSetTarget::all, "12"), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(console.channels(CaptureSetTarget::focus, "12"), (std::vector<std::int64_t>{9}));
    EXPECT_TRUE(console.channels(CaptureSetTarget::beam, "12").empty());

    // captureSets is copied, extended and set again. The list 1, 2 is part of 1, 2, 3 but not
    // equal to it, and the answer is then empty, not the common part, so callers cannot tell
    // disagreement from no entry.
    auto sets = console.captureSets();
    sets.push_back(set(CaptureSetTarget::all, {1, 2}));
    console.setCaptureSets(sets);
    EXPECT_TRUE(console.channels(CaptureSetTarget::all, "12").empty()) << "two different lists";
}

class CountingObserver : public ConsoleObserver {
public:
    void consoleAutoCaptureChanged(Console&) override { ++autoCapture; }
    void consoleSneakTimeChanged(Console&) override { ++sneakTime; }
    int autoCapture = 0;
    int sneakTime = 0;
};

TEST(Console, NotifiesLiveObserversOnceAndForgetsGoneOnes) {
    Console console;
    auto staying = std::make_shared<CountingObserver>();
    auto leaving = std::make_shared<CountingObserver>();
    // Adding the same observer twice must still give one call per notification. The other observer
    // loses its last owner here before the first notification, which has to pass over it.
    console.addObserver(staying);
    console.addObserver(staying);
    console.addObserver(leaving);
    leaving.reset();
    console.notifySneakTimeChanged();
    EXPECT_EQ(staying->sneakTime, 1);
    EXPECT_EQ(staying->autoCapture, 0);
    console.notifyAutoCaptureChanged();
    EXPECT_EQ(staying->autoCapture, 1);
}

TEST(Console, TablesMapRawValuesBack) {
    EXPECT_EQ(port(ConsoleType::eos), 3032);
    EXPECT_EQ(title(ConsoleType::eos), "Eos");
    // A raw value without a case gives nullopt, so a number read from a file is checked before it
    // becomes an enum.
    EXPECT_EQ(consoleTypeWithRawValue(1), std::nullopt);
    EXPECT_EQ(title(OSCStreamFraming::PLH), "1.0");
    EXPECT_EQ(title(OSCStreamFraming::SLIP), "1.1");
    EXPECT_EQ(indexOf(OSCStreamFraming::SLIP), 1u);
    EXPECT_EQ(oscStreamFramingWithRawValue(2), std::nullopt);
}

}  // namespace
}  // namespace pelomar
