// The older programs' benchmark data: velquist_gen's benchmark phantom (96 x
// 96 x 60 voxels of 2 mm, a 60 mm quarter arc, kept four voxels clear of the
// grid's faces) with its older set, and a version-less database of pathways
// along the arc from the start region to the end region (50 points each,
// their interior jittered and kept out of the regions' voxels, so that the
// measures of every pathway are finite), as the sampler would write it.
#pragma once

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include "SyntheticPhantom.h"
#include "TempDir.h"
#include "VelquistGenRun.h"
#include "legacy/pathlib/DTIPathwayDatabase.h"
#include "legacy/pathlib/DTIPathwayIO.h"
#include "legacy/sampler/DTIVolumePreparation.h"
#include "legacy/tools/DTIToolVolumes.h"

namespace kelvane::bench {

inline kelvane::test::PhantomOptions olderBenchPhantom() {
  return kelvane::test::arcClearOfTheFaces(velquistBenchPhantom(), 4, 4);
}

struct OlderBenchSet {
  kelvane::test::TempDir dir;
  kelvane::test::PhantomFiles files;       // velquist_gen's
  kelvane::test::OlderPhantomFiles older;  // the older programs'
  bool ok = false;

  OlderBenchSet() {
    kelvane::test::OlderPhantomOptions o;
    for (float& v : o.voxel) v = 2.0f;
    o.maxNodes = 120;
    o.minNodes = 10;
    ok = kelvane::test::writeSyntheticPhantom(dir.path(), olderBenchPhantom(), &files).empty() &&
         kelvane::test::writeOlderPhantomSet(dir.path(), olderBenchPhantom(), o, &older).empty();
  }

  // count pathways of points points each, written to name; false on failure.
  bool writeArcDatabase(const std::string& name, int count, int points, unsigned seed) const {
    const kelvane::test::PhantomOptions arc = olderBenchPhantom();
    const double kHalfPi = 1.57079632679489661923;
    const double R = arc.radius;
    const double cx = -arc.tractFromGrid[0][3], cy = -arc.tractFromGrid[1][3];
    legacy::DTIPathwayDatabase db;
    const float voxel[3] = {2, 2, 2};
    const unsigned dims[3] = {static_cast<unsigned>(arc.nx), static_cast<unsigned>(arc.ny),
                              static_cast<unsigned>(arc.nz)};
    db.setVoxelSize(voxel);
    db.setSceneDimension(dims);
    std::srand(seed);
    auto jitter = [] { return 0.16f * (static_cast<float>(std::rand()) / RAND_MAX - 0.5f); };
    // The interior from 1.5 voxels past the start region's side of the arc
    // to as far before the end region's.
    const double t0 = std::asin(1.5 / R), t1 = kHalfPi - t0;
    for (int i = 0; i < count; ++i) {
      auto p = std::make_shared<legacy::DTIPathway>(legacy::PATHWAY_ALGORITHM_METROPOLIS);
      const float z = older.startPos[2] + older.startSize[2] * (static_cast<float>(std::rand()) / RAND_MAX - 0.5f);
      for (int j = 0; j < points; ++j) {
        Vector3<float> v;
        if (j == 0) {
          v = Vector3<float>(older.startPos[0], older.startPos[1], z);
        } else if (j == points - 1) {
          v = Vector3<float>(older.endPos[0], older.endPos[1], z);
        } else {
          const double t = t0 + (t1 - t0) * (j - 1) / (points - 3);
          v = Vector3<float>(static_cast<float>(cx + R * std::cos(t)) + jitter(),
                             static_cast<float>(cy + R * std::sin(t)) + jitter(), z + jitter());
        }
        p->store().append(v * 2.0f);  // millimetres
      }
      db.addPathway(p);
    }
    const double origin[3] = {0, 0, 0};
    return legacy::DTIPathwayIO::saveDatabase(&db, origin, name.c_str());
  }
};

inline double cpuSince(std::clock_t c) { return static_cast<double>(std::clock() - c) / CLOCKS_PER_SEC; }

// The database tools' inputs read as the tools read them, the plain read of
// the database and the loads of the parameters and volumes timed apart.
struct ToolInputs {
  std::unique_ptr<legacy::DTITractParamsFile> params;
  legacy::DTIToolVolumes volumes;
  std::unique_ptr<legacy::DTIPathwayDatabase> db;
  double origin[3] = {0, 0, 0};
  double readSeconds = 0, volumeSeconds = 0;

  bool load(const std::string& paramsFile, const std::string& input) {
    std::clock_t c = std::clock();
    std::ifstream in(input, std::ios::binary);
    db = legacy::DTIPathwayIO::loadDatabase(in, origin, false);
    readSeconds = cpuSince(c);
    c = std::clock();
    params = legacy::DTIVolumePreparation::loadParameters(paramsFile);
    volumes.load(*params, paramsFile, origin);
    volumeSeconds = cpuSince(c);
    return db != nullptr;
  }
  const legacy::DTITractParamsFile& p() const { return *params; }
  const legacy::DTITensorVolume* tensors() const { return volumes.tensors.get(); }
  const legacy::DTIVectorVolume* pdf() const { return volumes.pdf.get(); }
  const legacy::DTIScalarVolume* fa() const { return volumes.fa.get(); }
};

}  // namespace kelvane::bench
