#pragma once

#include <concepts>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelomar {

template <typename Derived>
class ScopedMutex;

// A lock that can be taken, tried and released, with its primitive reachable for callers
// that lock it directly (the model accessors do, to stay free of closures on hot paths).
// Every such lock derives from ScopedMutex, which builds withLock/tryWithLock on top.
template <typename M>
concept RawMutex = std::derived_from<M, ScopedMutex<M>> && requires(M& mutex) {
    typename M::MutexPrimitive;
    { mutex.unsafeMutex() } -> std::same_as<typename M::MutexPrimitive&>;
    mutex.lock();
    { mutex.tryLock() } -> std::same_as<bool>;
    mutex.unlock();
};

// The shared scoped operations of every RawMutex. The lock is released whether the work
// returns or throws; an exception reaches the caller unchanged.
template <typename Derived>
class ScopedMutex {
public:
    template <typename F>
    std::invoke_result_t<F&> withLock(F&& work) {
        Derived& mutex = self();
        mutex.lock();
        Unlocker unlocker{mutex};
        return std::invoke(work);
    }

    // Never waits. For work returning a value: that value, or nothing when the lock is busy
    // (the work then does not run). For void work: whether it ran.
    template <typename F>
    auto tryWithLock(F&& work) {
        using R = std::invoke_result_t<F&>;
        Derived& mutex = self();
        if constexpr (std::is_void_v<R>) {
            if (!mutex.tryLock()) return false;
            Unlocker unlocker{mutex};
            std::invoke(work);
            return true;
        } else {
            // A reference result is copied out: it must not outlive the critical section.
            using Value = std::remove_cvref_t<R>;
            if (!mutex.tryLock()) return std::optional<Value>{};
            Unlocker unlocker{mutex};
            return std::optional<Value>{std::invoke(work)};
        }
    }

protected:
    ScopedMutex() = default;
    ~ScopedMutex() = default;

private:
    struct Unlocker {
        explicit Unlocker(Derived& locked) : mutex(locked) {}
        Unlocker(const Unlocker&) = delete;
        Unlocker& operator=(const Unlocker&) = delete;
        ~Unlocker() { mutex.unlock(); }
        Derived& mutex;
    };

    Derived& self() { return static_cast<Derived&>(*this); }
};

}  // namespace pelomar
