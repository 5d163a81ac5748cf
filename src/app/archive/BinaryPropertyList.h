#pragma once

#include "app/archive/ArchiveError.h"
#include "app/archive/ByteSink.h"
#include "app/base/Result.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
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
    // The same for readers that visit every object: no error is made, and object() tells
    // why when this returns false.
    bool parse(std::uint64_t index, Object& object) const { return parseObject(index, object) == Problem::none; }
    static bool isText(const Object& object) { return object.type == Type::ascii || object.type == Type::utf16; }

    bool boolean(const Object& object) const { return object.length != 0; }
    std::int64_t integer(const Object& object) const {
        // 8 bytes are signed in the format; 16 bytes were checked to fit in their low half.
        if (object.width == 16) return static_cast<std::int64_t>(read(object.payload + 8, 8));
        return static_cast<std::int64_t>(read(object.payload, object.width));
    }
    double real(const Object& object) const;
    std::uint32_t uid(const Object& object) const { return static_cast<std::uint32_t>(read(object.payload, object.width)); }
    // Valid UTF-8: invalid sequences and lone surrogates become U+FFFD.
    std::string text(const Object& object) const;
    // The bytes of a text that is plain ASCII, which is the text itself; empty otherwise.
    std::string_view asciiText(const Object& object) const;
    std::span<const std::uint8_t> data(const Object& object) const;
    // Reference i of an array, or of a dictionary (its keys, then its values); badReference
    // when it names no object.
    Result<std::uint64_t, ArchiveError> reference(const Object& object, std::uint64_t i) const;
    // The same, unchecked: the caller compares it with count().
    std::uint64_t referenceAt(const Object& object, std::uint64_t i) const {
        return read(object.payload + i * refSize_, refSize_);
    }

private:
    enum class Problem : std::uint8_t {
        none, offsetOutOfRange, unsupportedMarker, badIntegerSize, integerPastEnd, integerTooLarge, badRealSize,
        realPastEnd, badUIDSize, uidPastEnd, uidTooLarge, lengthPastEnd, badLengthMarker, contentsPastEnd
    };

    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    Problem parseObject(std::uint64_t index, Object& object) const;
    // Big-endian; every size the format uses (checked where it is read) is 1, 2, 4 or 8.
    std::uint64_t read(std::uint64_t offset, std::size_t size) const {
        const std::uint8_t* p = bytes_.data() + offset;
        switch (size) {
        case 1: return p[0];
        case 2: return (std::uint64_t{p[0]} << 8) | p[1];
        case 4: {
            std::uint32_t value = 0;
            std::memcpy(&value, p, 4);
            return std::endian::native == std::endian::little ? __builtin_bswap32(value) : value;
        }
        case 8: {
            std::uint64_t value = 0;
            std::memcpy(&value, p, 8);
            return std::endian::native == std::endian::little ? __builtin_bswap64(value) : value;
        }
        default: break;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) value = (value << 8) | p[i];
        return value;
    }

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
    // Hands the bytes to `sink` whenever a few hundred kilobytes have gathered, so that the
    // whole file is never held (nor its memory touched) at once.
    Writer(std::uint64_t objectCount, ByteSink sink);

    // Each object begins with this call, in the order of its number.
    void beginObject() {
        if (sink_ && out_.size() >= kPieceSize) handOver();
        const std::uint64_t offset = handedOver_ + out_.size();
        // Readers refuse files of 4 GB or more: 32 bits hold every offset worth writing.
        if (offset > 0xFFFFFFFFu) throw std::length_error("bplist::Writer: file too large");
        offsets_.push_back(static_cast<std::uint32_t>(offset));
    }
    void boolean(bool value) { out_.push_back(value ? 0x09 : 0x08); }
    void integer(std::int64_t value);
    void real(double value);
    void uid(std::uint32_t value);
    void text(std::string_view raw);  // ASCII stays 1 byte a character, anything else UTF-16
    void data(std::span<const std::uint8_t> bytes);
    void array(std::uint64_t length) { marker(0xA0, length); }
    void dictionary(std::uint64_t entries) { marker(0xD0, entries); }
    void reference(std::uint64_t object) { appendBigEndian(object, refSize_); }
    // The references of one array or dictionary at once: most of a large file is these.
    void references(std::span<const std::uint32_t> objects);

    // The whole file, with object 0 as its root; empty when a sink took the bytes.
    std::vector<std::uint8_t> finish();

private:
    static constexpr std::size_t kPieceSize = 256 * 1024;
    void handOver();

    void marker(std::uint8_t kind, std::uint64_t length);
    // `size` more bytes at the end, to be filled in place: one size check for a whole
    // value instead of one for each byte.
    std::uint8_t* extend(std::size_t size) {
        const std::size_t old = out_.size();
        out_.resize(old + size);
        return out_.data() + old;
    }
    void appendBigEndian(std::uint64_t value, std::size_t size) { storeBigEndian(extend(size), value, size); }
    static void storeBigEndian(std::uint8_t* p, std::uint64_t value, std::size_t size);
    // Each value in `size` bytes (1, 2, 4 or 8), one after the other.
    void appendAllBigEndian(std::span<const std::uint32_t> values, std::size_t size);

    std::vector<std::uint8_t> out_;  // with a sink, what was not handed over yet
    std::vector<std::uint32_t> offsets_;
    std::uint8_t refSize_;
    ByteSink sink_;
    std::uint64_t handedOver_ = 0;
};

// The smallest of 1, 2, 4 and 8 bytes that holds value.
std::uint8_t sizeFor(std::uint64_t value);

}  // namespace pelomar::archive::bplist
