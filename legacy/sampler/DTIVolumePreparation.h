// How the older programs (the sampler and the two database tools) read their
// inputs and prepare the FA: the parameters file and the volumes with their
// refusals, the grid checks, and the fold of the region-of-interest mask
// into the FA's sign (zeros raised to 0.01, mask voxels negated), which the
// absorption measures and the proposals read. All three use these, so the
// tools run on what the sampler ran on.
//
// Failures that end a run raise DTIFatalError (status 1); messages that let
// a run go on are printed on the error stream.
#pragma once

#include <memory>
#include <string>

#include "legacy/pathlib/DTIScalarVolume.h"
#include "legacy/pathlib/DTITensorVolume.h"
#include "legacy/pathlib/DTITractParamsFile.h"
#include "legacy/pathlib/DTIVectorVolume.h"

namespace legacy {

class DTIVolumePreparation {
 public:
  // "Unable to access file: " and the name when the file cannot be opened
  // for reading.
  static void requireReadable(const std::string& name);

  // The parameters file (refused when unreadable, rather than read as the
  // defaults); its own format errors raise DTIFatalError as they are.
  static std::unique_ptr<DTITractParamsFile> loadParameters(const std::string& name);
  // The mandatory volumes: "Unable to access file: " and the name when the
  // file is not there; one that is there but cannot be used (a damaged or
  // inconsistent header, data cut short) is refused with the reason ("Cannot
  // load the tensor volume: NIfTI file ..."). Each successful load writes the
  // origin.
  static std::unique_ptr<DTITensorVolume> loadTensors(const std::string& name, double* origin);
  static std::unique_ptr<DTIScalarVolume> loadFA(const std::string& name, double* origin);
  // The PDF parameters, optional: null, without a message, when the file is
  // not there; one that is there but cannot be used, whose vectors are not
  // 14 long, or that holds a record no direction can be drawn from
  // (DTIProbTractUtils::requireUsablePDFRecords) is refused.
  static std::unique_ptr<DTIVectorVolume> readPDF(const std::string& name, double* origin);
  // readPDF, and "Error reading PDF volume, continuing without." for a file
  // that is not there.
  static std::unique_ptr<DTIVectorVolume> loadPDF(const std::string& name, double* origin);
  // The mask, optional: null when the file is not there (the caller says
  // so); one that is there but cannot be used is refused.
  static std::unique_ptr<DTIScalarVolume> loadMask(const std::string& name, double* origin);

  // Refuses, naming both, a volume whose grid is smaller on some axis than
  // the grid it is read over.
  static void requireGridCovers(const DTIVolumeInterface& volume, const std::string& volumeName,
                                const DTIVolumeInterface& grid, const std::string& gridName);
  // Refuses, naming both, a volume whose grid is not the grid it is read
  // over: smaller on some axis (as requireGridCovers), larger, or of other
  // voxel sizes (DTIVolumeGrid's tolerance).
  static void requireSameGrid(const DTIVolumeInterface& volume, const std::string& volumeName,
                              const DTIVolumeInterface& grid, const std::string& gridName);
  // Refuses a box (centre and edge lengths, voxel units) with no point in
  // the grid's closed bounds, or whose numbers are not finite: no seed or end
  // point could ever lie in it. which: the region's name for the message,
  // "start region" or "end region"; paramsFile, when given, is named with
  // the region's two keys.
  static void requireBoxMeetsGrid(const char* which, const DTIVector& pos, const DTIVector& size,
                                  const DTIVolumeInterface& grid, const std::string& paramsFile = "");
  // Both regions of the record (requireBoxMeetsGrid), for the database tools,
  // which score pathways against both.
  static void requireRegionsMeetGrid(const DTITractParamsFile& p, const DTIVolumeInterface& grid,
                                     const std::string& paramsFile);

  // For z, then y, then x over the first nx x ny x nz voxels: an FA of
  // exactly 0 becomes 0.01, then a voxel whose mask value is above 0 has its
  // FA negated. Both volumes must cover that grid (requireGridCovers).
  static void foldMask(DTIScalarVolume& fa, const DTIScalarVolume& mask, unsigned nx, unsigned ny, unsigned nz);

  // The mask step of every older program: loads the mask (writing the
  // origin), checks that it covers the grid the fold walks (the tensors' in
  // the sampler, the FA's in the tools) and folds it into the FA over that
  // grid. Without a mask file it prints "Error reading VOI volume,
  // continuing without." and leaves the FA as it is.
  static void applyMask(DTIScalarVolume& fa, const std::string& maskName, double* origin,
                        const DTIVolumeInterface& foldGrid, const std::string& foldGridName);
  // The same with the mask already loaded (null: none).
  static void applyMask(DTIScalarVolume& fa, const DTIScalarVolume* mask, const std::string& maskName,
                        const DTIVolumeInterface& foldGrid, const std::string& foldGridName);

  // The seed of the process-wide generator: the clock's seconds, or, for
  // tests, the decimal value of KELVANE_TEST_SEED when it is set (a value
  // that is not a whole number from 0 to 4294967295 is refused).
  static unsigned processSeed();
};

}  // namespace legacy
