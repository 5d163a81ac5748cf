#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "app/base/Uuid.h"
#include "protocols/otp/OTPComponentState.h"
#include "protocols/otp/OTPIPMode.h"
#include "protocols/otp/OTPModuleIdentifier.h"

namespace pelomar::otp {

// What a status view can rely on in either kind of record: the CID fixed at construction,
// everything else open to change in place.
template <typename T>
concept OTPComponentStatus = requires(T status, const T& constStatus) {
    { constStatus.cid() } -> std::same_as<const Uuid&>;
    { status.name } -> std::same_as<std::string&>;
    { status.ipMode } -> std::same_as<OTPIPMode&>;
    { status.ipAddresses } -> std::same_as<std::vector<std::string>&>;
    { status.sequenceErrors } -> std::same_as<std::int64_t&>;
    { status.state } -> std::same_as<OTPComponentState&>;
};

// A consumer's report of one producer; a copy owned by whoever receives it.
class OTPProducerStatus {
    Uuid cid_;

public:
    OTPProducerStatus(std::string statusName, Uuid statusCid, OTPIPMode statusIPMode,
                      std::vector<std::string> statusIPAddresses, std::int64_t statusSequenceErrors,
                      OTPComponentState statusState);

    const Uuid& cid() const { return cid_; }

    std::string name;
    OTPIPMode ipMode;
    std::vector<std::string> ipAddresses;
    std::int64_t sequenceErrors;
    OTPComponentState state;
};

// A producer's report of one consumer, with the module identifiers it asks for as texts.
class OTPConsumerStatus {
    Uuid cid_;

public:
    OTPConsumerStatus(std::string statusName, Uuid statusCid, OTPIPMode statusIPMode,
                      std::vector<std::string> statusIPAddresses, std::int64_t statusSequenceErrors,
                      OTPComponentState statusState, const std::vector<OTPModuleIdentifier>& moduleIdentifiers);

    const Uuid& cid() const { return cid_; }

    std::string name;
    OTPIPMode ipMode;
    std::vector<std::string> ipAddresses;
    std::int64_t sequenceErrors;
    OTPComponentState state;
    std::vector<std::string> supportedModuleIdentifiers;  // "manufacturer:module", in the order given
};

static_assert(OTPComponentStatus<OTPProducerStatus>);
static_assert(OTPComponentStatus<OTPConsumerStatus>);

}  // namespace pelomar::otp
