#pragma once

#include <mutex>
#include <utility>

#include "app/base/PThreadMutex.h"

namespace pelomar {

// The model objects' accessor convention: take the object's own lock, copy or store exactly
// one field, release it. Nothing else (no logging, no call-out) happens while it is held.
template <typename T>
T readLocked(PThreadMutex& mutex, const T& field) {
    std::lock_guard<PThreadMutex> guard(mutex);
    return field;
}

template <typename T, typename U>
void writeLocked(PThreadMutex& mutex, T& field, U&& value) {
    std::lock_guard<PThreadMutex> guard(mutex);
    field = std::forward<U>(value);
}

}  // namespace pelomar
