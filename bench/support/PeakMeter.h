// Memory and page-cache helpers of the I/O benchmarks.
//
// Peak resident growth of the process over a call, from the kernel's
// high-water mark (reset through clear_refs, so that earlier peaks do not
// count). Memory freed before is handed back first, so that the call's
// growth is all its own.
#pragma once

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace kelvane::bench {

inline long procStatusKB(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return -1;
}

class PeakMeter {
 public:
  PeakMeter() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    _base = procStatusKB("VmRSS:");
  }
  double growthMB() const { return (procStatusKB("VmHWM:") - _base) / 1024.0; }

 private:
  long _base;
};

// Drops a file's cached pages, so that the next read comes from the disk.
// False when they cannot be dropped.
inline bool dropFromPageCache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool ok = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(fd);
  return ok;
}

}  // namespace kelvane::bench
