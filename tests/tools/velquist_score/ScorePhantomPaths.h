// Pathways along the synthetic phantom's arc, and checks of the scorer's
// output files, for the tests that run the real programs.
#pragma once

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DTIPathwayIO.h"
#include "Score.h"
#include "SyntheticPhantom.h"

namespace score_e2e {

using kelvane::test::PhantomOptions;

// The phantom's voxel under a point (millimetres from the grid's corner);
// false outside the grid.
inline bool phantomVoxelAt(const PhantomOptions& o, const Vector3<float>& p, kelvane::test::PhantomVoxel& v) {
  int ijk[3];
  const int dims[3] = {o.nx, o.ny, o.nz};
  for (int a = 0; a < 3; ++a) {
    const double f = std::floor(p[a] / o.voxelSize);
    if (f < 0 || f >= dims[a]) return false;
    ijk[a] = static_cast<int>(f);
  }
  v = kelvane::test::phantomVoxel(o, ijk[0], ijk[1], ijk[2]);
  return true;
}

// A pathway along the arc at radius (in voxels) in slice k, from region 1 to
// the first point in region 2, in steps of step millimetres; the radius
// sways by sway voxels so that pathways score differently.
inline std::unique_ptr<DTIPathway> arcPathway(const PhantomOptions& o, double radius, int k, double step,
                                              double sway = 0.0) {
  auto p = std::make_unique<DTIPathway>(0);
  const double r0 = radius * o.voxelSize;
  const float z = static_cast<float>((k + 0.5) * o.voxelSize);
  const double dtheta = step / r0;
  for (double theta = 0.02;; theta += dtheta) {
    const double r = r0 + sway * o.voxelSize * std::sin(2 * theta);
    const Vector3<float> pt{static_cast<float>(r * std::cos(theta)), static_cast<float>(r * std::sin(theta)), z};
    p->append(pt);
    kelvane::test::PhantomVoxel v;
    if (!phantomVoxelAt(o, pt, v) || v.label == 2 || theta > M_PI) break;
  }
  return p;
}

inline std::unique_ptr<DTIPathwayDatabase> loadAny(const std::string& path, const PhantomOptions& o) {
  std::ifstream is(path, std::ios::binary);
  if (!is) return nullptr;
  const Score::InputKind kind = Score::inputKind(path, true);
  if (kind == Score::InputKind::Pdb) {
    // The phantom's offset is (-nx, -ny, 0) half grid widths.
    double acpc[3] = {o.nx * o.voxelSize / 2.0, o.ny * o.voxelSize / 2.0, 0.0};
    double voxel[3] = {o.voxelSize, o.voxelSize, o.voxelSize};
    return std::unique_ptr<DTIPathwayDatabase>(DTIPathwayIO::loadDatabasePDB(is, false, acpc, voxel));
  }
  return std::unique_ptr<DTIPathwayDatabase>(
      DTIPathwayIO::loadDatabaseBFLOAT(is, -1, kind == Score::InputKind::SBfloat, false));
}

inline bool samePoints(const DTIPathway& a, const DTIPathway& b) {
  if (a.getNumPoints() != b.getNumPoints()) return false;
  for (int j = 0; j < a.getNumPoints(); ++j)
    for (int c = 0; c < 3; ++c)
      if (a.getPointV(j)[c] != b.getPointV(j)[c]) return false;
  return true;
}

// Index of the pathway of db with q's points, or -1.
inline int findPathway(const DTIPathwayDatabase& db, const DTIPathway& q) {
  for (int i = 0; i < db.getNumFibers(); ++i)
    if (samePoints(*db.getPathway(i), q)) return i;
  return -1;
}

// The labels of a pathway's first and last voxels, smaller first.
inline std::pair<int, int> endLabels(const PhantomOptions& o, const DTIPathway& p) {
  kelvane::test::PhantomVoxel a, b;
  if (!phantomVoxelAt(o, p.getPointV(0), a) || !phantomVoxelAt(o, p.getPointV(p.getNumPoints() - 1), b))
    return {-1, -1};
  return {std::min(a.label, b.label), std::max(a.label, b.label)};
}

// Checks an output .pdb of the scorer: its headers, and per pathway finite
// scores consistent with each other, a length from its first step and a
// linearity of the phantom's.
inline void expectScoredOutput(const DTIPathwayDatabase& out, const PhantomOptions& o, bool zeroScores = false) {
  ASSERT_EQ(out.getNumPathStatistics(), 4);
  EXPECT_EQ(out.getPathStatisticHeader(0)->getPathName(), "Length");
  EXPECT_EQ(out.getPathStatisticHeader(1)->getPathName(), "Score");
  EXPECT_EQ(out.getPathStatisticHeader(2)->getPathName(), "Avg. Score");
  EXPECT_EQ(out.getPathStatisticHeader(3)->getPathName(), "Linearity");
  ASSERT_EQ(out.getNumAlgorithms(), 1);
  EXPECT_EQ(out.getPathAlgorithmHeader(0)->getName(), "Velquist");
  for (int i = 0; i < out.getNumFibers(); ++i) {
    const DTIPathway& q = *out.getPathway(i);
    const int n = q.getNumPoints();
    EXPECT_NEAR(q.getPathStatistic(0), (n - 1) * q.getStepSize(), 1e-9 * n);
    EXPECT_TRUE(std::isfinite(q.getPathStatistic(1)));
    EXPECT_TRUE(std::isfinite(q.getPathStatistic(2)));
    EXPECT_FLOAT_EQ(static_cast<float>(q.getPathStatistic(1)), static_cast<float>(q.getPathStatistic(2) * n));
    if (zeroScores) {
      EXPECT_EQ(q.getPathStatistic(1), 0.0);
      EXPECT_EQ(q.getPathStatistic(3), 0.0);
    } else {
      EXPECT_FLOAT_EQ(static_cast<float>(q.getPathStatistic(3)), o.linearity);
    }
  }
}

}  // namespace score_e2e
