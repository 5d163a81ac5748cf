/*
 * Exercises capture sets: how type and dimensions shape the list of targets, how desk answers are
 * filed under a target, and how sets are copied, archived and read back. Target records are held
 * by shared pointer, and several tests rely on this: a change made through one set shows in its
 * copy, and the sharing must survive the archive. Log lines are checked along with the state, as
 * the number and order of them are part of the expected behaviour.
 */
#include "model/CaptureSet.h"

#include <gtest/gtest.h>

#include "model/TargetChannels.h"
#include "support/LogFolderFixture.h"
#include "ArchiveRecord.h"

namespace pelomar {
namespace {

// Counts the setting lines for one key. The key is matched with its " : " separators, so that a
// label or value containing the same word is not counted.
std::size_t countLines(const test::LogFolderFixture& log, const std::string& key) {
    std::size_t count = 0;
    for (const std::string& message : log.messages()) {
        if (message.starts_with("[Settings] [Capture Set] ") && message.find(" : " + key + " : ") != std::string::npos) {
            ++count;
        }
    }
    return count;
}

TEST(CaptureSet, ArraySetsHoldOneTargetPerGridPoint) {
    EXPECT_EQ(CaptureSet(ConversionTypeGroup::map).targets().size(), 1u);
    // A full grid has three points on each of three axes, 3 x 3 x 3 = 27, whatever dimensions are
    // in use.
    EXPECT_EQ(CaptureSet(ConversionTypeGroup::array).targets().size(), 27u);
    EXPECT_EQ(CaptureSet().targets().size(), 0u);
    EXPECT_EQ(CaptureSet().dimensions(), Dimensions::threeXYZ);
}

TEST(CaptureSet, ChangingTheTypeFitsTheTargets) {
    test::LogFolderFixture log;
    CaptureSet set(ConversionTypeGroup::map);
    set.setType(ConversionTypeGroup::array);
    EXPECT_EQ(set.targets().size(), 27u);
    EXPECT_EQ(set.type(), ConversionTypeGroup::array);
    // Growing from 1 target to 27 logs one line for each of the 26 added.
    EXPECT_EQ(countLines(log, "Targets"), 26u);
    EXPECT_EQ(countLines(log, "Type"), 1u);

    set.setType(ConversionTypeGroup::map);
    EXPECT_EQ(set.targets().size(), 27u) << "a map set keeps its targets";
    EXPECT_EQ(set.dimensions(), Dimensions::oneX);
    const std::vector<std::string> messages = log.messages();
    const std::string context = "[Settings] [Capture Set] \"\" " + set.identifier().toString() + " : ";
    // Going back to map also resets the dimensions, and that line comes before the one for the
    // type. Swapping the two steps would break these checks.
    EXPECT_EQ(messages[messages.size() - 2], context + "Dimensions : \"oneX\"");
    EXPECT_EQ(messages.back(), context + "Type : \"map\"");

    // A map set accepts any number of targets, here 30. Switching to array cuts the list to 27
    // from the end, so the first records stay the same objects.
    CaptureSet::TargetList many;
    for (int i = 0; i < 30; ++i) many.push_back(std::make_shared<TargetChannels>());
    set.setTargets(many);
    set.setType(ConversionTypeGroup::array);
    EXPECT_EQ(set.targets().size(), 27u);
    EXPECT_EQ(set.targets().front(), many.front());
}

TEST(CaptureSet, GridTargetsFollowTheDimensions) {
    CaptureSet set(ConversionTypeGroup::array);
    set.setDimensions(Dimensions::oneY);
    // On the Y axis the grid points lie nine apart, at 0, 9 and 18. The blank one at 9 is left out
    // of the result, and index 1 is not on this axis.
    set.targets()[0]->setTarget("1");
    set.targets()[9]->setTarget("");
    set.targets()[18]->setTarget("3");
    set.targets()[1]->setTarget("not used by oneY");
    EXPECT_EQ(set.targetsForGrid(), (std::vector<std::string>{"1", "3"}));

    CaptureSet map(ConversionTypeGroup::map);
    map.targets()[0]->setTarget("5");
    map.setChannels({"1"}, "6");
    // A map set has no grid to pick from, so its targets come back in list order.
    EXPECT_EQ(map.targetsForGrid(), (std::vector<std::string>{"5", "6"}));
}

TEST(CaptureSet, DeskAnswersKeepTheNumbersThatReadAsIntegers) {
    test::LogFolderFixture log;
    CaptureSet set(ConversionTypeGroup::map);
    set.targets()[0]->setTarget("5");
    // Only text that reads as a whole 64-bit integer is kept: "12", "+3" and "-1" pass. A letter,
    // an empty text, a number too large for 64 bits and a trailing space are dropped without
    // failing the rest.
    set.setChannels({"12", "x", "+3", "", "-1", "99999999999999999999", "4 "}, "5");
    EXPECT_EQ(set.targets()[0]->channels(), (std::vector<std::int64_t>{12, 3, -1}));
    // Filling in a target that already exists logs no Targets line. Adding one, as the next call
    // does, logs one.
    EXPECT_EQ(countLines(log, "Targets"), 0u);

    // No target is called "8" yet, so one is appended. Repeated channels are kept as they came.
    set.setChannels({"7", "7"}, "8");
    ASSERT_EQ(set.targets().size(), 2u);
    EXPECT_EQ(set.targets()[1]->target(), "8");
    EXPECT_EQ(set.targets()[1]->channels(), (std::vector<std::int64_t>{7, 7}));
    EXPECT_EQ(countLines(log, "Targets"), 1u);
    EXPECT_EQ(set.indexOfTarget("8"), 1u);
    EXPECT_EQ(set.indexOfTarget("9"), std::nullopt);
}

TEST(CaptureSet, CopiesShareTheirTargetRecords) {
    CaptureSet source(ConversionTypeGroup::map);
    source.setLabel("Looks");
    source.setTarget(CaptureSetTarget::focus);
    source.targets()[0]->setTarget("1");
    // The copy is shallow: it has its own identifier and list, but the list points at the source's
    // target records. Code that needs an independent set must copy the records as well.
    const std::shared_ptr<CaptureSet> copy = source.copy();
    EXPECT_NE(copy->identifier(), source.identifier());
    EXPECT_EQ(copy->label(), "Looks");
    EXPECT_EQ(copy->target(), CaptureSetTarget::focus);
    copy->setChannels({"4", "5"}, "1");
    EXPECT_EQ(source.targets()[0]->channels(), (std::vector<std::int64_t>{4, 5}));
    copy->removeChannels({4});
    EXPECT_EQ(source.targets()[0]->channels(), (std::vector<std::int64_t>{5}));
}

TEST(CaptureSet, ChannelRangesCollapseRuns) {
    CaptureSet set(ConversionTypeGroup::map);
    set.targets()[0]->setChannels({9, 1, 3});
    // The two targets together hold 1, 2, 3, 5, 8 and 9, with 3 in both. Ranges are built over the
    // merged, sorted numbers, so 1 to 3 becomes one run although neither target holds all of it.
    set.setChannels({"2", "5", "8", "3"}, "2");
    EXPECT_EQ(set.channelRanges(), (std::vector<std::string>{"1>3", "5", "8>9"}));
}

TEST(CaptureSet, RoundTripsAndSharesTargetsWithItsCopyInTheFile) {
    auto set = std::make_shared<CaptureSet>(ConversionTypeGroup::map);
    set->setLabel("Presets");
    set->setTarget(CaptureSetTarget::color);
    set->setDimensions(Dimensions::twoXZ);
    set->setChannels({"1", "2"}, "12");
    const std::shared_ptr<CaptureSet> copy = set->copy();
    // Both sets must go into one archive, because sharing between them can only be seen within a
    // single file.
    auto both = test::record("Pelomar.Pair", [&](archive::KeyedArchiver& coder) {
        coder.encodeObjects("sets", std::vector<std::shared_ptr<CaptureSet>>{set, copy});
    });
    std::vector<std::shared_ptr<CaptureSet>> read;
    archive::ClassRegistry registry = [] {
        archive::ClassRegistry r;
        r.registerClass("Pelomar.CaptureSet", [](archive::KeyedUnarchiver& c) { return CaptureSet::decode(c); });
        r.registerClass("Pelomar.TargetChannels", [](archive::KeyedUnarchiver& c) { return TargetChannels::decode(c); });
        return r;
    }();
    // The decoder hands the sets out through the captured list, and the record it returns only
    // satisfies the registry. If decoding fails, the list stays empty and the size check below
    // reports it.
    registry.registerClass("Pelomar.Pair", [&read](archive::KeyedUnarchiver& coder) {
        read = coder.decodeObjects<CaptureSet>("sets").value_or(read);
        return std::make_shared<test::ArchiveRecord>("Pelomar.Pair", [](archive::KeyedArchiver&) {});
    });
    ASSERT_TRUE(archive::KeyedUnarchiver::unarchiveRoot(archive::KeyedArchiver::archivedData(*both), registry));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0]->identifier(), set->identifier());
    EXPECT_EQ(read[0]->label(), "Presets");
    EXPECT_EQ(read[0]->type(), ConversionTypeGroup::map);
    EXPECT_EQ(read[0]->target(), CaptureSetTarget::color);
    EXPECT_EQ(read[0]->dimensions(), Dimensions::twoXZ);
    ASSERT_EQ(read[0]->targets().size(), 2u);
    EXPECT_EQ(read[0]->targets()[1]->description(), "Target: 12 Channels: 1,2");
    // Compares pointers, so two equal but separate records would fail.
    EXPECT_EQ(read[0]->targets()[1], read[1]->targets()[1]) << "shared records stay shared";
}

TEST(CaptureSet, DecodesOlderAndOddRecordsAsTheirFallbacks) {
    const Uuid identifier = Uuid::generate();
    // The fields that each CaptureSet record below starts from, so that a failure to read comes
    // from the key under test.
    auto required = [identifier](archive::KeyedArchiver& coder) {
        coder.encodeUUID("identifier", identifier);
        coder.encodeString("label", "Old");
    };
    auto read = test::roundTrip<CaptureSet>(*test::record("Pelomar.CaptureSet", [&](archive::KeyedArchiver& coder) {
        required(coder);
        coder.encodeInteger("type", 1);
        // 12 names no dimensions and reads as threeXYZ, whereas the next record, which has no such
        // key, reads as oneX. The two fallbacks differ and must be kept apart.
        coder.encodeInteger("dimensions", 12);
        coder.encodeValue("target", archive::ArchiveValue(9));
    }));
    ASSERT_TRUE(read.ok()) << read.error().errorDescription();
    EXPECT_EQ((*read)->type(), ConversionTypeGroup::map);
    EXPECT_EQ((*read)->dimensions(), Dimensions::threeXYZ);
    EXPECT_EQ((*read)->target(), std::nullopt);
    EXPECT_EQ((*read)->targets().size(), 27u) << "no targets key: a full grid even for a map set";

    // Targets of the wrong kind count as missing and give a full grid. With no type key the set
    // becomes an array.
    auto wrongTargets = test::roundTrip<CaptureSet>(*test::record("Pelomar.CaptureSet", [&](archive::KeyedArchiver& coder) {
        required(coder);
        coder.encodeStrings("targets", {"not", "records"});
    }));
    ASSERT_TRUE(wrongTargets.ok());
    EXPECT_EQ((*wrongTargets)->targets().size(), 27u);
    EXPECT_EQ((*wrongTargets)->type(), ConversionTypeGroup::array);
    EXPECT_EQ((*wrongTargets)->dimensions(), Dimensions::oneX);

    // An unknown type refuses the whole record, unlike an unknown dimension or target, which only
    // falls back.
    EXPECT_FALSE(test::roundTrip<CaptureSet>(*test::record("Pelomar.CaptureSet", [&](archive::KeyedArchiver& coder) {
                     required(coder);
                     coder.encodeInteger("type", 2);
                 })).ok())
        << "type 2 names no group";
    EXPECT_FALSE(test::roundTrip<TargetChannels>(*test::record("Pelomar.TargetChannels", [](archive::KeyedArchiver& coder) {
                     coder.encodeString("target", "1");
                 })).ok())
        << "a target record needs its channels";
}

}  // namespace
}  // namespace pelomar
