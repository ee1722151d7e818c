// The volumes, parameters and seed voxel lists that a tracking-parameters
// file names, loaded together. A plain record: its fields are read directly by
// the generator and the scorer.
#pragma once

#include "DTIRandomSeedGeneratorMask.h"
#include "DTITractParamsFile.h"
#include "DTIVolume.h"

#include <string>

class DTITrackingData {
 public:
  DTITrackingData() = default;
  ~DTITrackingData() { cleanup(); }
  DTITrackingData(const DTITrackingData&) = delete;
  DTITrackingData& operator=(const DTITrackingData&) = delete;

  // Loads the parameters file, the three volumes it names and the two seed
  // voxel lists. A volume file that does not exist is reported and left
  // null; the run goes on without it. Fails (false, the reason in error) when
  // the parameters cannot be loaded, a volume file is there but holds no
  // complete image (truncated, impossible sizes, unreadable), or the volumes
  // read do not share one grid.
  bool load(const char* filename, bool voxelMode, bool verbose, std::string& error);

  // load(), with the reason of a failure on the error stream: false then, and
  // the caller decides what follows (the programs end with status 1).
  [[nodiscard]] bool setupFromOptionsFile(const char* filename, bool voxelMode, bool verbose);

  // Deletes the volumes, seed sources and parameters (and nulls them).
  void cleanup();

  // The integer label of a region-volume value: truncated toward zero; values
  // no int can hold (and NaN) are label 0.
  static int labelOf(float value);

  // True when the volumes present share one grid (sizes, voxel sizes and
  // transforms, DTIVolumeGrid); otherwise false with a description naming
  // both (and their files, when given).
  static bool sameGrid(const DTIVolume<float>* a, const char* nameA, const DTIVolume<float>* b,
                       const char* nameB, std::string& error, const char* fileA = nullptr,
                       const char* fileB = nullptr);

  DTIVolume<float>* _voiMaskVol = nullptr;
  DTIVolume<float>* _wmVol = nullptr;
  DTIVolume<float>* _pdfVol = nullptr;
  DTITractParamsFile* _params = nullptr;
  int _start_voi = 0;
  int _stop_voi = 0;
  DTIRandomSeedGeneratorMask* _start_seeds = nullptr;
  DTIRandomSeedGeneratorMask* _end_seeds = nullptr;
};
