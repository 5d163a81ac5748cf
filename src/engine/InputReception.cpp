/*
 * Receives input data over UDP, OSC, sACN and OTP and passes it to the input caches.
 * configureInputs gives the receivers their ports, interfaces and groups, and startInputs then
 * opens them, so it relies on a configuration made from the same systems. UDP receivers and OTP
 * models are kept and reused from one start to the next, and the UDP list is guarded by a mutex.
 * Packets come in through the delegate, are parsed according to their input type and update the
 * caches; refused ones go to a counter that writes to the log. shutdown closes everything and
 * waits for the queues to run empty.
 */
#include "engine/InputReception.h"

#include <algorithm>
#include <string>

#include "app/General/Log.h"
#include "app/General/NetworkLine.h"
#include "app/dispatch/Queue.h"
#include "app/net/NetworkInterfaces.h"
#include "engine/InterfaceCheck.h"
#include "engine/NetworkCaches.h"
#include "inputs/caches/InputCaches.h"
#include "inputs/parsers/AutomationPackets.h"
#include "inputs/parsers/PacketConversion.h"
#include "inputs/parsers/TextPackets.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "model/Device.h"
#include "model/Settings.h"

namespace pelomar {

namespace {

// One UDP socket to be opened. No interface stands for the default one. Equality covers all the
// fields and serves to drop duplicates from a plan.
struct ReceiverPlanEntry {
    std::uint16_t port = 0;
    std::optional<std::string> interface;
    bool reuse = false;
    friend bool operator==(const ReceiverPlanEntry&, const ReceiverPlanEntry&) = default;
};

std::vector<std::string> chosenNames(const Device& device, const InputSystem& system) {
    return chosenInterfaceNames(device, system.interfaceIdentifiers());
}

// Combines each usable port with each interface name. Ports 6000 and 6001 with eth0 and eth1 give
// four entries, ordered by port and then by name; a port listed twice adds nothing. No names give
// an empty plan.
std::vector<ReceiverPlanEntry> receiverPlan(const std::vector<std::string>& names, const InputSystem& system) {
    std::vector<ReceiverPlanEntry> plan;
    // With two or more names the same port is bound by several sockets, which the system refuses
    // unless they share the address.
    const bool reuse = names.size() >= 2;
    for (const std::int64_t port : system.ports()) {
        // Tested before the cast to 16 bits, which would silently turn 70000 into 4464 and listen
        // on a port nobody chose. The other ports of the system are still planned.
        if (port < 0 || port > 65535) {
            networkError(std::string(displayName(system.type())) + " port " + std::to_string(port) +
                         " is out of range and is not listened on");
            continue;
        }
        for (const std::string& name : names) {
            ReceiverPlanEntry entry{static_cast<std::uint16_t>(port), std::nullopt, reuse};
            if (!name.empty()) entry.interface = name;
            if (std::find(plan.begin(), plan.end(), entry) == plan.end()) plan.push_back(std::move(entry));
        }
    }
    return plan;
}

// Keeps the order and the first of equal names, and turns an empty name into no value, meaning the
// default interface. The names eth0, empty, eth0 become eth0 and the default.
SACNInterfaces distinctNames(const std::vector<std::string>& names) {
    SACNInterfaces distinct;
    for (const std::string& name : names) {
        std::optional<std::string> entry;
        if (!name.empty()) entry = name;
        if (std::find(distinct.begin(), distinct.end(), entry) == distinct.end()) distinct.push_back(std::move(entry));
    }
    return distinct;
}

// Text for the log alone: eth0 and the default interface read as "eth0, Default".
std::string interfaceList(const SACNInterfaces& interfaces) {
    std::string list;
    for (const auto& name : interfaces) {
        if (!list.empty()) list += ", ";
        list += name ? *name : "Default";
    }
    return list;
}

// For an OTP model on "all interfaces": a wired interface first, then a bond, a VLAN, the
// loopback; each up with an IPv4 address.
std::optional<std::string> automaticOTPInterface() {
    std::vector<net::NetworkInterface> candidates;
    for (net::NetworkInterface& entry : net::listNetworkInterfaces())
        if (entry.isUp && !entry.ipv4Addresses.empty()) candidates.push_back(std::move(entry));
    // The prefixes form the outer loop, so their order outranks the order in which the system
    // lists its interfaces: with lo listed before eth0, eth0 is still chosen. The prefix en also
    // covers names such as enp3s0. If none matches, the result is empty.
    for (const std::string_view prefix : {"en", "eth", "bond", "vlan", "lo"}) {
        for (const net::NetworkInterface& entry : candidates)
            if (entry.name.starts_with(prefix)) return entry.name;
    }
    return std::nullopt;
}

// Looks no further than the first system of the type; if that one is not of the class asked for,
// the cast makes the result null. Callers have to test for it.
template <typename Kind>
std::shared_ptr<Kind> firstSystemOfType(const Settings& show, InputSystemType type) {
    for (const auto& system : showInputSystems(show))
        if (system->type() == type) return std::dynamic_pointer_cast<Kind>(system);
    return nullptr;
}

}  // namespace

// The receivers' and OTP models' delegate; held by them weakly, so they stop with the inputs.
class InputReception::Delegate final : public UDPPacketReceiverDelegate, public OTPConsumerModelDelegate {
public:
    // Keeps a plain reference, so the reception object must outlive every call that is still
    // running or queued. shutdown waits for those calls.
    explicit Delegate(InputReception& inputs) : inputs_(inputs) {}
    void receivedPacket(std::span<const std::uint8_t> data, InputSystemType type) override {
        inputs_.receivedPacket(data, type);
    }
    void otpPointsReceived(const std::vector<OTPPointPair>& points) override { inputs_.receivedOTPPoints(points); }
    void otpReceivingChanged(bool) override {}

private:
    InputReception& inputs_;
};

InputReception::InputReception(Services services) : services_(std::move(services)) {
    delegate_ = std::make_shared<Delegate>(*this);
    // The refusal counter is built on a reference to this queue, so the queue has to exist first.
    refusalQueue_ = services_.makeQueue(std::string(kRefusalQueueLabel));
    // The first refusal is logged with its reason, later ones as a summary, so a sender of
    // malformed packets does not fill the log line by line.
    refusedDatagrams_ = std::make_unique<RefusalCounter>(*refusalQueue_, [](const RefusalReport& report) {
        networkLine("[Error] " + (report.first ? report.lastReason : refusalSummary(report, "datagram", "datagrams")));
    });
    oscReceiver_ =
        std::make_unique<OSCPacketReceiver>(services_.makeQueue(std::string(OSCPacketReceiver::kQueueLabel)));
    oscReceiver_->setDestination(services_.oscMessages);
    // A serial queue serves as the model queue: its barriers are plain tasks there.
    otpModelQueue_ = services_.makeQueue(std::string(OTPModel::kModelQueueLabel));
    otpModelDelegateQueue_ = services_.makeQueue(std::string(OTPModel::kModelDelegateQueueLabel));
    for (std::size_t i = 0; i < kOTPModelCount; ++i) {
        // All models are made once, here. The configuration later decides how many of them get an
        // interface and are started.
        otpModels_.push_back(OTPModel::make({
            .modelQueue = *otpModelQueue_,
            .delegateQueue = *otpModelDelegateQueue_,
            .clock = services_.clock,
            .makeQueue = [clock = &services_.clock](std::string label) -> std::unique_ptr<dispatch::Queue> {
                // The clock is captured by address, so it must outlive the models and the queues
                // they make.
                return std::make_unique<dispatch::SerialQueue>(std::move(label), *clock);
            },
            .report = [](std::string line) { networkLine(std::move(line)); },
        }));
    }
}

InputReception::~InputReception() = default;

// One model serves one chosen interface, up to kOTPModelCount; with more interfaces chosen, the
// rest get no model.
std::size_t InputReception::otpModelsUsed(const InputSystem& system) const {
    return std::min(chosenNames(services_.device, system).size(), kOTPModelCount);
}

void InputReception::stopOTPModels(std::size_t count) {
    for (std::size_t i = 0; i < count && i < otpModels_.size(); ++i) {
        // A model without a consumer has nothing to stop, so calling this again is harmless to it.
        if (!otpModels_[i]->consumer()) continue;
        otpModels_[i]->stop();
        otpModels_[i]->reset();
    }
}

// Returns a copy of the list, so callers can start and close receivers without holding the lock,
// and the shared pointers keep the receivers alive meanwhile.
std::vector<std::shared_ptr<UDPPacketReceiver>> InputReception::udpReceivers() const {
    std::lock_guard lock(mutex_);
    return udpReceivers_;
}

namespace {

// Keeps the order of the list. configureInputs and startInputs depend on this: receiver i of a
// type belongs to entry i of that type's plan.
std::vector<std::shared_ptr<UDPPacketReceiver>> receiversOfType(
    const std::vector<std::shared_ptr<UDPPacketReceiver>>& receivers, InputSystemType type) {
    std::vector<std::shared_ptr<UDPPacketReceiver>> found;
    for (const auto& receiver : receivers)
        if (receiver->inputSystemType == type) found.push_back(receiver);
    return found;
}

}  // namespace

// Applies the settings of each system, disabled ones included. UDP receivers and OTP models are
// left stopped until startInputs, while OSC and sACN may go on running where their settings allow
// it.
void InputReception::configureInputs(const std::vector<std::shared_ptr<InputSystem>>& systems) {
    for (const auto& system : systems) {
        const InputSystemType type = system->type();
        if (system->enabled() && choosesInterfacesByName(type))
            reportMissingInterfaces(displayName(type), chosenNames(services_.device, *system));
        if (isUDPReceiverType(type)) {
            const std::vector<ReceiverPlanEntry> plan = receiverPlan(chosenNames(services_.device, *system), *system);
            std::vector<std::shared_ptr<UDPPacketReceiver>> receivers = receiversOfType(udpReceivers(), type);
            // The number of receivers grows but does not shrink. If a plan goes from four entries
            // to two, the last two receivers stay in the list and startInputs passes over them.
            while (receivers.size() < plan.size()) {
                auto receiver = std::make_shared<UDPPacketReceiver>(
                    services_.makeQueue(std::string(UDPPacketReceiver::kQueueLabel)));
                receiver->delegate = delegate_;
                receiver->inputSystemType = type;
                receivers.push_back(receiver);
                // The lock covers just the insertion: the queue and the receiver were made before
                // it was taken, and it is released at the end of each round. The delegate and type
                // are set by then, so no other thread finds a half-prepared receiver in the list.
                std::lock_guard lock(mutex_);
                udpReceivers_.push_back(std::move(receiver));
            }
            const std::string group = system->multicastGroup();
            for (std::size_t i = 0; i < plan.size(); ++i) {
                UDPPacketReceiver& receiver = *receivers[i];
                // Closed before its settings change, because a bound socket would stay on the old
                // port and interface. It remains closed until startInputs.
                receiver.close();
                receiver.port = plan[i].port;
                // An emptied group leaves no old one joined: the receiver then fails to start,
                // as one that never had a group does.
                receiver.multicastGroups =
                    group.empty() ? std::nullopt : std::optional(std::vector<std::string>{group});
                // Other than multicast types ignore the interface of the plan.
                receiver.interface = isMulticastInputType(type) ? plan[i].interface : std::nullopt;
                receiver.reuse = plan[i].reuse;
            }
            continue;
        }
        switch (type) {
            case InputSystemType::osc: {
                const std::vector<std::int64_t> ports = system->ports();
                // The first port of the list is the one that counts; OSC has a single receiver.
                const bool valid = !ports.empty() && ports.front() >= 0 && ports.front() <= 65535;
                // One that goes on listening keeps its socket while the port stays (its start
                // binds anew for another port), so no remote command is lost meanwhile.
                if (!system->enabled() || !valid) oscReceiver_->stopListening();
                if (!valid) {
                    networkError("The OSC input has no port within 0...65535");
                    break;
                }
                oscReceiver_->setPort(static_cast<std::uint16_t>(ports.front()));
                break;
            }
            case InputSystemType::sAcn: {
                // This kind of engine cannot move running receivers. It is stopped and the names
                // are stored, and startInputs hands them over when it starts receiving.
                if (!services_.engine.changesInterfacesInPlace()) {
                    services_.engine.stopReceiving();
                    sACNInputInterfaces_ = distinctNames(chosenNames(services_.device, *system));
                    break;
                }
                if (!system->enabled()) {
                    services_.engine.stopReceiving();
                    break;
                }
                const SACNInterfaces names = distinctNames(chosenNames(services_.device, *system));
                const SACNInterfaceChange change = services_.engine.changeReceiveInterfaces(names);
                // A failed change keeps the receivers on their old interfaces.
                if (change != SACNInterfaceChange::failed) sACNInputInterfaces_ = names;
                // Nothing has moved, so there is nothing to log; the same configuration can be
                // applied repeatedly without extra lines.
                if (change == SACNInterfaceChange::unchanged) break;
                // For a system not yet started, the line is left to startInputs, which logs the
                // same interfaces.
                if (system->started()) {
                    const std::string line = "Receiving sACN on " + interfaceList(names);
                    networkLine(change == SACNInterfaceChange::changed ? line : line + " | FAILED");
                }
                break;
            }
            case InputSystemType::otp: {
                const auto otpSystem = std::dynamic_pointer_cast<InputSystem_OTP>(system);
                if (!otpSystem) break;
                // Stops all models and not just those needed now, since the previous configuration
                // may have used more interfaces than this one.
                stopOTPModels(otpModels_.size());
                const std::vector<std::string> names = chosenNames(services_.device, *system);
                const std::vector<std::int64_t> numbers = otpSystem->systemNumbers();
                for (std::size_t i = 0; i < names.size() && i < kOTPModelCount; ++i) {
                    OTPModel& model = *otpModels_[i];
                    // An empty name stands for all interfaces, and since a model works on one, a
                    // suitable one is picked for it.
                    model.setInterfaceName(names[i].empty() ? automaticOTPInterface() : names[i]);
                    model.setObservedSystemNumbers(numbers);
                    model.setModelDelegate(delegate_);
                }
                break;
            }
            default: break;
        }
    }
}

void InputReception::startInputs(const std::vector<std::shared_ptr<InputSystem>>& systems) {
    // Closes what is open first, so calling this on running inputs restarts them. An enabled OSC
    // input is left listening, so remote commands still arrive during the restart.
    stopInputs(systems, true);
    for (const auto& system : systems) {
        if (!system->enabled()) continue;
        const InputSystemType type = system->type();
        if (isUDPReceiverType(type)) {
            // Only the number of entries is used here; ports and interfaces are those
            // configureInputs stored in the receivers. The loop below is also bounded by the
            // receivers that exist, in case the plan has grown since then.
            const std::size_t n = receiverPlan(chosenNames(services_.device, *system), *system).size();
            const std::vector<std::shared_ptr<UDPPacketReceiver>> receivers = receiversOfType(udpReceivers(), type);
            const std::string name(displayName(type));
            // A receiver that cannot bind is logged and left closed; the others still start,
            // and the next start tries it again on a new socket.
            for (std::size_t i = 0; i < n && i < receivers.size(); ++i) {
                UDPPacketReceiver& receiver = *receivers[i];
                const bool started = receiver.start();
                std::string line = "Listening for " + name + " UDP on ";
                if (isMulticastInputType(type)) {
                    line += (receiver.interface && !receiver.interface->empty() ? *receiver.interface : "Default");
                    line += " ";
                }
                line += "port " + std::to_string(receiver.port);
                networkLine(started ? line : line + " | FAILED");
                // One receiver that listens is enough for the system to count as started, even if
                // others failed.
                if (started) system->setStarted(true);
            }
            continue;
        }
        switch (type) {
            case InputSystemType::osc: {
                const std::string line = "Listening for OSC Control on port " + std::to_string(oscReceiver_->port());
                const bool listening = oscReceiver_->startListening();
                networkLine(listening ? line : "[Error] " + line + " | FAILED");
                system->setStarted(listening);
                break;
            }
            case InputSystemType::sAcn: {
                const std::string line = "Receiving sACN on " + interfaceList(sACNInputInterfaces_);
                SACNStartResult result = SACNStartResult::failed;
                if (services_.engine.changesInterfacesInPlace()) {
                    result = services_.engine.startReceivers();
                } else if (services_.engine.startReceiving(sACNInputInterfaces_)) {
                    result = SACNStartResult::started;
                }
                // A result that is neither started nor failed marks the system as started too, but
                // writes no line.
                if (result != SACNStartResult::failed) system->setStarted(true);
                if (result == SACNStartResult::started) networkLine(line);
                if (result == SACNStartResult::failed) networkLine(line + " | FAILED");
                break;
            }
            case InputSystemType::otp: {
                if (!std::dynamic_pointer_cast<InputSystem_OTP>(system)) break;
                // The same limit as in configureInputs, so the models started are those that can
                // have been given an interface.
                const std::size_t n = otpModelsUsed(*system);
                const std::vector<Uuid> cids = services_.device.otpCids();
                bool started = false;
                for (std::size_t i = 0; i < n; ++i) {
                    // The device file holds one identifier per model; a damaged one may not.
                    if (i >= cids.size()) {
                        networkError("No OTP consumer identifier for model " + std::to_string(i + 1));
                        started = false;
                        continue;
                    }
                    started = otpModels_[i]->start(
                        services_.device.name(), cids[i], otp::OTPIPMode::ipv4Only,
                        {otp::otpModuleType<otp::OTPModulePosition>(), otp::otpModuleType<otp::OTPModuleRotation>()},
                        50);
                }
                system->setStarted(started);
                break;
            }
            default: break;
        }
    }
}

void InputReception::stopInputs(const std::vector<std::shared_ptr<InputSystem>>& systems) {
    stopInputs(systems, false);
}

// Differs from stopInputs in one point: an enabled OSC input keeps listening and keeps its started
// flag.
void InputReception::stopInputsForRestart(const std::vector<std::shared_ptr<InputSystem>>& systems) {
    stopInputs(systems, true);
}

void InputReception::stopInputs(const std::vector<std::shared_ptr<InputSystem>>& systems, bool keepRemoteControl) {
    for (const auto& system : systems) {
        const InputSystemType type = system->type();
        if (isUDPReceiverType(type)) {
            // Takes in every receiver of the type, including surplus ones left from a larger plan.
            for (const auto& receiver : receiversOfType(udpReceivers(), type)) {
                // The groups are left while the socket is still open, as membership is given up
                // through that socket.
                receiver->leaveGroups();
                receiver->close();
            }
        } else if (type == InputSystemType::osc) {
            if (keepRemoteControl && system->enabled()) continue;  // it listens on, and is started
            oscReceiver_->stopListening();
        } else if (type == InputSystemType::sAcn) {
            // The package-based engine keeps its receivers; configure stops them.
            if (!services_.engine.changesInterfacesInPlace()) services_.engine.stopReceiving();
        } else if (type == InputSystemType::otp && std::dynamic_pointer_cast<InputSystem_OTP>(system)) {
            stopOTPModels(otpModelsUsed(*system));
        }
        // The package-based engine's sACN receivers keep running, so that flag stays; every
        // other receiver is closed and must not read as started.
        if (type != InputSystemType::sAcn || !services_.engine.changesInterfacesInPlace()) system->setStarted(false);
    }
}

// Must not be called from one of the queues it waits for, since a sync on the current serial queue
// would never return.
void InputReception::shutdown() {
    for (const auto& receiver : udpReceivers()) {
        receiver->leaveGroups();
        receiver->close();
        // The empty task runs after everything queued before it, so when the call returns, no
        // packet of this receiver is still on its way through the delegate.
        receiver->queue().sync([] {});
    }
    oscReceiver_->stopListening();
    oscReceiver_->queue().sync([] {});
    stopOTPModels(otpModels_.size());
    // Waits in the order in which work is passed on: the model queue before the delegate queue it
    // may post to, and the refusal queue last, because draining the receivers can still add
    // refusals.
    otpModelQueue_->sync([] {});
    otpModelDelegateQueue_->sync([] {});
    refusalQueue_->sync([] {});
}

// What arrives.

void InputReception::receivedPacket(std::span<const std::uint8_t> data, InputSystemType type) {
    // Called for each UDP packet with the type of the receiver it came in on. Foy and PRG packets
    // are parsed with settings of their input system, so they are dropped if the show has none. A
    // type without a parser here is ignored.
    PacketConversionResult result;
    switch (type) {
        case InputSystemType::foy: {
            const auto system = firstSystemOfType<InputSystem_Foy>(services_.show(), type);
            if (!system) return;
            result = parseFoyPacket(data, *system);
            break;
        }
        case InputSystemType::prg: {
            const auto system = firstSystemOfType<InputSystem_PRG>(services_.show(), type);
            if (!system) return;
            result = parsePRGPacket(data, *system);
            break;
        }
        case InputSystemType::enNet14: result = parseENNet14Packet(data); break;
        case InputSystemType::sts: result = parseSTSPacket(data); break;
        case InputSystemType::stageTech: result = parseSimotionPacket(data); break;
        case InputSystemType::psn1: result = parsePSN1Packet(data); break;
        case InputSystemType::psn2: result = parsePSN2Packet(data); break;
        case InputSystemType::mardeck: result = parseMardeckNetPacket(data); break;
        case InputSystemType::spikemark: result = parseSpikemarkPacket(data); break;
        default: return;
    }
    if (result.hasError()) {
        // A refused packet ends here and leaves the caches as they were.
        refusedDatagrams_->refuse(displayName(type), std::move(result.error));
        return;
    }
    // Held as a shared pointer for the rest of the method, so the caches stay alive even if
    // networking stops meanwhile. Without caches the parsed packet is dropped.
    const std::shared_ptr<InputCaches> caches = services_.caches.inputCaches();
    if (!caches) return;
    // Inputs go before names: a result with both updates the inputs alone, and one with neither
    // changes nothing.
    if (result.hasInputs()) {
        caches->update(result.inputs, type);
    } else if (result.hasNames()) {
        caches->update(result.names, type);
    }
}

// The points come decoded from the OTP models, so there is no parsing and no refusal here; they
// are turned into descriptions and cached under the OTP type.
void InputReception::receivedOTPPoints(const std::vector<OTPPointPair>& points) {
    const std::vector<InputSystemInputDescription> descriptions = otpInputDescriptions(points);
    if (const std::shared_ptr<InputCaches> caches = services_.caches.inputCaches())
        caches->update(descriptions, InputSystemType::otp);
}

void InputReception::receivedSACNLevels(std::uint16_t universe, const SACNLevels& levels) {
    // The temporary shared pointer lives until the call has returned, which keeps the raw pointer
    // valid for its duration. While there is no cache, null is passed.
    inputVariables_.cacheInputs(InputSystemType::sAcn, universe, levels, services_.show(),
                                services_.caches.inputCaches().get());
}

void InputReception::injectVariableInput(const InputSystemVariable& variable, InputSystemType type) {
    // Built as if it had been received: the variable's identifier as text and its minimum as the
    // single value. A variable 7 with minimum 0 gives the input "7" with the value 0.
    const InputSystemInput input{std::nullopt, std::to_string(variable.identifier()), {variable.minValue()}};
    // While networking is stopped there is no cache; the next start reads the variable anyway.
    if (const std::shared_ptr<InputCaches> caches = services_.caches.inputCaches())
        caches->update(std::vector{input}, type);
}

}  // namespace pelomar
