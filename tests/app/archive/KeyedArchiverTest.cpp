/*
 * Checks the bytes the archiver writes, apart from the unarchiver that would normally read them.
 * Objects are archived, the bytes are parsed back as a plain property list, and small helpers
 * follow the references through the object table to the fields a test looks at. Objects driven by
 * a lambda let a test make exact encoding calls without a class of its own. The last test hands
 * the bytes to Python, so that a mistake shared by this program's writer and parser would still
 * show.
 */
#include "app/archive/KeyedArchiver.h"

#include "app/archive/PropertyList.h"
#include "TestClasses.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <unistd.h>

namespace pelomar::archive {
namespace {

using testing::DerivedSample;
using testing::Sample;
using testing::Scripted;

// Checked access into the archive as our own reader sees it.
const PropertyList& at(const PropertyList& dictionary, std::string_view key) {
    const PropertyList* value = dictionary.find(key);
    // Throwing fails the one test and names the key, where following a null pointer would end the
    // whole run.
    if (!value) throw std::runtime_error("no key " + std::string(key));
    return *value;
}

// A parsed archive with the lookups a test needs. A reference is an index into "$objects", so the
// root is found by taking the UID at "$top"/"root" and using it as that index. The references
// handed out point into `top`, so the Layout must outlive them.
struct Layout {
    PropertyList top;
    const PropertyListArray& objects() const { return std::get<PropertyListArray>(at(top, "$objects").value); }
    const PropertyList& object(const PropertyList& reference) const {
        return objects().at(std::get<PropertyListUID>(reference.value).value);
    }
    const PropertyList& root() const { return object(at(at(top, "$top"), "root")); }
    const PropertyList& field(std::string_view key) const { return at(root(), key); }
    const PropertyList& fieldObject(std::string_view key) const { return object(field(key)); }
    std::vector<std::string> classChain(const PropertyList& record) const {
        std::vector<std::string> chain;
        // The record does not hold its class names: its "$class" is a UID for a class record,
        // whose "$classes" lists the names from the most derived to the base.
        for (const auto& name : std::get<PropertyListArray>(at(object(at(record, "$class")), "$classes").value)) {
            chain.push_back(std::get<std::string>(name.value));
        }
        return chain;
    }
};

// Archives, parses and wraps in one step. A parse error is thrown with its description, so the
// callers need not check for one.
Layout layoutOf(const Archivable& root) {
    auto parsed = parseBinaryPropertyList(KeyedArchiver::archivedData(root));
    if (!parsed) throw std::runtime_error(parsed.error().errorDescription());
    return Layout{parsed.value()};
}

TEST(KeyedArchiver, WritesTheKeyedArchiveLayout) {
    DerivedSample sample;
    sample.flag = true;
    sample.count = -3;
    sample.ratio = 0.25;
    sample.name = "Stage left";
    const Layout layout = layoutOf(sample);

    EXPECT_EQ(at(layout.top, "$archiver"), PropertyList("NSKeyedArchiver"));
    EXPECT_EQ(at(layout.top, "$version"), PropertyList(100000));
    // Slot 0 is taken by "$null", so the root is the first real object and gets UID 1.
    EXPECT_EQ(at(at(layout.top, "$top"), "root"), PropertyList(PropertyListUID{1}));
    EXPECT_EQ(layout.objects().front(), PropertyList("$null"));

    const PropertyList& root = layout.root();
    EXPECT_EQ(at(layout.object(at(root, "$class")), "$classname"), PropertyList("Test.DerivedSample"));
    EXPECT_EQ(layout.classChain(root), (std::vector<std::string>{"Test.DerivedSample", "Test.Sample", "NSObject"}));
    // Numbers and Booleans sit in the record; texts are objects of their own.
    EXPECT_EQ(layout.field("flag"), PropertyList(true));
    // PropertyList(-3) compares the stored kind as well as the number, so a count written as text
    // or as a reference would not match.
    EXPECT_EQ(layout.field("count"), PropertyList(-3));
    EXPECT_EQ(layout.field("ratio"), PropertyList(0.25));
    EXPECT_EQ(layout.fieldObject("name"), PropertyList("Stage left"));
}

TEST(KeyedArchiver, StoresASharedObjectOnceAndAnUnsharedOneEachTime) {
    auto shared = std::make_shared<Sample>();
    shared->name = "shared";
    auto root = std::make_shared<Sample>();
    root->child = shared;
    // The shared sample stands at both ends with a separate one between, so its UID should turn up
    // three times in all: once as the child and twice in the list.
    root->children = std::vector<std::shared_ptr<Sample>>{shared, std::make_shared<Sample>(), shared};
    const Layout layout = layoutOf(*root);

    const PropertyList& childReference = layout.field("child");
    // The "children" field is itself a reference to a list object, whose "NS.objects" holds one
    // UID per element. Equal UIDs mean one stored object, so comparing references compares
    // identity.
    const auto& list = std::get<PropertyListArray>(at(layout.fieldObject("children"), "NS.objects").value);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], childReference);
    EXPECT_EQ(list[2], childReference);
    EXPECT_NE(list[1], childReference);

    // Wrappers made one after another in the same storage, as a helper function's local
    // would be, are distinct objects.
    const Layout wrapped = layoutOf(Scripted([&](KeyedArchiver& coder) {
        std::optional<Sample> wrapper;
        wrapper.emplace().count = 1;
        coder.encodeObject("first", &*wrapper);
        // This destroys the first sample and builds another at the same address. If the archiver
        // went by address alone, "second" would refer to the first record and its count would read
        // 1 instead of 2.
        wrapper.emplace().count = 2;
        coder.encodeObject("second", &*wrapper);
    }));
    EXPECT_EQ(at(wrapped.fieldObject("first"), "count"), PropertyList(1));
    EXPECT_EQ(at(wrapped.fieldObject("second"), "count"), PropertyList(2));

    // A plain pointer to an object owned elsewhere is still recognised.
    const Layout byPointer = layoutOf(Scripted([&](KeyedArchiver& coder) {
        coder.encodeObject("a", shared.get());
        coder.encodeObject("b", shared);
        coder.encodeObject("none", nullptr);
    }));
    EXPECT_EQ(byPointer.field("a"), byPointer.field("b"));
    // A null object is written as UID 0, the "$null" slot, so the key is still present in the
    // record.
    EXPECT_EQ(byPointer.field("none"), PropertyList(PropertyListUID{0}));
}

TEST(KeyedArchiver, EscapesKeysThatBeginWithDollar) {
    const Layout layout = layoutOf(Scripted([](KeyedArchiver& coder) {
        // "$class" is the record's own key for its class reference. The extra dollar sign keeps
        // the caller's 5 apart from it, which the class chain check below confirms.
        coder.encodeInteger("$class", 5);
        coder.encodeInteger("count", 1);
        // Writing a key again replaces its earlier value, so "count" ends as 2.
        coder.encodeInteger("count", 2);
    }));
    EXPECT_EQ(layout.field("$$class"), PropertyList(5));
    EXPECT_EQ(layout.field("count"), PropertyList(2));
    EXPECT_EQ(layout.classChain(layout.root()), (std::vector<std::string>{"Test.Scripted", "NSObject"}));
}

TEST(KeyedArchiver, KeysFromOneReusedBufferAreTheirOwnTexts) {
    // Keys made in the same storage, as a helper that builds "pointNSystem" does: the same
    // address and length name another text each time.
    std::vector<std::string> keys;
    // Four-digit numbers give all the keys one length, "key1000" to "key1599", so neither the
    // length nor the buffer's address can tell them apart.
    for (int i = 0; i < 600; ++i) keys.push_back("key" + std::to_string(1000 + i));
    const Layout layout = layoutOf(Scripted([&](KeyedArchiver& coder) {
        std::string buffer;
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 600; ++i) {
                buffer = keys[static_cast<std::size_t>(i)];
                // The second round writes each key again with a value 600 higher: "key1005" goes
                // from 5 to 605. A key mistaken for another would leave a wrong number behind.
                coder.encodeInteger(buffer, i + 600 * round);
            }
        }
        // Hundreds of distinct keys in their own storage too, more than share a place.
        for (const std::string& key : keys) coder.encodeBool(std::string_view(key).substr(1), true);
    }));
    for (int i = 0; i < 600; ++i) {
        const std::string& key = keys[static_cast<std::size_t>(i)];
        EXPECT_EQ(layout.field(key), PropertyList(i + 600)) << key;
        // The second set of keys lacks the first letter, as in "ey1005", and points into the
        // middle of the strings in `keys`.
        EXPECT_EQ(layout.field(key.substr(1)), PropertyList(true)) << key;
    }
}

// Writes the bytes to a temporary file, runs the dump script on it and returns what the script
// prints. If the pipe can't be opened the result is empty, and the caller's JSON parse then
// throws.
std::string runPython(const std::vector<std::uint8_t>& bytes) {
    // The process id in the name keeps test processes that run at the same time from overwriting
    // each other's file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("pelomar-archive-" + std::to_string(::getpid()) + ".plist");
    {
        // The block closes the stream, and so flushes it, before Python opens the file.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string command = "python3 '" PELOMAR_TEST_DIR "/dump_archive.py' '" + path.string() + "'";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        std::size_t n = 0;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
        // pclose waits for the script to end and returns its status, so a crash in Python is
        // reported here too.
        const int status = ::pclose(pipe);
        EXPECT_EQ(status, 0) << "python3 failed";
    }
    std::filesystem::remove(path);
    return output;
}

TEST(KeyedArchiver, IsReadByPythonsPlistlib) {
    auto shared = std::make_shared<Sample>();
    shared->name = "shared";
    DerivedSample root;
    root.count = -42;
    root.ratio = 1.0 / 3.0;
    root.gain = 0.5f;
    root.name = "Zo\xC3\xAB";
    root.id = Uuid::fromString("00112233-4455-6677-8899-AABBCCDDEEFF");
    root.child = shared;
    root.children = std::vector<std::shared_ptr<Sample>>{shared};
    // The smallest 64-bit integer needs the full width and the sign, so a narrower or unsigned
    // encoding would show.
    root.numbers = std::vector<std::int64_t>{-1, std::numeric_limits<std::int64_t>::min()};
    root.extra = ArchiveValue(ArchiveDictionary{{ArchiveValue("on"), ArchiveValue(true)}});

    const auto json = nlohmann::json::parse(runPython(KeyedArchiver::archivedData(root)));
    const auto& objects = json["$objects"];
    // The dump shows a UID as an object with a "UID" number, which indexes the "$objects" list
    // just as in the archive.
    auto object = [&](const nlohmann::json& reference) { return objects.at(reference["UID"].get<std::size_t>()); };

    EXPECT_EQ(json["$archiver"], "NSKeyedArchiver");
    EXPECT_EQ(json["$version"], 100000);
    EXPECT_EQ(objects[0], "$null");
    const auto rootRecord = object(json["$top"]["root"]);
    EXPECT_EQ(object(rootRecord["$class"])["$classes"],
              nlohmann::json::array({"Test.DerivedSample", "Test.Sample", "NSObject"}));
    EXPECT_EQ(rootRecord["count"], -42);
    EXPECT_EQ(rootRecord["ratio"], 1.0 / 3.0);
    // 0.5 is exact as a float and as a double, so the widened value can be compared without a
    // tolerance.
    EXPECT_EQ(rootRecord["gain"], 0.5);
    EXPECT_EQ(object(rootRecord["name"]), "Zo\xC3\xAB");

    const auto uuid = object(rootRecord["id"]);
    EXPECT_EQ(uuid["NS.uuidbytes"]["data"], "00112233445566778899aabbccddeeff");
    EXPECT_EQ(object(uuid["$class"])["$classname"], "NSUUID");

    // The shared child is one UID, under "child" and inside the list.
    const auto children = object(rootRecord["children"]);
    EXPECT_EQ(object(children["$class"])["$classes"], nlohmann::json::array({"NSArray", "NSObject"}));
    EXPECT_EQ(children["NS.objects"][0], rootRecord["child"]);
    EXPECT_EQ(object(object(rootRecord["child"])["name"]), "shared");

    const auto numbers = object(rootRecord["numbers"])["NS.objects"];
    // Numbers in a list are objects reached through a UID, unlike the number in "count", which
    // sits in the record itself.
    EXPECT_EQ(object(numbers[0]), -1);
    EXPECT_EQ(object(numbers[1]).get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());

    const auto extra = object(rootRecord["extra"]);
    EXPECT_EQ(object(extra["$class"])["$classname"], "NSDictionary");
    EXPECT_EQ(object(extra["NS.keys"][0]), "on");
    EXPECT_EQ(object(extra["NS.objects"][0]), true);
}

}  // namespace
}  // namespace pelomar::archive
