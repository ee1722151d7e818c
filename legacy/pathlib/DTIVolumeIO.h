// NIfTI-1 input of the older volumes and output of a scalar volume, on the
// current library's NIfTI layer. Every loader also reports the image origin
// in voxel units (the sform's translation over its diagonal, per axis; the
// qform's when the file has no sform; 0 on an axis whose diagonal is 0).
#pragma once

#include <memory>

#include "pathlib/DTIVolumeIO.h"  // the current library's load report
#include "legacy/pathlib/DTIScalarVolume.h"
#include "legacy/pathlib/DTITensorVolume.h"
#include "legacy/pathlib/DTIVectorVolume.h"

namespace legacy {

class DTIVolumeIO {
 public:
  using LoadReport = ::DTIVolumeIO::LoadReport;
  // How a value that is not a finite number is taken (see ::DTIVolumeIO):
  // refused in a measurement, 0 in a mask.
  using Values = ::DTIVolumeIO::Values;

  // Each returns null, leaving origin untouched, when the file cannot be
  // read or used (the shared layer's checks of its header and data). With a
  // report the reason goes there and nothing is printed; without one a file
  // that does not exist gets no message here, any other refusal one line.
  // The first volume of the image.
  static std::unique_ptr<DTIScalarVolume> loadScalarVolumeNifti(const char* name, double* origin,
                                                                LoadReport* report = nullptr,
      Values values = Values::Measured);
  // Volumes 0..5 as Dxx, Dyy, Dzz, Dxy, Dxz, Dyz; an image of fewer is refused.
  static std::unique_ptr<DTITensorVolume> loadVolumeNifti(const char* name, double* origin,
                                                          LoadReport* report = nullptr,
      Values values = Values::Measured);
  // All nt volumes of the 4th dimension: a float vector of length nt per voxel.
  static std::unique_ptr<DTIVectorVolume> loadVectorVolumeNifti(const char* name, double* origin,
                                                                LoadReport* report = nullptr,
      Values values = Values::Measured);
  // The same, the values truncated to shorts.
  static std::unique_ptr<DTIVectorVolume> loadShortVectorVolumeNifti(const char* name, double* origin,
                                                                     LoadReport* report = nullptr,
      Values values = Values::Measured);
  // A 3-D float32 image, gzip-compressed (".nii.gz" replaces the name's NIfTI
  // ending), whose sform carries the voxel size and origin. The file is
  // replaced only when written whole; false, with the reason printed, else.
  static bool saveScalarVolumeNifti(const DTIScalarVolume* volume, const char* name, const double* origin);
  // The scalar at the voxel nearest p (voxel units); 0 outside the grid.
  static double getFA(const DTIScalarVolumeInterface* volume, const DTIVector& p);
};

}  // namespace legacy
