// Fresh memory for the pathways of a whole-file load, taken from the system
// in one piece and handed out as consecutive slices.
//
// A first touch of a fresh page is what a large load mostly costs; one
// mapping whose pages are faulted in together (MADV_POPULATE_WRITE) costs
// less than the same pages faulted one by one under a heap that grows a
// pathway at a time, and lets go of them in one unmap instead of a free per
// pathway. A mapping that is not populated reads as zeros without being
// faulted in at all, which is what a list of zeros needs.
#pragma once

#include <cstddef>
#include <memory>

class DTIMemoryBlock {
 public:
  // bytes (rounded up to whole pages) of zeroed memory; populate faults every
  // page in now. Null when the system refuses the mapping.
  static std::shared_ptr<DTIMemoryBlock> create(std::size_t bytes, bool populate);
  ~DTIMemoryBlock();
  DTIMemoryBlock(const DTIMemoryBlock&) = delete;
  DTIMemoryBlock& operator=(const DTIMemoryBlock&) = delete;

  unsigned char* data() const { return _data; }
  std::size_t size() const { return _size; }
  // Gives the whole pages after the first used bytes back to the system.
  void trim(std::size_t used);

 private:
  DTIMemoryBlock(unsigned char* data, std::size_t size) : _data(data), _size(size) {}
  unsigned char* _data;
  std::size_t _size;
};

// Hands out slices of blocks for values of type T, in order. A block is
// sized for what the reader expects to need in all; a reader whose guess
// runs out gets further blocks of a quarter of what it already used (at
// least a megabyte), so that a wrong guess costs little.
template <typename T>
class DTIBlockCarver {
 public:
  // expected: about how many values the reader will take; populate: the
  // reader writes every value it takes (else they are left as zeros).
  DTIBlockCarver(std::size_t expected, bool populate) : _expected(expected), _populate(populate) {}
  ~DTIBlockCarver() { finish(); }
  DTIBlockCarver(const DTIBlockCarver&) = delete;
  DTIBlockCarver& operator=(const DTIBlockCarver&) = delete;

  // Room for n values: their address and the block that holds them, or a
  // null address when no block could be had (the caller uses the heap).
  T* take(std::size_t n, std::shared_ptr<DTIMemoryBlock>& block) {
    if (n == 0) return nullptr;
    if (!_block || _size - _used < n) {
      trimCurrent();
      const std::size_t minimum = (std::size_t{1} << 20) / sizeof(T);
      std::size_t want = _taken == 0 ? _expected : _taken / 4;
      if (want < minimum) want = minimum;
      if (want < n) want = n;
      _block = DTIMemoryBlock::create(want * sizeof(T), _populate);
      _size = _block ? _block->size() / sizeof(T) : 0;
      _used = 0;
      if (!_block) return nullptr;
    }
    T* at = reinterpret_cast<T*>(_block->data()) + _used;
    _used += n;
    _taken += n;
    block = _block;
    return at;
  }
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
  std::shared_ptr<DTIMemoryBlock> _block;
  std::size_t _size = 0, _used = 0, _taken = 0;
};
