// In-memory tracking data and pathway files for the scorer's tests: a box
// grid with anisotropic voxels and a voxel-to-world offset, a straight tract
// along x, region 1 in the first column of voxels and region 2 in the last.
#pragma once

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DTIPathwayIO.h"
#include "DTITrackingData.h"
#include "DTITractParamsFile.h"
#include "DTIVolume.h"
#include "Score.h"

namespace score_test {

struct GridOptions {
  unsigned nx = 20, ny = 6, nz = 5;
  double voxel[3] = {2.0, 1.5, 1.0};
  double offset[3] = {-20.0, -4.5, 7.0};  // translation of the voxel-to-world matrix
  float concentration = 100.0f;
  float linearity = 0.6f;
  double wmThreshold = 0.5;
  unsigned minNodes = 3;
};

inline void setPdfVoxel(DTIVolume<float>& pdf, unsigned i, unsigned j, unsigned k, float concentration,
                        float linearity) {
  // e1 = z, e2 = y, e3 = x; 14-value form with k stored negated.
  const float values[14] = {0, 0, 1, 0, 1, 0, 1, 0, 0, 0, -concentration, linearity, 1, 1};
  for (unsigned l = 0; l < 14; ++l) pdf.setScalar(values[l], i, j, k, l);
}

// Tracking data whose PDF volume uses the standard form (sform_code 1) for
// its offset; the quaternion form holds a different one, which must not be used.
inline std::unique_ptr<DTITrackingData> makeTrackingData(const GridOptions& o = GridOptions()) {
  auto data = std::make_unique<DTITrackingData>();
  auto makeVol = [&](unsigned l) {
    auto* v = new DTIVolume<float>(o.nx, o.ny, o.nz, l, o.voxel[0], o.voxel[1], o.voxel[2], 0.0f);
    for (int r = 0; r < 4; ++r) {
      v->sto_xyz[r][r] = r < 3 ? o.voxel[r] : 1.0;
      v->qto_xyz[r][r] = r < 3 ? o.voxel[r] : 1.0;
    }
    for (int a = 0; a < 3; ++a) {
      v->sto_xyz[a][3] = o.offset[a];
      v->qto_xyz[a][3] = 1000.0 + a;
    }
    v->sform_code = 1;
    v->qform_code = 1;
    return v;
  };
  data->_pdfVol = makeVol(14);
  data->_wmVol = makeVol(1);
  data->_voiMaskVol = makeVol(1);
  for (unsigned k = 0; k < o.nz; ++k)
    for (unsigned j = 0; j < o.ny; ++j)
      for (unsigned i = 0; i < o.nx; ++i) {
        setPdfVoxel(*data->_pdfVol, i, j, k, o.concentration, o.linearity);
        data->_wmVol->setScalar(1.0f, i, j, k, 0);
        const float label = i == 0 ? 1.0f : (i == o.nx - 1 ? 2.0f : 0.0f);
        data->_voiMaskVol->setScalar(label, i, j, k, 0);
      }
  data->_params = new DTITractParamsFile();
  data->_params->setSmoothness(14);
  data->_params->_angle_cutoff = M_PI / 2;
  data->_params->_wm_threshold = o.wmThreshold;
  data->_params->_min_nodes = o.minNodes;
  data->_start_voi = 1;
  data->_stop_voi = 2;
  return data;
}

// Centre of voxel (i, j, k) in the pathways' coordinates (millimetres from
// the grid's corner).
inline Vector3<float> voxelCentre(const GridOptions& o, double i, double j, double k) {
  return Vector3<float>{static_cast<float>((i + 0.5) * o.voxel[0]), static_cast<float>((j + 0.5) * o.voxel[1]),
                        static_cast<float>((k + 0.5) * o.voxel[2])};
}

// A pathway through every column of voxels, from (0, j0, k0) to
// (nx-1, j1, k1), bent sideways by a sine of the given amplitude (in voxels)
// that vanishes at both ends.
inline std::unique_ptr<DTIPathway> tractPathway(const GridOptions& o, double j0, double k0, double j1, double k1,
                                                double wiggle = 0.0, int waves = 1) {
  auto p = std::make_unique<DTIPathway>(0);
  const unsigned n = o.nx;
  for (unsigned s = 0; s < n; ++s) {
    const double t = static_cast<double>(s) / (n - 1);
    const double bend = wiggle * std::sin(M_PI * waves * t);
    p->append(voxelCentre(o, s, j0 + (j1 - j0) * t + bend, k0 + (k1 - k0) * t));
  }
  return p;
}

// A database as the generator writes it: two statistics, one algorithm header.
inline std::unique_ptr<DTIPathwayDatabase> generatorDatabase() {
  auto db = std::make_unique<DTIPathwayDatabase>();
  db->addAlgorithmHeader(new DTIPathwayAlgorithmHeader("Velquist"));
  db->addStatisticHeader(new DTIPathwayStatisticHeader("Time", "NA", false, 0));
  db->addStatisticHeader(new DTIPathwayStatisticHeader("Num. paths to first accepted", "NA", false, 1));
  return db;
}

inline void addWithStats(DTIPathwayDatabase& db, std::unique_ptr<DTIPathway> p, double a = 1.0, double b = 2.0) {
  p->initializePathStatistics(db.getNumPathStatistics(), db.getStatisticHeaders(), true);
  p->setPathStatistic(0, a);
  p->setPathStatistic(1, b);
  db.addPathway(p.release());
}

// The acpc offset the tools use: minus the standard-form translation.
inline void acpcOf(const GridOptions& o, double* acpc) {
  for (int a = 0; a < 3; ++a) acpc[a] = -o.offset[a];
}

// Saves db in the format the name chooses, as the generator would.
inline void saveDatabase(DTIPathwayDatabase& db, const std::string& path, const GridOptions& o) {
  double acpc[3];
  acpcOf(o, acpc);
  db.setVoxelSize(o.voxel);
  ASSERT_TRUE(DTIPathwayIO::saveDatabaseAny(&db, true, path, acpc, nullptr, false)) << path;
}

// Reads an output .pdb back as the tools place it.
inline std::unique_ptr<DTIPathwayDatabase> loadOutputPdb(const std::string& path, const GridOptions& o) {
  std::ifstream is(path, std::ios::binary);
  double acpc[3];
  acpcOf(o, acpc);
  double voxel[3] = {o.voxel[0], o.voxel[1], o.voxel[2]};
  return std::unique_ptr<DTIPathwayDatabase>(DTIPathwayIO::loadDatabasePDB(is, false, acpc, voxel));
}

inline std::unique_ptr<DTIPathwayDatabase> loadStream(const std::string& path) {
  std::ifstream is(path, std::ios::binary);
  const bool compressed = Score::inputKind(path, true) == Score::InputKind::SBfloat;
  return std::unique_ptr<DTIPathwayDatabase>(DTIPathwayIO::loadDatabaseBFLOAT(is, -1, compressed, false));
}

inline void expectSamePoints(const DTIPathway& a, const DTIPathway& b, float tolerance = 0.0f) {
  ASSERT_EQ(a.getNumPoints(), b.getNumPoints());
  for (int j = 0; j < a.getNumPoints(); ++j)
    for (int c = 0; c < 3; ++c) {
      if (tolerance == 0.0f) {
        EXPECT_EQ(a.getPointV(j)[c], b.getPointV(j)[c]) << "point " << j << " component " << c;
      } else {
        EXPECT_NEAR(a.getPointV(j)[c], b.getPointV(j)[c], tolerance) << "point " << j << " component " << c;
      }
    }
}

// A Score with the given tracking data, quiet, writing to output.
inline std::unique_ptr<Score> makeScore(const GridOptions& o, const std::string& output, bool verbose = false) {
  auto s = std::make_unique<Score>();
  s->setTrackingData(makeTrackingData(o));
  s->setOutputFile(output);
  s->setVerbose(verbose);
  return s;
}

}  // namespace score_test
