/*
 * Plays the engine and its output caches in one object, recording calls instead of acting on them.
 * Universe and level calls go to one list, with a leading minus for removals, and slot calls go to
 * another as text. Each list keeps its own call order, but nothing records the order between them.
 * A test sets lastSlot and cachesPresent to steer what the caller is told.
 */
#pragma once

#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/ConversionOutput.h"

namespace pelomar::test {

// The engine as the outline commands reach it: each registration call in order.
class EngineFake final : public ConversionOutputEngine, public ConversionOutputCaches {
public:
    std::int64_t lastSlotUniverse() const override { return lastSlot; }
    // The span is copied into a vector, since the caller's array need not outlive the call.
    void addInputUniverses(std::span<const std::uint16_t> u) override { calls.push_back({"input", {u.begin(), u.end()}}); }
    void removeInputUniverses(std::span<const std::uint16_t> u) override { calls.push_back({"-input", {u.begin(), u.end()}}); }
    void addOutputUniverses(std::span<const std::uint16_t> u) override { calls.push_back({"output", {u.begin(), u.end()}}); }
    void removeOutputUniverses(std::span<const std::uint16_t> u) override { calls.push_back({"-output", {u.begin(), u.end()}}); }
    void requestAllLevels(std::span<const std::uint16_t> u) override { calls.push_back({"levels", {u.begin(), u.end()}}); }
    void setOutputSlotsActive(const Conversion&, std::int64_t address, std::int64_t universe, bool bit16,
                              bool active) override {
        // The universe is noted for deactivations too; only the text in slotCalls tells the two
        // apart.
        activated.push_back(universe);
        slotCalls.push_back(slotText(active ? "active" : "inactive", address, universe, bit16));
    }
    void releaseOutputAddress(const Conversion&, std::int64_t address, std::int64_t universe, bool bit16) override {
        slotCalls.push_back(slotText("release", address, universe, bit16));
    }
    // Points back at this object, so the caller must not delete it; null plays an engine without
    // caches.
    ConversionOutputCaches* outputCaches() override { return cachesPresent ? this : nullptr; }
    bool hasActiveFade(const Conversion&) override { return false; }
    void add(const std::shared_ptr<Conversion>& conversion) override { cached.push_back(conversion); }
    // Leaves cached as it is, so that list shows what was added, not what is still held.
    void remove(const std::shared_ptr<Conversion>&) override {}
    void refresh(const std::shared_ptr<Conversion>& conversion) override { refreshed.push_back(conversion); }

    // Takes the address first but writes the universe first: address 5 in universe 1 gives "1/5".
    static std::string slotText(const char* what, std::int64_t address, std::int64_t universe, bool bit16) {
        return std::string(what) + " " + std::to_string(universe) + "/" + std::to_string(address) +
               (bit16 ? " 16-bit" : "");
    }

    std::vector<std::pair<std::string, std::vector<std::uint16_t>>> calls;
    std::vector<std::shared_ptr<Conversion>> cached;
    std::vector<std::int64_t> activated;
    // Slot releases and activations, in order: "release 1/5", "active 1/5 16-bit".
    std::vector<std::string> slotCalls;
    std::vector<std::shared_ptr<Conversion>> refreshed;
    bool cachesPresent = true;
    // Both engines take 63999; a test may lower it.
    std::int64_t lastSlot = 63999;
};

}  // namespace pelomar::test
