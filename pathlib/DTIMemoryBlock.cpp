#include "DTIMemoryBlock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and pages fault in on touch
#endif

namespace {

std::size_t pageBytes() {
  static const std::size_t page = [] {
    const long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<std::size_t>(p) : std::size_t{4096};
  }();
  return page;
}

std::size_t roundUp(std::size_t n) { return (n + pageBytes() - 1) / pageBytes() * pageBytes(); }

// Mappings of blocks whose holders let go, for the next load.
struct Kept {
  std::mutex mutex;
  std::multimap<std::size_t, unsigned char*> bySize;
  std::size_t bytes = 0;
};

Kept& kept() {
  static Kept* k = new Kept();  // never destroyed: blocks may be let go during exit
  return *k;
}

}  // namespace

std::shared_ptr<DTIMemoryBlock> DTIMemoryBlock::create(std::size_t bytes, bool recycled, std::size_t atLeast) {
  if (bytes == 0 || bytes > (std::size_t{1} << 46)) return nullptr;
  const std::size_t size = roundUp(bytes);
  if (recycled) {
    Kept& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    // The smallest kept block that is large enough, if it is not much
    // larger; else the largest one that holds at least half (a reader whose
    // block runs out takes another, so a block a little short still serves:
    // kept blocks were trimmed to what their last load used).
    auto it = k.bySize.lower_bound(size);
    if (it == k.bySize.end() || it->first > 2 * size) it = it == k.bySize.begin() ? k.bySize.end() : std::prev(it);
    if (it != k.bySize.end() && it->first >= std::max(size / 2, atLeast) && it->first <= 2 * size) {
      auto* block = new DTIMemoryBlock(it->second, it->first, true);
      // Its pages are in: every value it held was written. Asking the system
      // to fault them in again costs nearly as much as a first touch.
      block->_populated = block->_size;
      k.bytes -= it->first;
      k.bySize.erase(it);
      return std::shared_ptr<DTIMemoryBlock>(block);
    }
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  return std::shared_ptr<DTIMemoryBlock>(new DTIMemoryBlock(static_cast<unsigned char*>(p), size, recycled));
}

DTIMemoryBlock::~DTIMemoryBlock() {
  if (_recyclable && _size >= recycledBytesAtLeast && _size <= recycledBytesAtMost) {
    Kept& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    // The block let go last is kept; the smallest kept ones make room.
    while ((k.bytes + _size > recycledBytesAtMost || k.bySize.size() >= keptBlocksAtMost) && !k.bySize.empty()) {
      const auto oldest = k.bySize.begin();
      ::munmap(oldest->second, oldest->first);
      k.bytes -= oldest->first;
      k.bySize.erase(oldest);
    }
    k.bySize.emplace(_size, _data);
    k.bytes += _size;
    return;
  }
  ::munmap(_data, _size);
}

void DTIMemoryBlock::releaseKept() {
  Kept& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  for (const auto& [size, data] : k.bySize) ::munmap(data, size);
  k.bySize.clear();
  k.bytes = 0;
}

void DTIMemoryBlock::populateMore(std::size_t bytes) {
  constexpr std::size_t ahead = std::size_t{1} << 20;
  const std::size_t to = std::min(_size, roundUp(bytes) + ahead);
  if (::madvise(_data + _populated, to - _populated, MADV_POPULATE_WRITE) != 0) {
    _populated = _size;  // not offered here: pages fault in on touch
    return;
  }
  _populated = to;
}

void DTIMemoryBlock::trim(std::size_t used) {
  const std::size_t keep = roundUp(used);
  if (keep >= _size) return;
  if (keep == 0) return;  // an unused block goes as a whole with its last holder
  if (::munmap(_data + keep, _size - keep) == 0) _size = keep;
}
