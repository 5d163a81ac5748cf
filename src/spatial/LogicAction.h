#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/PThreadMutex.h"
#include "app/base/Uuid.h"
#include "model/GatingLogicAction.h"
#include "spatial/CoordinateInput.h"

namespace pelomar {

namespace archive {
class KeyedUnarchiver;
}
class Coordinate;
class Zone;

enum class LogicActionType : int { intensity = 0, control = 1 };

std::string_view caseName(LogicActionType type);
std::optional<LogicActionType> logicActionTypeFromRaw(std::int64_t raw);

struct LogicActionTypeTitle {
    std::string_view title;
    LogicActionType type;
};
// ("Intensity", intensity), ("Control", control).
std::span<const LogicActionTypeTitle> logicActionTypeTitles();
std::size_t menuIndex(LogicActionType type);

// A named rule: is a coordinate inside or outside a zone, or is one of its position axes
// less or greater than the same axis of another coordinate. The references are the show's
// own objects, shared, neither copied nor owned. Every field is guarded by `mutex`, one
// field per critical section; setters log before they take it.
class LogicAction : public GatingLogicAction {
public:
    enum class Equality : int { isIn = 0, isNotIn = 1, isLessThan = 2, isGreaterThan = 3 };
    enum class State : int { invalid = 0, zone = 1, compare = 2 };

    struct EqualityTitle {
        std::string_view title;
        Equality equality;
    };
    // "Is Inside", "Is Outside", "Is Less Than", "Is Greater Than".
    static std::span<const EqualityTitle> equalityTitles();
    static std::size_t menuIndex(Equality equality);
    // The axes the editor offers: "X", "Y", "Z".
    static constexpr std::array<std::string_view, 3> axes{"X", "Y", "Z"};

    LogicAction();
    LogicAction(const LogicAction&) = delete;
    LogicAction& operator=(const LogicAction&) = delete;

    // A fresh identifier, order 0 and no last result; the same references and settings.
    static std::shared_ptr<LogicAction> copying(const LogicAction& source);
    std::shared_ptr<LogicAction> copy() const { return copying(*this); }

    Uuid identifier() const;
    std::string label() const override;
    std::int64_t order() const;
    LogicActionType logicType() const;
    std::shared_ptr<Coordinate> leftCoordinate() const;
    std::optional<std::string> coordinateAxis() const;
    Equality equality() const;
    std::shared_ptr<Zone> rightZone() const;
    std::shared_ptr<Coordinate> rightCoordinate() const;
    bool permit() const;
    State state() const;
    std::optional<bool> lastResult() const;

    // Logged ("[LogicAction] ", the current label, key, value); the reference and axis
    // setters log an empty value and, with the comparison setter, re-derive the state.
    void setLabel(std::string label);
    void setLogicType(LogicActionType type);
    void setCoordinateAxis(std::optional<std::string> axis);
    void setEquality(Equality equality);
    void setPermit(bool permit);
    void setLeftCoordinate(std::shared_ptr<Coordinate> coordinate);
    void setRightZone(std::shared_ptr<Zone> zone);
    void setRightCoordinate(std::shared_ptr<Coordinate> coordinate);
    // Not logged.
    void setOrder(std::int64_t order);
    void setState(State state);
    void setLastResult(std::optional<bool> result);

    // The rule against the coordinate cache's records; every missing piece gives false.
    bool evaluate(const std::vector<CoordinateInput>& inputs) const;

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    // No label, or a type, comparison or state without a case: no rule.
    static std::shared_ptr<LogicAction> decode(archive::KeyedUnarchiver& coder);

private:
    // The state the fields call for; its callers hold the mutex.
    void updateState();
    template <typename T>
    void logChange(std::string_view key, const T& value) const;
    template <typename T, typename U>
    void storeAndUpdateState(T& field, U&& value);

    mutable PThreadMutex mutex;
    Uuid _identifier;
    std::string _label{"Label"};
    std::int64_t _order = 0;
    LogicActionType _logicType = LogicActionType::intensity;
    std::shared_ptr<Coordinate> _leftCoordinate;
    std::optional<std::string> _coordinateAxis;
    Equality _equality = Equality::isIn;
    std::shared_ptr<Zone> _rightZone;
    std::shared_ptr<Coordinate> _rightCoordinate;
    bool _permit = true;
    State _state = State::invalid;
    std::optional<bool> _lastResult;
};

std::string_view caseName(LogicAction::Equality equality);
std::optional<LogicAction::Equality> equalityFromRaw(std::int64_t raw);
std::optional<LogicAction::State> logicActionStateFromRaw(std::int64_t raw);

}  // namespace pelomar
