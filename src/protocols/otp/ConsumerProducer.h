#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/base/Uuid.h"
#include "app/dispatch/Clock.h"
#include "protocols/otp/AddressPointDescription.h"
#include "protocols/otp/FolioAssembly.h"
#include "protocols/otp/FolioSequence.h"
#include "protocols/otp/OTPComponentState.h"
#include "protocols/otp/OTPComponentStatus.h"
#include "protocols/otp/OTPIPMode.h"
#include "protocols/otp/OTPLimits.h"
#include "protocols/otp/OTPPoint.h"
#include "protocols/otp/PeerAddresses.h"

namespace pelomar::otp {

// A consumer's record of one producer, made by its first transform message or advertisement
// reply. Equal by CID alone. Neither copied nor moved: its pending folios are charged to the
// consumer's budget.
struct ConsumerProducer {
    Uuid cid;
    std::string name;
    OTPIPMode ipMode = OTPIPMode::ipv4Only;
    std::vector<std::string> ipAddresses;  // ascending, no duplicates
    PagedFolio systemAdvertisementFolio;
    PagedFolio nameAdvertisementFolio;
    // Entry s - 1 for system s.
    std::array<PendingFolios, kMaxSystemNumber> systemTransformFolios;
    std::optional<dispatch::TimePoint> receivedTransform;
    std::optional<dispatch::TimePoint> receivedAdvertisement;
    std::optional<dispatch::TimePoint> offlineSince;
    OTPComponentState notifiedState = OTPComponentState::advertising;
    std::int64_t sequenceErrors = 0;
    std::vector<std::uint8_t> systemNumbers;  // from its last system advertisement reply
    // The name requests sent on its account, and when the last went out.
    int nameRequests = 0;
    std::optional<dispatch::TimePoint> nameRequested;
    PointNames addressPointDescriptions;  // from its name advertisements
    ProducerPoints points;
    // Its place among the records: producers tied at an address merge in this order.
    std::uint64_t order = 0;

    OTPProducerStatus status() const {
        return OTPProducerStatus(name, cid, ipMode, ipAddresses, sequenceErrors, notifiedState);
    }

    friend bool operator==(const ConsumerProducer& a, const ConsumerProducer& b) { return a.cid == b.cid; }
};

}  // namespace pelomar::otp
