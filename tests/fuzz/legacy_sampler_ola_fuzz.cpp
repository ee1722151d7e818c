// Feeds arbitrary bytes to the older family's Ola direction-file and
// likelihood lookup-table readers (initOlaLookupTables) over a small tensor
// grid. The input: two bytes (little-endian) giving the direction file's
// length, that many bytes of direction file, and the rest as the table file;
// with no bytes left the table file is missing and is computed and written.
// Any input must give tables or raise the library's error, never a crash, a
// hang or an allocation beyond what the files hold.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "FuzzScratch.h"
#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/pathlib/DTIScalarVolume.h"
#include "legacy/pathlib/DTITensorVolume.h"
#include "legacy/sampler/DTIProbTractUtils.h"

namespace {

// A 2 x 2 x 1 grid of tensors along x, y, z and isotropic, with their FA.
struct Grid {
  legacy::DTITensorVolume tensors{2, 2, 1};
  legacy::DTIScalarVolume fa{2, 2, 1, 1, 1, 1};
  Grid() {
    tensors.setVoxelSize(1.0, 1.0, 1.0);
    const double six[4][6] = {{1.7e-3, 3e-4, 3e-4, 0, 0, 0},
                              {3e-4, 1.7e-3, 3e-4, 0, 0, 0},
                              {3e-4, 3e-4, 1.7e-3, 0, 0, 0},
                              {7e-4, 7e-4, 7e-4, 0, 0, 0}};
    for (int i = 0; i < 4; ++i) {
      tensors.setTensor(i % 2, i / 2, 0, six[i]);
      fa.setScalar(i % 2, i / 2, 0, i < 3 ? 0.7 : 0.0);
    }
  }
};

const std::string& folder() {
  static const bool made = [] {
    std::cerr.setstate(std::ios::badbit);  // the tables' progress lines
    return std::filesystem::create_directories(fuzz::scratchPath());
  }();
  (void)made;
  return fuzz::scratchPath();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Grid grid;
  if (size < 2) return 0;
  const std::size_t split = static_cast<std::size_t>(data[0] | (data[1] << 8));
  const std::size_t dirBytes = split < size - 2 ? split : size - 2;
  const std::string dirs = folder() + "/dirs.bin", lut = folder() + "/lut.bin";
  fuzz::writeWholeFile(dirs, data + 2, dirBytes);
  std::remove(lut.c_str());
  if (2 + dirBytes < size) fuzz::writeWholeFile(lut, data + 2 + dirBytes, size - 2 - dirBytes);
  try {
    legacy::DTIOlaTables t =
        legacy::DTIProbTractUtils::initOlaLookupTables(&grid.tensors, &grid.fa, dirs.c_str(), lut.c_str());
    (void)t;
  } catch (const legacy::DTIFatalError&) {
  }
  return 0;
}
