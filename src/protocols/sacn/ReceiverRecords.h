#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/Uuid.h"
#include "protocols/sacn/ComponentSocketDelegate.h"
#include "protocols/sacn/DMX.h"
#include "protocols/sacn/Merger.h"
#include "protocols/sacn/MonotonicTimer.h"

namespace pelomar::dispatch {
class Clock;
}

namespace pelomar::sacn {

// One accepted packet of one source, as the raw receiver hands it on.
struct sACNReceiverRawSourceData {
    Uuid cid;
    std::string name;      // from this packet
    std::string hostname;  // the datagram's sender
    std::uint16_t universe = 0;
    std::uint8_t priority = 0;  // universe priority of this packet
    bool preview = false;
    bool isSampling = false;  // a socket was in a sampling period when the packet was handled
    DMX::STARTCode startCode = DMX::STARTCode::null;
    int valuesCount = 0;
    std::vector<std::uint8_t> values;  // levels or per-address priorities, slot 1 first
    friend bool operator==(const sACNReceiverRawSourceData&, const sACNReceiverRawSourceData&) = default;
};

// A source of a merged receiver, as its users see it. Hashes by CID alone.
struct sACNReceiverSource {
    Uuid cid;
    std::string hostname;
    std::string name;
    bool isSampling = false;  // its data is still held by the sampling merger
    friend bool operator==(const sACNReceiverSource&, const sACNReceiverSource&) = default;
};

// The merged result of one universe.
struct sACNReceiverMergedData {
    std::uint16_t universe = 0;
    SlotLevels levels{};
    MergedWinners winners;
    std::vector<Uuid> activeSources;  // sources in the merge, sampled ones left out
    int numberOfActiveSources = 0;
    friend bool operator==(const sACNReceiverMergedData&, const sACNReceiverMergedData&) = default;
};

// One source's universe list, from every page of its latest complete run.
struct sACNDiscoveryReceiverSource {
    Uuid cid;
    std::string name;
    std::vector<std::uint16_t> universes;
    friend bool operator==(const sACNDiscoveryReceiverSource&, const sACNDiscoveryReceiverSource&) = default;
};

enum class sACNReceiverValidationError {
    receiverStarted,
    universeNumberInvalid,
    sourceDoesNotExist,
};

std::string_view errorDescription(sACNReceiverValidationError error);

// The raw receiver's record of one source; lives on the raw receiver's queue.
class ReceiverRawSource {
public:
    // Where the source stands in the admission of its levels and per-address priorities.
    enum class State {
        waitingForLevels,  // priorities seen, levels not yet passed on
        waitingForPAP,     // levels held back while priorities may still come
        hasLevelsOnly,
        hasLevelsAndPAP,
    };

    ReceiverRawSource(const Uuid& cid, std::string hostname, ComponentSocketIPFamily ipFamily, std::string name,
                      std::uint8_t sequence, State state, const dispatch::Clock& clock);

    Uuid cid;
    std::string hostname;  // packets from any other sender are dropped
    ComponentSocketIPFamily ipFamily;
    std::string name;  // of the first packet
    std::uint8_t sequence;
    bool terminated = false;
    State state;
    bool dmxReceivedSinceLastTick = true;
    MonotonicTimer packetTimer;  // source loss
    MonotonicTimer papTimer;     // per-address priority wait and loss
    bool notifiedPerAddressLost = false;  // never cleared: one loss notice per record
    // The name field of its latest packet and that name: decoded again only when it changes.
    std::array<std::uint8_t, 64> packetNameField{};
    std::string packetName;
};

// The merged receiver's record of one source; lives on its delegate queue.
struct ReceiverSource {
    Uuid cid;
    std::string hostname;
    std::string name;
    bool pending = false;   // first packet carried priorities and no levels came since
    bool sampling = false;  // its data goes to the sampling merger
};

// The discovery receiver's record of one source while its list is assembled.
class DiscoveryReceiverSource {
public:
    DiscoveryReceiverSource(std::string name, const dispatch::Clock& clock);

    std::string name;
    std::vector<std::uint16_t> universes;
    int universeCount = 0;
    bool dirty = true;  // a new record's first complete list is reported, even when empty
    int lastNotifiedUniverseCount = 0;
    int nextUniverseIndex = 0;
    int nextPage = 0;
    MonotonicTimer timer;  // silence
};

}  // namespace pelomar::sacn

template <>
struct std::hash<pelomar::sacn::sACNReceiverSource> {
    std::size_t operator()(const pelomar::sacn::sACNReceiverSource& source) const noexcept {
        return std::hash<pelomar::Uuid>{}(source.cid);
    }
};
