/*
 * Builds the error values for a module layer that could not be parsed and turns them into log
 * text. Each factory sets the kind and the fields that kind uses, leaving the rest empty, and
 * logDescription reads back only the fields its kind fills. The layer length travels with the
 * error for stepping over the layer and stays out of the text.
 */
#include "protocols/otp/ModuleLayerValidationError.h"

#include <utility>

namespace pelomar::otp {

ModuleLayerValidationError ModuleLayerValidationError::unknownModule(OTPModuleIdentifier identifier,
                                                                     std::uint32_t layerLength) {
    // The braces fill the struct by position: kind, identifier, field, value, length. Field and
    // value are both strings, so swapping them would still compile and only garble the log.
    return {Kind::unknownModule, identifier, {}, {}, layerLength};
}

ModuleLayerValidationError ModuleLayerValidationError::invalidValue(std::string fieldName, std::string valueText,
                                                                    OTPModuleIdentifier identifier,
                                                                    std::uint32_t layerLength) {
    return {Kind::invalidValue, identifier, std::move(fieldName), std::move(valueText), layerLength};
}

ModuleLayerValidationError ModuleLayerValidationError::unableToParse(std::string fieldName,
                                                                     std::optional<std::uint32_t> layerLength) {
    return {Kind::unableToParse, {}, std::move(fieldName), {}, layerLength};
}

ModuleLayerValidationError ModuleLayerValidationError::insufficientLength(std::optional<std::uint32_t> layerLength) {
    return {Kind::insufficientLength, {}, {}, {}, layerLength};
}

ModuleLayerValidationError ModuleLayerValidationError::invalidLength() {
    // No length is given, so a caller has no layer size to step by.
    return {Kind::invalidLength, {}, {}, {}, std::nullopt};
}

// Manufacturer 5, module 2 with unknownModule gives "Unsupported Module [5: 2] in Module Layer."
std::string ModuleLayerValidationError::logDescription() const {
    const std::string m = std::to_string(moduleIdentifier.manufacturerID);
    const std::string n = std::to_string(moduleIdentifier.moduleNumber);
    switch (kind) {
        case Kind::unknownModule: return "Unsupported Module [" + m + ": " + n + "] in Module Layer.";
        case Kind::invalidValue:
            return "Invalid value " + value + " for " + field + " in Module [" + m + ": " + n + "] in Module Layer.";
        case Kind::unableToParse: return "Unable to parse " + field + " in Module Layer.";
        case Kind::insufficientLength: return "Insufficient length for Module Layer.";
        case Kind::invalidLength: return "Invalid Length in Module Layer.";
    }
    // Reached only if kind holds a value outside the enumerators.
    return {};
}

}  // namespace pelomar::otp
