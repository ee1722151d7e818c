// What the QUOR benchmarks share: a partition read through the page cache
// before it is timed, the plain read of a partition that is their baseline,
// and the processor time of the programs they run as children.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "DTIPathway.h"
#include "DTIPathwayIO.h"

namespace kelvane::bench {

// Reads a file once, so that timed runs read it from the page cache.
inline void warmFile(const std::string& path) {
  std::vector<char> buffer(1 << 20);
  std::ifstream in(path, std::ios::binary);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
  }
}

// The baseline: every pathway of a .Bfloat partition loaded in turn; returns
// how many there were.
inline std::int64_t plainReadPathways(const std::string& partition) {
  std::int64_t pathways = 0;
  std::ifstream in(partition, std::ios::binary);
  for (;;) {
    DTIPathway p(2);
    if (DTIPathwayIO::loadPathwayBFLOAT(&p, in, false, false) != 0) break;
    ++pathways;
  }
  return pathways;
}

// User and system time of the children waited for so far.
inline double childrenCpuSeconds() {
  rusage u;
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

}  // namespace kelvane::bench
