// Writing a map of the subvolume as a whole-image NIfTI file: a zeroed copy
// of a reference image (its grid and geometry, all its components) with the
// map pasted at the sub box. The programs pass the clamped box
// (quorData::vSubCoords), so the map lands where its voxels were read.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DTIVolume.h"
#include "DTIVolumeIO.h"

// False, with message, when the reference cannot be read, does not cover
// the box or has fewer components than the map, or the file cannot be
// written (an existing file of that name is then left as it was).
template <class T>
bool SaveSubvolumeIntoVolume(const std::string& refName, const std::string& outName, const DTIVolume<T>& map,
                             const std::vector<int>& sub, std::string& message) {
  message.clear();
  std::unique_ptr<DTIVolume<float>> ref(
      DTIVolumeIO::loadScalarVolumeNifti(refName.c_str(), nullptr, nullptr, DTIVolumeIO::Values::Mask));
  if (!ref) {
    message = "Cannot read the reference image " + refName + " for " + outName + ".";
    return false;
  }
  const bool boxOk = sub.size() == 6 && sub[0] >= 0 && sub[2] >= 0 && sub[4] >= 0 &&
                     static_cast<unsigned long>(sub[0]) + map.iDim <= ref->iDim &&
                     static_cast<unsigned long>(sub[2]) + map.jDim <= ref->jDim &&
                     static_cast<unsigned long>(sub[4]) + map.kDim <= ref->kDim;
  if (!boxOk || map.lDim > ref->lDim) {
    std::ostringstream s;
    s << "The reference image " << refName << " (" << ref->iDim << " x " << ref->jDim << " x " << ref->kDim
      << " voxels, " << ref->lDim << " components) cannot hold a map of " << map.iDim << " x " << map.jDim
      << " x " << map.kDim << " voxels and " << map.lDim << " components";
    if (sub.size() == 6) s << " at " << sub[0] << "," << sub[2] << "," << sub[4];
    s << ": " << outName << " not written.";
    message = s.str();
    return false;
  }
  ref->setAllValsDefault();
  for (unsigned z = 0; z < map.kDim; ++z)
    for (unsigned y = 0; y < map.jDim; ++y)
      for (unsigned x = 0; x < map.iDim; ++x)
        for (unsigned c = 0; c < map.lDim; ++c)
          ref->setScalar(static_cast<float>(map.getScalar(x, y, z, c)), x + static_cast<unsigned>(sub[0]),
                         y + static_cast<unsigned>(sub[2]), z + static_cast<unsigned>(sub[4]), c);
  if (!DTIVolumeIO::saveVolumeNifti(ref.get(), outName.c_str())) {
    message = "Cannot write " + outName + ".";
    return false;
  }
  return true;
}
