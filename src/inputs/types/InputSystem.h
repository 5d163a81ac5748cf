#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/PThreadMutex.h"
#include "model/InputOutputSetting.h"
#include "model/InputSystemType.h"
#include "model/ShowInputSystem.h"

namespace pelomar {

namespace archive {
class KeyedArchiver;
class KeyedUnarchiver;
}
namespace dispatch {
class Queue;
class SerialQueue;
}
class InputSystemVariable;

// The show's configuration of one input: its type, the UDP ports and interfaces it listens
// on, whether it runs, its multicast group and (sACN only) its input variables. The plain
// class serves EN-NET14, STS, Simotion, Spikemark and OSC; the kinds below add their own.
//
// `enabled`, `multicastGroup`, `variables` and the kinds' own fields live on the system's
// queue: their accessors run there (at once when called from it, else synchronously).
// `type`, `ports`, `interfaceIdentifiers` and `started` are plain fields behind a lock.
class InputSystem : public ShowInputSystem {
public:
    static constexpr std::string_view kQueueLabel = "com.brenholt.Pelomar.inputSystemQueue";

    // Type none, ports [0], interfaces [0], disabled, no group.
    InputSystem();
    ~InputSystem() override;
    InputSystem(const InputSystem&) = delete;
    InputSystem& operator=(const InputSystem&) = delete;

    // The serial queue of this system, made on first use.
    dispatch::Queue& queue() const;

    InputSystemType type() const override;
    void setType(InputSystemType type);
    // No change line: whoever sets the ports for a user writes "Ports".
    std::vector<std::int64_t> ports() const;
    void setPorts(std::vector<std::int64_t> ports);
    // The "Ports" change line with the stored list.
    void logPorts() const;
    // Writes the "InterfaceIdentifiers" change line once the list is stored.
    std::vector<std::int64_t> interfaceIdentifiers() const;
    void setInterfaceIdentifiers(std::vector<std::int64_t> identifiers);
    // The same without a change line, for edits that log nothing.
    void storeInterfaceIdentifiers(std::vector<std::int64_t> identifiers);
    // Set by the network runtime while the input listens; never stored.
    bool started() const;
    void setStarted(bool started);

    bool enabled() const;
    // Writes the "Enabled" change line, then stores.
    void setEnabled(bool enabled);
    std::string multicastGroup() const;
    // Writes the "MulticastGroup" change line, then stores.
    void setMulticastGroup(std::string group);
    std::vector<std::shared_ptr<InputSystemVariable>> variables() const;
    void setVariables(std::vector<std::shared_ptr<InputSystemVariable>> variables);
    // At the end of the list, in one step on the queue.
    void appendVariable(std::shared_ptr<InputSystemVariable> variable);
    std::size_t variableCount() const override;

    // The rows the settings window shows under the system, and an edit of one of them (the
    // edited text); the plain class has none and ignores every key, as every kind ignores
    // keys of no row of its own.
    virtual std::vector<InputOutputSetting> additionalSettings() const;
    virtual void applySetting(std::string_view key, const InputOutputSetting::Value& value);

    // The given systems (none counts as empty) in their order, then one default system for
    // each row of the type table, user and none left out, whose type none of them has.
    static std::vector<std::shared_ptr<InputSystem>> addMissingSystems(
        std::vector<std::shared_ptr<InputSystem>> systems);
    // Every system's variables, each list read on its system's queue, joined in list order.
    static std::vector<std::shared_ptr<InputSystemVariable>> allVariables(
        const std::vector<std::shared_ptr<InputSystem>>& systems);

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    static std::shared_ptr<InputSystem> decode(archive::KeyedUnarchiver& coder);

protected:
    // A kind made by its decoder: no defaults of creation, no change lines.
    struct Decoding {};

    // The creation of a kind: its type, ports [the type's default port] with the "Ports"
    // change line, and, when the kind has one, its group with the "MulticastGroup" line.
    void setUpKind(InputSystemType type, std::string_view multicastGroup);
    void encodeBase(archive::KeyedArchiver& coder) const;
    // A missing or unknown "type" reads as foy or none; "ports" falls back to "port",
    // "interfaceIdentifiers" to "interfaceIdentifier", then [0].
    void decodeBase(archive::KeyedUnarchiver& coder);
    // "variables": only a list of variables is kept, anything else reads as none.
    void decodeVariables(archive::KeyedUnarchiver& coder);
    virtual std::string_view archivedClassName() const;

    // Runs `work` on the system's queue: at once when already there.
    template <typename F>
    auto onQueue(F&& work) const;

private:
    mutable std::once_flag queueMade_;
    mutable std::unique_ptr<dispatch::SerialQueue> queue_;

    mutable PThreadMutex mutex_;  // the plain fields
    InputSystemType type_ = InputSystemType::none;
    std::vector<std::int64_t> ports_{0};
    std::vector<std::int64_t> interfaceIdentifiers_{0};
    bool started_ = false;

    // On the queue.
    bool _enabled = false;
    std::string _multicastGroup;
    std::vector<std::shared_ptr<InputSystemVariable>> _variables;
};

class InputSystem_Foy final : public InputSystem {
public:
    // Source ID "10.0.10.3", data type 6, 55 input variables, group "239.0.0.50".
    InputSystem_Foy();

    std::string sourceIP() const;
    void setSourceIP(std::string sourceIP);
    std::int64_t dataType() const;
    void setDataType(std::int64_t dataType);
    std::int64_t inputVariablesCount() const;
    void setInputVariablesCount(std::int64_t count);

    // "Source ID" (an IP address, else ignored) and "Input Variables" (an integer entry,
    // clamped to 0...65535).
    std::vector<InputOutputSetting> additionalSettings() const override;
    void applySetting(std::string_view key, const InputOutputSetting::Value& value) override;

    void encode(archive::KeyedArchiver& coder) const override;
    static std::shared_ptr<InputSystem_Foy> decode(archive::KeyedUnarchiver& coder);

private:
    explicit InputSystem_Foy(Decoding) {}
    std::string_view archivedClassName() const override;

    // On the queue.
    std::string _sourceIP{"10.0.10.3"};
    std::int64_t _dataType = 6;
    std::int64_t _inputVariablesCount = 55;
};

// Holds InputSystemVariable_SACN objects in its variables and archives them.
class InputSystem_SACN final : public InputSystem {
public:
    InputSystem_SACN();

    void encode(archive::KeyedArchiver& coder) const override;
    static std::shared_ptr<InputSystem_SACN> decode(archive::KeyedUnarchiver& coder);

private:
    explicit InputSystem_SACN(Decoding) {}
    std::string_view archivedClassName() const override;
};

// Either version of PosiStageNet; its creation lines name the version it is made for.
class InputSystem_PSN final : public InputSystem {
public:
    explicit InputSystem_PSN(InputSystemType version = InputSystemType::psn1);
    // "Multicast": an IP address is stored with its change line, anything else ignored.
    std::vector<InputOutputSetting> additionalSettings() const override;
    void applySetting(std::string_view key, const InputOutputSetting::Value& value) override;
    static std::shared_ptr<InputSystem_PSN> decode(archive::KeyedUnarchiver& coder);

private:
    explicit InputSystem_PSN(Decoding) {}
    std::string_view archivedClassName() const override;
};

class InputSystem_Mardeck final : public InputSystem {
public:
    InputSystem_Mardeck();
    // "Multicast", as PosiStageNet's.
    std::vector<InputOutputSetting> additionalSettings() const override;
    void applySetting(std::string_view key, const InputOutputSetting::Value& value) override;
    static std::shared_ptr<InputSystem_Mardeck> decode(archive::KeyedUnarchiver& coder);

private:
    explicit InputSystem_Mardeck(Decoding) {}
    std::string_view archivedClassName() const override;
};

class InputSystem_PRG final : public InputSystem {
public:
    InputSystem_PRG();

    std::int64_t axisPositionIndex() const;
    void setAxisPositionIndex(std::int64_t index);
    std::int64_t axisPropertiesCount() const;
    void setAxisPropertiesCount(std::int64_t count);

    // "Properties per Axis" and "Position Index": integer entries clamped to 0...65535.
    std::vector<InputOutputSetting> additionalSettings() const override;
    void applySetting(std::string_view key, const InputOutputSetting::Value& value) override;

    void encode(archive::KeyedArchiver& coder) const override;
    static std::shared_ptr<InputSystem_PRG> decode(archive::KeyedUnarchiver& coder);

private:
    explicit InputSystem_PRG(Decoding) {}
    std::string_view archivedClassName() const override;

    // On the queue.
    std::int64_t _axisPositionIndex = 1;
    std::int64_t _axisPropertiesCount = 1;
};

// The engine's OTP consumer models, one per chosen interface, observe its system numbers.
class InputSystem_OTP final : public InputSystem {
public:
    InputSystem_OTP();

    // Sorted ascending without repeats.
    std::vector<std::int64_t> systemNumbers() const;
    void setSystemNumbers(std::vector<std::int64_t> numbers);

    // "Systems (1>200)": comma-separated numbers; those in 0...255 replace the list, and a
    // text with none changes nothing.
    std::vector<InputOutputSetting> additionalSettings() const override;
    void applySetting(std::string_view key, const InputOutputSetting::Value& value) override;

    void encode(archive::KeyedArchiver& coder) const override;
    static std::shared_ptr<InputSystem_OTP> decode(archive::KeyedUnarchiver& coder);

private:
    explicit InputSystem_OTP(Decoding) {}
    std::string_view archivedClassName() const override;

    // On the queue.
    std::vector<std::int64_t> _systemNumbers{1};
};

}  // namespace pelomar
