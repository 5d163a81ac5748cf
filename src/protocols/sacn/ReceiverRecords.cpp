/*
 * Supplies the texts for validation errors and sets up the records that the raw and discovery
 * receivers keep for each source.
 */
#include "protocols/sacn/ReceiverRecords.h"

namespace pelomar::sacn {

std::string_view errorDescription(sACNReceiverValidationError error) {
    switch (error) {
        case sACNReceiverValidationError::receiverStarted: return "The receiver is already started";
        case sACNReceiverValidationError::universeNumberInvalid: return "The universe number is invalid";
        case sACNReceiverValidationError::sourceDoesNotExist: return "The source does not exist";
    }
    // Reached for a value that is none of the enumerators; the caller gets an empty text.
    return {};
}

// Both timers run on the caller's clock. The cached packet name starts empty, even though the
// source's name is already set.
ReceiverRawSource::ReceiverRawSource(const Uuid& sourceCID, std::string sourceHostname,
                                     ComponentSocketIPFamily family, std::string sourceName,
                                     std::uint8_t sequenceNumber, State initialState, const dispatch::Clock& clock)
    : cid(sourceCID),
      hostname(std::move(sourceHostname)),
      ipFamily(family),
      name(std::move(sourceName)),
      sequence(sequenceNumber),
      state(initialState),
      packetTimer(clock),
      papTimer(clock) {}

// Universes and page counters start from the header's defaults, ready for page 0.
DiscoveryReceiverSource::DiscoveryReceiverSource(std::string sourceName, const dispatch::Clock& clock)
    : name(std::move(sourceName)), timer(clock) {}

}  // namespace pelomar::sacn
