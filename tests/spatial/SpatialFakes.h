/*
 * Replaces the sACN registry, the editor delegate and the network runtime with recorders that
 * tests can inspect. Calls append to public lists in call order, and the runtime also answers from
 * public fields that a test may change between calls. Message times are offsets on the clock
 * handed to the runtime, so under a manual clock they are exact and repeatable.
 */
#pragma once

#include <chrono>
#include <map>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch/Clock.h"
#include "model/Conversion.h"
#include "spatial/LogicAction.h"
#include "spatial/SpatialRuntime.h"

namespace pelomar::test {

// The sACN engine's observer counts, and the level requests it was asked for.
class RecordingRegistry final : public DeskUniverseRegistry {
public:
    void addReceiveUniverse(std::uint16_t universe) override {
        ++observers[universe];
        calls.push_back("add " + std::to_string(universe));
    }
    void removeReceiveUniverse(std::uint16_t universe) override {
        // A removal with no matching add leaves -1, which openObservers still reports because it
        // tests for non-zero: add, add, remove gives 1, a lone remove gives -1.
        --observers[universe];
        calls.push_back("remove " + std::to_string(universe));
    }
    void requestAllLevels(std::uint16_t universe) override { calls.push_back("request " + std::to_string(universe)); }

    // Universes whose count is not zero.
    std::map<std::uint16_t, int> openObservers() const {
        std::map<std::uint16_t, int> open;
        for (auto [universe, count] : observers)
            if (count != 0) open[universe] = count;
        return open;
    }

    // Entries that return to zero stay in this map, so compare openObservers() instead when only
    // held universes matter.
    std::map<std::uint16_t, int> observers;
    std::vector<std::string> calls;
};

struct SentMessage {
    dispatch::Duration at{};  // since the runtime's start time
    std::string address;
    std::optional<double> number;
    std::optional<std::string> text;
    friend bool operator==(const SentMessage&, const SentMessage&) = default;
    // GoogleTest finds this by argument-dependent lookup and uses it in failure messages; a
    // message sent 1.5 ms after the start begins with 1500us.
    friend void PrintTo(const SentMessage& m, std::ostream* out) {
        *out << std::chrono::duration_cast<std::chrono::microseconds>(m.at).count() << "us " << m.address;
        if (m.number) *out << " " << *m.number;
        if (m.text) *out << " \"" << *m.text << "\"";
    }
};

class RecordingDelegate final : public NetworkLogicActionDelegate {
public:
    void reloadActiveState(const LogicAction& action) override { reloaded.push_back(action.label()); }
    std::vector<std::string> reloaded;
};

// The network runtime as the spatial model sees it: switchable flags, the OSC messages
// sent with their virtual time, and a conversion evaluation that answers per intensity
// state.
class FakeRuntime final : public SpatialRuntime {
public:
    // Only a reference to the clock is kept, so the clock must outlive the runtime.
    explicit FakeRuntime(const dispatch::Clock& clock) : clock_(clock), start_(clock.now()) {}

    bool networkStarted() const override { return started; }
    bool converting() const override { return convertingOn; }
    bool debugLogging() const override { return debug; }
    bool isActiveMachine() const override { return active; }

    // The unnamed integer argument is dropped, so a recorded message cannot show whether one was
    // passed.
    void sendOSCMessage(std::string_view address, std::optional<std::int64_t>, std::optional<double> number,
                        std::optional<std::string> text) override {
        sent.push_back({clock_.now() - start_, std::string(address), number, std::move(text)});
    }

    double evaluateConversion(Conversion& conversion, const Pose& pose, RotationScheme, std::int64_t identifier,
                              bool bypassSmoothing, std::optional<bool> intensityState) override {
        // Records intensityState as given, so an absent one stays absent, while the answer falls
        // back to the conversion's own state: with the default fields, true gives 200, and absent
        // on an inhibited conversion gives 20.
        evaluations.push_back({conversion.label(), pose.x, identifier, bypassSmoothing, intensityState});
        const bool uninhibited = intensityState.value_or(conversion.logicIntensityEnabled());
        return uninhibited ? uninhibitedValue : inhibitedValue;
    }

    std::vector<Input> sACNInputs() override { return sACN; }
    std::shared_ptr<NetworkLogicActionDelegate> logicActionDelegate() const override { return delegate.lock(); }

    struct Evaluation {
        std::string label;
        double x = 0;
        std::int64_t coordinate = 0;
        bool bypass = false;
        std::optional<bool> intensity;
        friend bool operator==(const Evaluation&, const Evaluation&) = default;
    };

    bool started = true;
    bool convertingOn = true;
    bool debug = false;
    bool active = true;
    double uninhibitedValue = 200;
    double inhibitedValue = 20;
    std::vector<Input> sACN;
    // Weak, so the test must own the delegate; once it is gone, logicActionDelegate() returns
    // null.
    std::weak_ptr<NetworkLogicActionDelegate> delegate;
    std::vector<SentMessage> sent;
    std::vector<Evaluation> evaluations;

private:
    const dispatch::Clock& clock_;
    dispatch::TimePoint start_;
};

}  // namespace pelomar::test
