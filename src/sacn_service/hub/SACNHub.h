#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/Multiset.h"
#include "app/base/Uuid.h"
#include "app/dispatch/Clock.h"
#include "app/dispatch/Queue.h"
#include "app/dispatch/Timer.h"
#include "protocols/sacn/PriorityHandover.h"
#include "sacn_service/DelegateLink.h"
#include "sacn_service/SACNEngine.h"
#include "sacn_service/hub/HubSocket.h"
#include "sacn_service/hub/SACNHubPacket.h"

namespace pelomar {

// What the hub is built on: its clock, a maker of its serial queues (labelled as the hub
// names them) and its sockets. The program passes serial queues and UDP sockets; tests
// hand-drained queues and recording fakes.
struct SACNHubEnvironment {
    dispatch::Clock* clock = nullptr;
    std::function<std::shared_ptr<dispatch::Queue>(const std::string& label)> makeQueue;
    HubSocketFactory* sockets = nullptr;
};

// A sender heard on a received universe.
struct SACNHubSource {
    Uuid cid;
    std::string sourceName;
    std::uint8_t priority = 0;
    dispatch::TimePoint lastReceived{};
};

struct SACNHubInputUniverse {
    std::uint16_t universe = 0;
    std::string group;
    SACNLevels levels{};
    bool hasLevels = false;  // a packet was accepted: its slots are all active
    std::vector<SACNHubSource> sources;  // in order of first appearance, at most kMaxHeardSources
    bool notifyAllLevels = false;
};

// What each pass and tick reads comes first, the levels packet and the slot marks beside
// it, so that a universe that changes every pass costs few cache lines.
struct SACNHubOutputUniverse {
    std::uint16_t universe = 0;
    std::uint8_t sequence = 0;
    bool hasChanges = true;
    // The priorities to send may differ from what receivers heard: the next packets say so.
    bool prioritiesChanged = false;
    // Its levels packet is among the packets queued and not yet sent.
    bool levelsPacketQueued = false;
    // The templates its levels packet was assembled from (SACNHub::templatesBuilt_); while
    // they stand, sending it writes only what changes from packet to packet.
    std::uint64_t levelsPacketBuilt = 0;
    bool removeAfterTerminate = false;
    int timerIndex = 0;       // 0...43
    int duplicateCount = 0;   // repeats since the last change, up to 4
    int terminateCount = 0;   // 0 not terminating, 1...3 terminating, 4 finished
    std::optional<dispatch::TimePoint> lastLevelsSent;  // by a tick or right after a pass
    std::optional<dispatch::TimePoint> lastEarlySent;   // right after a pass
    std::string group;
    // The own slots, levels and active flags apart: a pass hands its levels as bytes and a
    // packet carries them as they are. The levels live in the universe's levels packet,
    // built in place: sending it writes only its header (assembleHeader).
    HubPacket levelsPacket{};
    std::span<std::uint8_t, kSACNSlotCount> levels() { return hubPacketValues(levelsPacket); }
    std::span<const std::uint8_t, kSACNSlotCount> levels() const { return hubPacketValues(levelsPacket); }
    SlotsAwaitingLevels awaiting;
    SlotReleases releases;
    SlotBits active;
    sacn::PriorityHandover priorityHandover;
};

// The default sACN engine. It builds and reads whole E1.31 data packets itself: it
// transmits its output universes on a 0.0227 s tick (a packet after each change, four
// repeats, keep-alives four times a second, per-slot priorities once a second and with the
// first packet after they change, three termination packets at the end) and receives its
// input universes with a simple source arbitration. No universe discovery, no
// synchronisation. A universe that a batch of writes (an output pass) changed goes out right
// after the batch instead of waiting for the tick; its repeats and every unchanged universe
// stay on the tick. A slot's priority and level never disagree on the wire
// (sacn::PriorityHandover): a slot made active gains its priority with its first level.
//
// Everything it holds lives on its main queue: the universe records, the configuration,
// the templates and the sockets. Callers enter it synchronously or hand it work there, so a
// tick never sees half of a change. Delegate calls go to the delegate queue.
class SACNHub final : public SACNEngine {
public:
    static constexpr dispatch::Duration kTickInterval = std::chrono::microseconds(22'700);
    static constexpr int kRepeatLimit = 4;
    static constexpr int kTicksPerCycle = 44;
    // Two levels packets of a universe, one of them sent right after a batch of writes,
    // are never closer than one tick: a universe never goes out faster than DMX512 can
    // refresh (E1.31 asks that of every source), however often it changes.
    static constexpr dispatch::Duration kMinimumSpacing = kTickInterval;
    static constexpr std::chrono::milliseconds kTerminationTime{200};
    static constexpr std::chrono::milliseconds kSourceHoldTime{1500};
    static constexpr std::chrono::milliseconds kReceivingWindow{2000};
    // A sender that keeps changing its CID must not grow the list without bound.
    static constexpr std::size_t kMaxHeardSources = 16;

    explicit SACNHub(SACNHubEnvironment environment);
    ~SACNHub() override;
    SACNHub(const SACNHub&) = delete;
    SACNHub& operator=(const SACNHub&) = delete;

    // SACNEngine.
    void setDelegate(std::weak_ptr<SACNEngineDelegate> delegate) override;
    void addReceiveUniverses(std::span<const std::uint16_t> universes) override;
    void removeReceiveUniverses(std::span<const std::uint16_t> universes) override;
    void addSourceUniverses(std::span<const std::uint16_t> universes) override;
    void removeSourceUniverses(std::span<const std::uint16_t> universes) override;
    void requestAllLevels(std::span<const std::uint16_t> universes) override;
    bool startReceiving(const SACNInterfaces& interfaces) override;
    void stopReceiving() override;
    bool isReceiving() override;
    bool startOutput(const SACNOutputSettings& settings) override;
    void stopOutput() override;
    void endOutput(CompletionAction completion, bool terminate) override;
    void setActiveOutput(bool active) override;
    bool activeOutput() override;
    void writeOutputValue(std::int64_t universe, std::int64_t address, double value, bool bit16) override;
    // Stores the batch, then sends the universes it changed (see kMinimumSpacing). While the
    // main queue is idle both run on the calling thread, as a task of that queue.
    void writeOutputValues(std::span<const SACNOutputWrite> writes) override;
    void writeOutputFrame(const SACNOutputFrame& frame) override;
    void setOutputSlotsActive(std::int64_t universe, std::int64_t address, bool bit16, bool active) override;
    // One task on the hub's queue for all of them.
    void setOutputSlotsActivity(std::span<const OutputSlotActivity> activity) override;
    void releaseOutputAddress(std::int64_t universe, std::int64_t address, bool bit16) override;
    int receivedLevel(std::int64_t universe, std::int64_t address, bool bit16) override;
    int outputLevel(std::int64_t universe, std::int64_t address, bool bit16) override;
    std::vector<std::uint16_t> outputUniverseNumbers() override;
    std::optional<SACNSlots> outputSlots(std::uint16_t universe) override;
    std::int64_t lastSlotUniverse() const override { return kLastSACNUniverse; }

    // The own bytes of one slot; a fine byte goes to the next slot (not past 512).
    void writeOutputLevel(std::int64_t universe, std::int64_t address, std::uint8_t coarse,
                          std::optional<std::uint8_t> fine);
    // A new CID for the packets; the templates follow.
    void updateCID(const Uuid& cid);
    const Uuid& cid() const { return cid_; }
    dispatch::Queue& mainQueue() { return *mainQueue_; }
    dispatch::Queue& delegateQueue() { return delegate_.queue(); }

    // The senders heard on an open received universe, earliest first (for monitoring).
    std::vector<SACNHubSource> heardSources(std::uint16_t universe);

    // One transmit cycle, as the tick timer runs it. On the main queue.
    void outputTick();
    // One received datagram, read at `now` with the others of its batch. On the main queue.
    // The universe whose levels are to be reported, if any.
    SACNHubInputUniverse* process(std::span<const std::uint8_t> packet, dispatch::TimePoint now);

private:
    struct Receiver;  // the receive sockets of one interface

    // All below on the main queue.
    SACNHubInputUniverse* inputUniverse(std::uint16_t universe);
    SACNHubOutputUniverse* outputUniverse(std::uint16_t universe);
    // The same, searching from `next` round to it and leaving it after the record found: a
    // pass lists its universes in the order the hub keeps them, so each is found at once.
    SACNHubOutputUniverse* outputUniverse(std::uint16_t universe, std::size_t& next);
    bool transmit(SACNHubOutputUniverse& record, dispatch::TimePoint now);
    void sendChangedUniverses();
    // Active and not awaiting its level.
    static bool drivesSlot(const SACNHubOutputUniverse& record, std::size_t slot);
    // With merge the received levels under the own driven slots; none when the own levels
    // go out as they are.
    const SACNLevels* mergedLevels(const SACNHubOutputUniverse& record);
    const SACNLevels& prioritiesToSend(const SACNHubOutputUniverse& record);
    // The universe's levels packet, when given, with the priorities due around it (see
    // sacn::PriorityHandover); `keepAlivePriorities`: one goes out even when unchanged.
    void queueUniverse(SACNHubOutputUniverse& record, bool withLevels, bool keepAlivePriorities);
    void queuePacket(SACNHubOutputUniverse& record, sacn::DMX::STARTCode startCode, bool terminated,
                     std::span<const std::uint8_t, kSACNSlotCount> values);
    // Its levels packet: the own levels in place, merged ones as a copy.
    void queueLevels(SACNHubOutputUniverse& record, bool terminated);
    void flushPackets();
    void setActive(SACNHubOutputUniverse& record, std::int64_t address, bool bit16, bool active);
    // Asks for the lines a pass's store reads and writes ahead of it.
    static void prefetchForStore(const SACNHubOutputUniverse& record);
    void storeOutputLevels(SACNHubOutputUniverse& record, const SACNOutputFrame::Universe& levels,
                           std::uint64_t releasesSeen);
    void storeOutputBytes(SACNHubOutputUniverse& record, std::size_t slot, std::uint8_t coarse,
                          std::optional<std::uint8_t> fine);
    void closeSendSockets();
    void closeReceiveSockets();
    void finishTermination(CompletionAction completion);
    void updateSource(SACNHubInputUniverse& record, const Uuid& cid, std::string_view name, std::uint8_t priority,
                      dispatch::TimePoint now);
    bool acceptsSource(const SACNHubInputUniverse& record, const Uuid& cid, dispatch::TimePoint now) const;
    std::vector<std::string> inputGroups() const;
    // One more receive socket, bound and (once the receiver receives) receiving; null when
    // either fails.
    HubSocket* openSocket(Receiver& receiver);
    bool join(Receiver& receiver, const std::string& group);
    void leave(Receiver& receiver, const std::string& group);
    bool startReceiving(Receiver& receiver);
    bool startReceiving(HubSocket& socket);

    void notifyReceivedLevels(std::uint16_t universe, const SACNLevels& levels);
    void deliverTerminationFinished(CompletionAction completion);
    void logError(std::string message);

    dispatch::Clock& clock_;
    HubSocketFactory& socketFactory_;
    std::shared_ptr<dispatch::Queue> mainQueue_;
    DelegateLink delegate_;

    std::vector<SACNHubInputUniverse> inputUniverses_;
    std::vector<SACNHubOutputUniverse> outputUniverses_;
    Multiset<std::uint16_t> inputUniversesBag_;
    Multiset<std::uint16_t> outputUniversesBag_;
    std::vector<std::unique_ptr<HubSocket>> sendSockets_;
    std::vector<std::unique_ptr<Receiver>> receivers_;
    HubTemplates templates_;
    std::uint64_t templatesBuilt_ = 0;  // counts the builds of templates_
    std::string sourceName_ = "SACNHub";
    std::uint8_t priority_ = 100;
    std::uint8_t perSlotPriority_ = 100;
    Uuid cid_ = Uuid::generate();
    bool merge_ = false;
    bool listening_ = false;
    bool sending_ = false;
    bool activeOutput_ = false;
    std::optional<dispatch::TimePoint> lastReceived_;
    // The packets of one tick, sent together to every socket, in order: a universe's own
    // levels packet in place, any other a copy. Kept from one tick to the next.
    struct PendingPacket {
        PendingPacket() {}  // the bytes are left unset: assemblePacket writes every one
        HubPacket bytes;
    };
    struct Queued {
        const HubPacket* inPlace = nullptr;  // else copies_[copy]
        std::size_t copy = 0;
        SACNHubOutputUniverse* record = nullptr;
    };
    std::vector<PendingPacket> copies_;
    std::vector<Queued> queued_;
    std::vector<HubDatagram> datagrams_;
    SACNFrameCopies frameCopies_;
    SACNLevels mergedLevels_{};
    SACNLevels priorities_{};
    dispatch::Timer tickTimer_;
    // Tasks queued by the hub check it, so none runs into a hub already gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelomar
