#pragma once

#include "app/archive/ArchiveError.h"
#include "app/base/Result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The "bplist00" container one object at a time: the keyed archive and the general
// property-list tree both read and write their files through it. Used only inside this folder.
namespace pelomar::archive::bplist {

enum class Type : std::uint8_t { boolean, integer, real, uid, ascii, utf16, data, array, dictionary };

// One object as its marker describes it. Every length is checked against the file: the
// contents (or references) of an object always lie between its marker and the offset table.
struct Object {
    Type type = Type::boolean;
    std::uint8_t width = 0;    // integer, real, UID: bytes of the value
    std::uint64_t length = 0;  // texts: characters; data: bytes; array: elements; dictionary: entries
    std::uint64_t payload = 0; // offset of the contents
};

class Reader {
public:
    // Checks the header, the trailer and the place of the offset table; no object is read yet.
    static Result<Reader, ArchiveError> open(std::span<const std::uint8_t> bytes);

    std::uint64_t count() const { return count_; }
    std::uint64_t root() const { return root_; }
    std::uint8_t referenceSize() const { return refSize_; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

    // The object's marker and length; its references are checked only when read.
    Result<Object, ArchiveError> object(std::uint64_t index) const;
    static bool isText(const Object& object) { return object.type == Type::ascii || object.type == Type::utf16; }

    bool boolean(const Object& object) const { return object.length != 0; }
    std::int64_t integer(const Object& object) const;
    double real(const Object& object) const;
    std::uint32_t uid(const Object& object) const;
    // Valid UTF-8: invalid sequences and lone surrogates become U+FFFD.
    std::string text(const Object& object) const;
    // The bytes of a text that is plain ASCII, which is the text itself; empty otherwise.
    std::string_view asciiText(const Object& object) const;
    std::span<const std::uint8_t> data(const Object& object) const;
    // Reference i of an array, or of a dictionary (its keys, then its values); badReference
    // when it names no object.
    Result<std::uint64_t, ArchiveError> reference(const Object& object, std::uint64_t i) const;

private:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t read(std::uint64_t offset, std::size_t size) const;

    std::span<const std::uint8_t> bytes_;
    std::uint8_t offsetSize_ = 0;
    std::uint8_t refSize_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t root_ = 0;
    std::uint64_t tableOffset_ = 0;
};

// Writes objects one after the other, then the offset table and the trailer. Sizes are 1,
// 2, 4 or 8 bytes, as every reader accepts; equal scalars are the caller's to share.
class Writer {
public:
    explicit Writer(std::uint64_t objectCount, std::size_t expectedBytes = 0);

    // Each object begins with this call, in the order of its number.
    void beginObject() { offsets_.push_back(out_.size()); }
    void boolean(bool value) { out_.push_back(value ? 0x09 : 0x08); }
    void integer(std::int64_t value);
    void real(double value);
    void uid(std::uint32_t value);
    void text(std::string_view raw);  // ASCII stays 1 byte a character, anything else UTF-16
    void data(std::span<const std::uint8_t> bytes);
    void array(std::uint64_t length) { marker(0xA0, length); }
    void dictionary(std::uint64_t entries) { marker(0xD0, entries); }
    void reference(std::uint64_t object) { appendBigEndian(object, refSize_); }

    // The whole file, with object 0 as its root.
    std::vector<std::uint8_t> finish();

private:
    void marker(std::uint8_t kind, std::uint64_t length);
    void appendBigEndian(std::uint64_t value, std::size_t size);

    std::vector<std::uint8_t> out_;
    std::vector<std::uint64_t> offsets_;
    std::uint8_t refSize_;
};

// The smallest of 1, 2, 4 and 8 bytes that holds value.
std::uint8_t sizeFor(std::uint64_t value);

}  // namespace pelomar::archive::bplist
