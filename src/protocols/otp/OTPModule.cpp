/*
 * Encodes, decodes, merges and describes the six standard OTP module types, and dispatches over
 * the variant that holds any of them. On the way in, a parse checks the data size, pulls its
 * fields through a ModuleDataReader and asks that reader for an error just before it returns the
 * module. On the way out, writeData puts the same fields at the same offsets of the caller's
 * buffer. Merging works on modules of one type and averages them, except reference frames, which
 * must agree. Decimal text becomes wire integers through wholeProduct, without floating point.
 */
#include "protocols/otp/OTPModule.h"

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "protocols/otp/OTPAddress.h"
#include "protocols/otp/OTPLimits.h"

namespace pelomar::otp {
namespace {

using ModuleError = ModuleLayerValidationError;

// A full turn in millionths of a degree, the unit valueFromDegrees produces for rotations.
constexpr std::uint32_t kRotationModulus = 360'000'000;

// Consecutive 32-bit fields from `offset`, signed ones in two's complement.
template <typename Field>
void write32BitFields(std::span<std::uint8_t> out, std::size_t offset, std::initializer_list<Field> values) {
    // The step of 4 and the bit_cast to 32 bits both depend on this size.
    static_assert(sizeof(Field) == 4);
    for (Field value : values) {
        // The cast keeps the bit pattern, so -1 goes out as FF FF FF FF.
        writeUInt32(out, offset, std::bit_cast<std::uint32_t>(value));
        offset += 4;
    }
}

// Reads the fields of module data in wire order and keeps the first failure, read or range,
// so the first bad field decides the error.
class ModuleDataReader {
public:
    // The error texts need the identifier and length of the module being read, so they are kept
    // here for the whole parse.
    ModuleDataReader(ByteView data, OTPModuleIdentifier identifier, std::uint16_t moduleLength)
        : data_(data), identifier_(identifier), moduleLength_(moduleLength) {}

    // The readers return a plain value even when the read fails, so a parse can run through all
    // its fields and look at error() once.
    std::uint8_t uint8(std::size_t offset, const char* field) { return take(readUInt8(data_, offset), field); }
    std::uint16_t uint16(std::size_t offset, const char* field) { return take(readUInt16(data_, offset), field); }
    std::uint32_t uint32(std::size_t offset, const char* field) { return take(readUInt32(data_, offset), field); }
    std::int32_t int32(std::size_t offset, const char* field) { return take(readInt32(data_, offset), field); }

    template <typename T>
    void check(bool inRange, const char* field, T value) {
        // A failed read hands back 0, which may itself be out of range, as it is for a system
        // number. Testing error_ first keeps the read failure as the reported cause.
        if (!error_ && !inRange) {
            error_ = ModuleError::invalidValue(field, std::to_string(value), identifier_, moduleLength_);
        }
    }

    // Ask this before handing out a module: after a failed read or check, its fields may hold
    // placeholder zeros or values out of range.
    const std::optional<ModuleError>& error() const { return error_; }

private:
    template <typename T>
    T take(std::optional<T> value, const char* field) {
        // Records only the first failure, then returns zero so that the caller can go on to the
        // next field.
        if (!value) {
            if (!error_) error_ = ModuleError::unableToParse(field, moduleLength_);
            return T{};
        }
        return *value;
    }

    // A view, not a copy: the bytes must outlive the reader, which the parse functions ensure by
    // using it only within their own call.
    ByteView data_;
    OTPModuleIdentifier identifier_;
    std::uint16_t moduleLength_;
    std::optional<ModuleError> error_;
};

template <typename M>
ModuleDataReader readerFor(ByteView data) {
    // Takes identifier and length from M itself, so the error details cannot belong to a different
    // module type.
    return ModuleDataReader(data, M::identifier, M::moduleLength);
}

// The modules as M, or no value when any of them is of another type.
template <typename M>
std::optional<std::vector<const M*>> allOfType(std::span<const OTPModule> modules) {
    // The pointers refer into the caller's span and are good only as long as its modules are. An
    // empty span gives an empty list, not a missing one, and the merges test for the two cases
    // separately.
    std::vector<const M*> typed;
    typed.reserve(modules.size());
    for (const OTPModule& module : modules) {
        const M* m = std::get_if<M>(&module);
        // One module of another type voids the whole list, so a merge never averages just a part
        // of what it was given.
        if (!m) return std::nullopt;
        typed.push_back(m);
    }
    return typed;
}

// Sum in 64 bits, so many values near the 32-bit limits cannot overflow; truncated toward zero.
template <typename M, typename Field>
std::int64_t mean(const std::vector<const M*>& modules, Field field) {
    // The list must not be empty, or the division below would be by zero; each merge returns early
    // in that case.
    std::int64_t sum = 0;
    for (const M* m : modules) sum += static_cast<std::int64_t>(field(*m));
    // The count is made signed, because dividing by an unsigned 64-bit size would turn a negative
    // sum into a huge positive one. For -3 and -4 the result is -7 / 2 = -3.
    return sum / static_cast<std::int64_t>(modules.size());
}

// Takes 64 bits so that a mean can be clamped before it is narrowed; 32-bit arguments simply
// widen.
std::int32_t clampRotationVelAccel(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, OTPModuleRotationVelAccel::kMinimum,
                                                              OTPModuleRotationVelAccel::kMaximum));
}

// A decimal number as a whole text (C locale: an optional minus, digits with an optional
// point, an optional exponent; no blanks) times 10^`scale`, when the product is a whole
// number within Int64; no value otherwise. Worked on the digits, so 1.001 is exact.
std::optional<std::int64_t> wholeProduct(std::string_view text, int scale) {
    std::size_t at = 0;
    const bool negative = at < text.size() && text[at] == '-';
    if (negative) ++at;
    std::string digits;
    // Counts the powers of ten still to apply to the digits. With scale 6, "1.001" starts at 6 and
    // drops by one for each of three decimals, leaving digits 1001 and exponent 3, so 1001000.
    std::int64_t exponent = scale;
    bool anyDigit = false;
    for (bool point = false; at < text.size(); ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9') {
            anyDigit = true;
            // Leading zeros are not stored, yet those after the point still lower the exponent.
            // With scale 6, "0.05" leaves the digit 5 and exponent 4, so 50000. The first stored
            // digit is therefore never 0.
            if (!digits.empty() || c != '0') digits.push_back(c);
            if (point) --exponent;
            continue;
        }
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        break;
    }
    // Refuses empty text, a lone minus and a lone point, none of which has a digit.
    if (!anyDigit) return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        const bool negativeExponent = at < text.size() && text[at] == '-';
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
        // Text that ends right after the e or its sign, such as "1e" or "1e-", is no number. If
        // something other than a digit follows, as in "1ex", the test for leftover text below
        // refuses it.
        if (at == text.size()) return std::nullopt;
        std::int64_t written = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            // The cap keeps a very long exponent from overflowing while the rest of its digits are
            // still consumed.
            written = std::min<std::int64_t>(written * 10 + (text[at] - '0'), 1'000'000);
        }
        exponent += negativeExponent ? -written : written;
    }
    if (at != text.size()) return std::nullopt;
    // Only zeros were read, so no digit was stored. This must come before the loop below, which
    // looks at the last digit.
    if (digits.empty()) return 0;  // zero times anything

    // Digits shifted right must drop only zeros; shifted left they gain zeros.
    while (exponent < 0) {
        // With scale 6, "1.0000000" has exponent -1 and drops one zero to give 1000000, while
        // "0.0000001" would have to drop its 1 and gives no value. Finer input is refused, not
        // rounded.
        if (digits.back() != '0') return std::nullopt;
        digits.pop_back();
        ++exponent;
        if (digits.empty()) return 0;
    }
    // The largest Int64 has 19 digits, so a longer product cannot fit. Checking before the append
    // also stops "1e1000000" from building a string of a million zeros.
    if (static_cast<std::int64_t>(digits.size()) + exponent > 19) return std::nullopt;
    digits.append(static_cast<std::size_t>(exponent), '0');
    std::uint64_t magnitude = 0;
    for (const char c : digits) {
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The magnitude is held to the positive limit whatever the sign, so the negation below cannot
    // overflow.
    if (magnitude > limit) return std::nullopt;
    const auto value = static_cast<std::int64_t>(magnitude);
    return negative ? -value : value;
}

// Gives no value, instead of a clamped one, when the product does not fit 32 bits; the callers
// turn that into 0.
std::optional<std::int32_t> int32Product(std::string_view text, int scale) {
    const auto product = wholeProduct(text, scale);
    if (!product || *product < std::numeric_limits<std::int32_t>::min() ||
        *product > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*product);
}

}  // namespace

// Position

std::optional<OTPModulePosition::Scaling> scalingFromRawValue(std::uint8_t raw) {
    switch (raw) {
        case 0: return OTPModulePosition::Scaling::μm;
        case 1: return OTPModulePosition::Scaling::mm;
        default: return std::nullopt;
    }
}

std::string_view text(OTPModulePosition::Scaling scaling) {
    switch (scaling) {
        case OTPModulePosition::Scaling::μm: return "μm";
        case OTPModulePosition::Scaling::mm: return "mm";
    }
    // Reached only by a value that is not one of the enumerators.
    return {};
}

std::string OTPModulePosition::logDescription() const {
    return identifier.description() + " position x:" + std::to_string(x) + ", y:" + std::to_string(y) +
           ", z:" + std::to_string(z) + " scaling: " + std::string(text(scaling));
}

void OTPModulePosition::writeData(std::span<std::uint8_t> out) const {
    // The scaling takes the first byte, so the coordinates start at offset 1 and the data fills 13
    // bytes. The buffer must have room for them.
    writeBigEndian<std::uint8_t>(out, 0, scaling == Scaling::mm ? 0x80 : 0x00);
    write32BitFields<std::int32_t>(out, 1, {x, y, z});
}

Result<OTPModulePosition, ModuleLayerValidationError> OTPModulePosition::parse(ByteView data) {
    // Only too little data is refused; bytes beyond dataLength are ignored. The other parse
    // functions do the same.
    if (data.size() < dataLength) return fail(ModuleError::insufficientLength());
    auto reader = readerFor<OTPModulePosition>(data);
    OTPModulePosition module;
    // Flag 7 is the counterpart of the 0x80 that writeData sets for millimetres. The other flags
    // of this byte are not looked at.
    module.scaling = bitFlags(reader.uint8(0, "Options"))[7] ? Scaling::mm : Scaling::μm;
    module.x = reader.int32(1, "Position X");
    module.y = reader.int32(5, "Position Y");
    module.z = reader.int32(9, "Position Z");
    if (reader.error()) return fail(*reader.error());
    return module;
}

// Positions may arrive in different scalings, so each value is brought to millimetres before
// averaging, and the result is in millimetres even if all inputs were in micrometres.
OTPModuleMerge OTPModulePosition::merge(std::span<const OTPModule> modules) {
    const auto positions = allOfType<OTPModulePosition>(modules);
    if (!positions || positions->empty()) return {};
    const auto inMillimetres = [](const OTPModulePosition& p, std::int32_t value) {
        // Truncates each value before the mean: 1999 μm counts as 1 mm, and together with 4 mm
        // gives (1 + 4) / 2 = 2 mm.
        return p.scaling == Scaling::mm ? value : value / 1000;
    };
    OTPModulePosition merged;
    merged.scaling = Scaling::mm;
    // Narrowing is lossless, since a mean of 32-bit values lies between the smallest and the
    // largest of them.
    merged.x = static_cast<std::int32_t>(mean(*positions, [&](const auto& p) { return inMillimetres(p, p.x); }));
    merged.y = static_cast<std::int32_t>(mean(*positions, [&](const auto& p) { return inMillimetres(p, p.y); }));
    merged.z = static_cast<std::int32_t>(mean(*positions, [&](const auto& p) { return inMillimetres(p, p.z); }));
    return {merged, false};
}

// Position velocity and acceleration

std::string OTPModulePositionVelAccel::logDescription() const {
    return identifier.description() + " position vX:" + std::to_string(vX) + ", vY:" + std::to_string(vY) +
           ", vZ:" + std::to_string(vZ) + " aX:" + std::to_string(aX) + ", aY:" + std::to_string(aY) +
           ", aZ:" + std::to_string(aZ);
}

void OTPModulePositionVelAccel::writeData(std::span<std::uint8_t> out) const {
    // Velocities come first, then accelerations, 24 bytes in all; parse reads them back at offsets
    // 0 to 20 in this order.
    write32BitFields<std::int32_t>(out, 0, {vX, vY, vZ, aX, aY, aZ});
}

Result<OTPModulePositionVelAccel, ModuleLayerValidationError> OTPModulePositionVelAccel::parse(ByteView data) {
    if (data.size() < dataLength) return fail(ModuleError::insufficientLength());
    auto reader = readerFor<OTPModulePositionVelAccel>(data);
    OTPModulePositionVelAccel module;
    module.vX = reader.int32(0, "Position Velocity X");
    module.vY = reader.int32(4, "Position Velocity Y");
    module.vZ = reader.int32(8, "Position Velocity Z");
    module.aX = reader.int32(12, "Position Acceleration X");
    module.aY = reader.int32(16, "Position Acceleration Y");
    module.aZ = reader.int32(20, "Position Acceleration Z");
    if (reader.error()) return fail(*reader.error());
    return module;
}

OTPModuleMerge OTPModulePositionVelAccel::merge(std::span<const OTPModule> modules) {
    const auto all = allOfType<OTPModulePositionVelAccel>(modules);
    // Mixed types and an empty list both give the default result, without a module.
    if (!all || all->empty()) return {};
    OTPModulePositionVelAccel merged;
    merged.vX = static_cast<std::int32_t>(mean(*all, [](const auto& m) { return m.vX; }));
    merged.vY = static_cast<std::int32_t>(mean(*all, [](const auto& m) { return m.vY; }));
    merged.vZ = static_cast<std::int32_t>(mean(*all, [](const auto& m) { return m.vZ; }));
    merged.aX = static_cast<std::int32_t>(mean(*all, [](const auto& m) { return m.aX; }));
    merged.aY = static_cast<std::int32_t>(mean(*all, [](const auto& m) { return m.aY; }));
    merged.aZ = static_cast<std::int32_t>(mean(*all, [](const auto& m) { return m.aZ; }));
    return {merged, false};
}

// Rotation

OTPModuleRotation::OTPModuleRotation(std::uint32_t xValue, std::uint32_t yValue, std::uint32_t zValue)
    : x(xValue % kRotationModulus), y(yValue % kRotationModulus), z(zValue % kRotationModulus) {}

std::string OTPModuleRotation::logDescription() const {
    return identifier.description() + " rotation x:" + std::to_string(x) + ", y:" + std::to_string(y) +
           ", z:" + std::to_string(z);
}

void OTPModuleRotation::writeData(std::span<std::uint8_t> out) const {
    // Fields can be assigned without passing through the constructor, so they are limited again
    // here. This caps at kMaximum, whereas the constructor wraps: 361000000 given to the
    // constructor becomes 1000000.
    write32BitFields<std::uint32_t>(out, 0, {std::min(x, kMaximum), std::min(y, kMaximum), std::min(z, kMaximum)});
}

Result<OTPModuleRotation, ModuleLayerValidationError> OTPModuleRotation::parse(ByteView data) {
    if (data.size() < dataLength) return fail(ModuleError::insufficientLength());
    auto reader = readerFor<OTPModuleRotation>(data);
    const std::uint32_t rx = reader.uint32(0, "Rotation X");
    // Each check directly follows its read, so that of two bad fields the earlier one is reported.
    reader.check(rx <= kMaximum, "Rotation X", rx);
    const std::uint32_t ry = reader.uint32(4, "Rotation Y");
    reader.check(ry <= kMaximum, "Rotation Y", ry);
    const std::uint32_t rz = reader.uint32(8, "Rotation Z");
    reader.check(rz <= kMaximum, "Rotation Z", rz);
    if (reader.error()) return fail(*reader.error());
    // In range, so the constructor's reduction (three divisions) would change nothing.
    OTPModuleRotation module;
    module.x = rx;
    module.y = ry;
    module.z = rz;
    return module;
}

OTPModuleMerge OTPModuleRotation::merge(std::span<const OTPModule> modules) {
    const auto all = allOfType<OTPModuleRotation>(modules);
    if (!all || all->empty()) return {};
    const auto reduced = [&](auto field) {
        // The constructor's reduction does not cover fields assigned directly, so the mean is
        // reduced here to stay below a full turn.
        return static_cast<std::uint32_t>(mean(*all, field) % kRotationModulus);
    };
    OTPModuleRotation merged;
    merged.x = reduced([](const auto& m) { return m.x; });
    merged.y = reduced([](const auto& m) { return m.y; });
    merged.z = reduced([](const auto& m) { return m.z; });
    return {merged, false};
}

// Reads degrees into millionths, so "1.5" gives 1500000. Malformed text, negative numbers, parts
// finer than a millionth and products beyond 32 bits give 0; a product that fits but exceeds
// kMaximum gives kMaximum.
std::uint32_t OTPModuleRotation::valueFromDegrees(std::string_view degrees) {
    const auto product = wholeProduct(degrees, 6);
    if (!product || *product < 0 || *product > std::numeric_limits<std::uint32_t>::max()) return 0;
    return std::min(static_cast<std::uint32_t>(*product), kMaximum);
}

// Rotation velocity and acceleration

OTPModuleRotationVelAccel::OTPModuleRotationVelAccel(std::int32_t vXValue, std::int32_t vYValue,
                                                     std::int32_t vZValue, std::int32_t aXValue,
                                                     std::int32_t aYValue, std::int32_t aZValue)
    : vX(clampRotationVelAccel(vXValue)),
      vY(clampRotationVelAccel(vYValue)),
      vZ(clampRotationVelAccel(vZValue)),
      aX(clampRotationVelAccel(aXValue)),
      aY(clampRotationVelAccel(aYValue)),
      aZ(clampRotationVelAccel(aZValue)) {}

std::string OTPModuleRotationVelAccel::logDescription() const {
    return identifier.description() + " rotation vX:" + std::to_string(vX) + ", vY:" + std::to_string(vY) +
           ", vZ:" + std::to_string(vZ) + " aX:" + std::to_string(aX) + ", aY:" + std::to_string(aY) +
           ", aZ:" + std::to_string(aZ);
}

// Clamps once more while writing, because the fields may have been assigned after construction.
void OTPModuleRotationVelAccel::writeData(std::span<std::uint8_t> out) const {
    write32BitFields<std::int32_t>(out, 0,
                                   {clampRotationVelAccel(vX), clampRotationVelAccel(vY), clampRotationVelAccel(vZ),
                                    clampRotationVelAccel(aX), clampRotationVelAccel(aY), clampRotationVelAccel(aZ)});
}

Result<OTPModuleRotationVelAccel, ModuleLayerValidationError> OTPModuleRotationVelAccel::parse(ByteView data) {
    if (data.size() < dataLength) return fail(ModuleError::insufficientLength());
    auto reader = readerFor<OTPModuleRotationVelAccel>(data);
    // Reads and checks one field. The two labels differ on purpose of the error: a failed read
    // names "Rotation Velocity X", a value out of range only "Velocity X".
    const auto field = [&](std::size_t offset, const char* readLabel, const char* rangeLabel) {
        const std::int32_t value = reader.int32(offset, readLabel);
        reader.check(value >= kMinimum && value <= kMaximum, rangeLabel, value);
        return value;
    };
    const std::int32_t vx = field(0, "Rotation Velocity X", "Velocity X");
    const std::int32_t vy = field(4, "Rotation Velocity Y", "Velocity Y");
    const std::int32_t vz = field(8, "Rotation Velocity Z", "Velocity Z");
    const std::int32_t ax = field(12, "Rotation Acceleration X", "Acceleration X");
    const std::int32_t ay = field(16, "Rotation Acceleration Y", "Acceleration Y");
    const std::int32_t az = field(20, "Rotation Acceleration Z", "Acceleration Z");
    if (reader.error()) return fail(*reader.error());
    return OTPModuleRotationVelAccel(vx, vy, vz, ax, ay, az);
}

OTPModuleMerge OTPModuleRotationVelAccel::merge(std::span<const OTPModule> modules) {
    const auto all = allOfType<OTPModuleRotationVelAccel>(modules);
    if (!all || all->empty()) return {};
    OTPModuleRotationVelAccel merged;
    // The clamp takes the 64-bit mean directly, so the result keeps the type's limits even if an
    // input field was outside them.
    merged.vX = clampRotationVelAccel(mean(*all, [](const auto& m) { return m.vX; }));
    merged.vY = clampRotationVelAccel(mean(*all, [](const auto& m) { return m.vY; }));
    merged.vZ = clampRotationVelAccel(mean(*all, [](const auto& m) { return m.vZ; }));
    merged.aX = clampRotationVelAccel(mean(*all, [](const auto& m) { return m.aX; }));
    merged.aY = clampRotationVelAccel(mean(*all, [](const auto& m) { return m.aY; }));
    merged.aZ = clampRotationVelAccel(mean(*all, [](const auto& m) { return m.aZ; }));
    return {merged, false};
}

// Reads degrees into thousandths, so "1.5" stands for 1500 before clamping. A product that fits 32
// bits is clamped to the type's limits, but one that does not, or malformed text, gives 0 and not
// the nearest limit.
std::int32_t OTPModuleRotationVelAccel::valueFromDegrees(std::string_view degrees) {
    const auto product = int32Product(degrees, 3);
    return product ? clampRotationVelAccel(*product) : 0;
}

// Scale

std::string OTPModuleScale::logDescription() const {
    return identifier.description() + " scale x:" + std::to_string(x) + ", y:" + std::to_string(y) +
           ", z:" + std::to_string(z);
}

void OTPModuleScale::writeData(std::span<std::uint8_t> out) const { write32BitFields<std::int32_t>(out, 0, {x, y, z}); }

// Has no range checks: any 32-bit value is accepted as a scale, negative ones and zero included.
Result<OTPModuleScale, ModuleLayerValidationError> OTPModuleScale::parse(ByteView data) {
    if (data.size() < dataLength) return fail(ModuleError::insufficientLength());
    auto reader = readerFor<OTPModuleScale>(data);
    OTPModuleScale module;
    module.x = reader.int32(0, "Scale X");
    module.y = reader.int32(4, "Scale Y");
    module.z = reader.int32(8, "Scale Z");
    if (reader.error()) return fail(*reader.error());
    return module;
}

OTPModuleMerge OTPModuleScale::merge(std::span<const OTPModule> modules) {
    const auto all = allOfType<OTPModuleScale>(modules);
    if (!all || all->empty()) return {};
    OTPModuleScale merged;
    merged.x = static_cast<std::int32_t>(mean(*all, [](const auto& m) { return m.x; }));
    merged.y = static_cast<std::int32_t>(mean(*all, [](const auto& m) { return m.y; }));
    merged.z = static_cast<std::int32_t>(mean(*all, [](const auto& m) { return m.z; }));
    return {merged, false};
}

// Reads the scale into millionths, so "1.5" gives 1500000 and "-1" gives -1000000. Text that is
// malformed, too fine or too large gives 0, which a caller cannot tell from a real zero.
std::int32_t OTPModuleScale::valueFromScale(std::string_view scale) {
    return int32Product(scale, 6).value_or(0);
}

// Reference frame

std::string OTPModuleReferenceFrame::logDescription() const {
    return identifier.description() + " address: " + std::to_string(systemNumber) + "/" +
           std::to_string(groupNumber) + "/" + std::to_string(pointNumber);
}

// The fields are packed without padding at offsets 0, 1 and 3, for 7 bytes in all. Numbers are
// written as they stand, while parse refuses any outside the ranges of OTPLimits.h.
void OTPModuleReferenceFrame::writeData(std::span<std::uint8_t> out) const {
    writeBigEndian(out, 0, systemNumber);
    writeUInt16(out, 1, groupNumber);
    writeUInt32(out, 3, pointNumber);
}

Result<OTPModuleReferenceFrame, ModuleLayerValidationError> OTPModuleReferenceFrame::parse(ByteView data) {
    if (data.size() < dataLength) return fail(ModuleError::insufficientLength());
    auto reader = readerFor<OTPModuleReferenceFrame>(data);
    OTPModuleReferenceFrame module;
    module.systemNumber = reader.uint8(0, "System Number");
    reader.check(isValidSystemNumber(module.systemNumber), "System Number", module.systemNumber);
    module.groupNumber = reader.uint16(1, "Group Number");
    reader.check(isValidGroupNumber(module.groupNumber), "Group Number", module.groupNumber);
    module.pointNumber = reader.uint32(3, "Point Number");
    reader.check(isValidPointNumber(module.pointNumber), "Point Number", module.pointNumber);
    if (reader.error()) return fail(*reader.error());
    return module;
}

// Addresses cannot be averaged, so the frames must all be equal. Two frames of 1/2/3 merge into
// 1/2/3; 1/2/3 with 1/2/4 gives no module and sets the flag.
OTPModuleMerge OTPModuleReferenceFrame::merge(std::span<const OTPModule> modules) {
    const auto all = allOfType<OTPModuleReferenceFrame>(modules);
    if (!all) return {};
    // Must precede the use of front(), which needs an element. Unlike in the other merges, an
    // empty list sets the flag here, while a foreign type still gives the default result.
    if (all->empty()) return {std::nullopt, true};
    const OTPModuleReferenceFrame& first = *all->front();
    const bool allEqual = std::all_of(all->begin(), all->end(), [&](const auto* m) { return *m == first; });
    if (!allEqual) return {std::nullopt, true};
    return {first, false};
}

// Any module

OTPModuleIdentifier moduleIdentifier(const OTPModule& module) {
    // The visitor's argument is a const reference, so decay_t strips it down to the module type
    // whose static identifier is wanted.
    return std::visit([](const auto& m) { return std::decay_t<decltype(m)>::identifier; }, module);
}

std::string logDescription(const OTPModule& module) {
    return std::visit([](const auto& m) { return m.logDescription(); }, module);
}

Bytes moduleData(const OTPModule& module) {
    return std::visit([](const auto& m) { return m.moduleData(); }, module);
}

std::span<const OTPModuleType> standardModuleTypes() {
    // Static storage keeps the returned span valid after the call. A new standard type must be
    // added here for standardModuleType to find it.
    static constexpr std::array<OTPModuleType, 6> kTypes = {
        otpModuleType<OTPModulePosition>(),         otpModuleType<OTPModulePositionVelAccel>(),
        otpModuleType<OTPModuleRotation>(),         otpModuleType<OTPModuleRotationVelAccel>(),
        otpModuleType<OTPModuleScale>(),            otpModuleType<OTPModuleReferenceFrame>(),
    };
    return kTypes;
}

// Gives no value for an identifier outside the standard table, so callers must handle module types
// unknown here.
std::optional<OTPModuleType> standardModuleType(OTPModuleIdentifier identifier) {
    for (const OTPModuleType& type : standardModuleTypes()) {
        if (type.identifier == identifier) return type;
    }
    return std::nullopt;
}

std::span<const AssociatedModuleType> associatedModuleTypes() {
    // Each row puts a velocity and acceleration type first and the type it belongs to second.
    // Scale and reference frame have no row.
    static constexpr std::array<AssociatedModuleType, 2> kTable = {{
        {otpModuleType<OTPModulePositionVelAccel>(), otpModuleType<OTPModulePosition>()},
        {otpModuleType<OTPModuleRotationVelAccel>(), otpModuleType<OTPModuleRotation>()},
    }};
    return kTable;
}

}  // namespace pelomar::otp

std::size_t std::hash<pelomar::otp::OTPModuleReferenceFrame>::operator()(
    const pelomar::otp::OTPModuleReferenceFrame& f) const noexcept {
    // Uses just the three address numbers, so frames with the same address hash alike, as
    // unordered containers require of equal keys.
    return pelomar::otp::hashOTPAddress(f.systemNumber, f.groupNumber, f.pointNumber);
}
