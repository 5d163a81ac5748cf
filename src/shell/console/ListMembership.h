#pragma once

#include <algorithm>
#include <memory>
#include <vector>

namespace pelomar {

// Whether the list holds that very object; an empty pointer is in no list.
template <typename T>
bool holds(const std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& object) {
    return object && std::find(list.begin(), list.end(), object) != list.end();
}

}  // namespace pelomar
