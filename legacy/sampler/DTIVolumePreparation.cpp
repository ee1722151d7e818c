/*
 * Reads the parameters file and the volumes, turns load failures into errors or warnings, and
 * prepares the FA volume for a run. A mandatory volume that cannot be loaded ends the run, while
 * an absent optional one comes back as null for the caller to go on without. The grid checks stand
 * between loading and use, since the mask fold indexes its volumes by another grid's dimensions.
 * The fold changes the FA in place, so it belongs after the FA load and before anything that reads
 * the sign.
 */
#include "legacy/sampler/DTIVolumePreparation.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include "DTIVolumeGrid.h"
#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/pathlib/DTIStats.h"
#include "legacy/pathlib/DTIVolumeIO.h"
#include "legacy/sampler/DTIProbTractUtils.h"

namespace legacy {

namespace {

[[noreturn]] void unableToAccess(const std::string& name) { throw DTIFatalError("Unable to access file: " + name); }

// A volume the run needs: a file that is not there cannot be accessed; one
// that is there but cannot be used is refused with the reason.
template <class V>
std::unique_ptr<V> required(std::unique_ptr<V> v, const DTIVolumeIO::LoadReport& report, const std::string& name,
                            const char* what) {
  // Success is judged by the pointer alone; the report is consulted only when it is null.
  if (v) return v;
  if (report.failure == ::DTIVolumeIO::LoadFailure::Unusable)
    throw DTIFatalError(std::string("Cannot load the ") + what + ": " + report.message);
  // Reached for a null volume whose failure is anything but Unusable, so such a failure is worded
  // as a file that cannot be accessed.
  unableToAccess(name);
}

// An optional volume: null when the file is not there; one that is there
// but cannot be used is refused, not taken for a missing one.
template <class V>
std::unique_ptr<V> optional(std::unique_ptr<V> v, const DTIVolumeIO::LoadReport& report, const char* what) {
  // Only the Unusable failure throws. Any other null passes through, and the caller decides
  // whether to print a warning.
  if (!v && report.failure == ::DTIVolumeIO::LoadFailure::Unusable)
    throw DTIFatalError(std::string("Cannot load the ") + what + ": " + report.message);
  return v;
}

std::string gridText(const DTIVolumeInterface& v) {
  unsigned x = 0, y = 0, z = 0;
  v.getDimension(x, y, z);
  std::ostringstream s;
  s << x << " x " << y << " x " << z;
  return s.str();
}

}  // namespace

void DTIVolumePreparation::requireReadable(const std::string& name) {
  // Opening is the whole test. The stream closes on return and the loader opens the file again by
  // name.
  std::ifstream in(name, std::ios::binary);
  if (!in) unableToAccess(name);
}

std::unique_ptr<DTITractParamsFile> DTIVolumePreparation::loadParameters(const std::string& name) {
  requireReadable(name);
  return DTITractParamsFile::load060822(name.c_str());
}

std::unique_ptr<DTITensorVolume> DTIVolumePreparation::loadTensors(const std::string& name, double* origin) {
  DTIVolumeIO::LoadReport report;
  // required takes the report by reference, so it sees what the load wrote into it whatever order
  // the arguments are evaluated in. The other loaders here rely on the same arrangement.
  return required(DTIVolumeIO::loadVolumeNifti(name.c_str(), origin, &report), report, name, "tensor volume");
}

std::unique_ptr<DTIScalarVolume> DTIVolumePreparation::loadFA(const std::string& name, double* origin) {
  DTIVolumeIO::LoadReport report;
  return required(DTIVolumeIO::loadScalarVolumeNifti(name.c_str(), origin, &report), report, name, "FA volume");
}

std::unique_ptr<DTIVectorVolume> DTIVolumePreparation::readPDF(const std::string& name, double* origin) {
  DTIVolumeIO::LoadReport report;
  std::unique_ptr<DTIVectorVolume> v =
      optional(DTIVolumeIO::loadVectorVolumeNifti(name.c_str(), origin, &report), report, "PDF volume");
  if (v) {
    try {
      // The vector length is checked before the records, so that requireUsablePDFRecords only
      // meets volumes with the length it expects.
      DTIStats::requirePDFVolume(v.get());
    } catch (const DTIFatalError& e) {
      // The message is kept; the file and what it holds follow.
      throw DTIFatalError(std::string(e.what()) + "\nThe PDF volume " + name + " holds " +
                              std::to_string(v->getVectorLength()) + " values a voxel; it needs 14.",
                          e.status());
    }
    DTIProbTractUtils::requireUsablePDFRecords(*v, name);
  }
  return v;
}

std::unique_ptr<DTIVectorVolume> DTIVolumePreparation::loadPDF(const std::string& name, double* origin) {
  std::unique_ptr<DTIVectorVolume> v = readPDF(name, origin);
  if (!v) std::cerr << "Error reading PDF volume, continuing without.\n";
  return v;
}

std::unique_ptr<DTIScalarVolume> DTIVolumePreparation::loadMask(const std::string& name, double* origin) {
  DTIVolumeIO::LoadReport report;
  // The mask is loaded with the Mask value mode, unlike the FA, which uses the loader's default.
  // Nothing is printed here for a missing file; applyMask does that.
  return optional(DTIVolumeIO::loadScalarVolumeNifti(name.c_str(), origin, &report, DTIVolumeIO::Values::Mask), report,
                  "VOI mask volume");
}

void DTIVolumePreparation::requireGridCovers(const DTIVolumeInterface& volume, const std::string& volumeName,
                                             const DTIVolumeInterface& grid, const std::string& gridName) {
  unsigned vx = 0, vy = 0, vz = 0, gx = 0, gy = 0, gz = 0;
  volume.getDimension(vx, vy, vz);
  grid.getDimension(gx, gy, gz);
  // Larger is accepted on each axis. A volume of 128 x 128 x 60 covers a grid of 128 x 128 x 50,
  // while one of 128 x 128 x 40 is refused for its z axis alone.
  if (vx >= gx && vy >= gy && vz >= gz) return;
  throw DTIFatalError("The volume " + volumeName + " (" + gridText(volume) + " voxels) is smaller than " + gridName +
                      " (" + gridText(grid) + " voxels), over whose grid it is read.");
}

void DTIVolumePreparation::requireRegionsMeetGrid(const DTITractParamsFile& p, const DTIVolumeInterface& grid,
                                                  const std::string& paramsFile) {
  requireBoxMeetsGrid("start region", p._start_voi_pos, p._start_voi_size, grid, paramsFile);
  requireBoxMeetsGrid("end region", p._end_voi_pos, p._end_voi_size, grid, paramsFile);
}

void DTIVolumePreparation::requireSameGrid(const DTIVolumeInterface& volume, const std::string& volumeName,
                                           const DTIVolumeInterface& grid, const std::string& gridName) {
  // Run first so that a volume that is too small gets the message about its size. What is left for
  // the comparison below is a larger grid or different voxel sizes.
  requireGridCovers(volume, volumeName, grid, gridName);
  const auto gridOf = [](const DTIVolumeInterface& v) {
    DTIVolumeGrid g;
    v.getDimension(g.dims[0], g.dims[1], g.dims[2]);
    v.getVoxelSize(g.voxel[0], g.voxel[1], g.voxel[2]);
    return g;
  };
  std::string error;
  if (!DTIVolumeGrid::same(gridOf(volume), "volume", volumeName, gridOf(grid), "volume", gridName, error))
    throw DTIFatalError(error);
}

void DTIVolumePreparation::requireBoxMeetsGrid(const char* which, const DTIVector& pos, const DTIVector& size,
                                               const DTIVolumeInterface& grid, const std::string& paramsFile) {
  unsigned dim[3] = {0, 0, 0};
  grid.getDimension(dim[0], dim[1], dim[2]);
  bool meets = pos.dim() >= 3 && size.dim() >= 3;
  for (int a = 0; a < 3 && meets; ++a) {
    const double lo = static_cast<double>(pos[a]) - 0.5 * size[a];
    const double hi = static_cast<double>(pos[a]) + 0.5 * size[a];
    // The test works per axis against the closed range 0 to dim - 1, and touching it is enough.
    // With size 4, a centre at -2 spans -4 to 0 and passes, while one at -3 ends at -1 and fails.
    // With dim 100, a centre at 101 starts at 99 and still passes. Requiring lo <= hi turns away a
    // negative size.
    meets = std::isfinite(lo) && std::isfinite(hi) && hi >= 0 && lo <= static_cast<double>(dim[a]) - 1 && lo <= hi;
  }
  if (meets) return;
  std::ostringstream m;
  m << "The " << which << " (centre " << pos[0] << ", " << pos[1] << ", " << pos[2] << ", size " << size[0] << ", "
    << size[1] << ", " << size[2] << ", voxel units) lies outside the tensor grid (" << gridText(grid) << " voxels).";
  if (!paramsFile.empty()) {
    // rfind with position 0 is a prefix test. A name that does not begin with "start" is reported
    // under the End keys, so a new region name would need its own case.
    const char* side = std::string(which).rfind("start", 0) == 0 ? "Start" : "End";
    m << "\nParameters file " << paramsFile << ": see \"" << side << " VOI Pos (ijk)\" and \"" << side
      << " VOI Size (ijk)\".";
  }
  throw DTIFatalError(m.str());
}

void DTIVolumePreparation::foldMask(DTIScalarVolume& fa, const DTIScalarVolume& mask, unsigned nx, unsigned ny,
                                    unsigned nz) {
  for (unsigned z = 0; z < nz; ++z)
    for (unsigned y = 0; y < ny; ++y)
      for (unsigned x = 0; x < nx; ++x) {
        // Worked values: 0.4 becomes -0.4 inside the mask and stays 0.4 outside; 0 becomes -0.01
        // inside and 0.01 outside. The fold must run once per FA volume, because a second pass
        // would turn -0.4 back into 0.4.
        double f = fa.getScalar(int(x), int(y), int(z));
        // Zero cannot carry the mask in its sign: a negated zero still compares equal to zero.
        // Raising it first keeps the mark readable.
        if (f == 0) f = 0.01;
        if (mask.getScalar(int(x), int(y), int(z)) > 0) f = -f;
        fa.setScalar(int(x), int(y), int(z), f);
      }
}

void DTIVolumePreparation::applyMask(DTIScalarVolume& fa, const std::string& maskName, double* origin,
                                     const DTIVolumeInterface& foldGrid, const std::string& foldGridName) {
  const std::unique_ptr<DTIScalarVolume> mask = loadMask(maskName, origin);
  applyMask(fa, mask.get(), maskName, foldGrid, foldGridName);
}

void DTIVolumePreparation::applyMask(DTIScalarVolume& fa, const DTIScalarVolume* mask, const std::string& maskName,
                                     const DTIVolumeInterface& foldGrid, const std::string& foldGridName) {
  if (!mask) {
    std::cerr << "Error reading VOI volume, continuing without.\n";
    return;
  }
  // This check covers the mask only. The caller must make sure that the FA covers foldGrid too,
  // since the fold reads and writes it over the same dimensions.
  requireSameGrid(*mask, maskName, foldGrid, foldGridName);
  unsigned nx = 0, ny = 0, nz = 0;
  foldGrid.getDimension(nx, ny, nz);
  foldMask(fa, *mask, nx, ny, nz);
}

unsigned DTIVolumePreparation::processSeed() {
  const char* text = std::getenv("KELVANE_TEST_SEED");
  if (!text) return static_cast<unsigned>(std::time(nullptr));
  // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise refuse a good value.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  // strtoull alone is too lenient. It returns 0 for empty text, wraps "-1" round to a huge number,
  // and stops quietly at the x of "12x", which the test of *end catches. The upper limit matters
  // because the cast below would reduce 4294967296 to 0.
  if (!*text || *text == '-' || *text == '+' || *end || errno == ERANGE || v > 4294967295ull)
    throw DTIFatalError(std::string("KELVANE_TEST_SEED must be a whole number from 0 to 4294967295, not \"") + text +
                        "\".");
  return static_cast<unsigned>(v);
}

}  // namespace legacy
