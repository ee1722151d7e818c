/*
 * Moves volumes between NIfTI images and DTIVolume<float>. Both loaders read the whole image,
 * clamp the sub-box, convert the chosen voxels into a separate buffer and hand it to the volume as
 * the last step, so a failed load changes nothing in it. They differ only in the conversion: one
 * goes straight to float, the other through a five-dimensional array of doubles. One Outcome per
 * load carries failures to the caller's report or the error stream. The savers check the volume
 * first, then fill a header and a float buffer, and write the file at the very end.
 */
#include "DTIVolumeIO.h"

#include "DTINiftiIO.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Where a load's failure goes: into the caller's report, or else onto the
// error stream (a missing file quietly: nifticlib has said so already).
class Outcome {
 public:
  // Clears the report at once, so one reused from an earlier load cannot show an old failure.
  Outcome(const char* filename, DTIVolumeIO::LoadReport* report)
      : _name(filename ? filename : ""), _report(report) {
    if (_report) *_report = DTIVolumeIO::LoadReport();
  }
  // The result is -1 in each case, so a loader can report and return in one statement.
  int fail(DTIVolumeIO::LoadFailure kind, const std::string& sentence) {
    if (_report) {
      _report->failure = kind;
      _report->message = sentence;
    } else if (kind != DTIVolumeIO::LoadFailure::Missing) {
      std::fprintf(stderr, "%s\n", sentence.c_str());
    }
    return -1;
  }
  void noteFile(kelvane::InputFile::State state, const std::string& reason) {
    if (_report) {
      _report->file = state;
      _report->fileReason = reason;
    }
  }
  // The file's name with a completion of DTINiftiIO::readImage.
  int failFile(DTIVolumeIO::LoadFailure kind, const std::string& completion) {
    return fail(kind, "NIfTI file " + shownName() + " " + completion + ".");
  }
  // Keeps messages readable: a name of 201 characters is shown as its first 60 and three dots, one
  // of 200 in full.
  std::string shownName() const {
    return _name.size() > 200 ? _name.substr(0, 60) + "..." : _name;
  }

 private:
  std::string _name;
  DTIVolumeIO::LoadReport* _report;
};

DTIVolumeIO::LoadFailure kindOf(DTINiftiIO::ReadFailure f) {
  return f == DTINiftiIO::ReadFailure::Missing ? DTIVolumeIO::LoadFailure::Missing
                                                : DTIVolumeIO::LoadFailure::Unusable;
}

// Reads the image, or reports why not.
DTINiftiIO::ImagePtr readForLoad(const char* filename, Outcome& outcome, DTIVolumeIO::Values values) {
  std::string error;
  DTINiftiIO::ReadFailure failure = DTINiftiIO::ReadFailure::None;
  DTINiftiIO::ValueNotes notes;
  DTINiftiIO::ImagePtr img = DTINiftiIO::readImage(filename, error, &failure, &notes);
  // Noted before the image is tested, so the report tells the file's state after a successful read
  // too.
  outcome.noteFile(notes.file, notes.fileReason);
  if (!img) {
    outcome.failFile(kindOf(failure), error);
  } else if (notes.firstNonFinite >= 0 && values == DTIVolumeIO::Values::Measured) {
    // The text is made from the image, so the image is released only afterwards. The null pointer
    // then stops the loader, just as a failed read does.
    outcome.failFile(DTIVolumeIO::LoadFailure::Unusable, DTINiftiIO::nonFiniteText(img.get(), notes.firstNonFinite));
    img.reset();
  }
  return img;
}

bool nameUsable(const char* filename) {
  if (!filename || !*filename) {
    std::fprintf(stderr, "No NIfTI file name given.\n");
    return false;
  }
  if (std::strlen(filename) > DTINiftiIO::kMaxNameLength) {
    std::fprintf(stderr, "NIfTI file name longer than %zu characters: %.60s...\n",
                 DTINiftiIO::kMaxNameLength, filename);
    return false;
  }
  return true;
}

// The box (or the whole grid) as offsets and sizes; false, with the reason,
// when it is empty after clamping.
bool boxRegion(int* box, const int sizes[5], int offsets[3], int counts[3], Outcome& outcome) {
  // Works on copies, because setDimsWithCoords overwrites its arguments with the box sizes while
  // the message below still needs the image's own.
  int nx = sizes[0], ny = sizes[1], nz = sizes[2];
  if (!DTIVolumeIO::setDimsWithCoords(box, nx, ny, nz, offsets)) {
    char text[200];
    // A null box never gets here, since it cannot be empty. The limits printed are the clamped
    // ones: 70 to 80 on an axis of 64 voxels appears as [70, 63].
    std::snprintf(text, sizeof text,
                  "Sub-box [%d, %d] x [%d, %d] x [%d, %d] is empty within the image of %d x %d x %d voxels.",
                  box[0], box[1], box[2], box[3], box[4], box[5], sizes[0], sizes[1], sizes[2]);
    outcome.fail(DTIVolumeIO::LoadFailure::EmptyBox, text);
    return false;
  }
  counts[0] = nx;
  counts[1] = ny;
  counts[2] = nz;
  return true;
}

bool allocationFits(const int counts[3], int components, std::size_t& total) {
  unsigned long long t = 1;
  for (unsigned long long f : {(unsigned long long)counts[0], (unsigned long long)counts[1],
                               (unsigned long long)counts[2], (unsigned long long)components}) {
    // Divides the limit instead of multiplying first, so the product is never formed when it would
    // overflow. The limit is counted in floats, which keeps the later size in bytes within size_t
    // as well. A zero factor skips the division.
    if (f != 0 && t > (std::numeric_limits<std::size_t>::max() / sizeof(float)) / f) return false;
    t *= f;
  }
  total = static_cast<std::size_t>(t);
  return true;
}

// Takes over the buffer by move and copies the geometry from the image. The loaders call it once
// nothing can fail any more; a new check that can refuse the image belongs before this call.
void fillVolume(DTIVolume<float>* volume, const nifti_image* nim, const int counts[3], int components,
                DTIVolume<float>::Storage&& data, float lo, float hi) {
  volume->iDim = static_cast<unsigned>(counts[0]);
  volume->jDim = static_cast<unsigned>(counts[1]);
  volume->kDim = static_cast<unsigned>(counts[2]);
  volume->lDim = static_cast<unsigned>(components);
  volume->voxSize[0] = nim->dx;
  volume->voxSize[1] = nim->dy;
  volume->voxSize[2] = nim->dz;
  volume->data = std::move(data);
  volume->minValue = lo;
  volume->maxValue = hi;
  volume->qform_code = nim->qform_code;
  volume->sform_code = nim->sform_code;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      volume->qto_xyz[r][c] = nim->qto_xyz.m[r][c];
      volume->qto_ijk[r][c] = nim->qto_ijk.m[r][c];
      volume->sto_xyz[r][c] = nim->sto_xyz.m[r][c];
      volume->sto_ijk[r][c] = nim->sto_ijk.m[r][c];
    }
}

// The unique_ptr deletes the volume when the load fails; on success release() passes it to the
// caller. nR and nC reach only the constructor and play no part in reading the file.
DTIVolume<float>* loadNew(const char* filename, int* box, int nR, int nC, DTIVolumeIO::LoadReport* report,
                          DTIVolumeIO::Values values) {
  auto volume = std::make_unique<DTIVolume<float>>(nR, nC);
  if (DTIVolumeIO::loadVolumeNiftiNew(filename, volume.get(), box, report, values) != 0) return nullptr;
  return volume.release();
}

// The NIfTI library keeps its matrices in single precision, so the volume's doubles are rounded
// here.
mat44 toMat44(const double m[4][4]) {
  mat44 out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.m[r][c] = static_cast<float>(m[r][c]);
  return out;
}

// A NIfTI-1 header stores the qform as a quaternion, an offset and qfac, not as a matrix, so
// setting qto_xyz alone would not reach the file. The null pointers skip the voxel sizes the
// library could also derive, leaving those from setVoxelSizes in force.
void setQuaternion(nifti_image* nim, const mat44& q) {
  nifti_mat44_to_quatern(q, &nim->quatern_b, &nim->quatern_c, &nim->quatern_d, &nim->qoffset_x,
                         &nim->qoffset_y, &nim->qoffset_z, nullptr, nullptr, nullptr, &nim->qfac);
}

// nifti_image holds each spacing twice, by name and in pixdim; both must be set alike.
void setVoxelSizes(nifti_image* nim, const DTIVolume<float>* volume) {
  nim->dx = nim->pixdim[1] = static_cast<float>(volume->voxSize[0]);
  nim->dy = nim->pixdim[2] = static_cast<float>(volume->voxSize[1]);
  nim->dz = nim->pixdim[3] = static_cast<float>(volume->voxSize[2]);
  nim->xyz_units = NIFTI_UNITS_MM;
  nim->time_units = NIFTI_UNITS_SEC;
}

bool volumeSavable(const DTIVolume<float>* volume, const char* filename) {
  if (!nameUsable(filename)) return false;
  // The element count must match the four dimensions exactly, because the savers index the data by
  // them. The cast on the first factor makes the whole product run in size_t instead of unsigned.
  if (!volume || volume->iDim == 0 || volume->jDim == 0 || volume->kDim == 0 || volume->lDim == 0 ||
      volume->data.size() !=
          std::size_t(volume->iDim) * volume->jDim * volume->kDim * volume->lDim) {
    std::fprintf(stderr, "Cannot save volume to %s: the volume holds no data.\n", filename);
    return false;
  }
  // NIfTI-1 stores dimensions as signed 16-bit numbers, so 32767 is the largest that fits.
  if (volume->iDim > 32767 || volume->jDim > 32767 || volume->kDim > 32767 || volume->lDim > 32767) {
    std::fprintf(stderr, "Cannot save volume to %s: dimensions too large for NIfTI-1.\n", filename);
    return false;
  }
  return true;
}

// No output carries a transform that is not finite: the readers refuse
// such files, so such a volume cannot have come from one.
bool transformsFinite(const DTIVolume<float>* volume, const char* filename) {
  // Tests both matrices, whichever one the saver goes on to use.
  for (const auto* m : {&volume->qto_xyz, &volume->sto_xyz})
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        if (!std::isfinite((*m)[r][c])) {
          std::fprintf(stderr, "Cannot save volume to %s: its voxel-to-world transform is not finite.\n", filename);
          return false;
        }
  return true;
}

bool writeOut(nifti_image* nim, const char* filename, const std::vector<float>& buffer) {
  // The final name can differ from the one given, so the error message quotes this one.
  const std::string name = DTINiftiIO::gzipOutputName(filename);
  std::string error;
  if (!DTINiftiIO::writeImage(nim, name, buffer.data(), buffer.size() * sizeof(float), error)) {
    std::fprintf(stderr, "Cannot save volume to %s: %s\n", name.c_str(), error.c_str());
    return false;
  }
  return true;
}

}  // namespace

DTIVolume<float>* DTIVolumeIO::loadScalarVolumeNifti(const char* filename, int* box, LoadReport* report,
                                                 Values values) {
  return loadNew(filename, box, -1, -1, report, values);
}

// Runs the same load as loadScalarVolumeNifti: the number of components comes from the file, not
// from the method chosen.
DTIVolume<float>* DTIVolumeIO::loadVectorVolumeNifti(const char* filename, int* box, LoadReport* report,
                                                 Values values) {
  return loadNew(filename, box, -1, -1, report, values);
}

DTIVolume<float>* DTIVolumeIO::loadTensorVolumeNifti(const char* filename, int* box, LoadReport* report,
                                                 Values values) {
  return loadNew(filename, box, 3, 3, report, values);
}

bool DTIVolumeIO::setDimsWithCoords(int* box, int& nx, int& ny, int& nz, int* offsets) {
  if (!box) {
    offsets[0] = offsets[1] = offsets[2] = 0;
    return true;
  }
  int* sizes[3] = {&nx, &ny, &nz};
  bool empty = false;
  for (int a = 0; a < 3; ++a) {
    // References into the caller's box, so the clamping is visible there. On an axis of 64 voxels,
    // -5 to 80 becomes 0 to 63 with offset 0; 70 to 80 becomes 70 to 63 and is empty.
    int& lo = box[2 * a];
    int& hi = box[2 * a + 1];
    if (lo < 0) lo = 0;
    if (hi >= *sizes[a]) hi = *sizes[a] - 1;
    offsets[a] = lo;
    if (lo > hi) empty = true;
  }
  // Needs a loop of its own: one empty axis sets all three sizes to 0, which is known only after
  // the last axis has been looked at.
  for (int a = 0; a < 3; ++a) *sizes[a] = empty ? 0 : box[2 * a + 1] - box[2 * a] + 1;
  return !empty;
}

int DTIVolumeIO::loadVolumeNiftiNew(const char* filename, DTIVolume<float>* volume, int* box, LoadReport* report,
                                    Values values) {
  // Built before the first check, so the report is reset even when no volume was given.
  Outcome outcome(filename, report);
  if (!volume) return outcome.fail(LoadFailure::Unusable, "No volume given to load into.");
  // A null image has already been reported, hence the plain return below.
  DTINiftiIO::ImagePtr img = readForLoad(filename, outcome, values);
  if (!img) return -1;
  const nifti_image* nim = img.get();
  int sizes[5];
  DTINiftiIO::imageSizes(nim, sizes);
  const int components = DTINiftiIO::componentCount(nim);
  int offsets[3], counts[3];
  if (!boxRegion(box, sizes, offsets, counts, outcome)) return -1;
  float slope, intercept;
  DTINiftiIO::scaling(nim, slope, intercept);
  std::size_t total = 0;
  if (!allocationFits(counts, components, total))
    return outcome.failFile(LoadFailure::Unusable, "cannot be used: image too large");
  DTIVolume<float>::Storage data;
  data.resize(total);  // every value is written by the conversion
  // Copies, so the volume's own range stays untouched if the conversion fails.
  float lo = volume->minValue, hi = volume->maxValue;
  // The image in memory is the whole grid even when a box was asked for: the full sizes describe
  // its layout, the offsets and counts pick out the box.
  if (convertBufferToScaledFloatWithOffset(data.data(), nim->data, sizes[0], sizes[1], sizes[2],
                                           sizes[3], sizes[4], slope, intercept, offsets[0],
                                           offsets[1], offsets[2], 0, 0, counts[0], counts[1],
                                           counts[2], components, 1, nim->datatype, &lo, &hi) != 0)
    return outcome.failFile(LoadFailure::Unusable, std::string("cannot be used: its data type ") +
                                                       nifti_datatype_string(nim->datatype) + " is not supported");
  fillVolume(volume, nim, counts, components, std::move(data), lo, hi);
  return 0;
}

int DTIVolumeIO::loadVolumeNifti(const char* filename, DTIVolume<float>* volume, int* box, LoadReport* report,
                                 Values values) {
  Outcome outcome(filename, report);
  if (!volume) return outcome.fail(LoadFailure::Unusable, "No volume given to load into.");
  DTINiftiIO::ImagePtr img = readForLoad(filename, outcome, values);
  if (!img) return -1;
  const nifti_image* nim = img.get();
  int sizes[5];
  DTINiftiIO::imageSizes(nim, sizes);
  const int components = DTINiftiIO::componentCount(nim);
  int offsets[3], counts[3];
  if (!boxRegion(box, sizes, offsets, counts, outcome)) return -1;
  std::size_t total = 0;
  if (!allocationFits(counts, components, total))
    return outcome.failFile(LoadFailure::Unusable, "cannot be used: image too large");
  FSLIO fslio;
  // Only borrows the image; img still owns and frees it, so fslio must not be closed here.
  fslio.niftiptr = img.get();
  std::string why;
  double***** whole = FslGetBufferAsScaledDouble_5D(&fslio, &why);
  if (!whole) return outcome.failFile(LoadFailure::Unusable, "cannot be used: " + why);
  DTIVolume<float>::Storage data;
  data.resize(total);
  float lo = 0, hi = 0;
  std::size_t n = 0;
  // Components run innermost, then x, y and z, so a voxel's components lie side by side. In a box
  // of 10 x 10 x 10 with 3 components, component 1 of voxel (2, 1, 0) lands at 3 * 12 + 1 = 37.
  for (int z = 0; z < counts[2]; ++z)
    for (int y = 0; y < counts[1]; ++y)
      for (int x = 0; x < counts[0]; ++x)
        for (int g = 0; g < components; ++g) {
          // Components lie along u in an image of five or more dimensions and along t in one of
          // exactly four; with three, both indices stay 0.
          const int u = nim->ndim > 4 ? g : 0;
          const int t = nim->ndim == 4 ? g : 0;
          const float v = static_cast<float>(
              whole[u][t][z + offsets[2]][y + offsets[1]][x + offsets[0]]);
          // Starting from the first value instead of 0 gives a volume of negative values only its
          // true maximum.
          if (n == 0) lo = hi = v;
          if (v < lo) lo = v;
          if (v > hi) hi = v;
          data[n++] = v;
        }
  // No object owns this array, so a return added between its creation and this line has to free it
  // too.
  free_d5matrix(whole);
  fillVolume(volume, nim, counts, components, std::move(data), lo, hi);
  return 0;
}

bool DTIVolumeIO::saveVolumeNifti(const DTIVolume<float>* volume, const char* filename) {
  if (!volumeSavable(volume, filename)) return false;
  const int l = static_cast<int>(volume->lDim);
  const int dims[7] = {int(volume->iDim), int(volume->jDim), int(volume->kDim), l, 1, 1, 1};
  // A volume of 6 components becomes a 4-D image with 6 as its fourth size; a single component
  // gives a 3-D one.
  DTINiftiIO::ImagePtr img = DTINiftiIO::makeFloatHeader(l == 1 ? 3 : 4, dims);
  if (!img) {
    std::fprintf(stderr, "Cannot save volume to %s: no NIfTI header\n", filename);
    return false;
  }
  nifti_image* nim = img.get();
  setVoxelSizes(nim, volume);

  std::vector<float> buffer(volume->data.size());
  float lo = 0, hi = 0;
  // The volume keeps the components of a voxel together, while a NIfTI file runs through x first
  // and the components last, so the data cannot be written as it stands. Slope 1 and intercept 0
  // leave the values as they are.
  if (reverseBufferToScaledFloatWithOffset(volume->data.data(), buffer.data(), dims[0], dims[1],
                                           dims[2], l, 1, 1.0f, 0.0f, 0, 0, 0, 0, 0, dims[0],
                                           dims[1], dims[2], l, 1, NIFTI_TYPE_FLOAT32, &lo,
                                           &hi) != 0) {
    std::fprintf(stderr, "Cannot save volume to %s: conversion failed\n", filename);
    return false;
  }
  nim->cal_min = lo;
  nim->cal_max = hi;
  // Written as aligned-anatomical, whatever codes the volume came with; a
  // volume without an sform of its own gets its qform matrix as sform.
  if (!transformsFinite(volume, filename)) return false;
  nim->qform_code = NIFTI_XFORM_ALIGNED_ANAT;
  nim->sform_code = NIFTI_XFORM_ALIGNED_ANAT;
  nim->qto_xyz = toMat44(volume->qto_xyz);
  nim->qto_ijk = toMat44(volume->qto_ijk);
  const bool ownSform = volume->sform_code > 0;
  nim->sto_xyz = toMat44(ownSform ? volume->sto_xyz : volume->qto_xyz);
  // Each matrix needs its own inverse: when the qform matrix stands in for the sform, the volume's
  // sto_ijk does not belong to it, so the inverse is computed.
  nim->sto_ijk = ownSform ? toMat44(volume->sto_ijk) : nifti_mat44_inverse(nim->sto_xyz);
  setQuaternion(nim, nim->qto_xyz);
  return writeOut(nim, filename, buffer);
}

bool DTIVolumeIO::saveVolumeNifti3D(const DTIVolume<float>* volume, const char* filename) {
  if (!volumeSavable(volume, filename)) return false;
  const int dims[7] = {int(volume->iDim), int(volume->jDim), int(volume->kDim), 1, 1, 1, 1};
  DTINiftiIO::ImagePtr img = DTINiftiIO::makeFloatHeader(3, dims);
  if (!img) {
    std::fprintf(stderr, "Cannot save volume to %s: no NIfTI header\n", filename);
    return false;
  }
  nifti_image* nim = img.get();
  setVoxelSizes(nim, volume);
  nim->dt = nim->pixdim[4] = 1.0f;

  // Sized for one component, whatever lDim is; writeOut takes the byte count from this buffer, so
  // it must match the 3-D header.
  std::vector<float> buffer(std::size_t(volume->iDim) * volume->jDim * volume->kDim);
  float lo = 0, hi = 0;
  std::size_t n = 0;
  // x runs fastest, as the file expects: voxel (2, 1, 0) of a 10 x 10 x 10 grid becomes value 12.
  for (unsigned k = 0; k < volume->kDim; ++k)
    for (unsigned j = 0; j < volume->jDim; ++j)
      for (unsigned i = 0; i < volume->iDim; ++i) {
        const float v = volume->getScalar(i, j, k, 0);
        if (n == 0) lo = hi = v;
        if (v < lo) lo = v;
        if (v > hi) hi = v;
        buffer[n++] = v;
      }
  // A stored range of exactly 0 to 0 counts as not set, and the range of component 0 is used.
  // Otherwise the stored range wins; it may be wider than component 0, since a loader's range can
  // span several components.
  const bool storedRangeUnset = volume->minValue == 0.0f && volume->maxValue == 0.0f;
  nim->cal_min = storedRangeUnset ? lo : volume->minValue;
  nim->cal_max = storedRangeUnset ? hi : volume->maxValue;

  if (!transformsFinite(volume, filename)) return false;
  // One matrix serves as both sform and qform, so the two agree, while the codes stay as the
  // volume has them. saveVolumeNifti instead keeps two matrices and overwrites the codes.
  const mat44 chosen = toMat44(volume->sform_code > 0 ? volume->sto_xyz : volume->qto_xyz);
  nim->sform_code = volume->sform_code;
  nim->sto_xyz = chosen;
  nim->sto_ijk = nifti_mat44_inverse(chosen);
  nim->qform_code = volume->qform_code;
  nim->qto_xyz = chosen;
  nim->qto_ijk = nifti_mat44_inverse(chosen);
  // A quaternion can express rotation but not shear, so a sheared sform is kept in full only in
  // the file's sform.
  setQuaternion(nim, chosen);
  return writeOut(nim, filename, buffer);
}
