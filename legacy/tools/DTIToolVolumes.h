// The volumes of the two database tools, read as both read them: tensors,
// PDF parameters, FA and mask in that order, each announced on the error
// stream, with the sampler's refusals and grid checks, the mask folded into
// the FA over the FA's grid.
#pragma once

#include <memory>
#include <string>

#include "legacy/pathlib/DTIScalarVolume.h"
#include "legacy/pathlib/DTITensorVolume.h"
#include "legacy/pathlib/DTITractParamsFile.h"
#include "legacy/pathlib/DTIVectorVolume.h"

namespace legacy {

struct DTIToolVolumes {
  std::unique_ptr<DTITensorVolume> tensors;
  std::unique_ptr<DTIVectorVolume> pdf;  // null when it could not be read
  std::unique_ptr<DTIScalarVolume> fa;   // folded with the mask

  // Each successful load writes the origin. Both regions of the record must
  // meet the tensor grid (paramsFile is named when one does not).
  void load(const DTITractParamsFile& p, const std::string& paramsFile, double* origin);
};

}  // namespace legacy
