#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/archive/Archivable.h"
#include "app/base/PThreadMutex.h"
#include "app/base/Uuid.h"
#include "model/InputOutputSetting.h"

namespace pelomar {

namespace archive {
class KeyedArchiver;
class KeyedUnarchiver;
}
class DeskUniverseRegistry;

// A small numbered value that coordinates and conversions use like a tracked position; the
// sACN kind takes it from a received DMX slot (or pair of slots). Every accessor holds the
// variable's lock around one field; an edit of several fields is not one critical section.
class InputSystemVariable : public archive::Archivable {
public:
    // Identifier 1, "Label", order 0, range 0 to 1000.0, a new identifier.
    InputSystemVariable();
    InputSystemVariable(const InputSystemVariable&) = delete;
    InputSystemVariable& operator=(const InputSystemVariable&) = delete;

    Uuid uniqueIdentifier() const;
    std::int64_t identifier() const;
    void setIdentifier(std::int64_t identifier);
    std::string label() const;
    // The setters that log write their change line first, so the line still names the old label.
    void setLabel(std::string label);
    std::int64_t order() const;
    void setOrder(std::int64_t order);
    double minValue() const;
    void setMinValue(double value);
    double maxValue() const;
    void setMaxValue(double value);

    // The label in double quotes, a blank and the identifier in parentheses.
    std::string displayName() const;

    // The smallest identifier from 1 that none of the variables has; 1000 once 1...999 are taken.
    static std::int64_t nextFreeIdentifier(const std::vector<std::shared_ptr<InputSystemVariable>>& variables);
    // The same, but none when 1...1000 are all taken, where nextFreeIdentifier's 1000 would
    // give a second variable that number.
    static std::optional<std::int64_t> freeIdentifier(const std::vector<std::shared_ptr<InputSystemVariable>>& variables);

    // A variable of the receiver's class with its copied fields and the next free identifier
    // among `variables`.
    virtual std::shared_ptr<InputSystemVariable> copy(
        const std::vector<std::shared_ptr<InputSystemVariable>>& variables) const;
    // The cell of one column of the variables table ("Label", "Min Output", "Max Output").
    virtual std::optional<InputOutputSetting> setting(std::string_view key) const;
    // An edited cell: the text, or a flag for "16 bit".
    virtual void applySetting(std::string_view key, const InputOutputSetting::Value& value);

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    static std::shared_ptr<InputSystemVariable> decode(archive::KeyedUnarchiver& coder);

protected:
    struct Copying {};
    // A new lock and identity; identifier, label and range copied; order 0.
    InputSystemVariable(Copying, const InputSystemVariable& source);

    void encodeBase(archive::KeyedArchiver& coder) const;
    // Variables stored without "order" take a process-wide count, so older files keep the
    // order in which they are read.
    void decodeBase(archive::KeyedUnarchiver& coder);

    mutable PThreadMutex mutex;

private:
    Uuid _uniqueIdentifier;
    std::int64_t _identifier = 1;
    std::string _label{"Label"};
    std::int64_t _order = 0;
    double _minValue = 0;
    double _maxValue = 1000.0;
};

class InputSystemVariable_SACN final : public InputSystemVariable {
public:
    // The columns of the sACN variables table, each key its identifier and title.
    static constexpr std::array<std::string_view, 5> kTableColumns{"Label", "Address", "16 bit", "Min Output",
                                                                   "Max Output"};

    // Universe 1, address 1, 8-bit.
    InputSystemVariable_SACN();
    // A copy of any variable; universe, address and the flag come from an sACN source only.
    static std::shared_ptr<InputSystemVariable_SACN> copying(const InputSystemVariable& source);

    std::int64_t universe() const;
    void setUniverse(std::int64_t universe);
    std::int64_t address() const;
    void setAddress(std::int64_t address);
    bool bit16() const;
    void setBit16(bool bit16);

    // The variable's value for the 512 received levels of its universe: minimum + fraction ×
    // (maximum − minimum), the fraction being the level at the address over 255, or for a
    // 16-bit variable whose address is at most 511 the slot pair over 65535. None when the
    // universe lies outside 1...63999, the address outside 1...512 or `levels` is short.
    std::optional<double> valueFromLevels(std::span<const std::uint8_t> levels) const;

    std::shared_ptr<InputSystemVariable> copy(
        const std::vector<std::shared_ptr<InputSystemVariable>>& variables) const override;
    // Adds "16 bit" (the flag) and "Address" ("universe/address").
    std::optional<InputOutputSetting> setting(std::string_view key) const override;
    // The edit alone, for a variable no engine observes.
    void applySetting(std::string_view key, const InputOutputSetting::Value& value) override;
    // The edit as the settings window makes it: an address in another universe moves this
    // variable's observation from the old universe to the new one in the engine in use, and
    // every edit, even one that changes nothing, asks the engine for all levels of the
    // variable's universe again.
    void applySetting(std::string_view key, const InputOutputSetting::Value& value, DeskUniverseRegistry& engine);

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    static std::shared_ptr<InputSystemVariable_SACN> decode(archive::KeyedUnarchiver& coder);

private:
    InputSystemVariable_SACN(Copying, const InputSystemVariable& source);
    void apply(std::string_view key, const InputOutputSetting::Value& value, DeskUniverseRegistry* engine);

    std::int64_t _universe = 1;
    std::int64_t _address = 1;
    bool _bit16 = false;
};

}  // namespace pelomar
