#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/base/Uuid.h"
#include "protocols/sacn/IPMode.h"
#include "sacn_service/DelegateLink.h"
#include "sacn_service/SACNEngine.h"
#include "sacn_service/service/SACNServiceEnvironment.h"
#include "sacn_service/service/SACNServiceReceiver.h"
#include "sacn_service/service/SACNServiceSource.h"

namespace pelomar {

// The package-based sACN engine: one package receiver per received universe and one
// package source, with the same observer counts and levels as the hub. Used when the
// feature flag "useVeltrane" is on.
//
// Every field lives on its queue ("com.brenholt.Pelomar.sACNServiceQueue"); public methods
// enter it synchronously. Nested waits go only outward from it (to a receiver's queue or
// the source's queue), and callbacks from those come back asynchronously, so no two queues
// ever wait on each other. Delegate calls go to "com.brenholt.sACNServiceDelegateQueue".
class SACNService final : public SACNEngine {
public:
    static constexpr int kSourceLimit = 4;
    // A parked completion is delivered after this even when the package never reports the
    // end of transmission, so ending output cannot hang.
    static constexpr std::chrono::milliseconds kTerminationTimeout{1000};

    struct Settings {
        sacn::sACNIPMode ipMode = sacn::sACNIPMode::ipv4Only;
        std::set<std::string> receiveInterfaces{};
        std::string sourceName{};
        Uuid sourceCID{};
        std::uint8_t sourcePriority = 0;
        bool mergeInput = false;
        std::set<std::string> sourceInterfaces{};
    };

    SACNService(SACNServiceEnvironment environment, Settings settings);
    ~SACNService() override;
    SACNService(const SACNService&) = delete;
    SACNService& operator=(const SACNService&) = delete;

    SACNServiceSource& source() { return *source_; }
    const Uuid& sourceCID() const { return sourceCID_; }

    // SACNEngine.
    void setDelegate(std::weak_ptr<SACNEngineDelegate> delegate) override;
    void addReceiveUniverses(std::span<const std::uint16_t> universes) override;
    void removeReceiveUniverses(std::span<const std::uint16_t> universes) override;
    void addSourceUniverses(std::span<const std::uint16_t> universes) override;
    void removeSourceUniverses(std::span<const std::uint16_t> universes) override;
    void requestAllLevels(std::span<const std::uint16_t> universes) override;
    bool startReceiving(const SACNInterfaces& interfaces) override;
    void stopReceiving() override;
    // True once after data arrived on any universe; the flags are cleared by asking.
    bool isReceiving() override;
    bool changesInterfacesInPlace() const override { return true; }
    SACNInterfaceChange changeReceiveInterfaces(const SACNInterfaces& interfaces) override;
    SACNStartResult startReceivers() override;
    SACNInterfaceChange changeSourceInterfaces(const SACNInterfaces& interfaces) override;
    bool startOutput(const SACNOutputSettings& settings) override;
    SACNStartResult startSource(const SACNOutputSettings& settings) override;
    void stopOutput() override;
    void endOutput(CompletionAction completion, bool terminate) override;
    void setActiveOutput(bool active) override;
    bool activeOutput() override;
    void writeOutputValue(std::int64_t universe, std::int64_t address, double value, bool bit16) override;
    void writeOutputValues(std::span<const SACNOutputWrite> writes) override;
    void writeOutputFrame(const SACNOutputFrame& frame) override;
    void setOutputSlotsActive(std::int64_t universe, std::int64_t address, bool bit16, bool active) override;
    void releaseOutputAddress(std::int64_t universe, std::int64_t address, bool bit16) override;
    int receivedLevel(std::int64_t universe, std::int64_t address, bool bit16) override;
    int outputLevel(std::int64_t universe, std::int64_t address, bool bit16) override;
    std::vector<std::uint16_t> outputUniverseNumbers() override;
    std::optional<SACNSlots> outputSlots(std::uint16_t universe) override;
    std::int64_t lastSlotUniverse() const override { return kLastSACNUniverse; }

    // Each throws nothing: a failure is reported to the delegate and answered false.
    bool setReceiveInterfaces(const std::set<std::string>& interfaces);
    bool setSourceInterfaces(const std::set<std::string>& interfaces);
    void setMergeInput(bool merge);

private:
    struct Forwarder;

    // On the queue.
    void startReceiver(std::uint16_t universe);
    SACNStartResult startAllReceivers();
    void addSourceUniverse(std::uint16_t universe);
    void removeSourceUniverse(std::uint16_t universe);
    void park(CompletionAction completion);
    void deliverCompletion(CompletionAction completion);
    void transmissionEnded();

    SACNServiceEnvironment environment_;
    std::shared_ptr<dispatch::Queue> queue_;
    DelegateLink delegate_;
    const sacn::sACNIPMode ipMode_;
    std::shared_ptr<Forwarder> forwarder_;  // the receivers' and the source's delegate

    // Every received universe on two queues, made with the first: the package's receivers
    // read, admit and merge on one, and report to the other, so a packet wakes no thread
    // of its own universe.
    std::shared_ptr<dispatch::Queue> receiveQueue_;
    std::shared_ptr<dispatch::Queue> receiversQueue_;
    std::map<std::uint16_t, std::unique_ptr<SACNServiceReceiver>> receivers_;
    std::set<std::string> receiverInterfaces_;
    std::map<std::uint16_t, int> receiverUniverseObservers_;
    bool receiveStarted_ = false;
    std::unique_ptr<SACNServiceSource> source_;
    std::set<std::string> sourceInterfaces_;
    std::map<std::uint16_t, int> sourceUniverseObservers_;
    bool sourceStarted_ = false;
    Uuid sourceCID_;
    bool transmissionStarted_ = false;
    std::optional<CompletionAction> terminationCompletion_;
    std::uint64_t parkGeneration_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelomar
