#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace pelomar {

class Conversion;

// Which conversions hold each own output slot. Two conversions may write one slot (a copy
// on the same address, a 16-bit fine byte on another's address): a slot is free only once
// the last of them has let go. Not thread-safe; the engine guards it.
class OutputSlotClaims {
public:
    // An address of a universe: its slot, and the next one when 16-bit (1-based, valid).
    struct Slots {
        std::uint16_t universe = 0;
        std::uint16_t address = 0;
        bool bit16 = false;
        friend bool operator==(const Slots&, const Slots&) = default;
    };

    // `owner` holds `slots` from now on instead of what it held before; gives the slots it
    // held before that no one holds now.
    std::vector<Slots> claim(const Conversion* owner, const Slots& slots);
    // `owner` holds nothing from now on; gives the slots of `slots` and of those it held that
    // no one holds now, `slots` first and as given when they are free together.
    std::vector<Slots> drop(const Conversion* owner, const std::optional<Slots>& slots);

private:
    static std::uint32_t key(std::uint16_t universe, std::uint16_t address) {
        return std::uint32_t{universe} << 9 | (address - 1u);
    }
    bool isHeld(std::uint16_t universe, std::uint16_t address) const;
    void hold(const Slots& slots);
    void letGo(const Slots& slots);

    std::unordered_map<const Conversion*, Slots> owners_;
    std::unordered_map<std::uint32_t, std::uint32_t> holders_;  // by slot key; only slots held
};

}  // namespace pelomar
