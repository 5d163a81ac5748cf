#pragma once

// Both sACN engines on fakes, with the variables table's registrations going to the one in
// use: for tests that count the multicast groups the engines' receive sockets are in.
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sacn_service/EngineRegistries.h"
#include "sacn_service/EngineTestSupport.h"
#include "shell/ports/InputVariablesEngine.h"

namespace pelomar::test {

using Groups = std::set<std::string>;

// The registrations go to a real engine; the cache steps are left out.
class EngineRegistrations final : public InputVariablesEngine {
public:
    explicit EngineRegistrations(SACNEngine& engine) : registry_(engine) {}
    bool networkRunning() const override { return true; }
    DeskUniverseRegistry& receiveUniverses() override { return registry_; }
    void injectVariableInput(const InputSystemVariable&, InputSystemType) override {}
    void removeVariableInput(std::int64_t, InputSystemType) override {}
    void reloadInputs(InputSystemType) override {}
    void requestFullRefresh() override {}

private:
    EngineDeskUniverseRegistry registry_;
};

// One engine on fakes and the multicast groups its receive sockets are in.
class EngineOnFakes {
public:
    virtual ~EngineOnFakes() = default;
    virtual SACNEngine& engine() = 0;
    virtual void settle() = 0;
    virtual Groups receiveGroups() = 0;
    // From now on no receive socket joins a group.
    virtual void failJoins() = 0;
    // What the engine told its delegate went wrong.
    virtual std::vector<std::string> errors() = 0;
};

class HubOnFakes final : public EngineOnFakes {
public:
    SACNEngine& engine() override { return *h_.hub; }
    void settle() override { h_.environment.runFor(dispatch::Duration::zero()); }
    Groups receiveGroups() override {
        Groups groups;
        for (testing::FakeHubSocket* socket : h_.sockets.made)
            if (socket && !socket->closed) groups.insert(socket->groups.begin(), socket->groups.end());
        return groups;
    }
    void failJoins() override { h_.sockets.failJoin = true; }
    std::vector<std::string> errors() override {
        std::lock_guard lock(h_.delegate->mutex);
        return h_.delegate->errors;
    }

private:
    testing::HubHarness h_;
};

class ServiceOnFakes final : public EngineOnFakes {
public:
    SACNEngine& engine() override { return *h_.service; }
    void settle() override { h_.environment.runFor(dispatch::Duration::zero()); }
    Groups receiveGroups() override {
        Groups groups;
        for (sacn::testing::FakeReceiveSocket* socket : h_.environment.sockets.live())
            if (socket->listening) groups.insert(socket->joined.begin(), socket->joined.end());
        return groups;
    }
    void failJoins() override { h_.environment.sockets.failJoins = true; }
    std::vector<std::string> errors() override {
        std::lock_guard lock(h_.delegate->mutex);
        return h_.delegate->errors;
    }

private:
    testing::ServiceHarness h_;
};

// "hub" or "service".
inline std::unique_ptr<EngineOnFakes> makeEngineOnFakes(const std::string& which) {
    if (which == "hub") return std::make_unique<HubOnFakes>();
    return std::make_unique<ServiceOnFakes>();
}

}  // namespace pelomar::test
