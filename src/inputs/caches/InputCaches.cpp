/*
 * Builds one list of caches and routes incoming records, names, orders and output requests to the
 * cache that cache(type) finds; a type without a cache is silently ignored. Values also flow
 * inside the store: computeUserInputs, on the store's queue, reads the inputs of the source
 * caches, lets the user input systems compute from them and feeds the results to the user input
 * cache as updates. Code that holds no store asks for such a pass through a process-wide pointer,
 * guarded by a mutex.
 */
#include "inputs/caches/InputCaches.h"

#include <algorithm>
#include <mutex>

#include "app/dispatch/Queue.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "inputs/user_inputs/UserInputSystem.h"
#include "inputs/user_inputs/UserInputSystemKinds.h"

namespace pelomar {

namespace {

std::mutex gCurrentMutex;
InputCaches* gCurrent = nullptr;

std::string cacheLabel(InputSystemType type) {
    return std::string(InputCache::kQueueLabelPrefix) + std::string(caseName(type));
}

}  // namespace

InputCaches::QueueFactory InputCaches::serialQueues() {
    return [](std::string label) -> std::unique_ptr<dispatch::Queue> {
        return std::make_unique<dispatch::SerialQueue>(std::move(label));
    };
}

InputCaches::InputCaches(const std::vector<std::shared_ptr<InputSystem>>& inputSystems,
                         const std::vector<std::shared_ptr<UserInputSystem>>& userInputSystems,
                         const QueueFactory& makeQueue, const std::function<void(InputSystemType)>& onNews)
    : queue_(makeQueue(std::string(kQueueLabel))) {
    // Sorted in a copy, as the caller's list is const. The sort must be stable: systems of one
    // type compare equal, and the one listed first has to stay first because cache(type) returns
    // the first match.
    std::vector<std::shared_ptr<InputSystem>> sorted = inputSystems;
    // By character code, so "STS" comes before "Simotion (Stage Tech)" and "User" before "sACN".
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return displayName(a->type()) < displayName(b->type());
    });
    for (const std::shared_ptr<InputSystem>& system : sorted) {
        const InputSystemType type = system->type();
        // User systems are skipped because one user cache is appended after the loop. A second one
        // ahead of it would be the one cache(user) finds, and it would lack the user input
        // systems.
        if (type == InputSystemType::osc || type == InputSystemType::user || type == InputSystemType::none) continue;
        caches_.push_back(std::make_unique<InputCache>(type, makeQueue(cacheLabel(type)), system->variables()));
    }
    // Added even when there are no user input systems, so a lookup of the user type succeeds once
    // the store is built.
    caches_.push_back(std::make_unique<InputCache>(InputSystemType::user, makeQueue(cacheLabel(InputSystemType::user)),
                                                   std::vector<std::shared_ptr<InputSystemVariable>>{},
                                                   userInputSystems));
    if (onNews)
        for (const std::unique_ptr<InputCache>& cache : caches_) cache->setNewsHandler(onNews);
}

InputCaches::~InputCaches() = default;

InputCache* InputCaches::cache(InputSystemType type) const {
    for (const std::unique_ptr<InputCache>& cache : caches_)
        if (cache->inputSystemType() == type) return cache.get();
    return nullptr;
}

void InputCaches::update(const std::vector<InputSystemInput>& inputs, InputSystemType type) {
    InputCache* target = cache(type);
    if (!target) return;
    target->setLastIn(target->queue().clock().now());
    if (!inputs.empty()) target->enqueueUpdates(inputs);
}

void InputCaches::update(const std::vector<InputSystemInputDescription>& descriptions, InputSystemType type) {
    InputCache* target = cache(type);
    if (!target) return;
    target->setLastIn(target->queue().clock().now());
    if (!descriptions.empty()) target->enqueueUpdates(descriptions);
}

void InputCaches::update(const std::vector<InputSystemDescription>& names, InputSystemType type) {
    InputCache* target = cache(type);
    if (!target) return;
    if (names.empty()) return;
    // The task gets its own copy of the names, as the caller's list may be gone when it runs. The
    // cache is captured as a plain pointer, which relies on caches_ keeping its entries while the
    // store lives.
    target->queue().async([target, names] {
        for (const InputSystemDescription& name : names) target->updateNames(name.world, name.identifier, name.system, name.name);
    });
}

void InputCaches::reorderInputs(InputSystemType type, const Settings& show) {
    InputCache* target = cache(type);
    if (!target) return;
    std::vector<InputCache::OrderPair> pairs;
    if (type == InputSystemType::sAcn) {
        const std::vector<std::shared_ptr<InputSystem>> systems = showInputSystems(show);
        auto first = std::find_if(systems.begin(), systems.end(),
                                  [](const auto& system) { return system->type() == InputSystemType::sAcn; });
        // Without an sACN system in the show the old order stays. A system without variables is
        // different: it passes an empty list on to the cache.
        if (first == systems.end()) return;
        for (const std::shared_ptr<InputSystemVariable>& variable : (*first)->variables())
            pairs.emplace_back(std::to_string(variable->identifier()), variable->order());
    } else if (type == InputSystemType::user) {
        // The identifier goes in as text, the same key under which computeUserInputs files a
        // system's result: identifier 7 with order 2 becomes the pair "7" and 2.
        for (const std::shared_ptr<UserInputSystem>& system : showUserInputSystems(show))
            pairs.emplace_back(std::to_string(system->identifier()), system->order());
    } else {
        return;
    }
    target->reorderInputs(std::move(pairs));
}

void InputCaches::requestOutput(InputSystemType type) {
    if (InputCache* target = cache(type)) target->setOutputRequested(true);
}

void InputCaches::scheduleUserInputs(InputSystemType type) {
    queue_->async([this, type] { computeUserInputs(type); });
}

void InputCaches::computeUserInputs(InputSystemType type) {
    InputCache* userCache = cache(InputSystemType::user);
    if (!userCache) return;
    // Joins the inputs of every sACN cache in list order, as cache(type) would give just the first
    // one. Each computed system gets them beside its own source's inputs, whatever type it reads.
    std::vector<Input> sACNInputs;
    for (const std::unique_ptr<InputCache>& each : caches_) {
        if (each->inputSystemType() != InputSystemType::sAcn) continue;
        std::vector<Input> inputs = each->inputs();
        sACNInputs.insert(sACNInputs.end(), inputs.begin(), inputs.end());
    }
    for (const std::shared_ptr<UserInputSystem>& system : userCache->userInputSystems()) {
        const InputSystemType reads = system->type();
        // A system is computed when the type it reads changes. An sACN change also reaches systems
        // that ask for it through recomputesOnSACNChange, even though their own source may have
        // stayed the same.
        const bool affected = reads == type || (type == InputSystemType::sAcn && system->recomputesOnSACNChange());
        if (!affected) continue;
        InputCache* source = cache(reads);
        if (!source) continue;
        const UserInputSystem::Values values = system->compute(source->inputs(), sACNInputs);
        userCache->enqueueUpdate(std::nullopt, std::to_string(system->identifier()), std::nullopt, std::nullopt,
                                 {values[0], values[1], values[2]}, false);
    }
}

std::optional<double> InputCaches::revolveValue(const UserInputSystem_Revolve& revolve) const {
    // Capturing the revolve by reference works because sync returns after the block has run. With
    // a serial queue the reading also cannot overlap a computeUserInputs pass queued there.
    return queue_->sync([this, &revolve]() -> std::optional<double> {
        InputCache* source = cache(revolve.type());
        if (!source) return std::nullopt;
        return revolve.currentAngle(source->inputs());
    });
}

// Once setCurrent(nullptr) returns, no further request reaches the old store through this pointer.
// Requests queued earlier still run on that store's queue.
void InputCaches::setCurrent(InputCaches* caches) {
    const std::lock_guard<std::mutex> guard(gCurrentMutex);
    gCurrent = caches;
}

void InputCaches::scheduleCurrentUserInputs(InputSystemType type) {
    // Held while queueing, so the owner's clearing waits for a request on its way in.
    const std::lock_guard<std::mutex> guard(gCurrentMutex);
    if (gCurrent) gCurrent->scheduleUserInputs(type);
}

}  // namespace pelomar
