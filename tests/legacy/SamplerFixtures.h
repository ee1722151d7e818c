// Shared fixtures of the sampler tests: binomial checks, a draw counter,
// small tensor grids, the older phantom set loaded as the sampler sees it
// (FA folded with the mask), and pathways built by hand.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DTIMath.h"
#include "SyntheticPhantom.h"
#include "TempDir.h"
#include "legacy/pathlib/DTIPathway.h"
#include "legacy/pathlib/DTIRandomSeedGenerator.h"
#include "legacy/pathlib/DTIScalarVolume.h"
#include "legacy/pathlib/DTITensorVolume.h"
#include "legacy/pathlib/DTITractParamsFile.h"
#include "legacy/pathlib/DTIVectorVolume.h"
#include "legacy/pathlib/DTIVolumeIO.h"
#include "OlderSamplerSetup.h"

namespace samplertest {

using legacy::DTIVector;
using legacy::makeVector;
using PathPtr = std::shared_ptr<legacy::DTIPathway>;

constexpr double kPi = 3.14159265358979323846;

// An observed count against a probability: within 5 standard deviations of
// the binomial (plus one for the discreteness of small counts).
inline void expectFrequency(long count, long n, double p, const std::string& what) {
  const double sigma = std::sqrt(n * p * (1 - p));
  EXPECT_NEAR(static_cast<double>(count), n * p, 5 * sigma + 1) << what << " (n = " << n << ", p = " << p << ")";
}

// Counts the draws of the shared uniform stream while installed (the box
// seed sources call rand() themselves and are not counted).
class DrawCounter {
 public:
  DrawCounter() : _old(::DTIMath::setRandSource(&counted)) { count() = 0; }
  ~DrawCounter() { ::DTIMath::setRandSource(_old); }
  DrawCounter(const DrawCounter&) = delete;
  DrawCounter& operator=(const DrawCounter&) = delete;
  static long& count() {
    static long n = 0;
    return n;
  }

 private:
  static int counted() {
    ++count();
    return std::rand();
  }
  ::DTIMath::RandSource _old;
};

// An nx x ny x nz grid whose tensors all have their major axis along dir,
// with one FA everywhere (set voxels afterwards for masks and gray matter).
struct Grid {
  legacy::DTITensorVolume tensors;
  legacy::DTIScalarVolume fa;
  DTIVector voxel;
  Grid(unsigned nx, unsigned ny, unsigned nz, Vector3<float> dir, double faValue, float vx = 1, float vy = 1,
       float vz = 1)
      : tensors(nx, ny, nz), fa(nx, ny, nz, vx, vy, vz), voxel(makeVector(vx, vy, vz)) {
    dir.normalize();
    tensors.setVoxelSize(double(vx), double(vy), double(vz));
    const double a = 1.7e-3, r = 0.3e-3;
    const double d[3] = {dir.x, dir.y, dir.z};
    const double six[6] = {r + (a - r) * d[0] * d[0], r + (a - r) * d[1] * d[1], r + (a - r) * d[2] * d[2],
                           (a - r) * d[0] * d[1],     (a - r) * d[0] * d[2],     (a - r) * d[1] * d[2]};
    for (unsigned z = 0; z < nz; ++z)
      for (unsigned y = 0; y < ny; ++y)
        for (unsigned x = 0; x < nx; ++x) {
          tensors.setTensor(int(x), int(y), int(z), six);
          fa.setScalar(int(x), int(y), int(z), faValue);
        }
  }
};

// A pathway through the given points (millimetres).
inline PathPtr pathThrough(const std::vector<Vector3<float>>& mm) {
  auto p = std::make_shared<legacy::DTIPathway>(legacy::PATHWAY_ALGORITHM_METROPOLIS);
  for (const auto& q : mm) p->store().append(q);
  return p;
}

// n points from start, one step of length step (mm) apart along dir.
inline PathPtr straightPath(Vector3<float> start, Vector3<float> dir, int n, float step = 1) {
  dir.normalize();
  std::vector<Vector3<float>> pts;
  for (int i = 0; i < n; ++i) pts.push_back(start + dir * (step * float(i)));
  return pathThrough(pts);
}

inline DTIVector vec(const float v[3]) { return makeVector(v[0], v[1], v[2]); }

// The older phantom set with the arc moved in from the grid's faces, loaded
// as the sampler runs on it.
struct OlderPhantom : kelvane::test::OlderSamplerVolumes {
  kelvane::test::TempDir dir;
  kelvane::test::PhantomOptions arc;
  kelvane::test::OlderPhantomOptions older;
  kelvane::test::OlderPhantomFiles files;
  legacy::DTIPathwayFactory factory;
  bool ok = false;

  OlderPhantom() {
    arc.nz = 6;
    arc = kelvane::test::arcClearOfTheFaces(arc, 3, 1);
    older.maxNodes = 100;
    older.minNodes = 10;
    ok = kelvane::test::writeOlderPhantomSet(dir.path(), arc, older, &files).empty() && load(files).empty();
  }
  DTIVector voxel() const {
    float x, y, z;
    tensors->getVoxelSize(x, y, z);
    return makeVector(x, y, z);
  }
};

}  // namespace samplertest

#include "legacy/sampler/DTIMutation.h"

namespace samplertest {

// A whole pathway from the mutation's restarts (null when none in the tries).
inline PathPtr firstPathway(legacy::DTIMutation& m, int tries = 20000) {
  for (int i = 0; i < tries; ++i) {
    PathPtr proposed;
    m.proposeMutation(nullptr, proposed, 1.0);
    if (proposed) return proposed;
  }
  return nullptr;
}

}  // namespace samplertest

namespace samplertest {

// A PDF-parameter volume of 14 values a voxel, the same in every voxel:
// axes A and B (C = A x B), concentration q, linearity 0.6, weights w1, w2.
inline std::unique_ptr<legacy::DTIVectorVolume> uniformPDF(unsigned nx, unsigned ny, unsigned nz, Vector3<float> A,
                                                           Vector3<float> B, float q, float w1 = 1, float w2 = 1) {
  A.normalize();
  B.normalize();
  const Vector3<float> C(A.y * B.z - A.z * B.y, A.z * B.x - A.x * B.z, A.x * B.y - A.y * B.x);
  std::vector<float> v(std::size_t(nx) * ny * nz * 14, 0.0f);
  for (std::size_t i = 0; i < std::size_t(nx) * ny * nz; ++i) {
    float* p = &v[14 * i];
    for (int c = 0; c < 3; ++c) {
      p[c] = A[c];
      p[3 + c] = B[c];
      p[6 + c] = C[c];
    }
    p[10] = q;
    p[11] = 0.6f;
    p[12] = w1;
    p[13] = w2;
  }
  auto vol = std::make_unique<legacy::DTIVectorVolume>();
  vol->setFloatGrid(nx, ny, nz, 14, v);
  return vol;
}

}  // namespace samplertest
