/*
 * Provides archivable classes and helpers for exercising KeyedArchiver and KeyedUnarchiver. On
 * writing, an object's encode puts values under string keys; on reading, a ClassRegistry maps an
 * archived class name to a factory that rebuilds the object from the same keys. A name therefore
 * has to agree between archiveClassChain and the registration, and a key between encode and its
 * reader. sampleRegistry supplies the shared registrations, and roundTrip adds one for a root
 * whose contents the caller scripts.
 */
#pragma once

#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelomar::archive::testing {

// An archivable class with a key of every kind, read back by its factory.
class Sample : public Archivable {
public:
    bool flag = false;
    std::int64_t count = 0;
    double ratio = 0;
    float gain = 0;
    std::optional<std::string> name;
    std::optional<std::string> title;
    std::optional<std::vector<std::uint8_t>> blob;
    std::optional<std::vector<std::uint8_t>> blob2;
    std::optional<Uuid> id;
    // Null stands for absent: encode then writes no "child" key at all.
    std::shared_ptr<Sample> child;
    // The optional separates a missing list from an empty one, since an engaged empty vector is
    // still encoded. The same holds for the other optional fields.
    std::optional<std::vector<std::shared_ptr<Sample>>> children;
    std::optional<std::vector<std::string>> tags;
    std::optional<std::vector<Uuid>> ids;
    std::optional<std::vector<std::int64_t>> numbers;
    std::optional<std::vector<double>> reals;
    std::optional<ArchiveValue> extra;

    std::vector<std::string> archiveClassChain() const override { return {"Test.Sample", "NSObject"}; }

    // The first four keys are written unconditionally, even at their defaults; the rest only when
    // set, so that archives with missing keys can be made. A new field needs a matching line in
    // decode with the same key and type.
    void encode(KeyedArchiver& coder) const override {
        coder.encodeBool("flag", flag);
        coder.encodeInteger("count", count);
        coder.encodeDouble("ratio", ratio);
        coder.encodeFloat("gain", gain);
        if (name) coder.encodeString("name", *name);
        if (title) coder.encodeString("title", *title);
        if (blob) coder.encodeData("blob", *blob);
        if (blob2) coder.encodeData("blob2", *blob2);
        if (id) coder.encodeUUID("id", *id);
        if (child) coder.encodeObject("child", child);
        if (children) coder.encodeObjects("children", *children);
        if (tags) coder.encodeStrings("tags", *tags);
        if (ids) coder.encodeUUIDs("ids", *ids);
        if (numbers) coder.encodeIntegers("numbers", *numbers);
        if (reals) coder.encodeDoubles("reals", *reals);
        if (extra) coder.encodeValue("extra", *extra);
    }

    // Not virtual and not part of making the object, so that make and the DerivedSample factory in
    // sampleRegistry can both fill an object they created themselves.
    void decode(KeyedUnarchiver& coder) {
        flag = coder.decodeBool("flag");
        count = coder.decodeInteger("count");
        ratio = coder.decodeDouble("ratio");
        gain = coder.decodeFloat("gain");
        name = coder.decodeString("name");
        title = coder.decodeString("title");
        blob = coder.decodeData("blob");
        blob2 = coder.decodeData("blob2");
        id = coder.decodeUUID("id");
        child = coder.decodeObject<Sample>("child");
        children = coder.decodeObjects<Sample>("children");
        tags = coder.decodeStrings("tags");
        ids = coder.decodeUUIDs("ids");
        numbers = coder.decodeIntegers("numbers");
        reals = coder.decodeDoubles("reals");
        extra = coder.decodeValue("extra");
    }

    // The coder receives the object only when this returns, after its children have been decoded.
    static std::shared_ptr<Archivable> make(KeyedUnarchiver& coder) {
        auto sample = std::make_shared<Sample>();
        sample->decode(coder);
        return sample;
    }
};

// A subclass, to show the class chain and reading by the most derived name.
class DerivedSample : public Sample {
public:
    std::vector<std::string> archiveClassChain() const override {
        // Most derived name first, then its ancestors. encode is inherited, so apart from the
        // class names the keys are those of a Sample.
        return {"Test.DerivedSample", "Test.Sample", "NSObject"};
    }
};

// Requires "name"; refuses a negative "count".
class Strict : public Archivable {
public:
    std::string name;
    std::int64_t count = 0;

    std::vector<std::string> archiveClassChain() const override { return {"Test.Strict", "NSObject"}; }
    void encode(KeyedArchiver& coder) const override {
        coder.encodeString("name", name);
        coder.encodeInteger("count", count);
    }
    static std::shared_ptr<Archivable> make(KeyedUnarchiver& coder) {
        auto strict = std::make_shared<Strict>();
        // Checked before decoding so that absence is reported as missingKey. After that check,
        // value_or covers a key that is present but yields no string, which would leave nothing to
        // dereference.
        if (!coder.containsValue("name")) {
            coder.failWithError({ArchiveError::Kind::missingKey, "name"});
            return nullptr;
        }
        strict->name = coder.decodeString("name").value_or("");
        strict->count = coder.decodeInteger("count");
        // The object is returned even for a refused count such as -1, so the refusal rests on the
        // error given to the coder, not on a null result. Zero passes.
        if (strict->count < 0) coder.failWithError({ArchiveError::Kind::invalidValue, "count"});
        return strict;
    }
};

// Encodes whatever its function writes; lets a test lay out one record by hand.
class Scripted : public Archivable {
public:
    // The default name is the one roundTrip registers. An object with another name needs its own
    // factory to be read back.
    explicit Scripted(std::function<void(KeyedArchiver&)> script, std::string className = "Test.Scripted")
        : script_(std::move(script)), className_(std::move(className)) {}
    std::vector<std::string> archiveClassChain() const override { return {className_, "NSObject"}; }
    // Runs the script on each encoding. An empty std::function would throw std::bad_function_call
    // here.
    void encode(KeyedArchiver& coder) const override { script_(coder); }

private:
    std::function<void(KeyedArchiver&)> script_;
    std::string className_;
};

// The object a probe factory returns, so the root decodes as present.
class Probed : public Archivable {
public:
    std::vector<std::string> archiveClassChain() const override { return {"Test.Probed", "NSObject"}; }
    void encode(KeyedArchiver&) const override {}
};

// Returns a new registry each time, so a caller such as roundTrip can add classes without
// affecting other tests.
inline ClassRegistry sampleRegistry() {
    ClassRegistry registry;
    registry.registerClass("Test.Sample", &Sample::make);
    // Sample::make would build a plain Sample and lose the derived type, so this factory creates a
    // DerivedSample and reuses the inherited decode. The stated return type converts the pointer
    // to its base.
    registry.registerClass("Test.DerivedSample", [](KeyedUnarchiver& coder) -> std::shared_ptr<Archivable> {
        auto sample = std::make_shared<DerivedSample>();
        sample->decode(coder);
        return sample;
    });
    registry.registerClass("Test.Strict", &Strict::make);
    return registry;
}

// Archives one Scripted root written by `write`, then reads it back with `read` as the
// root's factory (Test.Scripted), together with the sample classes.
inline Result<std::shared_ptr<Archivable>, ArchiveError> roundTrip(std::function<void(KeyedArchiver&)> write,
                                                                   std::function<void(KeyedUnarchiver&)> read) {
    const auto bytes = KeyedArchiver::archivedData(Scripted(std::move(write)));
    ClassRegistry registry = sampleRegistry();
    // The checks in `read` run while the root is being decoded. Returning a Probed afterwards
    // keeps the root non-null, so a failure in the result comes from decoding, not from an absent
    // root.
    registry.registerClass("Test.Scripted", [read](KeyedUnarchiver& coder) -> std::shared_ptr<Archivable> {
        read(coder);
        return std::make_shared<Probed>();
    });
    return KeyedUnarchiver::unarchiveRoot(bytes, registry);
}

}  // namespace pelomar::archive::testing
