/*
 * Keeps the modules of a transmitted point consistent and records when they last changed. Adding,
 * removing and updating each check first and leave the point as it was when they refuse. A change
 * that succeeds goes through markChanged, which makes the point due for transmission again, and
 * the caller supplies the sample time to store with it. microsecondsFromTimeOrigin turns a pair of
 * clock readings into such a time.
 */
#include "protocols/otp/OTPPoint.h"

#include <algorithm>
#include <utility>

namespace pelomar::otp {

OTPPoint::OTPPoint(OTPAddress pointAddress, std::uint8_t pointPriority, std::string pointName)
    : address(pointAddress), priority(pointPriority), name(std::move(pointName)) {}

// nameData is encoded from the member name, because pointName has already been moved from. This
// relies on name being declared before nameData in the struct.
ProducerPoint::ProducerPoint(OTPAddress pointAddress, std::uint8_t pointPriority, std::string pointName)
    : address(pointAddress),
      priority(pointPriority),
      name(std::move(pointName)),
      nameData(fixedWidthData(name, kNameFieldWidth)) {}

bool ProducerPoint::hasModule(OTPModuleIdentifier identifier) const {
    return std::any_of(modules.begin(), modules.end(),
                       [&](const OTPModule& m) { return moduleIdentifier(m) == identifier; });
}

void ProducerPoint::markChanged() {
    hasChanges = true;
    // Starts again at 4 even if an earlier change still had transmissions left.
    changeTransmitsRemaining = kChangeTransmits;
}

Status<OTPPointValidationError> ProducerPoint::addModule(const OTPModule& module, std::uint64_t sampledTime) {
    const OTPModuleIdentifier identifier = moduleIdentifier(module);
    if (hasModule(identifier)) return fail(OTPPointValidationError{OTPPointValidationError::Kind::moduleExists});
    for (const AssociatedModuleType& association : associatedModuleTypes()) {
        // Only the direct requirements of the new type are filled in, ahead of the module itself.
        // A required module that is already present keeps its values.
        if (association.moduleType.identifier == identifier && !hasModule(association.requiredType.identifier)) {
            modules.push_back(association.requiredType.makeDefault());
        }
    }
    modules.push_back(module);
    markChanged();
    sampled = sampledTime;
    return Ok{};
}

Status<OTPPointValidationError> ProducerPoint::removeModule(OTPModuleIdentifier identifier) {
    using Kind = OTPPointValidationError::Kind;
    if (!hasModule(identifier)) return fail(OTPPointValidationError{Kind::moduleNotExists});
    for (const AssociatedModuleType& association : associatedModuleTypes()) {
        if (association.requiredType.identifier == identifier && hasModule(association.moduleType.identifier)) {
            return fail(OTPPointValidationError{Kind::moduleAssociatedExists});
        }
    }
    std::erase_if(modules, [&](const OTPModule& m) { return moduleIdentifier(m) == identifier; });
    markChanged();
    // A point without a sample time is passed over when the producer selects points to send.
    if (modules.empty()) sampled.reset();
    return Ok{};
}

Status<OTPPointValidationError> ProducerPoint::updateModule(const OTPModule& module, std::uint64_t sampledTime) {
    // One module type per identifier: the same alternative is the same type.
    const auto it = std::find_if(modules.begin(), modules.end(),
                                 [&](const OTPModule& m) { return m.index() == module.index(); });
    if (it == modules.end()) return fail(OTPPointValidationError{OTPPointValidationError::Kind::moduleNotExists});
    *it = module;
    markChanged();
    sampled = sampledTime;
    return Ok{};
}

std::uint64_t microsecondsFromTimeOrigin(std::chrono::system_clock::time_point origin,
                                         std::chrono::system_clock::time_point now) {
    // Without this, a clock 1 microsecond behind the origin would wrap to 18446744073709551615 in
    // the unsigned result.
    if (now <= origin) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - origin).count());
}

}  // namespace pelomar::otp
