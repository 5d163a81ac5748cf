#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/archive/ArchiveError.h"
#include "app/archive/ClassRegistry.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "app/base/PThreadMutex.h"
#include "app/base/Uuid.h"
#include "model/GatingLogicAction.h"
#include "model/Locked.h"
#include "model/ShowArchive.h"

namespace pelomar::test {

// The model's tests gate conversions with this small rule in place of the spatial model's:
// an identity and a label, archived under the same class name.
class StandInLogicAction : public GatingLogicAction {
public:
    StandInLogicAction() : _identifier(Uuid::generate()) {}

    Uuid identifier() const { return readLocked(mutex, _identifier); }
    std::string label() const override { return readLocked(mutex, _label); }
    void setLabel(std::string label) { writeLocked(mutex, _label, std::move(label)); }

    std::vector<std::string> archiveClassChain() const override { return {"Pelomar.LogicAction", "NSObject"}; }
    void encode(archive::KeyedArchiver& coder) const override {
        coder.encodeUUID("identifier", identifier());
        coder.encodeString("label", label());
    }
    static std::shared_ptr<StandInLogicAction> decode(archive::KeyedUnarchiver& coder) {
        std::optional<std::string> label = coder.decodeString("label");
        if (!label) {
            coder.failWithError({archive::ArchiveError::Kind::missingKey, "label"});
            return nullptr;
        }
        auto action = std::make_shared<StandInLogicAction>();
        if (std::optional<Uuid> identifier = coder.decodeUUID("identifier")) action->_identifier = *identifier;
        action->_label = std::move(*label);
        return action;
    }
    static void registerClass(archive::ClassRegistry& registry) {
        registry.registerClass("Pelomar.LogicAction",
                               [](archive::KeyedUnarchiver& coder) { return StandInLogicAction::decode(coder); });
    }

private:
    mutable PThreadMutex mutex;
    Uuid _identifier;
    std::string _label;
};

// Added before any test reads a show, as the program adds the spatial model's classes.
inline const bool kStandInLogicActionRegistered = (addShowClassRegistrar(&StandInLogicAction::registerClass), true);

}  // namespace pelomar::test

namespace pelomar {
using LogicAction = test::StandInLogicAction;
}  // namespace pelomar
