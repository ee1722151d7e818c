/*
 * Weighs the address space left under RLIMIT_AS against the largest set-up recorded so far plus a
 * fixed reserve, and words a refusal when it falls short. The record is one process-wide atomic,
 * shared without a lock.
 */
#include "WindowMemory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>

namespace kelvane::mexvtk {

namespace {
std::atomic<std::size_t> g_largestSetUp{0};
}

std::size_t AddressSpaceInUse() {
  // /proc/self/statm: the first field is the mapped size in pages.
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  // An unreadable size counts as 0, so AddressSpaceHeadroom() then reports the whole limit.
  if (!f) return 0;
  unsigned long long pages = 0;
  const int got = std::fscanf(f, "%llu", &pages);
  std::fclose(f);
  if (got != 1) return 0;
  const long page = sysconf(_SC_PAGESIZE);
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page > 0 ? page : 4096);
}

std::size_t AddressSpaceHeadroom() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  const std::size_t cap = static_cast<std::size_t>(limit.rlim_cur);
  const std::size_t used = AddressSpaceInUse();
  // The limit can be lowered below current use; the unsigned difference would then wrap to a huge
  // headroom.
  return used < cap ? cap - used : 0;
}

std::size_t WindowMemory::Needed() {
  const std::size_t largest = g_largestSetUp.load();
  // Saturates, since a wrapped sum would be small and let a window through.
  return largest > SIZE_MAX - kMinimumBytes ? SIZE_MAX : largest + kMinimumBytes;
}

void WindowMemory::Record(std::size_t bytes) {
  std::size_t seen = g_largestSetUp.load();
  // A failed exchange reloads `seen`, so the loop ends once another thread has stored an equal or
  // larger value.
  while (bytes > seen && !g_largestSetUp.compare_exchange_weak(seen, bytes)) {
  }
}

std::string WindowMemory::Refusal(std::size_t headroom) {
  const std::size_t needed = Needed();
  if (headroom >= needed) return {};
  char text[160];
  // The shifts round down to whole MB: a 600 MB record gives 1112 MB needed.
  std::snprintf(text, sizeof text,
                "not enough memory for another window (%zu MB left under the address-space limit, %zu MB needed)",
                headroom >> 20, needed >> 20);
  return text;
}

}  // namespace kelvane::mexvtk
