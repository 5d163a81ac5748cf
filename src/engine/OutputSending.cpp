/*
 * Builds, starts, runs and stops the OSC, UDP and sACN outputs of a show. startSACNOutputs comes
 * first: it makes the OSC and UDP senders, still closed, and stores the sACN settings, which
 * startOSCAndUDPOutputs then binds and starts. Two heartbeats, each on its own queue, take what
 * the output caches have collected and pass it to the senders, then schedule themselves again
 * while their chain runs. The sender lists and the sACN settings sit behind one mutex and are
 * copied out before use, while atomic flags remember whether a destination refuses.
 */
#include "engine/OutputSending.h"

#include <algorithm>
#include <set>

#include "app/General/Log.h"
#include "app/General/NetworkLine.h"
#include "app/General/RefusalCounter.h"
#include "app/dispatch/Queue.h"
#include "engine/InterfaceCheck.h"
#include "engine/NetworkCaches.h"
#include "engine/NetworkReports.h"
#include "model/Device.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"

namespace pelomar {

namespace {

// Takes the first match in list order, so if a show holds several systems of one type, the first
// one's enabled flag and rate steer that type's loop.
std::shared_ptr<OutputSystem> firstOfType(const Settings& show, OutputSystemType type) {
    for (const auto& system : show.outputSystems())
        if (system->type() == type) return system;
    return nullptr;
}

std::string destinationText(const PacketSender& sender) {
    return sender.host() + ":" + std::to_string(sender.port()) + " on " + interfaceText({sender.interface()});
}

// One closed sender per destination, in list order.
template <class Sender>
std::vector<std::shared_ptr<Sender>> makeSenders(const OutputSystem& system,
                                                 const std::vector<std::shared_ptr<DeviceInterface>>& interfaces,
                                                 const std::shared_ptr<RefusalCounter>& refusals) {
    std::vector<std::shared_ptr<Sender>> made;
    for (const auto& destination : system.senderDestinations(interfaces)) {
        // Each sender gets its whole configuration before the caller puts it in a shared list, so
        // no other thread meets a half-configured one.
        auto sender = std::make_shared<Sender>();
        sender->setPort(destination.port);
        sender->setHost(destination.hostname);
        sender->setInterface(destination.interface);
        // The sender keeps only a weak pointer, so a sender still held by a running pass does not
        // keep the counter alive.
        sender->setRefusals(refusals);
        made.push_back(std::move(sender));
    }
    return made;
}

}  // namespace

OutputSending::OutputSending(Services services, std::shared_ptr<dispatch::Queue> oscOutput,
                             std::shared_ptr<dispatch::Queue> udpOutput)
    : services_(std::move(services)),
      oscOutput_(std::move(oscOutput)),
      udpOutput_(std::move(udpOutput)),
      sendRefusals_(std::make_shared<RefusalCounter>(*oscOutput_, [](const RefusalReport& report) {
          // A report marked first gets the same line a sender writes when it has no counter; the
          // others become one summary line. UDP refusals arrive here too, since makeSenders hands
          // both kinds of sender this counter. Members initialise in declaration order, so
          // oscOutput_ must be declared before sendRefusals_ for the dereference above.
          Log::shared().add(report.first ? sendRefusalLine(report.subject, report.lastReason)
                                         : "[Error] " + refusalSummary(report, "send", "sends"));
      })) {}

// Returns a copy, so callers bind and send without holding the mutex. The shared pointers keep a
// sender alive even if the list is replaced meanwhile.
std::vector<std::shared_ptr<OSCPacketSender>> OutputSending::oscSenders() const {
    std::lock_guard lock(mutex_);
    return oscSenders_;
}

std::vector<std::shared_ptr<UDPPacketSender>> OutputSending::udpSenders() const {
    std::lock_guard lock(mutex_);
    return udpSenders_;
}

void OutputSending::startSACNOutputs(const OutputSystemList& systems) {
    const auto deviceInterfaces = services_.device.interfaces();
    for (const auto& system : systems) {
        switch (system->type()) {
            case OutputSystemType::osc: {
                auto made = makeSenders<OSCPacketSender>(*system, deviceInterfaces, sendRefusals_);
                std::lock_guard lock(mutex_);
                // A pass may still hold these senders from an earlier oscSenders() call, so
                // dropping them from the list is not enough; once closed, their remaining sends
                // return false.
                for (const auto& old : oscSenders_) old->close();
                oscSenders_ = std::move(made);
                break;
            }
            case OutputSystemType::udp: {
                const auto made = makeSenders<UDPPacketSender>(*system, deviceInterfaces, sendRefusals_);
                std::lock_guard lock(mutex_);
                // Only senders of this system's type are closed and removed; the new ones then
                // join whatever is left.
                std::erase_if(udpSenders_, [&](const std::shared_ptr<UDPPacketSender>& old) {
                    if (old->outputSystemType() != system->type()) return false;
                    old->close();
                    return true;
                });
                udpSenders_.insert(udpSenders_.end(), made.begin(), made.end());
                break;
            }
            case OutputSystemType::sAcn: {
                const auto sacn = std::dynamic_pointer_cast<OutputSystem_SACN>(system);
                if (!sacn) break;
                // A disabled system stops the engine's output, yet its settings are still built
                // and stored below. startOSCAndUDPOutputs passes over it by the same flag.
                if (!sacn->enabled()) services_.engine.stopOutput();
                const auto chosen = chosenInterfaceNames(services_.device, system->interfaceIdentifiers());
                // The set drops duplicates and fixes the order: "b", "a", "b" becomes "a", "b".
                // The same choice listed in another order therefore gives the engine the same
                // list.
                const std::set<std::string> names(chosen.begin(), chosen.end());
                if (sacn->enabled()) reportMissingInterfaces("sACN output", {names.begin(), names.end()});
                SACNOutputSettings settings;
                settings.sourceName = services_.device.name();
                settings.cid = services_.device.cid();
                settings.merge = sacn->merge();
                settings.interfaces.clear();
                // An empty name becomes an absent one, which interfaceText prints as "Default".
                for (const std::string& name : names)
                    settings.interfaces.push_back(name.empty() ? std::nullopt : std::optional<std::string>(name));
                // An engine that can do so takes the new interfaces here, without waiting for
                // startSource. The outcome is logged only if something changed and the system
                // already counts as started; otherwise the line comes from startOSCAndUDPOutputs.
                if (sacn->enabled() && services_.engine.changesInterfacesInPlace()) {
                    const SACNInterfaceChange change = services_.engine.changeSourceInterfaces(settings.interfaces);
                    if (change != SACNInterfaceChange::unchanged && sacn->started()) {
                        const std::string text = interfaceText(settings.interfaces);
                        networkLine(change == SACNInterfaceChange::changed
                                              ? "Ready to output sACN on " + text
                                              : "Ready to output on " + text + " | FAILED");
                    }
                }
                // As stored: the engine decides what a value outside 0...200 goes out as. A
                // backup that asks for more steps up by 1, no higher than 200.
                settings.priority = sacn->priority();
                settings.perSlotPriority = sacn->perSlotPriority();
                if (services_.device.runningMode() == RunningMode::backup && sacn->backupHigherPriority()) {
                    // Both priorities take the same step: 100 becomes 101, 199 becomes 200, 250
                    // comes down to 200, and -5 counts as 0 and becomes 1. Testing for 200 first
                    // also keeps the addition from overflowing.
                    for (std::int64_t* priority : {&settings.priority, &settings.perSlotPriority})
                        *priority = *priority >= 200 ? 200 : std::max<std::int64_t>(*priority, 0) + 1;
                }
                // Locked only for the store, so the engine and device calls above run without the
                // mutex.
                std::lock_guard lock(mutex_);
                sacnSettings_ = std::move(settings);
                break;
            }
        }
    }
}

void OutputSending::startOSCAndUDPOutputs(const OutputSystemList& systems) {
    // Stopping first closes the sockets and clears every given system's started flag, so the flag
    // afterwards tells only how this start went. A disabled system, skipped below, thereby stays
    // closed and not started.
    stopOutputs(systems);
    for (const auto& system : systems) {
        if (!system->enabled()) continue;
        const OutputSystemType type = system->type();
        switch (type) {
            case OutputSystemType::osc:
                for (const auto& sender : oscSenders()) {
                    const std::string line = "Sending OSC to " + destinationText(*sender);
                    if (sender->bindSocket()) {
                        networkLine(line);
                        // One bound sender is enough for the system to count as started; the
                        // others that fail only leave their error lines.
                        system->setStarted(true);
                    } else {
                        networkLine("[Error] " + line + " | FAILED");
                    }
                }
                break;
            case OutputSystemType::udp:
                for (const auto& sender : udpSenders()) {
                    if (sender->outputSystemType() != type) continue;
                    const std::string line = "Sending " + std::string(title(type)) + " to " + destinationText(*sender);
                    if (sender->bind()) {
                        networkLine(line);
                        system->setStarted(true);
                    } else {
                        networkLine("[Error] " + line + " | FAILED");
                    }
                }
                break;
            case OutputSystemType::sAcn: {
                std::optional<SACNOutputSettings> settings;
                {
                    // Copied under the lock so that the engine is started without holding it.
                    std::lock_guard lock(mutex_);
                    settings = sacnSettings_;
                }
                if (!settings) break;  // startSACNOutputs was not given this system
                // A backup starts silent unless it acts as master; the link switches it later.
                services_.engine.setActiveOutput(services_.converting() && services_.isActiveMachine());
                const std::string line = "Ready to output sACN on " + interfaceText(settings->interfaces);
                // A source that runs already counts as started and says nothing again.
                const SACNStartResult result = services_.engine.startSource(*settings);
                // After a failure the flag keeps the false that stopOutputs gave it.
                if (result != SACNStartResult::failed) system->setStarted(true);
                if (result == SACNStartResult::started) networkLine(line);
                if (result == SACNStartResult::failed) networkLine(line + " | FAILED");
                break;
            }
        }
        // Green only once it really sends: a started system with output stopped is gold.
        reportOutputSystem(type, system->started() && loopMaySend(*system) && !sendsRefused(type));
    }
}

// Closes the senders by type but leaves them in their lists, so the next start can bind them again
// without rebuilding them. The loops are not ended here; what they still send through a closed
// sender returns false.
void OutputSending::stopOutputs(const OutputSystemList& systems) {
    for (const auto& system : systems) {
        switch (system->type()) {
            case OutputSystemType::osc:
                for (const auto& sender : oscSenders()) sender->close();
                break;
            case OutputSystemType::udp:
                for (const auto& sender : udpSenders())
                    if (sender->outputSystemType() == system->type()) sender->close();
                break;
            case OutputSystemType::sAcn: services_.engine.stopOutput(); break;
        }
        system->setStarted(false);
    }
}

void OutputSending::reportOutputSystem(OutputSystemType type, bool started) {
    // Asked twice: here to spare the main queue a block nobody would receive, and again inside the
    // block because the receiver may be gone by the time it runs. The block captures this, so the
    // object must outlive it.
    if (!services_.reports()) return;
    services_.main.async([this, type, started] {
        if (auto reports = services_.reports()) reports->outputSystemStateChanged(type, started);
    });
}

void OutputSending::shutdown() {
    for (const auto& sender : oscSenders()) sender->close();
    for (const auto& sender : udpSenders()) sender->close();
    // The senders are closed first, so a pass under way can send nothing more through them. On a
    // serial queue the empty block runs only after the blocks queued before it, so that pass is
    // over when sync returns. Calling this from either of the two queues would deadlock.
    oscOutput_->sync([] {});
    udpOutput_->sync([] {});
}

// The loops.

void OutputSending::startLoops(std::uint64_t chain) {
    // Each loop carries the number of the chain it was started with. Once chainRuns denies that
    // number, the loop ends at its next beat, so loops of an earlier chain do not run on beside
    // new ones.
    oscOutput_->async([this, chain] { oscOutputHeartbeat(chain); });
    udpOutput_->async([this, chain] { udpOutputHeartbeat(chain); });
}

// Asked again at every beat, so a change of any of the three conditions pauses or resumes sending
// while the loop itself keeps beating.
bool OutputSending::loopMaySend(const OutputSystem& system) const {
    return services_.converting() && system.enabled() && services_.isActiveMachine();
}

void OutputSending::oscOutputHeartbeat(std::uint64_t chain) {
    if (!services_.chainRuns(chain)) return;
    const std::shared_ptr<OutputSystem> system = firstOfType(services_.show(), OutputSystemType::osc);
    if (!system) return;  // no OSC output: the loop ends until the next start
    if (loopMaySend(*system)) sendOSCOutputs();
    // The rate is read after the pass, so a change takes effect from the next interval.
    const auto rate = std::chrono::milliseconds(system->rate());
    // The delay counts from the end of the pass, so beats lie the rate plus the pass's own time
    // apart: a rate of 25 with a pass of 3 ms gives about 28 ms.
    oscOutput_->asyncAfter(rate, [this, chain] { oscOutputHeartbeat(chain); });
}

void OutputSending::udpOutputHeartbeat(std::uint64_t chain) {
    if (!services_.chainRuns(chain)) return;
    const std::shared_ptr<OutputSystem> system = firstOfType(services_.show(), OutputSystemType::udp);
    // As in the OSC loop, a show without such a system ends the loop, while a disabled one only
    // skips the sending.
    if (!system) return;
    if (loopMaySend(*system)) sendUDPOutputs();
    const auto rate = std::chrono::milliseconds(system->rate());
    udpOutput_->asyncAfter(rate, [this, chain] { udpOutputHeartbeat(chain); });
}

void OutputSending::sendOSCOutputs() {
    // Held for the whole pass, because the cache below is a plain pointer that lives only as long
    // as its owner.
    const std::shared_ptr<OutputCaches> caches = services_.caches.outputCaches();
    OutputCache_OSC* cache = caches ? caches->oscCache() : nullptr;
    if (!cache) return;
    const std::vector<OutputCache_OSC::MessageSend> sends = cache->collectSends();
    const auto senders = oscSenders();
    for (const auto& send : sends) {
        // Encoded once per message; every destination gets the same bytes.
        const auto bytes = osc::encodeOSCMessage(oscOutputMessage(send));
        if (!bytes) continue;  // a NUL inside the address: nothing a peer could read
        for (const auto& sender : senders) sender->send(bytes.value());
    }
    noteRefusals(OutputSystemType::osc, senders);
}

void OutputSending::sendUDPOutputs() {
    const std::shared_ptr<OutputCaches> caches = services_.caches.outputCaches();
    OutputCache_UDP* cache = caches ? caches->udpCache() : nullptr;
    if (!cache) return;
    const std::vector<std::string> texts = cache->collectTexts();
    auto senders = udpSenders();
    // Filters the copy from udpSenders(), so the shared list stays whole.
    std::erase_if(senders, [&](const auto& sender) { return sender->outputSystemType() != cache->outputSystemType(); });
    for (const std::string& text : texts) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        // The span covers the characters alone, without the string's terminating NUL.
        for (const auto& sender : senders) sender->send(std::span(bytes, text.size()));
    }
    noteRefusals(cache->outputSystemType(), senders);
}

bool OutputSending::sendsRefused(OutputSystemType type) const {
    return (type == OutputSystemType::osc ? oscRefused_ : udpRefused_).load();
}

template <class Sender>
void OutputSending::noteRefusals(OutputSystemType type, const std::vector<std::shared_ptr<Sender>>& senders) {
    // An empty list gives false, so having no destination does not count as a refusal. The
    // exchange below returns the earlier state, so only a change is reported: false, true, true,
    // false over four passes makes two reports.
    const bool refused = std::any_of(senders.begin(), senders.end(), [](const auto& s) { return s->refused(); });
    std::atomic<bool>& noted = type == OutputSystemType::osc ? oscRefused_ : udpRefused_;
    // The indicator turns gold while a destination refuses, green again once all take it.
    if (noted.exchange(refused) != refused) reportOutputSystem(type, !refused);
}

void OutputSending::sendOSCMessage(std::string_view address, std::optional<std::int64_t> integer,
                                   std::optional<double> number, std::optional<std::string> text) {
    const auto bytes = osc::encodeOSCMessage(directOSCMessage(address, integer, number, std::move(text)));
    if (!bytes) return;
    // Sends at once on the caller's thread, without asking loopMaySend; a closed sender simply
    // returns false. A refusal here reaches the indicator only if the sender's flag still stands
    // when the OSC loop next calls noteRefusals.
    for (const auto& sender : oscSenders()) sender->send(bytes.value());
}

}  // namespace pelomar
