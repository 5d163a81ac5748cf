/*
 * Passes the calls of two model-side interfaces on to the SACNEngine each adapter refers to.
 * Inputs turn into receive universes and outputs into source universes, while slot activity goes
 * through the engine's claims instead of its plain slot flags, so a slot two conversions share
 * stays active until both let go. No counts are kept here: the engine does the counting and range
 * checks.
 */
#include "sacn_service/EngineRegistries.h"

namespace pelomar {

void EngineDeskUniverseRegistry::addReceiveUniverse(std::uint16_t universe) {
    // The span points at the by-value parameter, so it is valid only until this call returns.
    engine_.addReceiveUniverses(std::span(&universe, 1));
}

void EngineDeskUniverseRegistry::removeReceiveUniverse(std::uint16_t universe) {
    engine_.removeReceiveUniverses(std::span(&universe, 1));
}

void EngineDeskUniverseRegistry::requestAllLevels(std::uint16_t universe) {
    engine_.requestAllLevels(std::span(&universe, 1));
}

void EngineConversionOutput::addInputUniverses(std::span<const std::uint16_t> universes) {
    engine_.addReceiveUniverses(universes);
}

void EngineConversionOutput::removeInputUniverses(std::span<const std::uint16_t> universes) {
    engine_.removeReceiveUniverses(universes);
}

void EngineConversionOutput::addOutputUniverses(std::span<const std::uint16_t> universes) {
    engine_.addSourceUniverses(universes);
}

void EngineConversionOutput::removeOutputUniverses(std::span<const std::uint16_t> universes) {
    engine_.removeSourceUniverses(universes);
}

void EngineConversionOutput::requestAllLevels(std::span<const std::uint16_t> universes) {
    engine_.requestAllLevels(universes);
}

void EngineConversionOutput::setOutputSlotsActive(const Conversion& conversion, std::int64_t address,
                                                  std::int64_t universe, bool bit16, bool active) {
    // Universe comes before address here, the reverse of the parameters. The conversion's address
    // is the owner's identity in the claims.
    const OutputSlotClaim claim{&conversion, {universe, address, bit16, active}};
    engine_.setOutputClaims({&claim, 1});
}

void EngineConversionOutput::setOutputSlotsActivity(std::span<const OutputSlotClaim> claims) {
    engine_.setOutputClaims(claims);
}

void EngineConversionOutput::releaseOutputAddress(const Conversion& conversion, std::int64_t address,
                                                  std::int64_t universe, bool bit16) {
    engine_.releaseOutputClaim(&conversion, universe, address, bit16);
}

ConversionOutputCaches* EngineConversionOutput::outputCaches() {
    // An empty function gives null here; calling it would throw std::bad_function_call.
    return outputCaches_ ? outputCaches_() : nullptr;
}

bool EngineConversionOutput::hasActiveFade(const Conversion& conversion) {
    return hasActiveFade_ && hasActiveFade_(conversion);
}

}  // namespace pelomar
