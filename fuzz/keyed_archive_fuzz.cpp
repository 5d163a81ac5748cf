// The keyed-archive readers on arbitrary bytes: the property-list tree reader, then the
// unarchiver (the archive's object table read from the bytes) with a probe class that reads
// every kind of key. Whatever either accepts
// must write and read back again, so the writers are exercised on what the readers make.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "app/archive/PropertyList.h"

using namespace pelomar;
using namespace pelomar::archive;

namespace {

// The same bytes take two independent passes: first as a bare property list, then as a keyed
// archive whose root must be a Probe, and a rejection in the first does not stop the second. The
// registry leads the unarchiver to make(), which fills a Probe key by key, and the archiver calls
// encode() to write it out again for a second read. Rejected input is a normal outcome, where only
// the error text is built. The run aborts when something accepted cannot be read after rewriting;
// the contents before and after are not compared.
class Probe : public Archivable {
public:
    bool flag = false;
    std::int64_t integer = 0;
    double real = 0;
    float single = 0;
    // From here on, an empty optional means make() got no value for the key, which keeps a missing
    // key apart from an empty string or list.
    std::optional<std::string> text;
    std::optional<std::vector<std::uint8_t>> data;
    std::optional<Uuid> uuid;
    std::shared_ptr<Probe> object;
    std::optional<std::vector<std::shared_ptr<Probe>>> objects;
    std::optional<std::vector<std::string>> texts;
    std::optional<std::vector<Uuid>> uuids;
    std::optional<std::vector<std::int64_t>> integers;
    std::optional<std::vector<double>> reals;
    std::optional<ArchiveValue> value;

    // The first name has to stay the one registry() ties to make(), or a rewritten archive would
    // no longer find its factory.
    std::vector<std::string> archiveClassChain() const override { return {"Fuzz.Probe", "NSObject"}; }

    // The same keys in the same order as make() reads them.
    void encode(KeyedArchiver& coder) const override {
        coder.encodeBool("b", flag);
        coder.encodeInteger("i", integer);
        coder.encodeDouble("d", real);
        coder.encodeFloat("f", single);
        // Optional keys are written only when they hold something, so a key that gave nothing is
        // left out of the rewritten archive too.
        if (text) coder.encodeString("s", *text);
        if (data) coder.encodeData("data", *data);
        if (uuid) coder.encodeUUID("u", *uuid);
        if (object) coder.encodeObject("o", object);
        if (objects) coder.encodeObjects("os", *objects);
        if (texts) coder.encodeStrings("ss", *texts);
        if (uuids) coder.encodeUUIDs("us", *uuids);
        if (integers) coder.encodeIntegers("is", *integers);
        if (reals) coder.encodeDoubles("ds", *reals);
        if (value) coder.encodeValue("v", *value);
    }

    static std::shared_ptr<Archivable> make(KeyedUnarchiver& coder) {
        auto probe = std::make_shared<Probe>();
        probe->flag = coder.decodeBool("b");
        probe->integer = coder.decodeInteger("i");
        probe->real = coder.decodeDouble("d");
        probe->single = coder.decodeFloat("f");
        probe->text = coder.decodeString("s");
        probe->data = coder.decodeData("data");
        probe->uuid = coder.decodeUUID("u");
        probe->object = coder.decodeObject<Probe>("o");
        probe->objects = coder.decodeObjects<Probe>("os");
        probe->texts = coder.decodeStrings("ss");
        probe->uuids = coder.decodeUUIDs("us");
        probe->integers = coder.decodeIntegers("is");
        probe->reals = coder.decodeDoubles("ds");
        probe->value = coder.decodeValue("v");
        // Tests a failure raised by the class itself: -1 is refused, while 0 or a missing key
        // passes. encode() never writes this key, so a rewritten archive skips the branch.
        if (coder.containsValue("required") && coder.decodeInteger("required") < 0) {
            coder.failWithError({ArchiveError::Kind::invalidValue, "required"});
        }
        // The probe is returned even after failWithError(), since the failure is recorded in the
        // coder and not in the return value.
        return probe;
    }
};

const ClassRegistry& registry() {
    static const ClassRegistry instance = [] {
        ClassRegistry r;
        r.registerClass("Fuzz.Probe", &Probe::make);
        // A known class whose factory yields no object, so the null result gets exercised as well.
        r.registerClass("Fuzz.Absent", [](KeyedUnarchiver&) -> std::shared_ptr<Archivable> { return nullptr; });
        // The old name has no factory of its own. A probe read under it is written back under the
        // name archiveClassChain() gives.
        r.registerRename("Fuzz.OldProbe", "Fuzz.Probe");
        return r;
    }();
    return instance;
}

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);

    auto plist = parseBinaryPropertyList(bytes);
    if (plist.ok()) {
        check(parseBinaryPropertyList(buildBinaryPropertyList(plist.value())).ok(), "rewritten property list unreadable");
    } else {
        (void)plist.error().errorDescription();
    }

    auto root = KeyedUnarchiver::unarchive<Probe>(bytes, registry());
    if (!root.ok()) {
        (void)root.error().errorDescription();
        return 0;
    }
    auto again = KeyedUnarchiver::unarchive<Probe>(KeyedArchiver::archivedData(*root.value()), registry());
    check(again.ok(), "rewritten archive unreadable");
    return 0;
}
