/*
 * Fills the status values of a producer and a consumer from data passed in by the caller. Both
 * take the same identity, network and sequence error data; the consumer also lists its supported
 * modules as text.
 */
#include "protocols/otp/OTPComponentStatus.h"

#include <utility>

namespace pelomar::otp {

// Name and addresses arrive by value and are moved into place, so a caller that gives them up
// avoids a copy.
OTPProducerStatus::OTPProducerStatus(std::string statusName, Uuid statusCid, OTPIPMode statusIPMode,
                                     std::vector<std::string> statusIPAddresses, std::int64_t statusSequenceErrors,
                                     OTPComponentState statusState)
    : cid_(statusCid),
      name(std::move(statusName)),
      ipMode(statusIPMode),
      ipAddresses(std::move(statusIPAddresses)),
      sequenceErrors(statusSequenceErrors),
      state(statusState) {}

OTPConsumerStatus::OTPConsumerStatus(std::string statusName, Uuid statusCid, OTPIPMode statusIPMode,
                                     std::vector<std::string> statusIPAddresses, std::int64_t statusSequenceErrors,
                                     OTPComponentState statusState,
                                     const std::vector<OTPModuleIdentifier>& moduleIdentifiers)
    : cid_(statusCid),
      name(std::move(statusName)),
      ipMode(statusIPMode),
      ipAddresses(std::move(statusIPAddresses)),
      sequenceErrors(statusSequenceErrors),
      state(statusState) {
    // Identifiers are kept as their description text, in the order given and with any duplicates;
    // an empty list leaves the member empty.
    supportedModuleIdentifiers.reserve(moduleIdentifiers.size());
    for (const OTPModuleIdentifier& identifier : moduleIdentifiers) {
        supportedModuleIdentifiers.push_back(identifier.description());
    }
}

}  // namespace pelomar::otp
