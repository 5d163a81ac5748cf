#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ranges>
#include <unordered_map>
#include <vector>

namespace pelomar {

// A counted set: how often each element was inserted and not yet removed. Shared resources
// (such as a universe's receiver) live while their element's count is above zero.
template <typename T>
class Multiset {
public:
    Multiset() = default;
    Multiset(std::initializer_list<T> items) {
        for (const T& item : items) insert(item);
    }
    template <std::ranges::input_range R>
        requires std::convertible_to<std::ranges::range_reference_t<R>, const T&>
    explicit Multiset(R&& items) {
        for (auto&& item : items) insert(item);
    }

    void insert(const T& item) {
        ++storage_[item];
        ++count_;
    }

    // Removing a non-member changes nothing.
    void remove(const T& item) {
        auto it = storage_.find(item);
        if (it == storage_.end()) return;
        if (--it->second == 0) storage_.erase(it);
        --count_;
    }

    std::uint64_t count(const T& item) const {
        auto it = storage_.find(item);
        return it == storage_.end() ? 0 : it->second;
    }

    // The total of all counts.
    std::uint64_t count() const { return count_; }

    // True when every element occurs in `other` at least as often as here.
    bool isSubset(const Multiset& other) const {
        for (const auto& [item, itemCount] : storage_) {
            if (itemCount > other.count(item)) return false;
        }
        return true;
    }

    // Each element as often as its count, copies of one element side by side; the order of
    // distinct elements is the hash table's and may change.
    std::vector<T> allItems() const {
        std::vector<T> items;
        items.reserve(count_);
        for (const auto& [item, itemCount] : storage_) items.insert(items.end(), itemCount, item);
        return items;
    }

    // Equal counts per element; the totals follow.
    friend bool operator==(const Multiset& lhs, const Multiset& rhs) {
        return lhs.storage_ == rhs.storage_;
    }

private:
    std::unordered_map<T, std::uint64_t> storage_;  // only counts of 1 or more
    std::uint64_t count_ = 0;
};

}  // namespace pelomar
