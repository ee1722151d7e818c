// A small cache of immutable values shared between threads: at most a given
// number of entries and bytes, the entry used longest ago evicted first.
// Values are handed out as shared pointers, so an evicted value stays alive
// for whoever still uses it. A value is computed outside the lock; two threads
// missing the same key at once both compute it and the first to finish is
// kept (the values are equal, so either serves).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

template <typename Key, typename Value>
class DTIBoundedCache {
 public:
  DTIBoundedCache(std::size_t maxEntries, std::size_t maxBytes) : _maxEntries(maxEntries), _maxBytes(maxBytes) {}

  // The value of key, made by make() (returning a shared_ptr<const Value>,
  // possibly null) when the cache does not hold it. bytesOf(value) is the
  // value's size; a value larger than a quarter of the byte budget is handed
  // out without being kept. Null results are not kept.
  template <typename Make, typename Bytes>
  std::shared_ptr<const Value> get(const Key& key, Make make, Bytes bytesOf) {
    thread_local Memo memo;
    const std::uint64_t generation = _generation.load(std::memory_order_acquire);
    if (memo.owner == this && memo.generation == generation && memo.value && memo.key == key) {
      _hits.fetch_add(1, std::memory_order_relaxed);
      return memo.value;
    }
    std::shared_ptr<const Value> value = find(key);
    if (!value) {
      value = make();
      if (value) value = keep(key, std::move(value), bytesOf);
    }
    memo = Memo{this, generation, key, value};
    return value;
  }

  // Forgets every value (also those threads remember) and zeroes the counts.
  void clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    _entries.clear();
    _bytes = 0;
    _hits = 0;
    _misses = 0;
    _generation.fetch_add(1, std::memory_order_release);
  }

  struct Stats {
    std::size_t entries = 0, bytes = 0, hits = 0, misses = 0;
  };
  Stats stats() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return Stats{_entries.size(), _bytes, _hits.load(), _misses.load()};
  }
  std::size_t maxEntries() const { return _maxEntries; }
  std::size_t maxBytes() const { return _maxBytes; }

 private:
  struct Entry {
    Key key;
    std::shared_ptr<const Value> value;
    std::size_t bytes;
  };
  struct Memo {
    const DTIBoundedCache* owner = nullptr;
    std::uint64_t generation = 0;
    Key key{};
    std::shared_ptr<const Value> value;
  };

  // The kept value of key, now the most recently used; null when not kept.
  std::shared_ptr<const Value> find(const Key& key) {
    std::lock_guard<std::mutex> lock(_mutex);
    for (std::size_t i = 0; i < _entries.size(); ++i) {
      if (!(_entries[i].key == key)) continue;
      _hits.fetch_add(1, std::memory_order_relaxed);
      Entry hit = std::move(_entries[i]);
      _entries.erase(_entries.begin() + static_cast<std::ptrdiff_t>(i));
      std::shared_ptr<const Value> value = hit.value;
      _entries.push_back(std::move(hit));
      return value;
    }
    _misses.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
  }

  // Keeps a value just made, unless it is too large or another thread kept
  // one first (then that one is returned); evicts the least recently used.
  template <typename Bytes>
  std::shared_ptr<const Value> keep(const Key& key, std::shared_ptr<const Value> value, Bytes bytesOf) {
    const std::size_t bytes = bytesOf(*value);
    if (bytes > _maxBytes / 4 || _maxEntries == 0) return value;
    std::lock_guard<std::mutex> lock(_mutex);
    for (const Entry& e : _entries)
      if (e.key == key) return e.value;
    _entries.push_back(Entry{key, value, bytes});
    _bytes += bytes;
    while (_entries.size() > _maxEntries || _bytes > _maxBytes) {
      _bytes -= _entries.front().bytes;
      _entries.erase(_entries.begin());
    }
    return value;
  }

  const std::size_t _maxEntries;
  const std::size_t _maxBytes;
  mutable std::mutex _mutex;
  std::vector<Entry> _entries;  // least recently used first
  std::size_t _bytes = 0;
  std::atomic<std::size_t> _hits{0}, _misses{0};
  std::atomic<std::uint64_t> _generation{0};
};
