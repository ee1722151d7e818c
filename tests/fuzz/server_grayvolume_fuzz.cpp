// Feeds arbitrary bytes, as a gray file or a class file of the segmentation
// tool, to the server's volume readers; a small volume that loads is also
// turned into a mesh. The first byte picks the reader (and the matter class
// of a class file); the rest is the file. Any file must be loaded or refused,
// never read outside its node list, its voxel data or the volume.
#include "CGrayVolume.h"
#include "CParametersMap.h"
#include "FuzzScratch.h"

#include <vtkPolyData.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

std::int64_t be32(const uint8_t* p) {
  return static_cast<std::int32_t>((std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                   (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int kind = data[0] % 4;  // 0: gray file; 1 to 3: class file of white, gray, CSF matter
  const uint8_t* file = data + 1;
  const size_t length = size - 1;
  // A gray file's volume is not backed by its bytes (its nodes are sparse):
  // a legitimately large grid costs its memory. Grids beyond 16 million
  // voxels are the reader's to accept, not the fuzzer's to allocate.
  if (kind == 0 && length >= 12) {
    const std::int64_t x = be32(file), y = be32(file + 4), z = be32(file + 8);
    if (x > 0 && y > 0 && z > 0 && x * y > (1 << 24) / z) return 0;
  }
  const std::string& path = fuzz::scratchPath();
  fuzz::writeWholeFile(path, file, length);

  CGrayVolume volume;
  CParametersMap in, out;
  static const char* const matter[] = {"", "white", "gray", "csf"};
  in.SetString("matter_class", matter[kind]);
  const bool loaded = kind == 0 ? volume.LoadGray(path, out) : volume.LoadClass(path, in, out);
  if (loaded != volume.IsLoaded()) std::abort();
  if (!loaded) return 0;
  int dims[3];
  volume.GetImage()->GetDimensions(dims);
  if (std::int64_t(dims[0]) * dims[1] * dims[2] <= 32768) {
    vtkPolyData* mesh = volume.BuildMesh();
    if (!mesh) std::abort();
    mesh->Delete();
  }
  return 0;
}
