#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/archive/Archivable.h"
#include "app/base/PThreadMutex.h"
#include "app/base/Uuid.h"
#include "model/InputSystemType.h"

namespace pelomar {

namespace archive {
class ClassRegistry;
class KeyedUnarchiver;
}

// TODO(input systems issue): stand-ins for the input-system records a show holds. They carry
// only what the show document uses (type, ports, interface slots, variables, the default
// systems of a new show) and the keys of the base record; the input systems replace them.

class InputSystemVariable {
public:
    virtual ~InputSystemVariable() = default;
};

class InputSystem : public archive::Archivable {
public:
    InputSystem();

    InputSystemType type() const;
    void setType(InputSystemType type);
    std::vector<std::int64_t> ports() const;
    void setPorts(std::vector<std::int64_t> ports);
    std::vector<std::int64_t> interfaceIdentifiers() const;
    void setInterfaceIdentifiers(std::vector<std::int64_t> interfaceIdentifiers);
    bool enabled() const;
    void setEnabled(bool enabled);
    std::string multicastGroup() const;
    void setMulticastGroup(std::string group);
    // A copy of the list.
    std::vector<std::shared_ptr<InputSystemVariable>> variables() const;
    void setVariables(std::vector<std::shared_ptr<InputSystemVariable>> variables);

    // The given systems followed by one default system for each type of the table (user and
    // none left out) that none of them has.
    static std::vector<std::shared_ptr<InputSystem>> addMissingSystems(
        std::vector<std::shared_ptr<InputSystem>> systems);

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;

    // Reads the base keys into a fresh object.
    static void decodeBase(InputSystem& system, archive::KeyedUnarchiver& coder);

protected:
    explicit InputSystem(std::string className);

private:
    std::string className_;
    mutable std::mutex state_;  // the input systems keep these on their own queue
    InputSystemType type_ = InputSystemType::foy;
    std::vector<std::int64_t> ports_;
    std::vector<std::int64_t> interfaceIdentifiers_{0};
    bool enabled_ = false;
    std::string multicastGroup_;
    std::vector<std::shared_ptr<InputSystemVariable>> variables_;
};

// The kinds, each archived under its own class name.
class InputSystem_Foy final : public InputSystem {
public:
    InputSystem_Foy();
};
class InputSystem_SACN final : public InputSystem {
public:
    InputSystem_SACN();
};
class InputSystem_PSN final : public InputSystem {
public:
    InputSystem_PSN();
};
class InputSystem_Mardeck final : public InputSystem {
public:
    InputSystem_Mardeck();
};
class InputSystem_PRG final : public InputSystem {
public:
    InputSystem_PRG();
};
class InputSystem_OTP final : public InputSystem {
public:
    InputSystem_OTP();
};

// A derived input (revolve, dual point, trilateration, maths); archived under its class name.
class UserInputSystem : public archive::Archivable {
public:
    explicit UserInputSystem(std::string className = "Pelomar.UserInputSystem");

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;

private:
    std::string className_;
};

// Every input-system and user-input-system class name of a show file.
void registerInputSystemClasses(archive::ClassRegistry& registry);

}  // namespace pelomar
