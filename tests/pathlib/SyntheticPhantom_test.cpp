/*
 * Writes a synthetic phantom to disk, loads it back as tracking data and compares the result with
 * phantomVoxel, which gives the expected tract, label and tangent of a voxel. The same data then
 * serve to score one pathway that follows the tract's arc and one that cuts across it. The last
 * case runs the generator as a separate program. Each case works in its own temporary directory,
 * and the set must be written before load can read its parameters file.
 */
#include "DTIPathway.h"
#include "DTIStats.h"
#include "DTITrackingData.h"
#include "DTIVelquistPDF.h"

#include "Subprocess.h"
#include "SyntheticPhantom.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelvane::test;

namespace {

TEST(SyntheticPhantom, VolumesCarryTheTractAndItsRegions) {
  TempDir dir;
  for (int components : {13, 14}) {
    PhantomOptions o;
    o.pdfComponents = components;
    PhantomFiles files;
    ASSERT_EQ(writeSyntheticPhantom(dir.file("p" + std::to_string(components)), o, &files), "");
    DTITrackingData data;
    std::string error;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(data.load(files.params.c_str(), false, false, error)) << error;
    // The text is dropped; the call is needed to end the capture that was started before load.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(data._pdfVol->lDim, unsigned(components));
    EXPECT_EQ(data._wmVol->voxSize[0], o.voxelSize);
    int tract = 0;
    for (int j = 0; j < o.ny; ++j)
      for (int i = 0; i < o.nx; ++i) {
        const PhantomVoxel v = phantomVoxel(o, i, j, 1);
        EXPECT_EQ(data._wmVol->getScalar(i, j, 1, 0), v.inTract ? 1.0f : 0.0f);
        EXPECT_EQ(DTITrackingData::labelOf(data._voiMaskVol->getScalar(i, j, 1, 0)), v.label);
        // Outside the tract only the mask and the label are compared; the distribution's
        // parameters are checked for tract voxels alone.
        if (!v.inTract) continue;
        ++tract;
        const PDFParams p = DTIVelquistPDF::getPDFParams(data._pdfVol->getVector(i, j, 1));
        EXPECT_NEAR(p.e3.x, v.tangent[0], 1e-6);
        EXPECT_NEAR(p.e3.y, v.tangent[1], 1e-6);
        EXPECT_EQ(p.k, o.concentration);
        EXPECT_FLOAT_EQ(p.cl, o.linearity);
      }
    // Guards the loop above: with no tract voxels its parameter checks would pass without having
    // run.
    EXPECT_GT(tract, 50);
    EXPECT_GT(data._start_seeds->numVoxels(), 0u);
    EXPECT_GT(data._end_seeds->numVoxels(), 0u);
  }
}

TEST(SyntheticPhantom, APathwayAlongTheArcScoresFinite) {
  TempDir dir;
  PhantomOptions o;
  PhantomFiles files;
  ASSERT_EQ(writeSyntheticPhantom(dir.path(), o, &files), "");
  DTITrackingData data;
  std::string error;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(data.load(files.params.c_str(), false, false, error)) << error;
  testing::internal::GetCapturedStderr();
  // From region 1 (on the x axis) along the arc to region 2, in mm.
  DTIPathway p(0);
  const int n = 40;
  // The pathway ends at its first point inside region 2, as a grown one does.
  for (int s = 0; s <= n; ++s) {
    // The angle runs from 0.02 to pi/2 - 0.02, which keeps both ends slightly off the axes.
    const double phi = 0.02 + (M_PI / 2 - 0.04) * s / n;
    const double x = o.radius * std::cos(phi), y = o.radius * std::sin(phi);
    // Positions are computed in voxels and scaled to mm here. A height of 1.5 voxels is the middle
    // of slice 1, the slice that phantomVoxel is asked about below.
    p.append(Vector3<float>(float(x * o.voxelSize), float(y * o.voxelSize), 1.5f * o.voxelSize));
    // The test comes after the append, so the point that enters region 2 stays in the pathway as
    // its last one.
    if (phantomVoxel(o, int(x), int(y), 1).label == 2) break;
  }
  // All 41 points would mean the loop ran out without reaching region 2.
  ASSERT_LT(p.getNumPoints(), n + 1);
  ASSERT_TRUE(DTIStats::computeAllPathPointsInBounds(&p, data._pdfVol));
  const float score = DTIStats::scorePathway(&p, 0.9f, float(data._params->_smoothness_kappa), 0.175f,
                                             &data, false, false);
  EXPECT_TRUE(std::isfinite(score)) << score;
  // A straight chord leaves the tract: forbidden.
  DTIPathway chord(0);
  // The chord joins the arc's two ends on the axes. Its midpoint lies at about 0.71 of the radius
  // from the centre, well inside the arc.
  for (int s = 0; s <= n; ++s) {
    const double t = double(s) / n;
    chord.append(Vector3<float>(float((1 - t) * o.radius * o.voxelSize), float(t * o.radius * o.voxelSize),
                                1.5f * o.voxelSize));
  }
  EXPECT_EQ(DTIStats::scorePathway(&chord, 0.9f, 17, 0.175f, &data, false, false),
            -std::numeric_limits<float>::infinity());
}

TEST(SyntheticPhantom, ProgramWritesTheSameSet) {
  TempDir dir;
  const ProcessResult r = runProcess({programPath("tests/support/kelvane_make_phantom"), dir.file("out"),
                                      "--samples", "7", "--components", "13"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, dir.file("out") + "/params.txt\n");
  // Finding the 7 in the written parameters shows that the command-line option reached the file.
  EXPECT_NE(readFileText(dir.file("out/params.txt")).find("Desired Samples: 7\n"), std::string::npos);
  for (const char* f : {"out/pdf.nii.gz", "out/wm.nii.gz", "out/roi.nii.gz"}) EXPECT_TRUE(fileExists(dir.file(f))) << f;
  const ProcessResult bad = runProcess({programPath("tests/support/kelvane_make_phantom"), dir.file("x"), "--bogus"});
  EXPECT_EQ(bad.exitCode, 1);
}

}  // namespace
