// Fresh memory for the pathways of a whole-file load, taken from the system
// in one piece and handed out as consecutive slices.
//
// A first touch of a fresh page is what a large load mostly costs; pages
// faulted in many at a time (MADV_POPULATE_WRITE) cost less than the same
// pages faulted one by one under a heap that grows a pathway at a time, and
// one unmap lets go of them instead of a free per pathway. They are faulted
// in a megabyte ahead of the slices handed out, so that the zeroed pages are
// still in the cache when the reader fills them. A mapping that is not
// populated reads as zeros without being faulted in at all, which is what a
// list of zeros needs.
//
// A block that held values which were all written, once its last holder
// lets go, is kept for the next load (up to recycledBytesAtMost in all, in
// at most keptBlocksAtMost blocks of at least recycledBytesAtLeast each), as
// a heap keeps freed memory: a program that loads again and again does not
// fault the same memory in each time. Smaller blocks are cheap to map again
// and would only add up to mappings the system counts. releaseKept() gives
// them back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

class DTIMemoryBlock {
 public:
  static constexpr std::size_t recycledBytesAtMost = std::size_t{1} << 29;
  static constexpr std::size_t recycledBytesAtLeast = std::size_t{1} << 20;
  static constexpr std::size_t keptBlocksAtMost = 16;

  // bytes (whole pages) of zeroed memory; with recycled set, a kept block of
  // any content instead when one of about that size is kept (for values that
  // will all be written; it may be somewhat smaller, but never smaller than
  // atLeast bytes). Null when the system refuses the mapping.
  static std::shared_ptr<DTIMemoryBlock> create(std::size_t bytes, bool recycled = false, std::size_t atLeast = 0);
  // Lets the kept blocks go (tests; a program that wants its memory back).
  static void releaseKept();
  ~DTIMemoryBlock();
  DTIMemoryBlock(const DTIMemoryBlock&) = delete;
  DTIMemoryBlock& operator=(const DTIMemoryBlock&) = delete;

  unsigned char* data() const { return _data; }
  std::size_t size() const { return _size; }
  // Faults in the pages up to a megabyte past the first bytes (a hint: a
  // refusal only means that pages fault in on touch).
  void populateThrough(std::size_t bytes) {
    if (bytes > _populated && _populated < _size) populateMore(bytes);
  }
  // Gives the whole pages after the first used bytes back to the system.
  void trim(std::size_t used);

 private:
  DTIMemoryBlock(unsigned char* data, std::size_t size, bool recyclable)
      : _data(data), _size(size), _recyclable(recyclable) {}
  void populateMore(std::size_t bytes);
  unsigned char* _data;
  std::size_t _size;
  std::size_t _populated = 0;
  bool _recyclable;
};

// Hands out slices of blocks for values of type T, in order. The first
// block is sized for what the reader expects to take in all; a reader whose
// guess runs out, or who has none, gets further blocks of a quarter of what
// it took so far (at least a megabyte). A load small enough for the heap to
// serve cheaply gets no block at all.
template <typename T>
class DTIBlockCarver {
 public:
  // Below this many bytes a load's values stay on the heap.
  static constexpr std::size_t smallLoadBytes = std::size_t{1} << 18;

  // expected: how many values the reader will take at most (0: unknown);
  // populate: the reader writes every value it takes (else they are left as
  // zeros and their pages are faulted in only when written).
  DTIBlockCarver(std::size_t expected, bool populate)
      : _expected(expected), _populate(populate),
        _off(expected > 0 && expected < smallLoadBytes / sizeof(T)) {}
  ~DTIBlockCarver() { finish(); }
  DTIBlockCarver(const DTIBlockCarver&) = delete;
  DTIBlockCarver& operator=(const DTIBlockCarver&) = delete;

  // Room for n values: their address and the block that holds them, or a
  // null address when no block could be had (the caller uses the heap).
  T* take(std::size_t n, std::shared_ptr<DTIMemoryBlock>& block) {
    if (n == 0 || _off) return nullptr;
    if (!_block || _size - _used < n) {
      trimCurrent();
      std::size_t want = _taken == 0 && _expected > 0 ? _expected : _taken / 4;
      if (_taken > 0 || _expected == 0) want = std::max(want, (std::size_t{1} << 20) / sizeof(T));
      want = std::max(want, n);
      // A kept block may be shorter than asked for, never than this slice.
      _block = DTIMemoryBlock::create(want * sizeof(T), _populate, n * sizeof(T));
      _size = _block ? _block->size() / sizeof(T) : 0;
      _used = 0;
      if (!_block) return nullptr;
    }
    T* at = reinterpret_cast<T*>(_block->data()) + _used;
    _used += n;
    if (_populate) _block->populateThrough(_used * sizeof(T));
    _taken += n;
    block = _block;
    return at;
  }
  // Whether its blocks come populated: such a block may be a kept one, whose
  // values are a former load's (an unpopulated block reads as zeros).
  bool populates() const { return _populate; }
  // Gives back what the last block does not use.
  void finish() {
    trimCurrent();
    _block.reset();
  }

 private:
  void trimCurrent() {
    if (_block) _block->trim(_used * sizeof(T));
  }
  std::size_t _expected;
  bool _populate;
  bool _off;
  std::shared_ptr<DTIMemoryBlock> _block;
  std::size_t _size = 0, _used = 0, _taken = 0;
};
