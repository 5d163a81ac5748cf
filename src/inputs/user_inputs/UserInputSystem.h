#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/PThreadMutex.h"
#include "app/base/Uuid.h"
#include "model/InputOutputSetting.h"
#include "model/InputRecords.h"
#include "model/InputSystemType.h"
#include "model/ShowInputSystem.h"

namespace pelomar {

namespace archive {
class KeyedArchiver;
class KeyedUnarchiver;
}

enum class UserInputSystemType { revolve, foyTrilaterate, dualPoint, maths };

struct UserInputSystemKindRow {
    std::string_view title;
    UserInputSystemType kind;
};
// The kind popup's entries, in this order.
const std::array<UserInputSystemKindRow, 4>& userInputSystemKinds();

// One derived input (a revolve, a trilateration, a dual point, an expression) computed from
// the live inputs of one input type; coordinates read it under the type user. Every stored
// field, the kinds' too, is guarded by the one lock, held around a single read or write.
class UserInputSystem : public ShowUserInputSystem {
public:
    using Values = std::array<double, 3>;

    UserInputSystem(const UserInputSystem&) = delete;
    UserInputSystem& operator=(const UserInputSystem&) = delete;

    virtual UserInputSystemType kind() const = 0;

    Uuid uniqueIdentifier() const;
    std::int64_t identifier() const;
    void setIdentifier(std::int64_t identifier);
    std::string label() const;
    // Writes the "Label" change line, then stores.
    void setLabel(std::string label);
    std::int64_t order() const;
    void setOrder(std::int64_t order);
    InputSystemType type() const;
    void setType(InputSystemType type);
    // The label in double quotes, a blank and the identifier in parentheses.
    std::string displayName() const;

    // The derived x, y, z from the inputs of the first cache of the system's type and every
    // sACN cache's inputs. The base gives zeros.
    virtual Values compute(const std::vector<Input>& inputs, const std::vector<Input>& sACNInputs) const;
    virtual bool acceptsInputType(InputSystemType type) const;
    // Whether a change of the sACN inputs also asks for a new computation.
    virtual bool recomputesOnSACNChange() const;
    virtual void inputVariableRemoved(std::int64_t identifier, InputSystemType type);
    virtual std::vector<InputOutputSetting> additionalSettings() const;
    virtual void applySetting(std::string_view key, const InputOutputSetting::Value& value);
    virtual void resetForInputType();
    // A new system of the receiver's kind with the next free identifier among `systems`.
    virtual std::shared_ptr<UserInputSystem> copy(const std::vector<std::shared_ptr<UserInputSystem>>& systems) const = 0;

    // The smallest identifier in 1001...7999 that none of the systems has, else 8000.
    static std::int64_t nextFreeIdentifier(const std::vector<std::shared_ptr<UserInputSystem>>& systems);
    // A new system of the kind with its defaults.
    static std::shared_ptr<UserInputSystem> make(UserInputSystemType kind);
    // A new system of the kind that keeps the source's identifier, label (set through the
    // logging setter) and order; everything else takes the kind's defaults.
    static std::shared_ptr<UserInputSystem> converted(UserInputSystemType kind, const UserInputSystem& source);

protected:
    // Identifier 1, "Label", order 0, a new unique identifier; the kind sets its input type.
    explicit UserInputSystem(InputSystemType type);
    struct Copying {};
    // A new lock and unique identifier; identifier, label and type copied; order 0.
    UserInputSystem(Copying, const UserInputSystem& source);

    // The kinds write their own keys first, then these.
    void encodeBase(archive::KeyedArchiver& coder) const;
    // Systems stored without "order" take a process-wide count, so older files keep their
    // reading order.
    void decodeBase(archive::KeyedUnarchiver& coder);

    mutable PThreadMutex mutex;

private:
    Uuid _uniqueIdentifier;
    std::int64_t _identifier = 1;
    std::string _label{"Label"};
    std::int64_t _order = 0;
    InputSystemType _type = InputSystemType::none;
};

}  // namespace pelomar
