#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/base/Uuid.h"
#include "app/dispatch/Clock.h"
#include "protocols/otp/FolioSequence.h"
#include "protocols/otp/OTPComponentState.h"
#include "protocols/otp/OTPComponentStatus.h"
#include "protocols/otp/OTPIPMode.h"
#include "protocols/otp/OTPModuleIdentifier.h"

namespace pelomar::otp {

// A producer's record of one consumer, made by its first accepted advertisement. Equal by
// CID alone.
struct ProducerConsumer {
    Uuid cid;
    std::string name;
    OTPIPMode ipMode = OTPIPMode::ipv4Only;
    std::vector<std::string> ipAddresses;  // ascending, no duplicates
    PagedFolio systemAdvertisementFolio;
    PagedFolio nameAdvertisementFolio;
    PagedFolio moduleAdvertisementFolio;
    std::optional<dispatch::TimePoint> receivedAdvertisement;
    std::optional<dispatch::TimePoint> offlineSince;
    OTPComponentState notifiedState = OTPComponentState::advertising;
    std::int64_t sequenceErrors = 0;
    // Of its last module advertisement, in received order (all pages of one folio).
    std::vector<OTPModuleIdentifier> moduleIdentifiers;

    OTPConsumerStatus status() const {
        return OTPConsumerStatus(name, cid, ipMode, ipAddresses, sequenceErrors, notifiedState, moduleIdentifiers);
    }

    friend bool operator==(const ProducerConsumer& a, const ProducerConsumer& b) { return a.cid == b.cid; }
};

}  // namespace pelomar::otp
