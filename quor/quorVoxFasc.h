// A fascicle turned into voxels of the subvolume: parallel lists of voxels,
// orientations, producing point indices and per-voxel values (the tube's
// volume in the voxel, mm³). Thin: one entry per pathway point with the
// tangent there. Tube: each segment's tube volume shared among the voxels the
// segment crosses. Merging (unique_vox) leaves one entry per voxel, in the
// order of first occurrence.
#pragma once

#include <boost/shared_ptr.hpp>

#include <vector>

#include "DTIPathway.h"
#include "Vector3.h"
#include "quorData.h"

class quorVoxFasc {
 public:
  std::vector<quorVoxel> vV;         // voxel (i, j, k) of the subvolume
  std::vector<Vector3<float>> vT;    // orientation in the voxel
  std::vector<int> vF;               // point (thin) or segment start (tube); zeros after merging
  std::vector<float> vP;             // tube volume in the voxel; 0 for thin entries

  std::size_t size() const { return vV.size(); }
  // Empties the lists; with a pathway, sizes them to its point count
  // (voxels to be set, zero orientations, indices and values 0).
  void init(const DTIPathway* pathway);

  // Thin step for point i: its voxel and tangent. A point outside the
  // subvolume, or of a pathway of fewer than two points (no tangent), gets the
  // placeholder (voxel (0, 0, 0), orientation 0) and false.
  bool voxelizePoint(const DTIPathway* pathway, unsigned int i, const quorData& I);
  // Tube step for the segment from point i to i + 1: appends the shares of the
  // tube volume of the voxels crossed. A segment shorter than 0.01 mm or with
  // an end outside the subvolume appends the placeholder (voxel (0, 0, 0),
  // orientation (3, 0, 0), value 0) and returns false.
  bool voxelizePointPair3(const DTIPathway* pathway, unsigned int i, const quorData& I, float diameter);
  // Merges the entries of each voxel: the orientation is the running mean of
  // the absolute orientations and the value the sum. Where a voxel holds
  // positive values, only those entries count, so that a tube's placeholders
  // never dilute a real entry of voxel (0, 0, 0).
  void unique_vox();

  // Thin voxelisation of a whole pathway. all: every point, the result true;
  // otherwise the points up to and including the first that fails, the result
  // false when one failed. A null pathway (vf untouched) or one of a single
  // point (vf emptied) gives false.
  static bool voxelizeFascicle(const DTIPathway* pathway, const quorData& I, quorVoxFasc& vf, bool all, bool unique);
  // Tube voxelisation of a whole pathway, merged; false only for null.
  static bool voxelizeThickFascicle(const DTIPathway* pathway, const quorData& I, quorVoxFasc& vf, float diameter);
};

using spVFasc = boost::shared_ptr<quorVoxFasc>;
