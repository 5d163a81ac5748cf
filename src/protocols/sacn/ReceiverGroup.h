#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/base/Result.h"
#include "app/base/Uuid.h"
#include "protocols/sacn/ComponentDebugDelegate.h"
#include "protocols/sacn/DatagramReceiver.h"
#include "protocols/sacn/RawReceiver.h"
#include "protocols/sacn/ReceiverRecords.h"

namespace pelomar::dispatch {
class Queue;
}

namespace pelomar::sacn {

class sACNReceiver;

// The reports of every receiver of a group, passed on within the receiver's own call on
// the delegate queue, with the universe added where the report lacks it. A report may run
// on the thread that read the datagrams, as a task of the delegate queue while the group's
// receivers wait for it: it must be quick and must not wait on another queue.
class sACNReceiverGroupDelegate {
public:
    virtual ~sACNReceiverGroupDelegate() = default;
    virtual void receiverGroupSocketClosed(const std::optional<std::string>& interfaceName, const std::string& error,
                                           std::uint16_t universe) = 0;
    virtual void receiverGroupMergedData(const sACNReceiverMergedData& mergedData) = 0;
    virtual void receiverGroupStartedSampling(std::uint16_t universe) = 0;
    virtual void receiverGroupEndedSampling(std::uint16_t universe) = 0;
    virtual void receiverGroupLostSources(const std::vector<Uuid>& sources, std::uint16_t universe) = 0;
    virtual void receiverGroupExceededSourceLimit(std::uint16_t universe) = 0;
};

// Receives any number of universes with one set of settings: one listening merged receiver
// per universe, all on one serial queue of the group's (where each reads, admits and
// merges its datagrams), all sharing the delegate queue.
//
// Nothing here waits on a receiver's queue from the delegate queue, so the delegate queue
// never stalls behind a receiver's work: a removed receiver is released on the group's
// release queue, and starts and interface updates reach the receivers from the caller's
// thread. addUniverse, updateInterfaces, setDelegate and setDebugDelegate wait on
// the delegate queue: never call them from it (from a report). Destroy the group off it too.
class sACNReceiverGroup {
public:
    static constexpr const char* kReleaseQueueLabel = "com.ostvale.Veltrane.receiverGroupRelease";
    static constexpr const char* kReceiversQueueLabel = "com.ostvale.Veltrane.receiverGroupReceivers";

    // Throws std::invalid_argument when a mode other than ipv4Only gets no interface.
    sACNReceiverGroup(sACNReceiverSettings settings, dispatch::Queue& delegateQueue, ReceiverEnvironment environment);
    ~sACNReceiverGroup();
    sACNReceiverGroup(const sACNReceiverGroup&) = delete;
    sACNReceiverGroup& operator=(const sACNReceiverGroup&) = delete;

    void setDelegate(std::weak_ptr<sACNReceiverGroupDelegate> delegate);
    // Stored only: the group sends it nothing and hands it to no receiver.
    void setDebugDelegate(std::weak_ptr<sACNComponentDebugDelegate> delegate);

    // A universe already present changes nothing. A receiver that fails to start stays in
    // the group, not listening, until it is removed.
    Status<sACNReceiverStartError> addUniverse(std::uint16_t universe);
    // Its reports stop at once; it stops listening once released. Runs on the delegate
    // queue (at once when called there, as from a report).
    void removeUniverse(std::uint16_t universe);
    // Later receivers are made with the new set even when one of the present ones fails;
    // the first failure ends the pass, in universe order. Throws std::invalid_argument
    // when a mode other than ipv4Only gets no interface.
    Status<sACNComponentSocketError> updateInterfaces(const std::set<std::string>& interfaces);
    // Runs on the delegate queue (at once when called there, as from a report).
    Result<sACNReceiverSource, sACNReceiverValidationError> source(const Uuid& cid, std::uint16_t universe) const;

private:
    class Forwarder;
    struct Shared;
    struct Member {
        std::shared_ptr<Forwarder> forwarder;  // the receiver's delegate; dropping it mutes the receiver
        std::shared_ptr<sACNReceiver> receiver;
    };

    template <typename Work>
    auto onDelegateQueue(Work&& work) const;

    sACNReceiverSettings settings_;  // its interfaces belong to the delegate queue
    dispatch::Queue& delegateQueue_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<dispatch::Queue> releaseQueue_;
    ReceiverEnvironment receiversEnvironment_;  // every receiver on the one queue
    std::map<std::uint16_t, Member> receivers_;  // on the delegate queue
};

}  // namespace pelomar::sacn
