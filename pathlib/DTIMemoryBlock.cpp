#include "DTIMemoryBlock.h"

#include <sys/mman.h>
#include <unistd.h>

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

}  // namespace

std::shared_ptr<DTIMemoryBlock> DTIMemoryBlock::create(std::size_t bytes, bool populate) {
  if (bytes == 0 || bytes > (std::size_t{1} << 46)) return nullptr;
  const std::size_t size = roundUp(bytes);
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (populate) ::madvise(p, size, MADV_POPULATE_WRITE);  // a refusal only means faults on touch
  return std::shared_ptr<DTIMemoryBlock>(new DTIMemoryBlock(static_cast<unsigned char*>(p), size));
}

DTIMemoryBlock::~DTIMemoryBlock() { ::munmap(_data, _size); }

void DTIMemoryBlock::trim(std::size_t used) {
  const std::size_t keep = roundUp(used);
  if (keep >= _size) return;
  if (keep == 0) return;  // an unused block goes as a whole with its last holder
  if (::munmap(_data + keep, _size - keep) == 0) _size = keep;
}
