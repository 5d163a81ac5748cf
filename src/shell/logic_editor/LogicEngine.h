#pragma once

#include <memory>

namespace pelomar {

class LogicAction;
class Network;
class NetworkLogicActionDelegate;
enum class LogicActionType : int;

// What the running engine hears of the logic-action editor's edits, once they are in the
// live objects. Main thread.
class LogicEngine {
public:
    virtual ~LogicEngine() = default;
    // After a type was stored: the conversions that use the action follow (a rule that was an
    // intensity rule no longer inhibits them) and the main window redraws them.
    virtual void logicActionTypeChanged(const LogicAction& action, LogicActionType previous) = 0;
    // After a label edit, an addition or a paste: the main window redraws its logic column.
    virtual void logicActionsChanged() = 0;
    // Before the action leaves the show: the conversions that use it let go of it.
    virtual void logicActionRemoved(const LogicAction& action) = 0;
    // The editor the logic pass redraws results through; held weakly.
    virtual void setLogicActionDelegate(std::weak_ptr<NetworkLogicActionDelegate> delegate) = 0;
};

class NetworkLogicEngine final : public LogicEngine {
public:
    explicit NetworkLogicEngine(Network& network) : network_(network) {}

    void logicActionTypeChanged(const LogicAction& action, LogicActionType previous) override;
    void logicActionsChanged() override;
    void logicActionRemoved(const LogicAction& action) override;
    void setLogicActionDelegate(std::weak_ptr<NetworkLogicActionDelegate> delegate) override;

private:
    Network& network_;
};

}  // namespace pelomar
