/*
 * Two adapters that let model code register universes and drive slots without knowing which engine
 * is in use. Both hold a plain reference to the engine and no counts of their own, so each add
 * must be matched by a remove for the engine's observer count to fall back to zero. Output caches
 * and fades are asked for through functions given at construction.
 */
#pragma once

#include <functional>

#include "model/ConversionOutput.h"
#include "sacn_service/SACNEngine.h"
#include "spatial/SpatialRuntime.h"

namespace pelomar {

// Zone actions' receive registrations, counted in the engine in use.
class EngineDeskUniverseRegistry final : public DeskUniverseRegistry {
public:
    // The engine must outlive this object, which neither owns nor replaces it.
    explicit EngineDeskUniverseRegistry(SACNEngine& engine) : engine_(engine) {}
    void addReceiveUniverse(std::uint16_t universe) override;
    void removeReceiveUniverse(std::uint16_t universe) override;
    void requestAllLevels(std::uint16_t universe) override;

private:
    SACNEngine& engine_;
};

// The conversion output's calls into the engine in use. The output caches and the fades
// belong to the network runtime, which hands them in.
class EngineConversionOutput final : public ConversionOutputEngine {
public:
    // Either function may be empty: there are then no caches, and no fade counts as active.
    EngineConversionOutput(SACNEngine& engine, std::function<ConversionOutputCaches*()> outputCaches,
                           std::function<bool(const Conversion&)> hasActiveFade)
        : engine_(engine), outputCaches_(std::move(outputCaches)), hasActiveFade_(std::move(hasActiveFade)) {}

    std::int64_t lastSlotUniverse() const override { return engine_.lastSlotUniverse(); }
    void addInputUniverses(std::span<const std::uint16_t> universes) override;
    void removeInputUniverses(std::span<const std::uint16_t> universes) override;
    void addOutputUniverses(std::span<const std::uint16_t> universes) override;
    void removeOutputUniverses(std::span<const std::uint16_t> universes) override;
    void requestAllLevels(std::span<const std::uint16_t> universes) override;
    // Address comes before universe in this call; both are 64-bit integers, so the compiler won't
    // notice them swapped.
    void setOutputSlotsActive(const Conversion& conversion, std::int64_t address, std::int64_t universe, bool bit16,
                              bool active) override;
    void setOutputSlotsActivity(std::span<const OutputSlotClaim> claims) override;
    void releaseOutputAddress(const Conversion& conversion, std::int64_t address, std::int64_t universe,
                              bool bit16) override;
    ConversionOutputCaches* outputCaches() override;
    bool hasActiveFade(const Conversion& conversion) override;

private:
    SACNEngine& engine_;
    // Called anew at each query, so the pointer it gives may change between calls.
    std::function<ConversionOutputCaches*()> outputCaches_;
    std::function<bool(const Conversion&)> hasActiveFade_;
};

}  // namespace pelomar
