// quorError: scores one fascicle network against the measured signal and
// writes what the score consists of as whole-image NIfTI maps: the fascicle
// count (density), the fascicle volume (fraction) and the error of every
// voxel, and on request the fitted fascicle ratio and the predicted signal.
//
// The network is the output directory's model file; without one, every
// pathway of this process's database partition; without a database, the
// measured tensors.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "AlgCmdLine.h"
#include "DTIVolume.h"
#include "quorAlg.h"

class quorError : public quorAlg {
 public:
  quorError() = default;

  void Run() override;
  // Fills the record and the map names. TCLAP's own exits (help, version,
  // rejected command line) and a diameter that is not positive end the
  // process (the latter with status 1).
  void ParseCmdLine(int argc, char** argv) override;
  AlgCmdLine* GetCL() override { return &_cl; }

  // The network from a scan of this process's partition (empty when the
  // partition is missing); false (with a message) when the partition is
  // there but cannot be opened, or the scan met a corrupt record or a
  // partition beyond what an id can name. Pathways of fewer than two points
  // (no tangent) are skipped and counted.
  bool SetModelFromRoot();
  // The network from the measured tensors (a message and score 0 without).
  void SetErrorFromTensors();

  // The map name a process writes: with more than one process "_<rank>" goes
  // before the NIfTI ending (err.nii.gz becomes err_1.nii.gz on rank 1).
  static std::string rankFileName(const std::string& name, int rank, int size);
  // Every map file the job's processes write, rank by rank.
  std::vector<std::string> outputFiles() const;

 private:
  // Writes one map pasted into a zeroed copy of the reference image at the
  // observation's (clamped) sub box; an empty name skips it. False, with a
  // message, when it cannot be written.
  template <class T>
  bool saveMap(const char* prefix, const std::string& reference, const std::string& name, const DTIVolume<T>& map);

  AlgCmdLine _cl;
  std::string _strFraction;
  std::string _strDensity;
  std::string _strError;
  std::string _strPred;
  std::string _strRatioWM;
  std::unique_ptr<DTIVolume<float>> _volPred;
};
