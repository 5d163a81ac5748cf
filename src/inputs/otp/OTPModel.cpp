/*
 * Runs an OTP consumer and keeps what it reports: points, producers and discovered system numbers.
 * The consumer's callbacks enter through ConsumerLink, change the state inside a barrier on the
 * model queue, and leave as tasks on the delegate queue, queued after the barrier has returned.
 * start makes a consumer or reuses the stored one, stop keeps it for the next start, and reset
 * drops it with its data. At the end, a free function turns the point and producer name pairs into
 * input descriptions of six values each.
 */
#include "inputs/otp/OTPModel.h"

#include <algorithm>
#include <map>

#include "app/General/Log.h"

namespace pelomar {

// The consumer's delegate: it holds the model weakly and tells the model which consumer
// calls, so a dropped consumer's late callbacks are recognised.
class OTPModel::ConsumerLink final : public otp::OTPConsumerDelegate {
public:
    // Each callback locks the weak pointer for the length of the call, so the model cannot vanish
    // halfway; once the model is gone, callbacks do nothing. The link passes its own address,
    // which accepts compares with the link of the current slot.
    explicit ConsumerLink(std::weak_ptr<OTPModel> model) : model_(std::move(model)) {}

    void replaceAllPoints(const std::vector<otp::OTPPoint>& points) override {
        if (auto model = model_.lock()) model->replaceAllPoints(this, points);
    }
    void changedPoints(const std::vector<otp::OTPPoint>& points) override {
        if (auto model = model_.lock()) model->changedPoints(this, points);
    }
    void producerStatusChanged(const otp::OTPProducerStatus& status) override {
        if (auto model = model_.lock()) model->producerStatusChanged(this, status);
    }
    void discoveredSystemNumbers(const std::vector<std::uint8_t>& numbers) override {
        if (auto model = model_.lock()) model->discoveredSystemNumbers(this, numbers);
    }

private:
    std::weak_ptr<OTPModel> model_;
};

// A consumer with the queue it runs on; the queue is declared first so it outlives the
// consumer's last task.
struct OTPModel::Slot {
    std::unique_ptr<dispatch::Queue> queue;
    std::shared_ptr<otp::OTPConsumer> consumer;
    std::shared_ptr<ConsumerLink> link;
};

std::shared_ptr<OTPModel> OTPModel::make(OTPModelEnvironment environment) {
    return std::make_shared<OTPModel>(Private{}, std::move(environment));
}

// The identifier starts as a random one and is replaced by the cid given to start when that call's
// consumer is stored. An empty report function falls back to the shared log, so later calls to
// report need no check.
OTPModel::OTPModel(Private, OTPModelEnvironment environment)
    : environment_(std::move(environment)), identifierCid_(Uuid::generate()) {
    if (!environment_.report) environment_.report = [](std::string line) { Log::shared().add(std::move(line)); };
}

OTPModel::~OTPModel() = default;

// Builds a consumer from the environment without touching the model's state, so it runs outside
// the barrier. The link needs weak_from_this, which yields nothing during construction; a slot
// therefore cannot be made in the model's constructor.
std::shared_ptr<OTPModel::Slot> OTPModel::makeSlot(const std::string& name, const Uuid& cid, otp::OTPIPMode ipMode,
                                                   const std::string& interface,
                                                   std::vector<otp::OTPModuleType> moduleTypes,
                                                   std::vector<std::uint8_t> observed, std::int64_t delegateInterval) {
    auto slot = std::make_shared<Slot>();
    slot->queue = environment_.makeQueue(std::string(kConsumerQueueLabel));
    slot->consumer = otp::OTPConsumer::consumerInit({environment_.clock, *slot->queue, environment_.makeSocket}, name,
                                                    cid, ipMode, interface, std::move(moduleTypes),
                                                    std::move(observed), environment_.delegateQueue, delegateInterval);
    slot->link = std::make_shared<ConsumerLink>(weak_from_this());
    slot->consumer->consumerSetDelegate(slot->link);
    return slot;
}

// The name, cid, mode, module types and interval take effect just when a new consumer is made.
// With a slot already stored, the call restarts that consumer with the settings it was built with.
bool OTPModel::start(std::string name, Uuid cid, otp::OTPIPMode ipMode, std::vector<otp::OTPModuleType> moduleTypes,
                     std::int64_t delegateInterval) {
    struct Plan {
        std::shared_ptr<Slot> slot;
        std::optional<std::string> interface;
        std::vector<std::uint8_t> observed;
    };
    // Slot, interface and observed numbers are copied in one barrier so they belong to the same
    // moment. The slower work of making and starting a consumer then happens without holding the
    // model queue.
    Plan plan = environment_.modelQueue.syncBarrier([this] { return Plan{slot_, _interfaceName, _observedSystemNumbers}; });
    if (!plan.slot) {
        if (!plan.interface) {
            environment_.report("Receiving OTP failed, no interface selected | FAILED");
            return false;
        }
        std::shared_ptr<Slot> made =
            makeSlot(name, cid, ipMode, *plan.interface, std::move(moduleTypes), plan.observed, delegateInterval);
        // A start on another thread may have stored its consumer meanwhile: that one is used.
        plan.slot = environment_.modelQueue.syncBarrier([this, &made, &cid] {
            // If two threads both made a consumer, the first to get here wins and its cid becomes
            // the identifier. The loser's slot is released when this block of start ends, on the
            // calling thread and outside the barrier.
            if (!slot_) {
                slot_ = made;
                identifierCid_ = cid;
            }
            return slot_;
        });
    }
    // Cleared before consumerStart, because accepts refuses callbacks while stopped_ is set and
    // the first ones may arrive before that call returns.
    environment_.modelQueue.syncBarrier([this] { stopped_ = false; });

    const std::string where = "Receiving OTP on " + plan.interface.value_or("Default");
    if (!plan.slot->consumer->consumerStart().ok()) {
        environment_.report(where + " | FAILED");
        return false;
    }
    environment_.modelQueue.syncBarrier([this, &plan] {
        // A reset may have dropped the slot while the consumer was starting. The model then does
        // not count as started, as the consumer that came up is no longer its own.
        if (slot_ == plan.slot) _started = true;
    });
    environment_.report(where);
    return true;
}

void OTPModel::stop() {
    std::shared_ptr<Slot> slot = environment_.modelQueue.syncBarrier([this]() -> std::shared_ptr<Slot> {
        // A stop before a successful start, or a second stop in a row, returns null here and
        // leaves the consumer alone.
        if (!_started) return nullptr;
        _started = false;
        // From here on accepts refuses callbacks that are still on their way. The slot, the points
        // and the producers stay, so they can be read after stopping and the next start reuses the
        // consumer.
        stopped_ = true;
        return slot_;
    });
    if (slot) slot->consumer->consumerStop();
}

// Also forgets the observed system numbers, so they have to be set again before a new consumer
// should observe them. The interface name and the identifier stay. With the slot gone, accepts
// turns away late callbacks of the dropped consumer.
void OTPModel::reset() {
    std::shared_ptr<Slot> dropped = environment_.modelQueue.syncBarrier([this] {
        _points.clear();
        _observedSystemNumbers.clear();
        _discoveredSystemNumbers.clear();
        _producers.clear();
        return std::exchange(slot_, nullptr);
    });
    // Released here, outside the barrier: the last holder joins the consumer's queue.
    dropped.reset();
}

// Read when start makes a new consumer; one that already exists keeps the interface it was made
// with until reset drops it.
void OTPModel::setInterfaceName(std::optional<std::string> name) {
    environment_.modelQueue.syncBarrier([this, &name] { _interfaceName = std::move(name); });
}

// Numbers that do not fit a byte are left out, while order and duplicates are kept: 1, 300, -1, 7
// becomes 1, 7. Without a consumer the list is just stored, and start passes it to the next one it
// makes.
void OTPModel::setObservedSystemNumbers(const std::vector<std::int64_t>& numbers) {
    std::vector<std::uint8_t> bytes;
    for (std::int64_t number : numbers)
        if (number >= 0 && number <= 255) bytes.push_back(static_cast<std::uint8_t>(number));
    std::shared_ptr<Slot> slot = environment_.modelQueue.syncBarrier([this, &bytes] {
        // Copied, not moved, because the same bytes go to the consumer after the barrier.
        _observedSystemNumbers = bytes;
        return slot_;
    });
    if (slot) slot->consumer->consumerObserveSystems(std::move(bytes));
}

// The name is not stored in the model: without a consumer the call has no effect, and the next
// start uses its own name argument.
void OTPModel::updateName(std::string name) {
    if (std::shared_ptr<otp::OTPConsumer> running = consumer()) running->consumerUpdateName(std::move(name));
}

std::shared_ptr<otp::OTPConsumer> OTPModel::consumer() const {
    std::shared_ptr<Slot> slot = environment_.modelQueue.sync([this] { return slot_; });
    if (!slot) return nullptr;
    // Shares the slot, so the consumer's queue stays with it.
    return std::shared_ptr<otp::OTPConsumer>(slot, slot->consumer.get());
}

std::shared_ptr<otp::OTPConsumerDelegate> OTPModel::consumerDelegate() const {
    std::shared_ptr<Slot> slot = environment_.modelQueue.sync([this] { return slot_; });
    return slot ? slot->link : nullptr;
}

void OTPModel::setModelDelegate(std::weak_ptr<OTPConsumerModelDelegate> delegate) {
    const std::lock_guard<std::mutex> guard(delegateMutex_);
    modelDelegate_ = std::move(delegate);
}

// Returns a strong pointer, so the delegate stays alive while the caller uses it, or null once it
// is gone. The delegate has its own mutex, so looking it up does not wait for the model queue.
std::shared_ptr<OTPConsumerModelDelegate> OTPModel::modelDelegate() const {
    const std::lock_guard<std::mutex> guard(delegateMutex_);
    return modelDelegate_.lock();
}

Uuid OTPModel::identifierCid() const {
    return environment_.modelQueue.sync([this] { return identifierCid_; });
}
bool OTPModel::started() const {
    return environment_.modelQueue.sync([this] { return _started; });
}
std::optional<std::string> OTPModel::interfaceName() const {
    return environment_.modelQueue.sync([this] { return _interfaceName; });
}
std::vector<std::uint8_t> OTPModel::observedSystemNumbers() const {
    return environment_.modelQueue.sync([this] { return _observedSystemNumbers; });
}
std::vector<std::uint8_t> OTPModel::discoveredSystemNumbers() const {
    return environment_.modelQueue.sync([this] { return _discoveredSystemNumbers; });
}
std::vector<otp::OTPPoint> OTPModel::points() const {
    return environment_.modelQueue.sync([this] { return _points; });
}
std::vector<otp::OTPProducerStatus> OTPModel::producers() const {
    return environment_.modelQueue.sync([this] { return _producers; });
}

// Reads slot_ and stopped_ directly, so it must be called inside a model queue block, as the
// callbacks below do. The same holds for producerName and pairsOf, which read _producers. Checking
// inside the barrier that also changes the state leaves no gap for a stop or reset.
bool OTPModel::accepts(const ConsumerLink* link) const { return slot_ && slot_->link.get() == link && !stopped_; }

// A point without a cid, or with one that no stored producer has, gets the merged name.
std::string OTPModel::producerName(const otp::OTPPoint& point) const {
    if (point.cid) {
        for (const otp::OTPProducerStatus& producer : _producers)
            if (producer.cid() == *point.cid) return producer.name;
    }
    return std::string(kMergedProducerName);
}

std::vector<OTPPointPair> OTPModel::pairsOf(const std::vector<otp::OTPPoint>& points) const {
    std::vector<OTPPointPair> pairs;
    pairs.reserve(points.size());
    for (const otp::OTPPoint& point : points) pairs.emplace_back(point, producerName(point));
    return pairs;
}

// Queues the pairs with a weak model pointer, so a waiting task does not keep the model alive. The
// delegate is looked up when the task runs: one set in the meantime receives the points, and
// without one they are dropped.
void OTPModel::handOver(std::vector<OTPPointPair> pairs) {
    environment_.delegateQueue.async([model = weak_from_this(), pairs = std::move(pairs)] {
        if (auto self = model.lock())
            if (auto delegate = self->modelDelegate()) delegate->otpPointsReceived(pairs);
    });
}

void OTPModel::handOverReceiving(bool receiving) {
    environment_.delegateQueue.async([model = weak_from_this(), receiving] {
        if (auto self = model.lock())
            if (auto delegate = self->modelDelegate()) delegate->otpReceivingChanged(receiving);
    });
}

void OTPModel::replaceAllPoints(const ConsumerLink* link, const std::vector<otp::OTPPoint>& points) {
    std::optional<std::vector<OTPPointPair>> pairs =
        environment_.modelQueue.syncBarrier([&]() -> std::optional<std::vector<OTPPointPair>> {
            // No value means the link was refused and nothing is sent. An accepted empty list is
            // still handed over, as an empty list of pairs.
            if (!accepts(link)) return std::nullopt;
            _points = points;
            return pairsOf(points);
        });
    if (pairs) handOver(std::move(*pairs));
}

void OTPModel::changedPoints(const ConsumerLink* link, const std::vector<otp::OTPPoint>& points) {
    std::optional<std::vector<OTPPointPair>> pairs =
        environment_.modelQueue.syncBarrier([&]() -> std::optional<std::vector<OTPPointPair>> {
            if (!accepts(link)) return std::nullopt;
            // Keyed and ordered by address; of two changes at one address the first stays.
            std::map<otp::OTPAddress, otp::OTPPoint> merged;
            // emplace keeps an existing entry, so the changes go in first and the stored points
            // just fill the other addresses. With A=1 and B=2 stored, a change B=5 gives A=1 and
            // B=5. Swapping the two loops would keep the old B=2.
            for (const otp::OTPPoint& point : points) merged.emplace(point.address, point);
            for (const otp::OTPPoint& point : _points) merged.emplace(point.address, point);
            _points.clear();
            _points.reserve(merged.size());
            for (auto& [address, point] : merged) _points.push_back(std::move(point));
            // The delegate gets the changed points alone, not the merged list, each with the
            // producer name known now.
            return pairsOf(points);
        });
    if (pairs) handOver(std::move(*pairs));
}

void OTPModel::producerStatusChanged(const ConsumerLink* link, const otp::OTPProducerStatus& status) {
    struct Outcome {
        std::optional<std::vector<OTPPointPair>> renamed;
        bool receiving = false;
    };
    std::optional<Outcome> outcome = environment_.modelQueue.syncBarrier([&]() -> std::optional<Outcome> {
        if (!accepts(link)) return std::nullopt;
        Outcome result;
        // Producers are matched by cid, since the name may change. An unknown one is appended; a
        // known one is overwritten in place, after its old name has been compared with the new
        // one.
        auto known = std::find_if(_producers.begin(), _producers.end(),
                                  [&status](const otp::OTPProducerStatus& each) { return each.cid() == status.cid(); });
        if (known == _producers.end()) {
            _producers.push_back(status);
        } else {
            if (known->name != status.name) {
                // The producer's points go out again under the new name.
                std::vector<OTPPointPair> pairs;
                // A point without a cid does not match here, so it keeps the merged name and is
                // not sent again.
                for (const otp::OTPPoint& point : _points)
                    if (point.cid == status.cid()) pairs.emplace_back(point, status.name);
                result.renamed = std::move(pairs);
            }
            *known = status;
        }
        // Evaluated after the new status is stored, so it counts. With two producers online, one
        // going offline still gives true; when the second follows, it gives false.
        result.receiving = std::any_of(_producers.begin(), _producers.end(), [](const otp::OTPProducerStatus& each) {
            return each.state == otp::OTPComponentState::online;
        });
        return result;
    });
    if (!outcome) return;
    if (outcome->renamed) handOver(std::move(*outcome->renamed));
    // Sent on each accepted status change, even when the value is the same as before, so the
    // delegate must cope with repeats.
    handOverReceiving(outcome->receiving);
}

// Replaces the stored list without telling the delegate; the numbers are picked up through the
// getter of the same name.
void OTPModel::discoveredSystemNumbers(const ConsumerLink* link, const std::vector<std::uint8_t>& numbers) {
    environment_.modelQueue.syncBarrier([&] {
        if (accepts(link)) _discoveredSystemNumbers = numbers;
    });
}

// Makes one description per pair, in the same order. The values are position x, y, z and then
// rotation x, y, z; a part whose module is absent stays 0, so a point without modules still yields
// six zeros.
std::vector<InputSystemInputDescription> otpInputDescriptions(const std::vector<OTPPointPair>& points) {
    std::vector<InputSystemInputDescription> descriptions;
    descriptions.reserve(points.size());
    for (const auto& [point, producer] : points) {
        std::vector<double> values(6, 0.0);
        bool positioned = false;
        bool rotated = false;
        for (const otp::OTPModule& module : point.modules) {
            // The first position and the first rotation count; further ones and modules of other
            // kinds are passed over.
            if (const auto* position = std::get_if<otp::OTPModulePosition>(&module); position && !positioned) {
                // Micrometres are brought to millimetres, so 2500 becomes 2.5; with another
                // scaling the number is taken as it is.
                const double scale = position->scaling == otp::OTPModulePosition::Scaling::μm ? 0.001 : 1.0;
                values[0] = position->x * scale;
                values[1] = position->y * scale;
                values[2] = position->z * scale;
                positioned = true;
            } else if (const auto* rotation = std::get_if<otp::OTPModuleRotation>(&module); rotation && !rotated) {
                // Rotations arrive in millionths of a degree, so 90000000 becomes 90.
                values[3] = rotation->x * 0.000001;
                values[4] = rotation->y * 0.000001;
                values[5] = rotation->z * 0.000001;
                rotated = true;
            }
        }
        descriptions.push_back({std::nullopt, point.address.description(), producer, point.name, std::move(values)});
    }
    return descriptions;
}

}  // namespace pelomar
