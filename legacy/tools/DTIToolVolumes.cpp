/*
 * Fills the three volumes in a fixed order, tensors first, because the region check and the later
 * grid checks all compare against the tensor grid.
 */
#include "legacy/tools/DTIToolVolumes.h"

#include <iostream>

#include "legacy/sampler/DTIVolumePreparation.h"

namespace legacy {

void DTIToolVolumes::load(const DTITractParamsFile& p, const std::string& paramsFile, double* origin) {
  std::cerr << "Loading tensor volume...\n";
  tensors = DTIVolumePreparation::loadTensors(p._tensor_filename, origin);
  DTIVolumePreparation::requireRegionsMeetGrid(p, *tensors, paramsFile);
  std::cerr << "Loading PDF volume...\n";
  pdf = DTIVolumePreparation::loadPDF(p._pdf_filename, origin);
  // A missing PDF is tolerated and stays null, so there is a grid to compare only when it loaded.
  if (pdf) DTIVolumePreparation::requireSameGrid(*pdf, p._pdf_filename, *tensors, p._tensor_filename);
  std::cerr << "Loading FA volume...\n";
  fa = DTIVolumePreparation::loadFA(p._fa_filename, origin);
  DTIVolumePreparation::requireSameGrid(*fa, p._fa_filename, *tensors, p._tensor_filename);
  std::cerr << "Loading MASK volume...\n";
  // The FA is passed twice, so the mask is folded into it in place.
  DTIVolumePreparation::applyMask(*fa, p._voi_mask_filename, origin, *fa, p._fa_filename);
}

}  // namespace legacy
