// A map from text keys to values that keeps at most a fixed number of entries, and at most a fixed
// total of their costs (each entry's is given when it is kept), and drops the least recently used
// entries to make room. Not thread-safe: its owner serialises the calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

template <typename Value>
class LruMap {
  public:
    explicit LruMap(std::size_t capacity, std::size_t max_cost = SIZE_MAX)
        : capacity_(capacity), max_cost_(max_cost) {}
    LruMap(const LruMap&) = delete;
    LruMap& operator=(const LruMap&) = delete;

    // The value kept under `key`, now the most recently used; null when there is none.
    Value* Find(const std::string& key) {
        const auto found = index_.find(key);
        if (found == index_.end()) return nullptr;
        entries_.splice(entries_.begin(), entries_, found->second);
        return &found->second->value;
    }

    bool Contains(const std::string& key) const { return index_.count(key) != 0; }

    // Keeps `value` under `key` unless a value is kept there already or its cost alone is over
    // the total; the least recently used entries go to make room.
    void Insert(std::string key, Value value, std::size_t cost = 0) {
        if (capacity_ == 0 || cost > max_cost_ || index_.count(key) != 0) return;
        while (!entries_.empty() && (entries_.size() == capacity_ || max_cost_ - cost < cost_)) {
            cost_ -= entries_.back().cost;
            index_.erase(entries_.back().key);
            entries_.pop_back();
        }
        entries_.push_front(Entry{std::move(key), std::move(value), cost});
        cost_ += cost;
        index_.emplace(entries_.front().key, entries_.begin());
    }

    void Clear() {
        index_.clear();
        entries_.clear();
        cost_ = 0;
    }

    std::size_t size() const { return entries_.size(); }
    std::size_t cost() const { return cost_; }

  private:
    struct Entry {
        std::string key;
        Value value;
        std::size_t cost;
    };
    std::size_t capacity_;
    std::size_t max_cost_;
    std::size_t cost_ = 0;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
};
