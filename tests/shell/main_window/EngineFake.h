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
    std::int64_t lastSlotUniverse() const override { return 63999; }
    void addInputUniverses(std::span<const std::uint16_t> u) override { calls.push_back({"input", {u.begin(), u.end()}}); }
    void removeInputUniverses(std::span<const std::uint16_t> u) override { calls.push_back({"-input", {u.begin(), u.end()}}); }
    void addOutputUniverses(std::span<const std::uint16_t> u) override { calls.push_back({"output", {u.begin(), u.end()}}); }
    void removeOutputUniverses(std::span<const std::uint16_t> u) override { calls.push_back({"-output", {u.begin(), u.end()}}); }
    void requestAllLevels(std::span<const std::uint16_t> u) override { calls.push_back({"levels", {u.begin(), u.end()}}); }
    void setOutputSlotsActive(std::int64_t, std::int64_t universe, bool, bool) override { activated.push_back(universe); }
    void releaseOutputAddress(std::int64_t, std::int64_t, bool) override {}
    ConversionOutputCaches* outputCaches() override { return cachesPresent ? this : nullptr; }
    bool hasActiveFade(const Conversion&) override { return false; }
    void add(const std::shared_ptr<Conversion>& conversion) override { cached.push_back(conversion); }
    void remove(const std::shared_ptr<Conversion>&) override {}

    std::vector<std::pair<std::string, std::vector<std::uint16_t>>> calls;
    std::vector<std::shared_ptr<Conversion>> cached;
    std::vector<std::int64_t> activated;
    bool cachesPresent = true;
};

}  // namespace pelomar::test
