#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/General/RefusalCounter.h"
#include "engine/PacketReceivers.h"
#include "engine/sacn/SACNInputVariables.h"
#include "inputs/otp/OTPModel.h"
#include "model/InputSystemType.h"
#include "sacn_service/SACNEngine.h"

namespace pelomar {

namespace dispatch {
class Clock;
class Queue;
}

class Device;
class InputSystem;
class InputSystemVariable;
class NetworkCaches;
class Settings;

// The inputs: the UDP receivers of the tracking and automation formats, the OSC input, the
// sACN receivers of the engine in use and the OTP consumer models; their start and stop, and
// what arrives, through the parser of its type into the input caches.
class InputReception {
public:
    using QueueFactory = std::function<std::shared_ptr<dispatch::Queue>(const std::string& label)>;

    // One OTP consumer model per chosen interface of the OTP input.
    static constexpr std::size_t kOTPModelCount = 10;
    // Where the refused datagrams' seconds end.
    static constexpr std::string_view kRefusalQueueLabel = "com.brenholt.Pelomar.refusedDatagramsQueue";

    struct Services {
        std::function<Settings&()> show;
        Device& device;
        dispatch::Clock& clock;
        QueueFactory makeQueue;
        SACNEngine& engine;
        const NetworkCaches& caches;
        // Where the OSC input's messages go, a bundle's one by one.
        OSCPacketReceiver::Destination oscMessages;
    };

    explicit InputReception(Services services);
    ~InputReception();
    InputReception(const InputReception&) = delete;
    InputReception& operator=(const InputReception&) = delete;

    // The three operations run on the caller's thread, one at a time, in list order.
    void configureInputs(const std::vector<std::shared_ptr<InputSystem>>& systems);
    void startInputs(const std::vector<std::shared_ptr<InputSystem>>& systems);
    void stopInputs(const std::vector<std::shared_ptr<InputSystem>>& systems);
    // Networking restarts (a show is opened, made or received): the same, but an enabled OSC
    // input goes on listening, so that a remote command sent meanwhile, a quit among them, is
    // heard. The next start keeps its socket while the port stays; configure closes it for a
    // show whose OSC input is off.
    void stopInputsForRestart(const std::vector<std::shared_ptr<InputSystem>>& systems);
    // Every receiver closed and every OTP model stopped, and their queues run empty: nothing
    // arrives once it returns.
    void shutdown();

    // On the receiver's queue: the datagram through the parser of its type into the caches.
    void receivedPacket(std::span<const std::uint8_t> data, InputSystemType type);
    // The OTP models' changed points, on their delegate queue.
    void receivedOTPPoints(const std::vector<OTPPointPair>& points);
    // A universe's received levels as the values of the show's sACN input variables; on the
    // sACN engine's delegate queue.
    void receivedSACNLevels(std::uint16_t universe, const SACNLevels& levels);
    // A new variable's minimum at once into the cache of the type.
    void injectVariableInput(const InputSystemVariable& variable, InputSystemType type);

    // Only grows; receivers are reused across starts.
    std::vector<std::shared_ptr<UDPPacketReceiver>> udpReceivers() const;
    OSCPacketReceiver& oscReceiver() { return *oscReceiver_; }
    const std::vector<std::shared_ptr<OTPModel>>& otpModels() const { return otpModels_; }

private:
    class Delegate;
    std::size_t otpModelsUsed(const InputSystem& system) const;
    void stopInputs(const std::vector<std::shared_ptr<InputSystem>>& systems, bool keepRemoteControl);
    void stopOTPModels(std::size_t count);

    Services services_;
    // Datagrams the parsers refuse, one log line a second per input type; goes after the
    // receivers that report to it.
    std::shared_ptr<dispatch::Queue> refusalQueue_;
    std::unique_ptr<RefusalCounter> refusedDatagrams_;
    std::shared_ptr<Delegate> delegate_;
    mutable std::mutex mutex_;  // the receiver list
    std::vector<std::shared_ptr<UDPPacketReceiver>> udpReceivers_;
    std::unique_ptr<OSCPacketReceiver> oscReceiver_;
    SACNInterfaces sACNInputInterfaces_;
    std::shared_ptr<dispatch::Queue> otpModelQueue_;
    std::shared_ptr<dispatch::Queue> otpModelDelegateQueue_;
    std::vector<std::shared_ptr<OTPModel>> otpModels_;
    SACNInputVariables inputVariables_;
};

}  // namespace pelomar
