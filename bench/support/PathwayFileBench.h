// Helpers of the pathway file benchmarks: the plain sequential read that
// loads are measured against; the peak memory of a call and dropping a file's
// cached pages for reads from the disk come from PeakMeter.h.
#pragma once

#include "PeakMeter.h"

#include <chrono>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace kelvane::bench {

// The readers report progress on the error stream; it is not part of the figures.
struct QuietErrors {
  QuietErrors() { std::cerr.setstate(std::ios::badbit); }
  ~QuietErrors() { std::cerr.clear(); }
};

inline double fileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  return static_cast<double>(f.tellg());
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
