// The distinct voxels of a list, in the order they first appear: an
// open-addressing hash set beside the ordered list. Its storage is kept
// between uses, so that once it has grown to a fascicle's size, filling it
// again allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quorData.h"

class quorDistinctVoxels {
 public:
  // Empties the list (the storage stays).
  void clear();
  // Appends v unless it is listed already; true when it was new.
  bool insert(const quorVoxel& v);
  const std::vector<quorVoxel>& list() const { return _list; }
  std::size_t size() const { return _list.size(); }

 private:
  static std::size_t hash(const quorVoxel& v);
  void rehash(std::size_t capacity);

  // Slot s holds list index _slots[s] - 1; 0 marks a free slot.
  std::vector<std::uint32_t> _slots;
  std::vector<quorVoxel> _list;
};
