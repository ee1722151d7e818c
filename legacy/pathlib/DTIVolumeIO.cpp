/*
 * Turns NIfTI images into scalar, tensor and vector volumes and writes a scalar volume back. A
 * load keeps one order: readImage opens and checks the file and fills an Image, scaledDoubles
 * converts the leading volumes it needs, the values are moved or rearranged into the volume's own
 * layout, and the origin is written last, so that a failure on the way cannot touch the caller's
 * array. Refusals go through refuse, which fills the report or prints. Saving multiplies the
 * origin by the voxel size, which the division in the loaders undoes.
 */
#include "legacy/pathlib/DTIVolumeIO.h"

#include <cstdio>
#include <string>
#include <vector>

#include "DTINiftiIO.h"

#include "legacy/pathlib/DTIVoxelLookup.h"

namespace legacy {

namespace {

using LoadReport = ::DTIVolumeIO::LoadReport;
using LoadFailure = ::DTIVolumeIO::LoadFailure;

// Where a refusal goes: into the caller's report, or else onto the error
// stream (a file that is not there quietly: the caller says what follows).
bool refuse(LoadReport* report, LoadFailure kind, const std::string& sentence) {
  // The result is false in both cases, so a bool function can refuse and return in one statement;
  // loaders that return a pointer turn it into null themselves.
  if (report) {
    report->failure = kind;
    report->message = sentence;
  } else if (kind != LoadFailure::Missing) {
    std::fprintf(stderr, "%s\n", sentence.c_str());
  }
  return false;
}

// Ends in a space because the reason is appended directly and completes the sentence. A null name
// becomes empty text, since a std::string must not be built from a null pointer.
std::string fileText(const char* name) { return std::string("NIfTI file ") + (name ? name : "") + " "; }

// The image read and checked by the shared NIfTI layer, with its grid sizes
// and number of 3-D volumes along the 4th dimension.
struct Image {
  DTINiftiIO::ImagePtr nim;
  // Starts at 1 so that an axis not filled in leaves the voxel product unchanged.
  int sizes[5] = {1, 1, 1, 1, 1};
  std::size_t voxels = 0;
};

bool readImage(const char* name, Image& img, LoadReport* report, ::DTIVolumeIO::Values values) {
  // Cleared before anything can fail, so a report used for several loads does not keep an earlier
  // failure.
  if (report) *report = LoadReport();
  std::string error;
  DTINiftiIO::ReadFailure failure = DTINiftiIO::ReadFailure::None;
  DTINiftiIO::ValueNotes notes;
  img.nim = DTINiftiIO::readImage(name, error, &failure, &notes);
  if (!img.nim)
    return refuse(report, failure == DTINiftiIO::ReadFailure::Missing ? LoadFailure::Missing : LoadFailure::Unusable,
                  fileText(name) + error + ".");
  // One value that is not finite refuses the whole image, but only under the Measured rule; under
  // the other rule loading goes on. The message locates the first such value.
  if (notes.firstNonFinite >= 0 && values == ::DTIVolumeIO::Values::Measured)
    return refuse(report, LoadFailure::Unusable,
                  fileText(name) + DTINiftiIO::nonFiniteText(img.nim.get(), notes.firstNonFinite) + ".");
  DTINiftiIO::imageSizes(img.nim.get(), img.sizes);
  // The cast on the first factor makes the whole product std::size_t; multiplied as int, a large
  // grid could overflow. The 4th dimension is left out on purpose: voxels counts one 3-D volume
  // and serves as the stride between volumes.
  img.voxels = static_cast<std::size_t>(img.sizes[0]) * img.sizes[1] * img.sizes[2];
  return true;
}

void origin(const nifti_image* nim, double* out) {
  if (!out) return;
  // The sform wins when its code is positive, otherwise the qform matrix is used. Only the
  // diagonal and the translation are read. With 2 on the diagonal and a translation of 90 the
  // origin is 45; with -2 it is -45.
  const mat44& m = nim->sform_code > 0 ? nim->sto_xyz : nim->qto_xyz;
  for (int i = 0; i < 3; ++i) {
    const float d = m.m[i][i];
    out[i] = d != 0.0f ? static_cast<double>(m.m[i][3] / d) : 0.0;
  }
}

// The first `volumes` 3-D volumes as scaled doubles, x fastest, volume after volume.
bool scaledDoubles(const Image& img, int volumes, std::vector<double>& out, const char* name, LoadReport* report) {
  const nifti_image* nim = img.nim.get();
  const std::size_t count = img.voxels * static_cast<std::size_t>(volumes);
  // Checked before the conversion, which reads count values from the image data and would
  // otherwise run past its end.
  if (count > static_cast<std::size_t>(nim->nvox))
    return refuse(report, LoadFailure::Unusable,
                  fileText(name) + "cannot be used: it holds fewer values than its grid.");
  float slope, intercept;
  DTINiftiIO::scaling(nim, slope, intercept);
  // Sized beforehand because the conversion writes through a raw pointer and cannot grow the
  // vector.
  out.resize(count);
  if (convertBufferToScaledDouble(out.data(), nim->data, static_cast<long>(count), slope, intercept,
                                  nim->datatype) != 0)
    return refuse(report, LoadFailure::Unusable, fileText(name) + "cannot be used: its data type is not supported.");
  return true;
}

// For volumes whose constructor takes no voxel size. The tensor volume starts with sizes of 0, so
// this must follow its construction.
template <class Volume>
void setVoxel(Volume& v, const nifti_image* nim) {
  v.setVoxelSize(static_cast<double>(nim->dx), static_cast<double>(nim->dy), static_cast<double>(nim->dz));
}

// The vector loaders' common part: nt values per voxel in the loader's type.
template <class T>
bool vectorValues(const char* name, Image& img, std::vector<T>& values, int& nt, LoadReport* report,
                  ::DTIVolumeIO::Values rule) {
  if (!readImage(name, img, report, rule)) return false;
  // A 3-D image counts as one volume, giving vectors of length 1.
  nt = img.nim->ndim >= 4 ? img.sizes[3] : 1;
  std::vector<double> raw;
  if (!scaledDoubles(img, nt, raw, name, report)) return false;
  values.resize(raw.size());
  for (std::size_t v = 0; v < img.voxels; ++v)
    for (int t = 0; t < nt; ++t) {
      // Changes the layout from volume after volume to the nt values of a voxel side by side. With
      // 1000 voxels and nt = 6, value 3 of voxel 2 moves from raw[3002] to values[15].
      const double d = raw[v + img.voxels * t];
      if constexpr (sizeof(T) == sizeof(short)) {
        // Limited before the cast, because converting a double outside the range of short is
        // undefined. The test d == d fails only for NaN, which becomes 0. So 40000 is stored as
        // 32767 and -1.7 as -1.
        const double c = d > 32767.0 ? 32767.0 : (d < -32768.0 ? -32768.0 : (d == d ? d : 0.0));
        values[v * nt + t] = static_cast<T>(c);
      } else {
        values[v * nt + t] = static_cast<T>(d);
      }
    }
  return true;
}

// The two overloads let loadVectors pick the float or the short grid by its element type alone.
// The values are moved, so the caller's vector must not be read afterwards.
void setGrid(DTIVectorVolume& v, const int* sizes, int nt, std::vector<float>&& values) {
  v.setFloatGrid(sizes[0], sizes[1], sizes[2], nt, std::move(values));
}
void setGrid(DTIVectorVolume& v, const int* sizes, int nt, std::vector<short>&& values) {
  v.setShortGrid(sizes[0], sizes[1], sizes[2], nt, std::move(values));
}

template <class T>
std::unique_ptr<DTIVectorVolume> loadVectors(const char* name, double* originOut, LoadReport* report,
                                             ::DTIVolumeIO::Values rule) {
  Image img;
  std::vector<T> values;
  int nt = 0;
  if (!vectorValues(name, img, values, nt, report, rule)) return nullptr;
  auto volume = std::make_unique<DTIVectorVolume>();
  // The grid takes over the values here, while the voxel size and origin still come from the image
  // that img owns until the return.
  setGrid(*volume, img.sizes, nt, std::move(values));
  setVoxel(*volume, img.nim.get());
  origin(img.nim.get(), originOut);
  return volume;
}

}  // namespace

std::unique_ptr<DTIScalarVolume> DTIVolumeIO::loadScalarVolumeNifti(const char* name, double* originOut,
                                                                    LoadReport* report, Values values) {
  Image img;
  if (!readImage(name, img, report, values)) return nullptr;
  const nifti_image* nim = img.nim.get();
  auto volume = std::make_unique<DTIScalarVolume>(img.sizes[0], img.sizes[1], img.sizes[2], nim->dx, nim->dy, nim->dz);
  std::vector<double> raw;
  // Asks for one volume, so raw has exactly one value per voxel and can replace the element vector
  // as a whole.
  if (!scaledDoubles(img, 1, raw, name, report)) return nullptr;
  volume->elements() = std::move(raw);
  origin(nim, originOut);
  return volume;
}

std::unique_ptr<DTITensorVolume> DTIVolumeIO::loadVolumeNifti(const char* name, double* originOut,
                                                              LoadReport* report, Values values) {
  Image img;
  if (!readImage(name, img, report, values)) return nullptr;
  const nifti_image* nim = img.nim.get();
  const int nt = nim->ndim >= 4 ? img.sizes[3] : 1;
  // Tested before the conversion so that the message can give the number of volumes found, rather
  // than a general complaint about too few values.
  if (nt < 6) {
    refuse(report, LoadFailure::Unusable,
           fileText(name) + "cannot be used as tensors: it holds " + std::to_string(nt) +
               " volume(s), not the six Dxx, Dyy, Dzz, Dxy, Dxz, Dyz.");
    return nullptr;
  }
  std::vector<double> raw;
  if (!scaledDoubles(img, 6, raw, name, report)) return nullptr;
  auto volume = std::make_unique<DTITensorVolume>(img.sizes[0], img.sizes[1], img.sizes[2]);
  setVoxel(*volume, nim);
  // v follows the file's order, x fastest, in step with the three loops. On a 10 x 10 x 10 grid
  // voxel (2, 1, 0) has v = 12, and its Dxy, t = 3, is raw[3012].
  std::size_t v = 0;
  double six[6];
  for (int z = 0; z < img.sizes[2]; ++z)
    for (int y = 0; y < img.sizes[1]; ++y)
      for (int x = 0; x < img.sizes[0]; ++x, ++v) {
        for (int t = 0; t < 6; ++t) six[t] = raw[v + img.voxels * t];
        volume->setTensor(x, y, z, six);
      }
  origin(nim, originOut);
  return volume;
}

std::unique_ptr<DTIVectorVolume> DTIVolumeIO::loadVectorVolumeNifti(const char* name, double* originOut,
                                                                    LoadReport* report, Values values) {
  return loadVectors<float>(name, originOut, report, values);
}

std::unique_ptr<DTIVectorVolume> DTIVolumeIO::loadShortVectorVolumeNifti(const char* name, double* originOut,
                                                                         LoadReport* report, Values values) {
  return loadVectors<short>(name, originOut, report, values);
}

bool DTIVolumeIO::saveScalarVolumeNifti(const DTIScalarVolume* volume, const char* name, const double* o) {
  if (!volume || !name || !*name) {
    std::fprintf(stderr, "Cannot save a volume: no volume or no file name.\n");
    return false;
  }
  unsigned nx = 0, ny = 0, nz = 0;
  volume->getDimension(nx, ny, nz);
  // NIfTI-1 stores dimensions as signed 16-bit numbers, hence the limit of 32767. An empty grid is
  // refused here too.
  if (nx == 0 || ny == 0 || nz == 0 || nx > 32767 || ny > 32767 || nz > 32767) {
    std::fprintf(stderr, "Cannot save volume to %s: a grid of %u x %u x %u voxels does not fit NIfTI-1.\n", name, nx,
                 ny, nz);
    return false;
  }
  const int dims[7] = {int(nx), int(ny), int(nz), 1, 1, 1, 1};
  DTINiftiIO::ImagePtr img = DTINiftiIO::makeFloatHeader(3, dims);
  if (!img) {
    std::fprintf(stderr, "Cannot save volume to %s: no NIfTI header\n", name);
    return false;
  }
  nifti_image* nim = img.get();
  double d[3];
  volume->getVoxelSize(d[0], d[1], d[2]);
  // The NIfTI structure holds the spacing twice, as dx and as pixdim[1]; both are set so that they
  // agree.
  nim->dx = nim->pixdim[1] = static_cast<float>(d[0]);
  nim->dy = nim->pixdim[2] = static_cast<float>(d[1]);
  nim->dz = nim->pixdim[3] = static_cast<float>(d[2]);
  nim->dt = nim->pixdim[4] = 1.0f;
  nim->time_units = NIFTI_UNITS_SEC;
  nim->sform_code = NIFTI_XFORM_ALIGNED_ANAT;
  const double zero[3] = {0, 0, 0};
  const double* org = o ? o : zero;
  // Builds a diagonal matrix of voxel sizes with 1 in the corner. It also zeroes the last column,
  // so the translation has to be filled in after it.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) nim->sto_xyz.m[r][c] = r == c ? (r < 3 ? static_cast<float>(d[r]) : 1.0f) : 0.0f;
  // Voxel size 2 and origin 45 give a translation of 90, from which origin() gets 45 again. A null
  // origin is written as zeros.
  for (int r = 0; r < 3; ++r) nim->sto_xyz.m[r][3] = static_cast<float>(d[r] * org[r]);
  // The inverse is taken once the matrix is complete, so both directions describe the same
  // transform.
  nim->sto_ijk = nifti_mat44_inverse(nim->sto_xyz);

  const std::vector<double>& src = volume->elements();
  std::vector<float> buffer(src.size());
  // The volume holds doubles and the file float32, so precision beyond float is lost in a save and
  // reload.
  for (std::size_t i = 0; i < src.size(); ++i) buffer[i] = static_cast<float>(src[i]);
  const std::string out = DTINiftiIO::gzipOutputName(name);
  std::string error;
  if (!DTINiftiIO::writeImage(nim, out, buffer.data(), buffer.size() * sizeof(float), error)) {
    std::fprintf(stderr, "Cannot save volume to %s: %s\n", out.c_str(), error.c_str());
    return false;
  }
  return true;
}

// A null volume also reads as 0, through the check in scalarAt.
double DTIVolumeIO::getFA(const DTIScalarVolumeInterface* volume, const DTIVector& p) {
  return DTIVoxelLookup::scalarAt(volume, p);
}

}  // namespace legacy
