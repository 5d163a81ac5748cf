/*
 * Reads and writes binary property lists: a header, the objects, a table of their offsets and a
 * trailer. Reading starts at the end: open checks the trailer, whose count, widths and table
 * position bound the later reads; parseObject then locates and bounds one object, and the
 * accessors decode its payload without checking those bounds again. Writing runs forwards: objects
 * are appended in index order and finish, called last, adds the table and trailer. With a sink,
 * the buffer leaves in pieces and handedOver_ keeps positions counted from the start of the file.
 */
#include "app/archive/BinaryPropertyList.h"

#include "app/archive/PropertyList.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace pelomar::archive::bplist {

namespace {

constexpr std::uint8_t kMagic[] = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
// Eight: a braced list of characters, unlike a string literal, has no terminating zero to count.
constexpr std::size_t kMagicSize = sizeof(kMagic);
// 6 filler bytes, the width of an offset, the width of a reference, then object count, root index
// and table position of 8 bytes each: 6 + 1 + 1 + 24 = 32.
constexpr std::size_t kTrailerSize = 32;

ArchiveError malformed(std::string detail) {
    return {ArchiveError::Kind::malformed, std::move(detail)};
}

bool isPowerOfTwoUpTo8(std::uint64_t size) {
    return size == 1 || size == 2 || size == 4 || size == 8;
}

// Surrogates must be resolved by the caller, as they would be encoded here like any other code.
// Example: 0x20AC takes the third branch and gives E2 82 AC.
void appendUTF8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool isASCII(std::string_view text) {
    // The cast matters where char is signed: a byte from 0x80 up would be negative and pass the
    // test. An empty text counts as ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// The smallest width of 1, 2, 4 or 8 bytes that holds the value: 0xFF takes 1, 0x100 takes 2 and
// 0x10000 takes 4, never 3.
std::uint8_t sizeFor(std::uint64_t value) {
    if (value <= 0xFF) return 1;
    if (value <= 0xFFFF) return 2;
    if (value <= 0xFFFFFFFF) return 4;
    return 8;
}

Result<Reader, ArchiveError> Reader::open(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kMagicSize || std::memcmp(bytes.data(), kMagic, kMagicSize) != 0) {
        const std::size_t n = std::min(bytes.size(), kMagicSize);
        // A file cut off inside the magic, such as "bpl", is a damaged archive rather than a
        // foreign file. An empty one has nothing to match and is reported as not an archive.
        if (n > 0 && std::memcmp(bytes.data(), kMagic, n) == 0) return fail(malformed("truncated"));
        return fail(ArchiveError{ArchiveError::Kind::notAnArchive, "not a binary property list"});
    }
    if (bytes.size() < kMagicSize + kTrailerSize) return fail(malformed("truncated"));
    // Keeps positions within 32 bits, the width ArchiveTable has for its offsets, and so keeps
    // sums of positions far from overflowing 64 bits.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return fail(malformed("file too large"));

    Reader reader(bytes);
    const std::uint64_t trailer = bytes.size() - kTrailerSize;
    reader.offsetSize_ = bytes[trailer + 6];
    reader.refSize_ = bytes[trailer + 7];
    reader.count_ = reader.read(trailer + 8, 8);
    reader.root_ = reader.read(trailer + 16, 8);
    reader.tableOffset_ = reader.read(trailer + 24, 8);
    // Must come before the object count check, which divides by offsetSize_; a width of 0 is
    // refused here.
    if (!isPowerOfTwoUpTo8(reader.offsetSize_) || !isPowerOfTwoUpTo8(reader.refSize_)) {
        return fail(malformed("bad trailer sizes"));
    }
    if (reader.tableOffset_ < kMagicSize || reader.tableOffset_ > trailer) {
        return fail(malformed("bad offset table position"));
    }
    // Divides instead of multiplying, because count times width could wrap: 2^61 entries of 8
    // bytes would come out as 0. A table that starts right at the trailer has room for 0 entries
    // and fails here too.
    if (reader.count_ == 0 || reader.count_ > (trailer - reader.tableOffset_) / reader.offsetSize_) {
        return fail(malformed("bad object count"));
    }
    if (reader.root_ >= reader.count_) return fail(ArchiveError{ArchiveError::Kind::badReference, "root object"});
    return reader;
}

// The index must be below count_, or the table entry is read from outside the table. Returns a
// code and builds no message; object() makes the text. When the result is not Problem::none, the
// object may be half filled and must not be used.
Reader::Problem Reader::parseObject(std::uint64_t index, Object& object) const {
    const std::uint64_t offset = read(tableOffset_ + index * offsetSize_, offsetSize_);
    if (offset < kMagicSize || offset >= tableOffset_) return Problem::offsetOutOfRange;
    // Objects lie between the header and the offset table.
    const std::uint64_t end = tableOffset_;
    std::uint64_t pos = offset + 1;
    // Subtracts rather than adding to pos, so a huge size cannot wrap. This needs pos <= end,
    // which holds because offset is below end and pos advances only over bytes already found to
    // fit.
    auto fits = [&](std::uint64_t size) { return size <= end - pos; };
    const std::uint8_t marker = bytes_[offset];
    const std::uint8_t info = marker & 0x0F;
    object = Object{};
    object.payload = pos;

    switch (marker >> 4) {
    case 0x0:
        if (info != 0x8 && info != 0x9) return Problem::unsupportedMarker;
        object.type = Type::boolean;
        // A boolean has no payload; its value is kept in length as 0 or 1.
        object.length = info == 0x9;
        return Problem::none;
    case 0x1: {
        if (info > 4) return Problem::badIntegerSize;
        object.type = Type::integer;
        // The low half of the marker is the power of two: 0 means 1 byte, 3 means 8 and 4 means
        // 16.
        object.width = static_cast<std::uint8_t>(1u << info);
        if (!fits(object.width)) return Problem::integerPastEnd;
        if (object.width == 16) {
            // Only 128-bit values that fit 64 bits signed are read as integers.
            const std::uint64_t high = read(pos, 8);
            // The high half must merely repeat the sign of the low half. High 0 with low
            // 0x8000000000000000 is 2^63, one too many for a signed integer: the low half looks
            // negative, the high half is not all ones, and the value is refused.
            const bool negative = (read(pos + 8, 8) >> 63) != 0;
            if (high != (negative ? ~std::uint64_t{0} : 0)) return Problem::integerTooLarge;
        }
        return Problem::none;
    }
    case 0x2:
        if (info != 2 && info != 3) return Problem::badRealSize;
        object.type = Type::real;
        object.width = static_cast<std::uint8_t>(1u << info);
        if (!fits(object.width)) return Problem::realPastEnd;
        return Problem::none;
    case 0x8:
        object.type = Type::uid;
        // Unlike integers, a UID stores its width less one: 0x80 has 1 byte, 0x83 has 4. The value
        // must fit 32 bits even when 8 bytes are stored.
        object.width = static_cast<std::uint8_t>(info + 1);
        if (!isPowerOfTwoUpTo8(object.width)) return Problem::badUIDSize;
        if (!fits(object.width)) return Problem::uidPastEnd;
        if (read(pos, object.width) > std::numeric_limits<std::uint32_t>::max()) return Problem::uidTooLarge;
        return Problem::none;
    // The kinds from here on have a length and leave the switch to share the code that reads it.
    case 0x4: object.type = Type::data; break;
    case 0x5: object.type = Type::ascii; break;
    case 0x6: object.type = Type::utf16; break;
    case 0xA: object.type = Type::array; break;
    case 0xD: object.type = Type::dictionary; break;
    default:
        return Problem::unsupportedMarker;
    }

    object.length = info;
    // Lengths up to 14 sit in the marker; 15 says that an integer object with the length follows.
    // 5F 10 14 is an ASCII text of 20 characters whose payload starts three bytes after the
    // object's offset.
    if (info == 0x0F) {
        if (!fits(1)) return Problem::lengthPastEnd;
        const std::uint8_t lengthMarker = bytes_[pos];
        if ((lengthMarker >> 4) != 0x1 || (lengthMarker & 0x0F) > 3) return Problem::badLengthMarker;
        const std::uint64_t size = std::uint64_t{1} << (lengthMarker & 0x0F);
        ++pos;
        if (!fits(size)) return Problem::lengthPastEnd;
        object.length = read(pos, size);
        pos += size;
    }
    object.payload = pos;
    const std::uint64_t space = end - pos;
    // Length counts UTF-16 units, elements or pairs, so it is compared in those units; a
    // dictionary pair takes two references. Dividing the space avoids overflow, and the check also
    // bounds what text() reserves.
    const std::uint64_t unit = object.type == Type::utf16        ? 2
                               : object.type == Type::array      ? refSize_
                               : object.type == Type::dictionary ? 2u * refSize_
                                                                 : 1;
    if (object.length > space / unit) return Problem::contentsPastEnd;
    return Problem::none;
}

Result<Object, ArchiveError> Reader::object(std::uint64_t index) const {
    Object object;
    const Problem problem = parseObject(index, object);
    if (problem == Problem::none) return object;
    const std::string where = "object " + std::to_string(index);
    // Values that are well formed but too large get their own error kinds. An unsupported marker
    // leaves the switch for the last return.
    switch (problem) {
    case Problem::none: break;
    case Problem::offsetOutOfRange: return fail(malformed("offset of " + where + " out of range"));
    case Problem::unsupportedMarker: break;
    case Problem::badIntegerSize: return fail(malformed("bad integer size in " + where));
    case Problem::integerPastEnd: return fail(malformed("integer past end in " + where));
    case Problem::integerTooLarge:
        return fail(ArchiveError{ArchiveError::Kind::invalidValue, "integer too large in " + where});
    case Problem::badRealSize: return fail(malformed("bad real size in " + where));
    case Problem::realPastEnd: return fail(malformed("real past end in " + where));
    case Problem::badUIDSize: return fail(malformed("bad UID size in " + where));
    case Problem::uidPastEnd: return fail(malformed("UID past end in " + where));
    case Problem::uidTooLarge: return fail(ArchiveError{ArchiveError::Kind::badReference, "UID too large in " + where});
    case Problem::lengthPastEnd: return fail(malformed("length past end in " + where));
    case Problem::badLengthMarker: return fail(malformed("bad length marker in " + where));
    case Problem::contentsPastEnd: return fail(malformed("contents past end in " + where));
    }
    return fail(malformed("unsupported marker in " + where));
}

double Reader::real(const Object& object) const {
    const std::uint64_t bits = read(object.payload, object.width);
    // The four bytes are the bits of a float, so they are first reinterpreted at that width;
    // widening to double is then exact.
    if (object.width == 4) {
        float value = 0;
        const auto narrow = static_cast<std::uint32_t>(bits);
        std::memcpy(&value, &narrow, sizeof value);
        return value;
    }
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A view into the file's bytes, without a copy, valid as long as they are. Empty means an empty
// text or one that needs text(): stored as UTF-16, or marked ASCII but holding bytes from 0x80 up.
std::string_view Reader::asciiText(const Object& object) const {
    if (object.type != Type::ascii) return {};
    const std::string_view text(reinterpret_cast<const char*>(bytes_.data() + object.payload), object.length);
    return isASCII(text) ? text : std::string_view();
}

std::string Reader::text(const Object& object) const {
    if (object.type == Type::ascii) {
        return validUTF8(std::string_view(reinterpret_cast<const char*>(bytes_.data() + object.payload), object.length));
    }
    std::string out;
    // A lower bound: a single unit gives at least one byte, and a surrogate pair gives four for
    // its two units.
    out.reserve(object.length);
    for (std::uint64_t i = 0; i < object.length; ++i) {
        std::uint32_t unit = static_cast<std::uint32_t>(read(object.payload + 2 * i, 2));
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < object.length) {
            const auto low = static_cast<std::uint32_t>(read(object.payload + 2 * (i + 1), 2));
            if (low >= 0xDC00 && low < 0xE000) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The second unit is
                // skipped, being already used.
                appendUTF8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // Replaced by U+FFFD, since a surrogate has no valid UTF-8 form. After a high surrogate
        // without its partner, the next unit is still decoded on its own.
        if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;  // a lone surrogate
        appendUTF8(out, unit);
    }
    return out;
}

std::span<const std::uint8_t> Reader::data(const Object& object) const {
    return bytes_.subspan(object.payload, object.length);
}

// The target is checked, but i is not: it must be below the length of an array, or below twice the
// length of a dictionary, the range parseObject has bounded.
Result<std::uint64_t, ArchiveError> Reader::reference(const Object& object, std::uint64_t i) const {
    const std::uint64_t target = read(object.payload + i * refSize_, refSize_);
    if (target >= count_) return fail(ArchiveError{ArchiveError::Kind::badReference, "reference out of range"});
    return target;
}

// The reference width is fixed before the first object, so the count must be known in advance and
// be at least 1. The largest index decides: 256 objects still use 1-byte references, 257 use 2.
Writer::Writer(std::uint64_t objectCount, std::size_t expectedBytes) : refSize_(sizeFor(objectCount - 1)) {
    out_.reserve(expectedBytes + kMagicSize + kTrailerSize);
    out_.assign(kMagic, kMagic + kMagicSize);
    offsets_.reserve(objectCount);
}

Writer::Writer(std::uint64_t objectCount, ByteSink sink) : refSize_(sizeFor(objectCount - 1)), sink_(std::move(sink)) {
    // A piece and the largest object that may follow it before the next hand-over.
    out_.reserve(2 * kPieceSize);
    out_.assign(kMagic, kMagic + kMagicSize);
    offsets_.reserve(objectCount);
}

void Writer::handOver() {
    if (out_.empty()) return;
    sink_(out_);
    // Counted before the buffer is cleared, as the size is gone afterwards. Clearing keeps the
    // capacity for the next piece.
    handedOver_ += out_.size();
    out_.clear();
}

// The caller provides room for size bytes at p. Higher bytes of a value that does not fit are
// dropped. The words are copied with memcpy because p often follows a marker byte and need not be
// aligned.
void Writer::storeBigEndian(std::uint8_t* p, std::uint64_t value, std::size_t size) {
    switch (size) {
    case 1: p[0] = static_cast<std::uint8_t>(value); return;
    case 2:
        p[0] = static_cast<std::uint8_t>(value >> 8);
        p[1] = static_cast<std::uint8_t>(value);
        return;
    case 4: {
        auto word = static_cast<std::uint32_t>(value);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
        std::memcpy(p, &word, 4);
        return;
    }
    case 8:
        if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
        std::memcpy(p, &value, 8);
        return;
    default:
        for (std::size_t i = size; i-- > 0;) *p++ = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void Writer::appendAllBigEndian(std::span<const std::uint32_t> values, std::size_t size) {
    // Room for the whole run is taken once, so p stays valid through the loops; nothing else may
    // be appended meanwhile.
    std::uint8_t* p = extend(values.size() * size);
    // One loop per size, so that the loop body is a load, a swap and a store.
    switch (size) {
    case 1:
        for (const std::uint32_t value : values) *p++ = static_cast<std::uint8_t>(value);
        return;
    case 2:
        for (const std::uint32_t value : values) {
            p[0] = static_cast<std::uint8_t>(value >> 8);
            p[1] = static_cast<std::uint8_t>(value);
            p += 2;
        }
        return;
    case 4:
        for (const std::uint32_t value : values) {
            storeBigEndian(p, value, 4);
            p += 4;
        }
        return;
    default:
        for (const std::uint32_t value : values) {
            storeBigEndian(p, value, size);
            p += size;
        }
    }
}

// Indexes must be below the count given to the constructor. With 1-byte references, index 300
// would be stored as 44.
void Writer::references(std::span<const std::uint32_t> objects) { appendAllBigEndian(objects, refSize_); }

void Writer::integer(std::int64_t value) {
    // Shorter integers are read as unsigned in this format, so a negative number takes 8 bytes
    // whatever its size: -1 in one byte would read back as 255.
    if (value < 0) {
        std::uint8_t* p = extend(9);
        p[0] = 0x13;
        storeBigEndian(p + 1, static_cast<std::uint64_t>(value), 8);
        return;
    }
    const auto unsignedValue = static_cast<std::uint64_t>(value);
    const std::uint8_t size = sizeFor(unsignedValue);
    std::uint8_t* p = extend(1 + std::size_t{size});
    // The marker holds the power of two of the width: 300 needs 2 bytes and becomes 11 01 2C.
    p[0] = static_cast<std::uint8_t>(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3));
    storeBigEndian(p + 1, unsignedValue, size);
}

void Writer::real(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::uint8_t* p = extend(9);
    p[0] = 0x23;
    storeBigEndian(p + 1, bits, 8);
}

void Writer::uid(std::uint32_t value) {
    const std::uint8_t size = value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : 4;
    std::uint8_t* p = extend(1 + std::size_t{size});
    p[0] = static_cast<std::uint8_t>(0x80 | (size - 1));
    storeBigEndian(p + 1, value, size);
}

// The low four bits of kind must be 0, as the length goes there. Length 14 still fits; 15 is
// written as 0F in the marker, followed by the integer object 10 0F.
void Writer::marker(std::uint8_t kind, std::uint64_t length) {
    if (length < 15) {
        out_.push_back(static_cast<std::uint8_t>(kind | length));
    } else {
        out_.push_back(static_cast<std::uint8_t>(kind | 0x0F));
        integer(static_cast<std::int64_t>(length));
    }
}

void Writer::text(std::string_view raw) {
    if (isASCII(raw)) {
        marker(0x50, raw.size());
        out_.insert(out_.end(), raw.begin(), raw.end());
        return;
    }
    // The loop below takes the sequence length from the lead byte and reads the rest unchecked, so
    // it depends on valid UTF-8.
    const std::string text = validUTF8(raw);
    std::vector<std::uint16_t> units;
    units.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        if (code >= 0x10000) {
            code -= 0x10000;
            // 0x1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the lower
            // ten, 0x200, give DE00, the reverse of Reader::text.
            units.push_back(static_cast<std::uint16_t>(0xD800 | (code >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 | (code & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(code));
        }
    }
    // The length counts units, not characters: a text of one character above 0xFFFF has length 2
    // and marker 0x62.
    marker(0x60, units.size());
    std::uint8_t* p = extend(2 * units.size());
    for (std::uint16_t unit : units) {
        storeBigEndian(p, unit, 2);
        p += 2;
    }
}

void Writer::data(std::span<const std::uint8_t> bytes) {
    marker(0x40, bytes.size());
    out_.insert(out_.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> Writer::finish() {
    // Taken before any table byte is appended. Objects start below this position, so the width
    // that holds it holds their offsets too.
    const std::uint64_t tableOffset = handedOver_ + out_.size();
    const std::uint8_t offsetSize = sizeFor(tableOffset);
    if (sink_) {
        // The offset table too goes in pieces.
        const std::size_t perPiece = kPieceSize / offsetSize;
        for (std::size_t first = 0; first < offsets_.size(); first += perPiece) {
            // Empties the buffer before the next part of the table. The first pass sends the
            // objects still waiting; the last part stays and leaves with the trailer.
            handOver();
            appendAllBigEndian({offsets_.data() + first, std::min(perPiece, offsets_.size() - first)}, offsetSize);
        }
    } else {
        out_.reserve(out_.size() + offsets_.size() * offsetSize + kTrailerSize);
        appendAllBigEndian(offsets_, offsetSize);
    }
    out_.insert(out_.end(), 6, 0);
    out_.push_back(offsetSize);
    out_.push_back(refSize_);
    appendBigEndian(offsets_.size(), 8);
    // The root is object 0, so the caller must write the root first.
    appendBigEndian(0, 8);
    appendBigEndian(tableOffset, 8);
    if (sink_) {
        handOver();
        return {};
    }
    // A member is not moved on return by itself; without std::move the whole file would be copied.
    return std::move(out_);
}

}  // namespace pelomar::archive::bplist
