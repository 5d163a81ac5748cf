#pragma once

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelomar::sacn {

// A map that iterates in insertion order. The receivers' source tables use it so ties in
// the merge, the order of active sources and the order of lost reports do not depend on
// hashing. Tables hold a handful of sources, so erasing shifts the entries after it.
template <typename K, typename V, typename Hash = std::hash<K>>
class InsertionOrderedMap {
public:
    using Entry = std::pair<K, V>;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    bool contains(const K& key) const { return index_.contains(key); }

    // Tries the entry after the last one found, then that one, before hashing: sources send
    // in turn, so most look-ups compare one key. The guess is checked, so it is never stale.
    V* find(const K& key) {
        const std::size_t count = entries_.size();
        const std::size_t next = hint_ + 1 < count ? hint_ + 1 : 0;
        if (next < count && entries_[next].first == key) {
            hint_ = next;
            return &entries_[next].second;
        }
        if (hint_ < count && entries_[hint_].first == key) return &entries_[hint_].second;
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        hint_ = it->second;
        return &entries_[hint_].second;
    }
    // Leaves the guess alone, so that readers on other threads under a lock of their own
    // write nothing.
    const V* find(const K& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }

    // Adds at the end; a key already present keeps its place and its value.
    V& insert(const K& key, V value) {
        if (V* existing = find(key)) return *existing;
        index_.emplace(key, entries_.size());
        entries_.emplace_back(key, std::move(value));
        return entries_.back().second;
    }

    bool erase(const K& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return false;
        std::size_t position = it->second;
        index_.erase(it);
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
        for (std::size_t i = position; i < entries_.size(); ++i) index_[entries_[i].first] = i;
        return true;
    }

    // Erases every entry the predicate holds for, keeping the order of the rest.
    template <typename Predicate>
    std::size_t eraseIf(Predicate&& predicate) {
        std::size_t before = entries_.size();
        std::erase_if(entries_, [&](Entry& entry) { return predicate(entry.first, entry.second); });
        if (entries_.size() != before) reindex();
        return before - entries_.size();
    }

    void clear() {
        entries_.clear();
        index_.clear();
    }

    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    void reindex() {
        index_.clear();
        for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
    }

    std::vector<Entry> entries_;
    std::unordered_map<K, std::size_t, Hash> index_;
    std::size_t hint_ = 0;  // the position of the last entry found
};

}  // namespace pelomar::sacn
