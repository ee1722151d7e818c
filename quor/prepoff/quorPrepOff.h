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
// Null with error when the image's cut is not the subvolume's grid. An image
// that cannot be read falls back to blocks (with a warning).
std::unique_ptr<DTIVolume<int>> setupVoxelGroupTest(unsigned int& N, unsigned int vox, const std::string& vgimg,
                                                    const quorData& I, std::string& error);

// Adds pid's offset to every group that one of the voxels belongs to, once
// per group (the voxels are one pathway's distinct thin voxels).
void addPathwayToVoxelCache(const std::vector<quorVoxel>& voxels, const quorPID& pid, std::vector<VecOff>& cache,
                            const DTIVolume<int>& labels);

struct ScanResult {
  bool ok = true;
  std::uint64_t pathways = 0;  // records read
  std::uint64_t skipped = 0;   // of fewer than two points (no tangent)
  std::string error;           // a corrupt record, or offsets beyond 32 bits
};
// Scans partition `rank` from its start into cache (one list per group).
ScanResult computeVoxelPIDs(const DTIVolume<int>& labels, quorPDBManager& manager, const quorData& I, int rank,
                            std::vector<VecOff>& cache, quor::Comm& comm);

// The whole program after the group has started; returns the exit status.
int run(int argc, char** argv, quor::Comm& comm);

}  // namespace quorPrepOff
