#include "quorDistinctVoxels.h"

#include <algorithm>

#include "quorStop.h"

std::size_t quorDistinctVoxels::hash(const quorVoxel& v) {
  std::uint64_t h = v[0];
  h = h * 0x9E3779B97F4A7C15ull + v[1];
  h = h * 0x9E3779B97F4A7C15ull + v[2];
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return static_cast<std::size_t>(h);
}

void quorDistinctVoxels::clear() {
  // Freeing only the slots in use keeps a clear proportional to the fascicle,
  // not to the largest one seen. In reverse order of insertion each removal
  // undoes one insertion, so every probe chain is intact when it is walked.
  if (_list.size() * 8 < _slots.size()) {
    const std::size_t mask = _slots.size() - 1;
    for (std::size_t i = _list.size(); i-- > 0;) {
      std::size_t s = hash(_list[i]) & mask;
      while (_slots[s] != i + 1) s = (s + 1) & mask;
      _slots[s] = 0;
    }
  } else {
    std::fill(_slots.begin(), _slots.end(), 0u);
  }
  _list.clear();
}

void quorDistinctVoxels::rehash(std::size_t capacity) {
  _slots.assign(capacity, 0u);
  const std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < _list.size(); ++i) {
    std::size_t s = hash(_list[i]) & mask;
    while (_slots[s] != 0) s = (s + 1) & mask;
    _slots[s] = static_cast<std::uint32_t>(i + 1);
  }
}

bool quorDistinctVoxels::insert(const quorVoxel& v) {
  // At most half full, so that probes stay short.
  if (2 * (_list.size() + 1) > _slots.size()) rehash(std::max<std::size_t>(64, 2 * _slots.size()));
  const std::size_t mask = _slots.size() - 1;
  std::size_t s = hash(v) & mask;
  while (_slots[s] != 0) {
    if (sameVoxel(_list[_slots[s] - 1], v)) return false;
    s = (s + 1) & mask;
  }
  QUOR_CHECK(_list.size() < 0xFFFFFFFFu);
  _list.push_back(v);
  _slots[s] = static_cast<std::uint32_t>(_list.size());
  return true;
}
