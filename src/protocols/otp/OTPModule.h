#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/base/Result.h"
#include "protocols/otp/ByteCodec.h"
#include "protocols/otp/ModuleLayerValidationError.h"
#include "protocols/otp/OTPModuleIdentifier.h"

namespace pelomar::otp {

struct OTPModulePosition;
struct OTPModulePositionVelAccel;
struct OTPModuleRotation;
struct OTPModuleRotationVelAccel;
struct OTPModuleScale;
struct OTPModuleReferenceFrame;
struct OTPModuleMerge;

// A module value of any of the standard's six types. Two modules are equal (the consumer's
// change test) exactly when they are of one type with equal values.
using OTPModule = std::variant<OTPModulePosition, OTPModulePositionVelAccel, OTPModuleRotation,
                               OTPModuleRotationVelAccel, OTPModuleScale, OTPModuleReferenceFrame>;

// Every type below offers: identifier, dataLength, moduleLength (the whole module layer),
// logDescription(), writeData(out) (the data bytes into the first dataLength bytes of
// `out`) and moduleData() (those bytes), parse(moduleData) (reads the start of the bytes,
// ignores the rest) and merge(modules).

template <typename Module>
Bytes dataOf(const Module& module) {
    Bytes data(Module::dataLength);
    module.writeData(data);
    return data;
}

struct OTPModulePosition {
    enum class Scaling : std::uint8_t { μm = 0, mm = 1 };

    static constexpr OTPModuleIdentifier identifier{0, 1};
    static constexpr std::uint16_t dataLength = 13;
    static constexpr std::uint16_t moduleLength = 6 + dataLength;

    Scaling scaling = Scaling::μm;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;

    std::string logDescription() const;
    void writeData(std::span<std::uint8_t> out) const;
    Bytes moduleData() const { return dataOf(*this); }
    static Result<OTPModulePosition, ModuleLayerValidationError> parse(ByteView moduleData);
    // Each value in millimetres first (micrometres truncated toward zero), then the mean.
    static OTPModuleMerge merge(std::span<const OTPModule> modules);

    friend bool operator==(const OTPModulePosition&, const OTPModulePosition&) = default;
};

std::optional<OTPModulePosition::Scaling> scalingFromRawValue(std::uint8_t raw);
std::string_view text(OTPModulePosition::Scaling scaling);

// Micrometres per second and per second squared, neither limited nor converted.
struct OTPModulePositionVelAccel {
    static constexpr OTPModuleIdentifier identifier{0, 2};
    static constexpr std::uint16_t dataLength = 24;
    static constexpr std::uint16_t moduleLength = 6 + dataLength;

    std::int32_t vX = 0;
    std::int32_t vY = 0;
    std::int32_t vZ = 0;
    std::int32_t aX = 0;
    std::int32_t aY = 0;
    std::int32_t aZ = 0;

    std::string logDescription() const;
    void writeData(std::span<std::uint8_t> out) const;
    Bytes moduleData() const { return dataOf(*this); }
    static Result<OTPModulePositionVelAccel, ModuleLayerValidationError> parse(ByteView moduleData);
    static OTPModuleMerge merge(std::span<const OTPModule> modules);

    friend bool operator==(const OTPModulePositionVelAccel&, const OTPModulePositionVelAccel&) = default;
};

// Millionths of a degree.
struct OTPModuleRotation {
    static constexpr OTPModuleIdentifier identifier{0, 3};
    static constexpr std::uint16_t dataLength = 12;
    static constexpr std::uint16_t moduleLength = 6 + dataLength;
    static constexpr std::uint32_t kMinimum = 0;
    static constexpr std::uint32_t kMaximum = 359'999'999;

    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t z = 0;

    OTPModuleRotation() = default;
    // Each value reduced modulo 360,000,000.
    OTPModuleRotation(std::uint32_t xValue, std::uint32_t yValue, std::uint32_t zValue);

    std::string logDescription() const;
    // Values above kMaximum are written as kMaximum.
    void writeData(std::span<std::uint8_t> out) const;
    Bytes moduleData() const { return dataOf(*this); }
    static Result<OTPModuleRotation, ModuleLayerValidationError> parse(ByteView moduleData);
    // The plain mean of each axis, reduced modulo 360,000,000.
    static OTPModuleMerge merge(std::span<const OTPModule> modules);
    // Degrees as decimal text; 0 for anything that is no number or no whole millionth.
    static std::uint32_t valueFromDegrees(std::string_view degrees);

    friend bool operator==(const OTPModuleRotation&, const OTPModuleRotation&) = default;
};

// Thousandths of a degree per second and per second squared.
struct OTPModuleRotationVelAccel {
    static constexpr OTPModuleIdentifier identifier{0, 4};
    static constexpr std::uint16_t dataLength = 24;
    static constexpr std::uint16_t moduleLength = 6 + dataLength;
    static constexpr std::int32_t kMinimum = -360'000'000;
    static constexpr std::int32_t kMaximum = 360'000'000;

    std::int32_t vX = 0;
    std::int32_t vY = 0;
    std::int32_t vZ = 0;
    std::int32_t aX = 0;
    std::int32_t aY = 0;
    std::int32_t aZ = 0;

    OTPModuleRotationVelAccel() = default;
    // Each value clamped into kMinimum...kMaximum.
    OTPModuleRotationVelAccel(std::int32_t vXValue, std::int32_t vYValue, std::int32_t vZValue,
                              std::int32_t aXValue, std::int32_t aYValue, std::int32_t aZValue);

    std::string logDescription() const;
    // Values are clamped into kMinimum...kMaximum as they are written.
    void writeData(std::span<std::uint8_t> out) const;
    Bytes moduleData() const { return dataOf(*this); }
    static Result<OTPModuleRotationVelAccel, ModuleLayerValidationError> parse(ByteView moduleData);
    static OTPModuleMerge merge(std::span<const OTPModule> modules);
    static std::int32_t valueFromDegrees(std::string_view degrees);

    friend bool operator==(const OTPModuleRotationVelAccel&, const OTPModuleRotationVelAccel&) = default;
};

// Millionths: 1,000,000 is unit scale, and the default.
struct OTPModuleScale {
    static constexpr OTPModuleIdentifier identifier{0, 5};
    static constexpr std::uint16_t dataLength = 12;
    static constexpr std::uint16_t moduleLength = 6 + dataLength;

    std::int32_t x = 1'000'000;
    std::int32_t y = 1'000'000;
    std::int32_t z = 1'000'000;

    std::string logDescription() const;
    void writeData(std::span<std::uint8_t> out) const;
    Bytes moduleData() const { return dataOf(*this); }
    static Result<OTPModuleScale, ModuleLayerValidationError> parse(ByteView moduleData);
    static OTPModuleMerge merge(std::span<const OTPModule> modules);
    static std::int32_t valueFromScale(std::string_view scale);

    friend bool operator==(const OTPModuleScale&, const OTPModuleScale&) = default;
};

// The address of the point in whose frame this point's values are given. Not validated
// when built; validated when parsed.
struct OTPModuleReferenceFrame {
    static constexpr OTPModuleIdentifier identifier{0, 6};
    static constexpr std::uint16_t dataLength = 7;
    static constexpr std::uint16_t moduleLength = 6 + dataLength;

    std::uint8_t systemNumber = 1;
    std::uint16_t groupNumber = 1;
    std::uint32_t pointNumber = 1;

    std::string logDescription() const;
    void writeData(std::span<std::uint8_t> out) const;
    Bytes moduleData() const { return dataOf(*this); }
    static Result<OTPModuleReferenceFrame, ModuleLayerValidationError> parse(ByteView moduleData);
    // Frames that differ cannot be merged: no module, and the point is to be excluded.
    static OTPModuleMerge merge(std::span<const OTPModule> modules);

    friend bool operator==(const OTPModuleReferenceFrame&, const OTPModuleReferenceFrame&) = default;
};

// No module when the list is empty, mixes types or cannot be merged; `exclude` asks the
// consumer to drop the point of that address altogether.
struct OTPModuleMerge {
    std::optional<OTPModule> module;
    bool exclude = false;
};

OTPModuleIdentifier moduleIdentifier(const OTPModule& module);
std::string logDescription(const OTPModule& module);
Bytes moduleData(const OTPModule& module);

// A module type as a value: what a component is configured with and what the parsers
// decode. One type per identifier, so types compare by identifier.
struct OTPModuleType {
    using ParseFunction = Result<OTPModule, ModuleLayerValidationError> (*)(ByteView moduleData);
    // The receive path's parse: the module into `module`, or false, and `parse` says why.
    using ParseIntoFunction = bool (*)(ByteView moduleData, OTPModule& module);
    using MergeFunction = OTPModuleMerge (*)(std::span<const OTPModule> modules);
    using MakeFunction = OTPModule (*)();

    OTPModuleIdentifier identifier;
    std::uint16_t dataLength = 0;
    std::uint16_t moduleLength = 0;
    ParseFunction parse = nullptr;
    ParseIntoFunction parseInto = nullptr;
    MergeFunction merge = nullptr;
    MakeFunction makeDefault = nullptr;

    friend bool operator==(const OTPModuleType& a, const OTPModuleType& b) { return a.identifier == b.identifier; }
};

namespace detail {
template <typename M>
Result<OTPModule, ModuleLayerValidationError> parseModuleAs(ByteView data) {
    auto parsed = M::parse(data);
    if (!parsed) return fail(parsed.error());
    return OTPModule{std::move(parsed).value()};
}
template <typename M>
bool parseModuleInto(ByteView data, OTPModule& module) {
    auto parsed = M::parse(data);
    if (!parsed) return false;
    module.template emplace<M>(std::move(parsed).value());
    return true;
}
template <typename M>
OTPModule makeDefaultModule() {
    return M{};
}
}  // namespace detail

template <typename M>
constexpr OTPModuleType otpModuleType() {
    return {M::identifier,
            M::dataLength,
            M::moduleLength,
            &detail::parseModuleAs<M>,
            &detail::parseModuleInto<M>,
            &M::merge,
            &detail::makeDefaultModule<M>};
}

// The six types in module number order.
std::span<const OTPModuleType> standardModuleTypes();
std::optional<OTPModuleType> standardModuleType(OTPModuleIdentifier identifier);

// A module type that must be accompanied in a point by another.
struct AssociatedModuleType {
    OTPModuleType moduleType;
    OTPModuleType requiredType;
};
std::span<const AssociatedModuleType> associatedModuleTypes();

}  // namespace pelomar::otp

template <>
struct std::hash<pelomar::otp::OTPModuleReferenceFrame> {
    std::size_t operator()(const pelomar::otp::OTPModuleReferenceFrame& f) const noexcept;
};
