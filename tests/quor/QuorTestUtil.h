// Small helpers for the fascicle family's tests: observations without
// volumes, pathways from point lists and hand-made partitions.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DTIPathway.h"
#include "DTIPathwayIO.h"
#include "quorData.h"

namespace quortest {

using Points = std::vector<Vector3<float>>;

// An observation of the box (inclusive image voxels) with voxel size vs and
// no volumes: enough for positions, voxelisation and groups.
inline void setGrid(quorData& I, const std::array<int, 6>& box, double vx, double vy, double vz) {
  I.vSubCoords.assign(box.begin(), box.end());
  for (int a = 0; a < 3; ++a) I.nDim[a] = static_cast<unsigned>(box[2 * a + 1] - box[2 * a] + 1);
  I.dVoxSize[0] = vx;
  I.dVoxSize[1] = vy;
  I.dVoxSize[2] = vz;
}

inline std::unique_ptr<DTIPathway> pathway(const Points& points) {
  auto p = std::make_unique<DTIPathway>(2);
  for (const auto& q : points) p->append(q);
  return p;
}

// Points evenly spaced from a to b.
inline Points line(const Vector3<float>& a, const Vector3<float>& b, int n) {
  Points out;
  for (int i = 0; i < n; ++i) {
    const float u = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
    out.push_back(a + (b - a) * u);
  }
  return out;
}

// Writes the pathways as a .Bfloat (or .SBfloat) partition; the records'
// offsets in order.
inline std::vector<std::uint64_t> writePartition(const std::string& path, const std::vector<Points>& pathways,
                                                 bool compressed = false) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<std::uint64_t> offsets;
  for (const Points& pts : pathways) {
    offsets.push_back(static_cast<std::uint64_t>(static_cast<std::streamoff>(out.tellp())));
    auto p = pathway(pts);
    DTIPathwayIO::savePathwayBFLOAT(p.get(), out, compressed);
  }
  return offsets;
}

}  // namespace quortest
