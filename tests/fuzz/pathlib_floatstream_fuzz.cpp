// Feeds arbitrary bytes to the float-stream readers (.Bfloat, the B-spline
// compressed .SBfloat and the Camino layout). The first byte picks the
// layout; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "DTIPathwayIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    std::cerr.setstate(std::ios::badbit);
    std::cout.setstate(std::ios::badbit);
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  const bool compressed = (data[0] & 1) != 0;
  const bool camino = (data[0] & 2) != 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  {
    std::istringstream is(bytes, std::ios::binary);
    std::unique_ptr<DTIPathwayDatabase> db(DTIPathwayIO::loadDatabaseBFLOAT(is, -1, compressed, camino));
  }
  {
    std::istringstream is(bytes, std::ios::binary);
    DTIPathwayDatabase db;
    while (DTIPathwayIO::loadAndAppendDatabaseBFLOAT(&db, is, 3, compressed, camino) > 0) {
    }
  }
  {
    std::istringstream is(bytes, std::ios::binary);
    DTIPathway p(2);
    DTIPathwayIO::loadPathwaySegmentBFLOAT(&p, is, static_cast<short>(data[0] >> 4), -1, compressed);
  }
  return 0;
}
