// velquist_gen on the arc phantom turned so that the tract's axes point below
// the x-y plane: the pathways it accepts must turn as they do on the phantom
// in its own orientation, since direction draws cannot depend on the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "GenPhantom.h"
#include "Subprocess.h"
#include "SyntheticPhantom.h"
#include "TempDir.h"
#include "Vector3.h"

namespace {

using kelvane::test::PhantomOptions;
using kelvane::test::TempDir;

// Mean, over accepted pathways, of a pathway's mean turn between steps
// (degrees), with its standard error; pathways are independent draws.
struct TurnStats {
  double mean = 0, se = 0;
  double meanSquare = 0, seSquare = 0;  // of the mean squared turn
  std::size_t pathways = 0;
};

TurnStats turnsOf(const std::vector<velquist_test::Record>& records) {
  std::vector<double> perPath, perPathSq;
  for (const auto& r : records) {
    const std::size_t n = r.points.size() / 3;
    double s = 0, s2 = 0;
    int turns = 0;
    for (std::size_t i = 0; i + 2 < n; ++i) {
      const Vector3<double> a(r.points[3 * i + 3] - r.points[3 * i], r.points[3 * i + 4] - r.points[3 * i + 1],
                              r.points[3 * i + 5] - r.points[3 * i + 2]);
      const Vector3<double> b(r.points[3 * i + 6] - r.points[3 * i + 3], r.points[3 * i + 7] - r.points[3 * i + 4],
                              r.points[3 * i + 8] - r.points[3 * i + 5]);
      const double c = std::max(-1.0, std::min(1.0, a.dot(b) / (a.length() * b.length())));
      const double t = std::acos(c) * 180 / M_PI;
      s += t;
      s2 += t * t;
      ++turns;
    }
    if (turns == 0) continue;
    perPath.push_back(s / turns);
    perPathSq.push_back(s2 / turns);
  }
  auto meanSe = [](const std::vector<double>& v, double& mean, double& se) {
    double s = 0, s2 = 0;
    for (double x : v) {
      s += x;
      s2 += x * x;
    }
    mean = s / v.size();
    se = std::sqrt(std::max(0.0, s2 / v.size() - mean * mean) / v.size());
  };
  TurnStats t;
  t.pathways = perPath.size();
  if (perPath.empty()) return t;
  meanSe(perPath, t.mean, t.se);
  meanSe(perPathSq, t.meanSquare, t.seSquare);
  return t;
}

// The tract turned so that its normal (e1) and every tangent (e3) point below
// the x-y plane, about the centre of its box, into a 26^3 grid.
PhantomOptions turned(PhantomOptions o) {
  const Vector3<double> w = Vector3<double>(0.4, 0.3, -0.866).normalized();  // image of the tract's z
  const Vector3<double> g = (Vector3<double>(0, 0, 1) - w * w.z).normalized();
  const Vector3<double> h = w.cross(g);
  const Vector3<double> u = ((g + h) / std::sqrt(2.0)).normalized();  // image of x: z > 0
  const Vector3<double> v = w.cross(u);                               // image of y: z < 0
  const double box[3] = {8.25, 8.25, 2.0};  // middle of the arc's slab, tract coordinates
  o.nx = o.ny = o.nz = 26;
  o.tractDepth = 4;
  const Vector3<double> rows[3] = {u, v, w};  // the rotation's transpose: grid to tract
  for (int r = 0; r < 3; ++r) {
    o.tractFromGrid[r][0] = rows[r].x;
    o.tractFromGrid[r][1] = rows[r].y;
    o.tractFromGrid[r][2] = rows[r].z;
    o.tractFromGrid[r][3] = box[r] - rows[r].dot(Vector3<double>(13, 13, 13));
  }
  return o;
}

// velquist_gen's pathways on one phantom; none when the run fails.
std::vector<velquist_test::Record> generate(const std::string& dir, const PhantomOptions& o, const char* seed) {
  kelvane::test::PhantomFiles files;
  EXPECT_EQ(kelvane::test::writeSyntheticPhantom(dir, o, &files), "");
  kelvane::test::ProcessOptions po;
  po.timeoutSeconds = 60;
  const std::string out = dir + "/out.Bfloat";
  // The time limit bounds a run that can hardly accept (as with mirrored draws).
  const auto r = kelvane::test::runProcess({kelvane::test::programPath("tools/velquist_gen/velquist_gen"), "-i",
                                            files.params, "-p", out, "--seed", seed, "-t", "10"},
                                           po);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  if (r.exitCode != 0 || !kelvane::test::fileExists(out)) return {};
  return velquist_test::readBfloat(out);
}

TEST(RotatedPhantom, TurnsMatchThoseOfThePhantomInItsOwnOrientation) {
  const struct {
    const char* what;
    float linearity, spreadE1;
  } cases[] = {
      // k1 = -50.2, k2 = -4.0: the girdle about e1 bounds the FB5 draw.
      {"girdle envelope", 0.186f, 0.1f},
      // k1 = -100.01, k2 = -100: the Watson about e3 bounds it.
      {"bipolar envelope", 0.6f, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PhantomOptions o;
    o.desiredSamples = 300;
    o.saveOutSpacing = 300;
    o.linearity = c.linearity;
    o.spreadE1 = c.spreadE1;
    const PhantomOptions t = turned(o);
    // What the comparison rests on: below the x-y plane, e1 and e3 of every
    // tract voxel (their Camino polar angles above 90 degrees).
    int tract = 0;
    for (int k = 0; k < t.nz; ++k)
      for (int j = 0; j < t.ny; ++j)
        for (int i = 0; i < t.nx; ++i) {
          const auto v = kelvane::test::phantomVoxel(t, i, j, k);
          if (!v.inTract) continue;
          ++tract;
          ASSERT_LT(v.normal[2], -0.8f);
          ASSERT_LT(v.tangent[2], -0.3f);
        }
    EXPECT_GT(tract, 400);  // a quarter ring, 5 voxels wide and 4 deep

    TempDir dir;
    const auto plain = generate(dir.file("plain"), o, "7");
    const auto rotated = generate(dir.file("turned"), t, "8");
    ASSERT_EQ(plain.size(), o.desiredSamples);
    ASSERT_EQ(rotated.size(), o.desiredSamples);
    const TurnStats a = turnsOf(plain), b = turnsOf(rotated);
    EXPECT_NEAR(b.mean, a.mean, 4 * std::hypot(a.se, b.se)) << "mean turn, degrees";
    EXPECT_NEAR(b.meanSquare, a.meanSquare, 4 * std::hypot(a.seSquare, b.seSquare)) << "mean squared turn";
  }
}

}  // namespace
