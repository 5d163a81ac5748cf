#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/CallGate.h"
#include "engine/OutputSenders.h"
#include "model/OutputSystemType.h"
#include "sacn_service/SACNEngine.h"

namespace pelomar {

namespace dispatch {
class Queue;
}

class Device;
class NetworkCaches;
class NetworkReports;
class OutputSystem;
class Settings;

// Output start and stop: the senders of the OSC and UDP output systems, one per destination,
// and the sACN source's settings; and the OSC and UDP output loops, which send what the
// output caches collected, each at its first output system's rate, on a queue of its own.
class OutputSending {
public:
    using OutputSystemList = std::vector<std::shared_ptr<OutputSystem>>;

    struct Services {
        std::function<Settings&()> show;
        Device& device;
        GatedTasks main;
        SACNEngine& engine;
        const NetworkCaches& caches;
        std::function<std::shared_ptr<NetworkReports>()> reports;
        std::function<bool()> converting;
        std::function<bool()> isActiveMachine;
        // True while the loop chain that scheduled a pass is the running one.
        std::function<bool(std::uint64_t chain)> chainRuns;
    };

    OutputSending(Services services, std::shared_ptr<dispatch::Queue> oscOutput,
                  std::shared_ptr<dispatch::Queue> udpOutput);
    OutputSending(const OutputSending&) = delete;
    OutputSending& operator=(const OutputSending&) = delete;

    // Makes the senders of OSC and UDP systems and the sACN engine's settings; always
    // followed by startOSCAndUDPOutputs with the same list.
    void startSACNOutputs(const OutputSystemList& systems);
    // Stops the listed systems' outputs, then binds the enabled ones' senders or starts the
    // sACN engine, with one log-console line each, and tells the main window.
    void startOSCAndUDPOutputs(const OutputSystemList& systems);
    void stopOutputs(const OutputSystemList& systems);
    std::vector<std::shared_ptr<OSCPacketSender>> oscSenders() const;
    std::vector<std::shared_ptr<UDPPacketSender>> udpSenders() const;
    // The window hears of the system's state on the main queue.
    void reportOutputSystem(OutputSystemType type, bool started);
    // A destination of the OSC or UDP output refused the last pass's sends.
    bool sendsRefused(OutputSystemType type) const;

    // The first pass of each loop for the networking start `chain`, queued.
    void startLoops(std::uint64_t chain);
    // One pass each, then the next at the first such output system's rate; on the loop's
    // own queue.
    void oscOutputHeartbeat(std::uint64_t chain);
    void udpOutputHeartbeat(std::uint64_t chain);
    // One message through every OSC sender.
    void sendOSCMessage(std::string_view address, std::optional<std::int64_t> integer, std::optional<double> number,
                        std::optional<std::string> text);

    // Every sender closed and both loops' queues run empty; the loops must have stopped.
    void shutdown();

    dispatch::Queue& oscOutputQueue() { return *oscOutput_; }
    dispatch::Queue& udpOutputQueue() { return *udpOutput_; }

private:
    bool loopMaySend(const OutputSystem& system) const;
    void sendOSCOutputs();
    void sendUDPOutputs();
    template <class Sender>
    void noteRefusals(OutputSystemType type, const std::vector<std::shared_ptr<Sender>>& senders);

    Services services_;
    std::shared_ptr<dispatch::Queue> oscOutput_;
    std::shared_ptr<dispatch::Queue> udpOutput_;
    // The refused sends of every destination; after the queue it reports on, so it goes first.
    std::shared_ptr<RefusalCounter> sendRefusals_;
    mutable std::mutex mutex_;  // the lists and settings below; never held while sending
    std::vector<std::shared_ptr<OSCPacketSender>> oscSenders_;
    std::vector<std::shared_ptr<UDPPacketSender>> udpSenders_;
    std::optional<SACNOutputSettings> sacnSettings_;  // made by startSACNOutputs
    std::atomic<bool> oscRefused_{false};
    std::atomic<bool> udpRefused_{false};
};

}  // namespace pelomar
