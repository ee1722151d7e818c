// A small cache of immutable values shared between threads: at most a given
// number of entries and bytes, the entry used longest ago evicted first.
// Values are handed out as shared pointers, so an evicted value stays alive
// for whoever still uses it. A value is computed outside the lock; two threads
// missing the same key at once both compute it and the first to finish is
// kept (the values are equal, so either serves).
#pragma once

#include <cstddef>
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
    {
      std::lock_guard<std::mutex> lock(_mutex);
      for (std::size_t i = 0; i < _entries.size(); ++i) {
        if (!(_entries[i].key == key)) continue;
        ++_hits;
        Entry hit = std::move(_entries[i]);
        _entries.erase(_entries.begin() + static_cast<std::ptrdiff_t>(i));
        std::shared_ptr<const Value> value = hit.value;
        _entries.push_back(std::move(hit));
        return value;
      }
      ++_misses;
    }
    std::shared_ptr<const Value> value = make();
    if (!value) return value;
    const std::size_t bytes = bytesOf(*value);
    if (bytes > _maxBytes / 4 || _maxEntries == 0) return value;
    std::lock_guard<std::mutex> lock(_mutex);
    for (const Entry& e : _entries)
      if (e.key == key) return e.value;  // another thread was first
    _entries.push_back(Entry{key, value, bytes});
    _bytes += bytes;
    while (_entries.size() > _maxEntries || _bytes > _maxBytes) {
      _bytes -= _entries.front().bytes;
      _entries.erase(_entries.begin());
    }
    return value;
  }

  void clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    _entries.clear();
    _bytes = 0;
    _hits = _misses = 0;
  }

  struct Stats {
    std::size_t entries = 0, bytes = 0, hits = 0, misses = 0;
  };
  Stats stats() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return Stats{_entries.size(), _bytes, _hits, _misses};
  }
  std::size_t maxEntries() const { return _maxEntries; }
  std::size_t maxBytes() const { return _maxBytes; }

 private:
  struct Entry {
    Key key;
    std::shared_ptr<const Value> value;
    std::size_t bytes;
  };
  const std::size_t _maxEntries;
  const std::size_t _maxBytes;
  mutable std::mutex _mutex;
  std::vector<Entry> _entries;  // least recently used first
  std::size_t _bytes = 0;
  std::size_t _hits = 0, _misses = 0;
};
