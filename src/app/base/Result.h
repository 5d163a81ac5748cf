#pragma once

#include <cassert>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace pelomar {

// Wraps an error so Result's constructors can tell it from a value of the same type.
template <typename E>
struct Failure {
    E error;
};

template <typename E>
Failure<std::decay_t<E>> fail(E&& error) {
    return {std::forward<E>(error)};
}

// An expected value or an error. Expected failures (bad packet, missing key, refused
// value) travel as values; reading the wrong side is a programming error.
template <typename T, typename E>
class [[nodiscard]] Result {
public:
    Result(const T& value) : storage_(std::in_place_index<0>, value) {}
    Result(T&& value) : storage_(std::in_place_index<0>, std::move(value)) {}
    template <typename G, typename = std::enable_if_t<std::is_constructible_v<E, G&&>>>
    Result(Failure<G> failure) : storage_(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const { return storage_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return checked<0>(); }
    const T& value() const& { return checked<0>(); }
    T&& value() && { return std::move(checked<0>()); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const { return checked<1>(); }

    template <typename U>
    T valueOr(U&& fallback) const& {
        return ok() ? std::get<0>(storage_) : static_cast<T>(std::forward<U>(fallback));
    }

    friend bool operator==(const Result&, const Result&) = default;

private:
    template <std::size_t I>
    auto& checked() {
        if (storage_.index() != I) throw std::logic_error("Result: wrong side read");
        return std::get<I>(storage_);
    }
    template <std::size_t I>
    const auto& checked() const {
        if (storage_.index() != I) throw std::logic_error("Result: wrong side read");
        return std::get<I>(storage_);
    }

    std::variant<T, E> storage_;
};

// Success without a value.
struct Ok {
    friend bool operator==(Ok, Ok) = default;
};

template <typename E>
using Status = Result<Ok, E>;

}  // namespace pelomar
