#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelomar {

// A 128-bit identifier; its text is the upper-case 8-4-4-4-12 form the show files and the
// pasteboard carry.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    Uuid() = default;  // all zero
    explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    static Uuid generate();
    // Accepts either case; anything else than the 36-character form gives no value.
    static std::optional<Uuid> fromString(std::string_view text);

    std::string toString() const;
    const Bytes& bytes() const { return bytes_; }
    bool isNil() const;

    friend auto operator<=>(const Uuid&, const Uuid&) = default;
    // As two words: the receive path compares identifiers for every packet, and the
    // byte-wise comparison is a library call each time.
    friend bool operator==(const Uuid& a, const Uuid& b) {
        std::uint64_t x[2];
        std::uint64_t y[2];
        std::memcpy(x, a.bytes_.data(), sizeof x);
        std::memcpy(y, b.bytes_.data(), sizeof y);
        return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
    }

private:
    Bytes bytes_{};
};

}  // namespace pelomar

template <>
struct std::hash<pelomar::Uuid> {
    std::size_t operator()(const pelomar::Uuid& uuid) const noexcept;
};
