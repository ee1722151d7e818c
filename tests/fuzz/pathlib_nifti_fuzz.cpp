// Feeds arbitrary bytes, as a NIfTI-1 image, through the library's own NIfTI
// layer: the whole-volume loader and the older double-precision path, with
// and without a sub-box. The first byte picks the file: bit 0 gzip-compressed
// (the harness compresses the rest), bit 1 a header/image pair (the first 348
// bytes go to the .hdr file, the rest to the .img file), bit 2 a sub-box. Any
// file must load or be refused, never be read past its data, zero-filled, or
// make the reader allocate for data that are not there.
#include "DTINiftiIO.h"
#include "DTIVolumeIO.h"
#include "FuzzScratch.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

const std::string& scratchFolder() {
  static const bool made = [] {
    std::filesystem::create_directories(fuzz::scratchPath());
    nifti_set_debug_level(0);  // nifticlib's own complaints
    return true;
  }();
  (void)made;
  return fuzz::scratchPath();
}

void writeFile(const std::string& path, const uint8_t* data, size_t size, bool gzip) {
  if (gzip) {
    gzFile f = gzopen(path.c_str(), "wb1");
    if (!f || (size && gzwrite(f, data, static_cast<unsigned>(size)) <= 0)) std::abort();
    gzclose(f);
    return;
  }
  fuzz::writeWholeFile(path, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool gzip = data[0] & 1, pair = data[0] & 2, boxed = data[0] & 4;
  const uint8_t* file = data + 1;
  const size_t length = size - 1;
  const std::string folder = scratchFolder();
  const std::string z = gzip ? ".gz" : "";
  std::string name;
  for (const char* stale : {"/v.nii", "/v.nii.gz", "/v.hdr", "/v.hdr.gz", "/v.img", "/v.img.gz"})
    std::remove((folder + stale).c_str());
  if (pair) {
    const size_t head = length < 348 ? length : 348;
    name = folder + "/v.hdr" + z;
    writeFile(name, file, head, gzip);
    writeFile(folder + "/v.img" + z, file + head, length - head, gzip);
  } else {
    name = folder + "/v.nii" + z;
    writeFile(name, file, length, gzip);
  }

  int box[6] = {1, 3, -2, 1, 0, 1000};
  DTIVolumeIO::LoadReport report;
  std::unique_ptr<DTIVolume<float>> v(DTIVolumeIO::loadVectorVolumeNifti(name.c_str(), boxed ? box : nullptr, &report));
  if (!v && report.failure == DTIVolumeIO::LoadFailure::None) std::abort();
  if (v) {
    if (v->data.size() != std::size_t(v->iDim) * v->jDim * v->kDim * v->lDim) std::abort();
    // The older path (images of up to five dimensions) reads as many values.
    std::string error;
    DTINiftiIO::ImagePtr img = DTINiftiIO::readImage(name.c_str(), error);
    if (!img) std::abort();
    if (img->ndim <= 5) {
      DTIVolume<float> older;
      if (DTIVolumeIO::loadVolumeNifti(name.c_str(), &older, boxed ? box : nullptr, &report) != 0) std::abort();
      if (older.data.size() != v->data.size()) std::abort();
    }
  }
  return 0;
}
