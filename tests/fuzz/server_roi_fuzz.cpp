// Feeds arbitrary bytes, as a region file, to the region reader of
// "apply_roi", then asks it about points inside, outside and on the edges of
// what it read. Any file must be loaded or refused, never read or answered
// outside the region's mask.
#include "CROI.h"
#include "FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz::scratchPath();
  fuzz::writeWholeFile(path, data, size);
  CROI roi;
  if (!roi.Load(path)) {
    if (roi.IsLoaded()) std::abort();
    return 0;
  }
  if (roi.GetNumPoints() < 1) std::abort();
  for (int a = 0; a < 3; ++a)
    if (roi.GetSize(a) != roi.GetMax(a) - roi.GetMin(a) + 1) std::abort();
  const double lo[3] = {double(roi.GetMin(0)), double(roi.GetMin(1)), double(roi.GetMin(2))};
  const double hi[3] = {double(roi.GetMax(0)), double(roi.GetMax(1)), double(roi.GetMax(2))};
  const double probes[][3] = {{lo[0], lo[1], lo[2]},          {hi[0], hi[1], hi[2]},
                              {hi[0] + 0.99, hi[1], hi[2]},   {lo[0] - 0.5, lo[1], lo[2]},
                              {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2},
                              {std::nan(""), lo[1], lo[2]},      {hi[0] + 0.5, hi[1] + 0.5, hi[2] + 0.5}};
  for (const auto& p : probes) roi.PointInROI(p[0], p[1], p[2]);
  return 0;
}
