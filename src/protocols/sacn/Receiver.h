#pragma once

#include <cstdint>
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

// What a merged receiver reports, on its delegate queue, in the order it happened. Each
// call names the universe (the merged data carries it).
class sACNReceiverDelegate {
public:
    virtual ~sACNReceiverDelegate() = default;
    virtual void receiverSocketClosed(std::uint16_t universe, const std::optional<std::string>& interfaceName,
                                      const std::string& error) = 0;
    virtual void receiverMergedData(const sACNReceiverMergedData& mergedData) = 0;
    virtual void receiverStartedSampling(std::uint16_t universe) = 0;
    // After the sampled sources were handed over and reported.
    virtual void receiverEndedSampling(std::uint16_t universe) = 0;
    virtual void receiverLostSources(std::uint16_t universe, const std::vector<Uuid>& sources) = 0;
    virtual void receiverExceededSourceLimit(std::uint16_t universe) = 0;
};

// Receives one universe and reports the merge of every source heard on it. Sources first
// heard during a sampling period wait in a second merger and are handed over when it ends,
// so the first report already holds every source. No report goes out while a source has
// sent per-address priorities but no levels yet.
//
// Its merge state lives on the raw receiver's queue, next to the parsing, and every
// report is a task of the delegate queue, in order. While those queues are idle, the
// thread that read a batch of datagrams parses, admits and merges it and runs the reports
// itself (dispatch::Queue::asyncOrRunHere), so a lone packet crosses no thread; a report
// must therefore not wait on the raw receiver's queue (start, stop, updateInterfaces,
// isListening). The packets of one batch give one merged report, showing the merge after
// the last of them. start, stop, updateInterfaces and
// isListening wait on the raw receiver's queue; setDelegate and setDebugDelegate wait on the
// delegate queue unless called on it.
class sACNReceiver {
public:
    // No receiver for a universe outside 1...63999. Throws std::invalid_argument when a
    // mode other than ipv4Only gets no interface.
    static std::unique_ptr<sACNReceiver> make(std::uint16_t universe, sACNReceiverSettings settings,
                                              dispatch::Queue& delegateQueue, ReceiverEnvironment environment);
    ~sACNReceiver();
    sACNReceiver(const sACNReceiver&) = delete;
    sACNReceiver& operator=(const sACNReceiver&) = delete;

    std::uint16_t universe() const;
    bool isListening() const;
    void setDelegate(std::weak_ptr<sACNReceiverDelegate> delegate);
    // Stored only: the receiver sends it nothing.
    void setDebugDelegate(std::weak_ptr<sACNComponentDebugDelegate> delegate);

    // A stopped receiver keeps its sources and merges, and a later start goes on from them.
    Status<sACNReceiverStartError> start();
    void stop();
    Status<sACNComponentSocketError> updateInterfaces(const std::set<std::string>& interfaces);

    // On the delegate queue only (delegate callbacks may call it); aborts elsewhere.
    Result<sACNReceiverSource, sACNReceiverValidationError> source(const Uuid& cid) const;

private:
    class Core;

    sACNReceiver(std::shared_ptr<Core> core, std::unique_ptr<sACNReceiverRaw> receiver);

    // The raw receiver's delegate; it may outlive this object by one delivery.
    std::shared_ptr<Core> core_;
    // Declared after the core, so it stops before the core goes.
    std::unique_ptr<sACNReceiverRaw> receiver_;
};

}  // namespace pelomar::sacn
