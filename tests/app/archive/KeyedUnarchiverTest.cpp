/*
 * Checks the reading side, from whole round trips down to damaged files. One group of tests writes
 * with the archiver and reads back, either through sample classes or through a pair of lambdas
 * that call the coders directly. Another builds property lists by hand, because the archiver would
 * not produce such layouts, and turns them into bytes for the reader. Errors are kept in the
 * coder: a decode that fails returns an empty value, later calls go on, and the first failure is
 * what the whole read reports. Many tests therefore look at both the returned value and the final
 * error.
 */
#include "app/archive/KeyedUnarchiver.h"

#include "app/archive/PropertyList.h"
#include "TestClasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace pelomar::archive {
namespace {

using Kind = ArchiveError::Kind;
using testing::DerivedSample;
using testing::roundTrip;
using testing::Sample;
using testing::sampleRegistry;
using testing::Scripted;
using testing::Strict;

// The registry maps the archived names to the test classes, and the template argument is the type
// the root must have. A root of another type makes the read fail instead of returning null.
Result<std::shared_ptr<Sample>, ArchiveError> readSample(const std::vector<std::uint8_t>& bytes) {
    return KeyedUnarchiver::unarchive<Sample>(bytes, sampleRegistry());
}

// Through the reader that lets go of the bytes once its table is made.
Result<std::shared_ptr<Sample>, ArchiveError> readOwnedSample(const std::vector<std::uint8_t>& bytes) {
    // Passing a temporary copy picks the form that takes ownership, while the caller's own bytes
    // stay usable for a second read.
    return KeyedUnarchiver::unarchive<Sample>(std::vector<std::uint8_t>(bytes), sampleRegistry());
}

std::shared_ptr<Sample> roundTripSample(const Sample& sample) {
    auto read = readSample(KeyedArchiver::archivedData(sample));
    // A failed read is thrown with its description, so the tests that use this can go straight to
    // the fields.
    if (!read) throw std::runtime_error(read.error().errorDescription());
    return read.value();
}

// Hand-made archives, for layouts our archiver never writes.
PropertyList uid(std::uint32_t value) {
    return PropertyList(PropertyListUID{value});
}

PropertyList record(std::uint32_t classUID, PropertyListDictionary fields) {
    // The class reference goes in front of the fields. `classUID` is only a number here: the
    // caller must put a class record at that place in the object list, or leave it out on purpose.
    fields.insert(fields.begin(), {"$class", uid(classUID)});
    return PropertyList(std::move(fields));
}

// `chain` runs from the most derived class to the base and must not be empty, since its first name
// becomes "$classname".
PropertyList classRecord(std::vector<std::string> chain) {
    return PropertyList(PropertyListDictionary{
        {"$classname", PropertyList(chain.front())},
        {"$classes", PropertyList(PropertyListArray(chain.begin(), chain.end()))},
    });
}

// The root defaults to UID 1, the first slot after "$null". The objects are taken as they are,
// without a check, so that a test can pass a broken list.
PropertyList keyedArchive(PropertyListArray objects, PropertyList root = uid(1)) {
    return PropertyList(PropertyListDictionary{
        {"$archiver", PropertyList("NSKeyedArchiver")},
        {"$version", PropertyList(100000)},
        {"$top", PropertyList(PropertyListDictionary{{"root", std::move(root)}})},
        {"$objects", PropertyList(std::move(objects))},
    });
}

// "$null", a Test.Sample root with `fields`, its class record (UID 2), then `more` from UID 3.
PropertyListArray sampleObjects(PropertyListDictionary fields, PropertyListArray more = {}) {
    PropertyListArray objects{PropertyList("$null"), record(2, std::move(fields)),
                              classRecord({"Test.Sample", "NSObject"})};
    objects.insert(objects.end(), more.begin(), more.end());
    return objects;
}

// Tests put this second in `more`, which makes it UID 4. That is why the hand-made list records
// name 4 as their class.
const PropertyList kArrayClass = classRecord({"NSArray", "NSObject"});

TEST(KeyedUnarchiver, RoundTripsEveryValueKind) {
    const Uuid first = *Uuid::fromString("00112233-4455-6677-8899-AABBCCDDEEFF");
    const Uuid second = Uuid::generate();
    Sample sample;
    sample.flag = true;
    // The extremes of the integer range are covered here and in `numbers`, so a value that passed
    // through a double on the way would come back changed.
    sample.count = std::numeric_limits<std::int64_t>::min();
    sample.ratio = -1e-300;
    sample.gain = 3.25f;
    // Holds a two-byte and a four-byte UTF-8 character. The second lies outside the 16-bit range
    // and needs a surrogate pair if the text is stored as UTF-16.
    sample.name = "Zo\xC3\xAB \xF0\x9F\x8E\xAD";
    // An empty text must come back as present and empty, not as absent. The empty `blob2` below
    // asks the same of data.
    sample.title = "";
    sample.blob = std::vector<std::uint8_t>{0x00, 0xFF, 0x10};
    sample.blob2 = std::vector<std::uint8_t>{};
    sample.id = first;
    sample.tags = std::vector<std::string>{"a", "", "a"};
    sample.ids = std::vector<Uuid>{first, second};
    sample.numbers = std::vector<std::int64_t>{-1, 0, std::numeric_limits<std::int64_t>::max()};
    sample.reals = std::vector<double>{0.1, -0.0, 1e308};
    auto inner = std::make_shared<Sample>();
    inner->count = 5;
    // Holds values without any archived object, so it can be compared as a whole. The nested lists
    // and dictionaries include empty ones and a key that is a number instead of a text.
    const ArchiveValue plain(ArchiveArray{
        ArchiveValue(), true, -7, 2.5, "text", std::vector<std::uint8_t>{1, 2}, second,
        ArchiveArray{1, ArchiveArray{}},
        ArchiveDictionary{{"key", 1}, {2, "two"}, {"nested", ArchiveDictionary{}}},
    });
    ArchiveArray withObject = *plain.asArray();
    // The object goes last so that it can be taken off again after the read. The decoded object is
    // a new instance and would not compare equal to `inner` by pointer.
    withObject.push_back(inner);
    sample.extra = ArchiveValue(withObject);

    const auto read = roundTripSample(sample);
    EXPECT_EQ(read->flag, sample.flag);
    EXPECT_EQ(read->count, sample.count);
    EXPECT_EQ(read->ratio, sample.ratio);
    EXPECT_EQ(read->gain, sample.gain);
    EXPECT_EQ(read->name, sample.name);
    EXPECT_EQ(read->title, sample.title);
    EXPECT_EQ(read->blob, sample.blob);
    EXPECT_EQ(read->blob2, sample.blob2);
    EXPECT_EQ(read->id, sample.id);
    EXPECT_EQ(read->tags, sample.tags);
    EXPECT_EQ(read->ids, sample.ids);
    EXPECT_EQ(read->numbers, sample.numbers);
    EXPECT_EQ(read->reals, sample.reals);
    // -0.0 and 0.0 compare equal, so the check on `reals` would pass even if the sign were lost;
    // only the sign bit shows it.
    EXPECT_TRUE(std::signbit(read->reals->at(1)));

    ASSERT_TRUE(read->extra);
    ArchiveArray readValues = std::get<ArchiveArray>(*read->extra);
    ASSERT_EQ(readValues.size(), withObject.size());
    const auto object = std::dynamic_pointer_cast<Sample>(std::get<std::shared_ptr<Archivable>>(readValues.back()));
    ASSERT_TRUE(object);
    EXPECT_EQ(object->count, 5);
    // With the object checked by its count and removed, what is left must equal `plain`, element
    // by element and in order.
    readValues.pop_back();
    EXPECT_EQ(ArchiveValue(readValues), plain);
}

// decodePlain reports the kind along with the value, so a caller can take simple values in one
// call. Lists, data and archived objects come back as `other`, and a second call on the same key
// must still be able to read them.
TEST(KeyedUnarchiver, PlainValuesReadInPlaceAndTheRestIsLeftToDecodeValue) {
    using PlainKind = KeyedUnarchiver::Plain::Kind;
    const Uuid identifier = Uuid::generate();
    auto read = roundTrip(
        [&](KeyedArchiver& coder) {
            coder.encodeBool("flag", true);
            coder.encodeInteger("count", -7);
            coder.encodeDouble("level", 0.5);
            coder.encodeString("label", "Spot \xC3\xA9tage");
            coder.encodeUUID("identifier", identifier);
            coder.encodeObject("nothing", nullptr);
            coder.encodeIntegers("list", {1, 2});
            coder.encodeObject("object", std::make_shared<Sample>());
            coder.encodeData("data", std::vector<std::uint8_t>{1, 2, 3});
        },
        [&](KeyedUnarchiver& coder) {
            // A key that was not written and a key written as null are told apart here: `absent`
            // for the first, `null` for the second.
            EXPECT_EQ(coder.decodePlain("absent").kind, PlainKind::absent);
            EXPECT_EQ(coder.decodePlain("nothing").kind, PlainKind::null);
            const auto flag = coder.decodePlain("flag");
            EXPECT_EQ(flag.kind, PlainKind::boolean);
            EXPECT_TRUE(flag.boolean);
            const auto count = coder.decodePlain("count");
            EXPECT_EQ(count.kind, PlainKind::integer);
            EXPECT_EQ(count.integer, -7);
            const auto level = coder.decodePlain("level");
            EXPECT_EQ(level.kind, PlainKind::real);
            EXPECT_EQ(level.real, 0.5);
            const auto label = coder.decodePlain("label");
            EXPECT_EQ(label.kind, PlainKind::text);
            EXPECT_EQ(label.text, "Spot \xC3\xA9tage");
            const auto uuid = coder.decodePlain("identifier");
            EXPECT_EQ(uuid.kind, PlainKind::uuid);
            EXPECT_EQ(uuid.uuid, identifier);
            // Out of written order, each read at once again in full, as a reader of another kind would.
            for (std::string_view key : {"object", "data", "list"}) {
                SCOPED_TRACE(key);
                EXPECT_EQ(coder.decodePlain(key).kind, PlainKind::other);
                // The first look must leave no trace: if it marked the object as being read, or as
                // done, this full read would fail or come back empty.
                EXPECT_TRUE(coder.decodeValue(key));
            }
            // Asking for an absent key or a value of kind `other` is not an error, so nothing has
            // been recorded up to this point.
            EXPECT_FALSE(coder.hasFailed());
            coder.failWithError({Kind::invalidValue, "stop"});
            // "flag" was read as a Boolean above. Once the coder has failed it reads as absent, so
            // a caller sees no more values from a read that is already lost.
            EXPECT_EQ(coder.decodePlain("flag").kind, PlainKind::absent);
        });
    ASSERT_FALSE(read.ok());
    // The error set by hand inside the decoder is returned unchanged as the result of the whole
    // read.
    EXPECT_EQ(read.error(), (ArchiveError{Kind::invalidValue, "stop"}));
}

TEST(KeyedUnarchiver, SharedObjectsDecodeAsOneInstance) {
    auto shared = std::make_shared<Sample>();
    shared->name = "shared";
    auto other = std::make_shared<Sample>();
    other->child = shared;
    Sample root;
    root.child = shared;
    // The shared sample is reached by four routes: as the child, twice in this list, and through
    // `other`. A fifth goes through the loosely typed `extra` below.
    root.children = std::vector<std::shared_ptr<Sample>>{shared, other, shared};
    root.extra = ArchiveValue(ArchiveArray{shared});

    const auto read = roundTripSample(root);
    ASSERT_TRUE(read->child);
    ASSERT_EQ(read->children->size(), 3u);
    // These compare pointers, so a separate copy with equal fields would not pass.
    EXPECT_EQ(read->children->at(0), read->child);
    EXPECT_EQ(read->children->at(2), read->child);
    EXPECT_EQ(read->children->at(1)->child, read->child);
    // Typed decoding and decodeValue must share one table of finished objects, or the sample
    // inside `extra` would be a second instance.
    EXPECT_EQ(std::get<std::shared_ptr<Archivable>>(std::get<ArchiveArray>(*read->extra).at(0)), read->child);
    EXPECT_EQ(read->child->name, "shared");
}

// A missing key is not a failure: numbers read as zero, Booleans as false, and the rest as no
// value. A caller that must tell a stored 0 from nothing has to ask containsValue first.
TEST(KeyedUnarchiver, AbsentKeysReadAsTheArchivesZero) {
    auto read = roundTrip([](KeyedArchiver&) {},
                          [](KeyedUnarchiver& coder) {
                              EXPECT_FALSE(coder.containsValue("count"));
                              EXPECT_FALSE(coder.decodeBool("flag"));
                              EXPECT_EQ(coder.decodeInteger("count"), 0);
                              EXPECT_EQ(coder.decodeDouble("ratio"), 0.0);
                              EXPECT_EQ(coder.decodeFloat("gain"), 0.0f);
                              EXPECT_FALSE(coder.decodeString("name"));
                              EXPECT_FALSE(coder.decodeData("blob"));
                              EXPECT_FALSE(coder.decodeUUID("id"));
                              EXPECT_FALSE(coder.decodeObject<Sample>("child"));
                              EXPECT_FALSE(coder.decodeObjects<Sample>("children"));
                              EXPECT_FALSE(coder.decodeStrings("tags"));
                              EXPECT_FALSE(coder.decodeIntegers("numbers"));
                              EXPECT_FALSE(coder.decodeValue("extra"));
                              // If one of the calls above had recorded a failure, the read as a
                              // whole would be refused, although each returned value looked right.
                              EXPECT_FALSE(coder.hasFailed());
                          });
    EXPECT_TRUE(read.ok());

    // A null object is present, and reads as no value.
    read = roundTrip([](KeyedArchiver& coder) { coder.encodeObject("child", nullptr); },
                     [](KeyedUnarchiver& coder) {
                         EXPECT_TRUE(coder.containsValue("child"));
                         EXPECT_FALSE(coder.decodeObject<Sample>("child"));
                         EXPECT_FALSE(coder.decodeString("child"));
                         // decodeValue keeps the difference the typed calls drop: a stored null
                         // gives a value that is null, while a missing key gives no value at all.
                         EXPECT_TRUE(coder.decodeValue("child")->isNull());
                     });
    EXPECT_TRUE(read.ok());
}

TEST(KeyedUnarchiver, NumbersConvertAmongKinds) {
    // One stored number and what it must read as through each of the numeric calls.
    struct Case {
        std::string_view name;
        std::function<void(KeyedArchiver&)> write;
        bool asBool;
        std::int64_t asInteger;
        double asDouble;
    };
    // A number is true when it is not zero, judged before its fraction is cut off: -0.5 is true
    // although it reads as the integer 0. Reals lose their fraction toward zero, so 2.75 gives 2.
    const Case cases[] = {
        {"true", [](KeyedArchiver& c) { c.encodeBool("k", true); }, true, 1, 1.0},
        {"false", [](KeyedArchiver& c) { c.encodeBool("k", false); }, false, 0, 0.0},
        {"integer", [](KeyedArchiver& c) { c.encodeInteger("k", -3); }, true, -3, -3.0},
        {"zero", [](KeyedArchiver& c) { c.encodeInteger("k", 0); }, false, 0, 0.0},
        {"real", [](KeyedArchiver& c) { c.encodeDouble("k", 2.75); }, true, 2, 2.75},
        {"negative real", [](KeyedArchiver& c) { c.encodeDouble("k", -0.5); }, true, 0, -0.5},
        {"float", [](KeyedArchiver& c) { c.encodeFloat("k", 1.5f); }, true, 1, 1.5},
        {"number object", [](KeyedArchiver& c) { c.encodeValue("k", 5); }, true, 5, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The four calls read the same key one after another, so decoding must not use the value
        // up.
        auto read = roundTrip(c.write, [&](KeyedUnarchiver& coder) {
            EXPECT_EQ(coder.decodeBool("k"), c.asBool);
            EXPECT_EQ(coder.decodeInteger("k"), c.asInteger);
            EXPECT_EQ(coder.decodeDouble("k"), c.asDouble);
            EXPECT_EQ(coder.decodeFloat("k"), static_cast<float>(c.asDouble));
        });
        EXPECT_TRUE(read.ok());
    }

    // A double beyond float range reads as an infinite float; beyond the integers, as a failure.
    auto read = roundTrip([](KeyedArchiver& c) { c.encodeDouble("k", -1e300); },
                          [](KeyedUnarchiver& coder) {
                              // The order matters: the overflow to infinity is accepted and leaves
                              // the coder without a failure, which has to be checked before the
                              // integer read below causes one.
                              EXPECT_EQ(coder.decodeFloat("k"), -std::numeric_limits<float>::infinity());
                              EXPECT_FALSE(coder.hasFailed());
                              // -1e300 doesn't fit in 64 bits. The call returns 0 and records the
                              // failure, so the 0 alone would look like a real value.
                              EXPECT_EQ(coder.decodeInteger("k"), 0);
                          });
    ASSERT_FALSE(read.ok());
    // The kind is invalidValue and not wrongKind, because a real may be read as an integer as long
    // as it fits.
    EXPECT_EQ(read.error(), (ArchiveError{Kind::invalidValue, "k"}));
}

TEST(KeyedUnarchiver, AWrongKindIsAStickyFailureOfTheWholeRead) {
    // Its class is known to the registry but is not a Sample, so the cases that use it fail over
    // the type asked for and not over an unknown name.
    auto strict = std::make_shared<Strict>();
    strict->name = "s";
    // `write` stores one kind under "k"; `readIsEmpty` asks for another kind and says whether the
    // zero or empty value came back.
    struct Case {
        std::string_view name;
        std::function<void(KeyedArchiver&)> write;
        std::function<bool(KeyedUnarchiver&)> readIsEmpty;
    };
    // The kind decides, not the shape of the content: sixteen bytes of data are refused as a UUID,
    // and a UUID is refused as data. A list is refused as a whole when a single element doesn't
    // fit, as with the null after "a".
    const Case cases[] = {
        {"text as integer", [](KeyedArchiver& c) { c.encodeString("k", "x"); },
         [](KeyedUnarchiver& c) { return c.decodeInteger("k") == 0; }},
        {"text as Boolean", [](KeyedArchiver& c) { c.encodeString("k", "x"); },
         [](KeyedUnarchiver& c) { return !c.decodeBool("k"); }},
        {"integer as text", [](KeyedArchiver& c) { c.encodeInteger("k", 1); },
         [](KeyedUnarchiver& c) { return !c.decodeString("k"); }},
        {"text as object", [](KeyedArchiver& c) { c.encodeString("k", "x"); },
         [](KeyedUnarchiver& c) { return !c.decodeObject<Sample>("k"); }},
        {"object as text", [](KeyedArchiver& c) { c.encodeObject("k", std::make_shared<Sample>()); },
         [](KeyedUnarchiver& c) { return !c.decodeString("k"); }},
        {"object of another class", [strict](KeyedArchiver& c) { c.encodeObject("k", strict); },
         [](KeyedUnarchiver& c) { return !c.decodeObject<Sample>("k"); }},
        {"UUID as data", [](KeyedArchiver& c) { c.encodeUUID("k", Uuid()); },
         [](KeyedUnarchiver& c) { return !c.decodeData("k"); }},
        {"data as UUID", [](KeyedArchiver& c) { c.encodeData("k", std::vector<std::uint8_t>(16)); },
         [](KeyedUnarchiver& c) { return !c.decodeUUID("k"); }},
        {"list as object", [](KeyedArchiver& c) { c.encodeStrings("k", {"x"}); },
         [](KeyedUnarchiver& c) { return !c.decodeObject<Sample>("k"); }},
        {"text as list", [](KeyedArchiver& c) { c.encodeString("k", "x"); },
         [](KeyedUnarchiver& c) { return !c.decodeStrings("k"); }},
        {"texts as integers", [](KeyedArchiver& c) { c.encodeStrings("k", {"x"}); },
         [](KeyedUnarchiver& c) { return !c.decodeIntegers("k"); }},
        {"integers as texts", [](KeyedArchiver& c) { c.encodeIntegers("k", {1}); },
         [](KeyedUnarchiver& c) { return !c.decodeStrings("k"); }},
        {"reals as integers", [](KeyedArchiver& c) { c.encodeDoubles("k", {1.5}); },
         [](KeyedUnarchiver& c) { return !c.decodeIntegers("k"); }},
        {"texts as objects", [](KeyedArchiver& c) { c.encodeStrings("k", {"x"}); },
         [](KeyedUnarchiver& c) { return !c.decodeObjects<Sample>("k"); }},
        {"objects of another class", [strict](KeyedArchiver& c) { c.encodeObjects("k", std::vector{strict}); },
         [](KeyedUnarchiver& c) { return !c.decodeObjects<Sample>("k"); }},
        {"null inside texts", [](KeyedArchiver& c) { c.encodeValue("k", ArchiveArray{"a", ArchiveValue()}); },
         [](KeyedUnarchiver& c) { return !c.decodeStrings("k"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = roundTrip(
            [&](KeyedArchiver& coder) {
                c.write(coder);
                // A good value beside the bad one, there to show that a later decode of it doesn't
                // clear the failure.
                coder.encodeInteger("after", 4);
            },
            [&](KeyedUnarchiver& coder) {
                EXPECT_TRUE(c.readIsEmpty(coder));
                EXPECT_TRUE(coder.hasFailed());
                coder.decodeInteger("after");
                EXPECT_TRUE(coder.hasFailed());
            });
        ASSERT_FALSE(read.ok());
        // The error names "k" for the lists too, so it points to the key that was asked for and
        // not to the element that was wrong.
        EXPECT_EQ(read.error(), (ArchiveError{Kind::wrongKind, "k"}));
    }
}

TEST(KeyedUnarchiver, MissingRequiredKeysAndRefusedValuesFailTheRead) {
    // Writes a record under the name "Test.Strict" but without its "name" key, which the real
    // class would have written. The reader then builds a Strict from incomplete fields.
    const auto missing = KeyedArchiver::archivedData(Scripted([](KeyedArchiver& c) { c.encodeInteger("count", 1); },
                                                              "Test.Strict"));
    auto read = KeyedUnarchiver::unarchive<Strict>(missing, sampleRegistry());
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), (ArchiveError{Kind::missingKey, "name"}));

    // Deep inside the graph, the first failure is still the one reported.
    auto refused = std::make_shared<Strict>();
    refused->name = "n";
    // A Strict refuses this count when it is read, not when it is written, so the archive itself
    // is well formed.
    refused->count = -1;
    auto nestedRead = roundTrip([&](KeyedArchiver& c) {
        c.encodeObject("first", refused);
        // The second object lacks "name" and would report missingKey by itself. The refused count
        // of the first comes earlier and must not be overwritten.
        c.encodeObject("second", std::make_shared<Scripted>([](KeyedArchiver&) {}, "Test.Strict"));
    }, [](KeyedUnarchiver& c) {
        c.decodeObject<Strict>("first");
        c.decodeObject<Strict>("second");
    });
    ASSERT_FALSE(nestedRead.ok());
    EXPECT_EQ(nestedRead.error(), (ArchiveError{Kind::invalidValue, "count"}));
}

TEST(KeyedUnarchiver, ResolvesClassesThroughTheRegistry) {
    // Carries a name for which no factory is registered. The error gives that name, which tells a
    // maintainer what to register.
    const auto unknown = KeyedArchiver::archivedData(Scripted([](KeyedArchiver&) {}, "Test.Unknown"));
    auto read = readSample(unknown);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), (ArchiveError{Kind::unknownClass, "Test.Unknown"}));

    const auto old = KeyedArchiver::archivedData(Scripted([](KeyedArchiver& c) { c.encodeInteger("count", 9); },
                                                          "Test.OldSample"));
    ClassRegistry renamed = sampleRegistry();
    // The archive says "Test.OldSample", which has no factory here. The rename sends it to the
    // factory of "Test.Sample", and the count of 9 shows that the fields were read as usual.
    renamed.registerRename("Test.OldSample", "Test.Sample");
    auto renamedRead = KeyedUnarchiver::unarchive<Sample>(old, renamed);
    ASSERT_TRUE(renamedRead.ok()) << renamedRead.error().errorDescription();
    EXPECT_EQ(renamedRead.value()->count, 9);

    // The most derived name picks the factory; a root of another class is refused.
    auto derived = readSample(KeyedArchiver::archivedData(DerivedSample()));
    ASSERT_TRUE(derived.ok());
    // The caller asked for a Sample, but the object must really be a DerivedSample: the type asked
    // for only limits what is accepted and doesn't choose the factory.
    EXPECT_TRUE(std::dynamic_pointer_cast<DerivedSample>(derived.value()));
    auto wrongRoot = KeyedUnarchiver::unarchive<Strict>(KeyedArchiver::archivedData(Sample()), sampleRegistry());
    ASSERT_FALSE(wrongRoot.ok());
    // The class itself is known and decodes, so this is the wrong kind and not an unknown class.
    // The root is reported under its key in "$top".
    EXPECT_EQ(wrongRoot.error(), (ArchiveError{Kind::wrongKind, "root"}));
}

TEST(KeyedUnarchiver, ReadsAnArchiveWrittenByPython) {
    std::ifstream in(PELOMAR_TEST_DIR "/golden/python-sample.archive", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A file that can't be opened gives no bytes, and the read below then fails.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto read = readSample(bytes);
    ASSERT_TRUE(read.ok()) << read.error().errorDescription();
    const Sample& sample = *read.value();
    EXPECT_EQ(sample.name, "Zo\xC3\xAB");
    EXPECT_EQ(sample.count, -7);
    EXPECT_EQ(sample.ratio, 0.25);
    EXPECT_TRUE(sample.flag);
    EXPECT_EQ(sample.tags, (std::vector<std::string>{"Zo\xC3\xAB", "child"}));
    EXPECT_EQ(sample.id, Uuid::fromString("00010203-0405-0607-0809-0A0B0C0D0E0F"));
    EXPECT_EQ(sample.blob, (std::vector<std::uint8_t>{0, 1, 2}));
    EXPECT_EQ(sample.title, "mutable");
    EXPECT_EQ(sample.blob2, (std::vector<std::uint8_t>{0xFF}));
    ASSERT_TRUE(sample.child);
    EXPECT_EQ(sample.child->name, "child");
    ASSERT_EQ(sample.children->size(), 2u);
    // Both elements are the same instance as the child, so sharing must also survive in an archive
    // that this program didn't write.
    EXPECT_EQ(sample.children->at(0), sample.child);
    EXPECT_EQ(sample.children->at(1), sample.child);
}

TEST(KeyedUnarchiver, RefusesDamagedArchives) {
    // Builds a chain of `count` samples, each the child of the one before. The class record
    // follows the first sample, so the first is UID 1, the class UID 2, and sample i from 1 on is
    // UID i + 2.
    auto nestedSamples = [](std::size_t count) {
        PropertyListArray objects{PropertyList("$null")};
        for (std::size_t i = 0; i < count; ++i) {
            PropertyListDictionary fields;
            // The child of sample i is therefore UID i + 3: the first points to 3, and the sample
            // at 3 points to 4. The last one has no child, which ends the chain without a bad
            // reference.
            if (i + 1 < count) fields.push_back({"child", uid(static_cast<std::uint32_t>(i == 0 ? 3 : i + 3))});
            objects.push_back(record(2, std::move(fields)));
            if (i == 0) objects.push_back(classRecord({"Test.Sample", "NSObject"}));
        }
        return keyedArchive(std::move(objects));
    };
    // Builds lists that each hold the next list twice, so a small file stands for a huge value: a
    // reader that expands each reference meets 2 to the power of `levels` numbers at the bottom.
    auto doublingLists = [](std::uint32_t levels) {
        PropertyListArray more;
        for (std::uint32_t i = 0; i < levels; ++i) {
            // The first list is UID 3 and its class UID 4, so list i from 1 on is UID i + 4 and
            // the next one is i + 5. With four levels the lists are 3, 5, 6 and 7, and the last
            // points to 8.
            more.push_back(record(4, {{"NS.objects", PropertyList(PropertyListArray{uid(i + 5), uid(i + 5)})}}));
            if (i == 0) more.push_back(kArrayClass);
        }
        // The number lands right after the last list, at the UID which that list holds twice.
        more.push_back(PropertyList(1));
        return keyedArchive(sampleObjects({{"extra", uid(3)}}, std::move(more)));
    };
    // A damaged archive and the kind of error it must give. Only the kind is fixed here; the text
    // of the error is compared between the two readers further down.
    struct Case {
        std::string_view name;
        PropertyList archive;
        ArchiveError::Kind kind;
    };
    // The kind tells the layers apart: a file that isn't a keyed archive, an archive whose parts
    // don't fit together, and a sound archive whose content is refused. A UID past the end is a
    // badReference in each place tried: root, field, list element and class. The rings are built
    // from the fixed UIDs, as in 1 to 3 and back to 1 for the two objects that hold each other.
    const Case cases[] = {
        {"top is a list", PropertyList(PropertyListArray{}), Kind::notAnArchive},
        {"no archiver",
         PropertyList(PropertyListDictionary{{"$objects", PropertyList(sampleObjects({}))}}), Kind::notAnArchive},
        {"another archiver",
         PropertyList(PropertyListDictionary{{"$archiver", PropertyList("NSArchiver")}}), Kind::notAnArchive},
        {"no objects", PropertyList(PropertyListDictionary{{"$archiver", PropertyList("NSKeyedArchiver")}}),
         Kind::malformed},
        {"first object not $null", keyedArchive({PropertyList("null")}), Kind::malformed},
        {"no root", PropertyList(PropertyListDictionary{{"$archiver", PropertyList("NSKeyedArchiver")},
                                                        {"$top", PropertyList(PropertyListDictionary{})},
                                                        {"$objects", PropertyList(sampleObjects({}))}}),
         Kind::missingKey},
        {"root out of range", keyedArchive(sampleObjects({}), uid(99)), Kind::badReference},
        {"root is $null", keyedArchive(sampleObjects({}), uid(0)), Kind::invalidValue},
        {"root is a number", keyedArchive(sampleObjects({}), PropertyList(1)), Kind::wrongKind},
        {"root is a text", keyedArchive({PropertyList("$null"), PropertyList("text")}), Kind::wrongKind},
        {"key out of range", keyedArchive(sampleObjects({{"name", uid(99)}})), Kind::badReference},
        {"list element out of range",
         keyedArchive(sampleObjects({{"tags", uid(3)}},
                                    {record(4, {{"NS.objects", PropertyList(PropertyListArray{uid(99)})}}),
                                     kArrayClass})),
         Kind::badReference},
        {"class out of range", keyedArchive({PropertyList("$null"), record(99, {})}), Kind::badReference},
        {"record without class", keyedArchive({PropertyList("$null"), PropertyList(PropertyListDictionary{})}),
         Kind::wrongKind},
        {"class without name",
         keyedArchive({PropertyList("$null"), record(2, {}),
                       PropertyList(PropertyListDictionary{{"$classes", PropertyList(PropertyListArray{})}})}),
         Kind::malformed},
        {"object holds itself", keyedArchive(sampleObjects({{"child", uid(1)}})), Kind::cycle},
        {"two objects hold each other",
         keyedArchive(sampleObjects({{"child", uid(3)}}, {record(2, {{"child", uid(1)}})})), Kind::cycle},
        {"list holds the root",
         keyedArchive(sampleObjects({{"children", uid(3)}},
                                    {record(4, {{"NS.objects", PropertyList(PropertyListArray{uid(1)})}}),
                                     kArrayClass})),
         Kind::cycle},
        {"value list holds itself",
         keyedArchive(sampleObjects({{"extra", uid(3)}},
                                    {record(4, {{"NS.objects", PropertyList(PropertyListArray{uid(3)})}}),
                                     kArrayClass})),
         Kind::cycle},
        {"list without elements", keyedArchive(sampleObjects({{"tags", uid(3)}}, {record(4, {}), kArrayClass})),
         Kind::malformed},
        {"dictionary with fewer keys than objects",
         keyedArchive(sampleObjects({{"extra", uid(3)}},
                                    {record(4, {{"NS.keys", PropertyList(PropertyListArray{})},
                                                {"NS.objects", PropertyList(PropertyListArray{uid(0)})}}),
                                     classRecord({"NSDictionary", "NSObject"})})),
         Kind::malformed},
        {"value stored in place", keyedArchive(sampleObjects({{"extra", PropertyList(PropertyListArray{})}})),
         Kind::malformed},
        {"UUID of 15 bytes",
         keyedArchive(sampleObjects({{"id", uid(3)}},
                                    {record(4, {{"NS.uuidbytes", PropertyList(std::vector<std::uint8_t>(15))}}),
                                     classRecord({"NSUUID", "NSObject"})})),
         Kind::invalidValue},
        {"objects nested past the limit", nestedSamples(kMaxArchiveDepth + 1), Kind::tooDeep},
        {"value lists that multiply", doublingLists(60), Kind::malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes are a well-formed property list in each case, so the parser accepts them and
        // the refusal has to come from the unarchiver.
        const std::vector<std::uint8_t> bytes = buildBinaryPropertyList(c.archive);
        auto read = readSample(bytes);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().kind, c.kind) << read.error().errorDescription();
        // The limits follow the file's size, also once its bytes are gone.
        auto owned = readOwnedSample(bytes);
        ASSERT_FALSE(owned.ok());
        // Comparing the full description also covers the detail in the error, so the owning reader
        // must stop at the same place for the same reason.
        EXPECT_EQ(owned.error().errorDescription(), read.error().errorDescription());
    }

    // Both readers must also accept what lies just inside the limits; otherwise a reader that
    // refused too much would still pass the cases above.
    for (const auto& read : {readSample, readOwnedSample}) {
        // Exactly kMaxArchiveDepth samples still read, while the case above with one more is
        // tooDeep. This pins the limit to the exact number.
        auto atLimit = read(buildBinaryPropertyList(nestedSamples(kMaxArchiveDepth)));
        EXPECT_TRUE(atLimit.ok()) << atLimit.error().errorDescription();
        // Four levels come to 16 numbers, so repeated lists are not refused as such, only when
        // they grow out of proportion to the file.
        auto fewDoublings = read(buildBinaryPropertyList(doublingLists(4)));
        ASSERT_TRUE(fewDoublings.ok()) << fewDoublings.error().errorDescription();
    }
}

TEST(KeyedUnarchiver, EveryTruncationFailsCleanly) {
    Sample sample;
    sample.name = "name";
    sample.child = std::make_shared<Sample>();
    sample.tags = std::vector<std::string>{"a", "b"};
    const auto bytes = KeyedArchiver::archivedData(sample);
    // The whole archive must read first, or the failures in the loop would say nothing about the
    // cuts.
    ASSERT_TRUE(readSample(bytes).ok());
    // Runs from no bytes at all to one byte short. A binary property list ends in a trailer that
    // locates everything else, so even the loss of the last byte has to be noticed.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(readSample(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + size)).ok());
    }
}

TEST(KeyedUnarchiver, AFactoryThatThrowsFailsTheRead) {
    ClassRegistry registry;
    // The class is found, so the failure comes from inside its factory and not from the lookup.
    registry.registerClass("Test.Scripted", [](KeyedUnarchiver&) -> std::shared_ptr<Archivable> {
        throw std::runtime_error("bad state");
    });
    // unarchiveRoot asks for no type, so the check on the root's class can't be what fails here.
    auto read = KeyedUnarchiver::unarchiveRoot(KeyedArchiver::archivedData(Scripted([](KeyedArchiver&) {})),
                                               registry);
    ASSERT_FALSE(read.ok());
    // The exception must not leave the call. It is turned into an ordinary error, with the
    // exception's text in the place where other errors carry a key or a class name.
    EXPECT_EQ(read.error(), (ArchiveError{Kind::invalidValue, "bad state"}));
}

}  // namespace
}  // namespace pelomar::archive
