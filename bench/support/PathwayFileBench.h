// Helpers of the pathway file benchmarks: the plain sequential read that
// loads are measured against, dropping a file's cached pages for reads from
// the disk, and the peak memory of a call.
#pragma once

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace kelvane::bench {

inline long statusKB(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return -1;
}

// Peak resident growth over a call, from the kernel's high-water mark (reset
// through clear_refs so that earlier peaks do not count). Memory freed by
// earlier runs is handed back first, so that every call starts as a fresh
// program's would and its growth is all its own.
class PeakMeter {
 public:
  PeakMeter() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    _base = statusKB("VmRSS:");
  }
  double growthMB() const { return (statusKB("VmHWM:") - _base) / 1024.0; }

 private:
  long _base;
};

// The readers report progress on the error stream; it is not part of the figures.
struct QuietErrors {
  QuietErrors() { std::cerr.setstate(std::ios::badbit); }
  ~QuietErrors() { std::cerr.clear(); }
};

inline double fileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  return static_cast<double>(f.tellg());
}

// Asks the kernel to drop the file's cached pages, so that the next read
// comes from the disk. False when the file's pages cannot be dropped.
inline bool dropFromCache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool ok = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(fd);
  return ok;
}

// Seconds of one plain sequential read of the whole file in 1 MiB pieces.
inline double plainReadSeconds(const std::string& path) {
  std::vector<char> buf(1 << 20);
  const auto t0 = std::chrono::steady_clock::now();
  std::ifstream f(path, std::ios::binary);
  std::size_t total = 0;
  while (f.read(buf.data(), static_cast<std::streamsize>(buf.size())) || f.gcount() > 0)
    total += static_cast<std::size_t>(f.gcount());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return total > 0 ? seconds : -1.0;
}

}  // namespace kelvane::bench
