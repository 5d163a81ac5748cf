#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocols/otp/OTPModuleIdentifier.h"

namespace pelomar::otp {

struct ModuleLayerValidationError {
    enum class Kind { unknownModule, invalidValue, unableToParse, insufficientLength, invalidLength };
    Kind kind;
    OTPModuleIdentifier moduleIdentifier{};  // unknownModule, invalidValue
    std::string field{};                     // invalidValue, unableToParse
    std::string value{};                     // invalidValue, as decimal text
    // The whole module layer's size, so the point layer can step over the module. Set for
    // unknownModule and invalidValue, and for unableToParse and insufficientLength when the
    // module layer's own Length was readable. Never part of the text.
    std::optional<std::uint32_t> length{};

    static ModuleLayerValidationError unknownModule(OTPModuleIdentifier identifier, std::uint32_t length);
    static ModuleLayerValidationError invalidValue(std::string field, std::string value,
                                                   OTPModuleIdentifier identifier, std::uint32_t length);
    static ModuleLayerValidationError unableToParse(std::string field, std::optional<std::uint32_t> length);
    static ModuleLayerValidationError insufficientLength(std::optional<std::uint32_t> length = std::nullopt);
    static ModuleLayerValidationError invalidLength();

    std::string logDescription() const;
    friend bool operator==(const ModuleLayerValidationError&, const ModuleLayerValidationError&) = default;
};

}  // namespace pelomar::otp
