// quorSAPrepOff's steps: each process scans its own partition of the
// pathway database, voxelises every pathway thinly, notes the pathway's
// offset under every voxel group it touches and writes the partition's
// voxel-group index; process 0 also writes the groups' label volume.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Comm.h"
#include "DTIVolume.h"
#include "quorData.h"
#include "quorPDBManager.h"
#include "quorVoxFasc.h"
#include "quorVoxelGroupIndex.h"

namespace quorPrepOff {

struct CmdLine {
  std::string I0, gm, mask, val, vec, raw, pdb, outDir, vgimg;
  std::vector<int> sub;
  unsigned int vox = 3;
};

// Fills cl (the output directory with "/" appended). TCLAP's own exits and
// declaration errors end the process.
void parseCmdLine(CmdLine& cl, int argc, char** argv, quor::Comm& comm);

// Seeds the generator with rank + clock, prints the seed list and loads the
// observation (the loaders stop the run on bad input).
void init(quorData& I, const CmdLine& cl, quor::Comm& comm);

// The label of each subvolume voxel: 1 group (label 0 where the image is
// positive, else -1) from a voxel-group image, else blocks of vox³ voxels.
// Null with error when the image is there but cannot be read, or its cut is
// not the subvolume's grid. A missing image falls back to blocks (with a
// warning).
// blocks tells which of the two it is.
std::unique_ptr<DTIVolume<int>> setupVoxelGroupTest(unsigned int& N, unsigned int vox, const std::string& vgimg,
                                                    const quorData& I, bool& blocks, std::string& error);

// The offsets of each voxel group, built pathway by pathway.
class GroupIndexBuilder {
 public:
  // labels: each voxel's group (or -1); with blocks of vox³ voxels (vox > 0)
  // a voxel's group is the sum of one term per axis, read from three short
  // tables instead of the label volume.
  GroupIndexBuilder(const DTIVolume<int>& labels, unsigned int N, const quorData& I, unsigned int vox);
  // Adds the record's offset to every group that one of the pathway's points
  // falls in, once per group. A point outside the subvolume counts as voxel
  // (0, 0, 0), where the thin voxelisation places it; a voxel labelled -1
  // belongs to no group.
  void addPathway(const DTIPathway& pathway, std::uint32_t offset, const quorData& I);
  // The offsets of every group, in scan order.
  std::vector<VecOff> groups() const;

 private:
  const DTIVolume<int>& _labels;
  std::vector<int> _axisTerm[3];  // blocks only
  unsigned int _n;
  // (group, offset) in scan order: appending stays in cache, where N lists
  // growing side by side would not; groups() sorts them by group.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> _entries;
  std::vector<std::uint64_t> _lastPathway;  // per group: the last pathway listed, + 1
  std::uint64_t _pathways = 0;
};

struct ScanResult {
  bool ok = true;
  std::uint64_t pathways = 0;  // records read
  std::uint64_t skipped = 0;   // of fewer than two points (no tangent)
  std::string error;           // the partition cannot be opened, a corrupt record, or offsets beyond 32 bits
};
// Scans partition `rank` from its start into the index; ok only when the
// scan reached the partition's end.
ScanResult computeVoxelPIDs(GroupIndexBuilder& index, quorPDBManager& manager, const quorData& I, int rank,
                            quor::Comm& comm);

// The whole program after the group has started; returns the exit status.
int run(int argc, char** argv, quor::Comm& comm);

}  // namespace quorPrepOff
