// The fixture itself: what it promises the fascicle tools' tests. Its truth
// bundles overfill every voxel they cross with 1 mm tubes, end voxels
// included; its raw signal follows the closed forms; its files read back.
#include "QuorFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "DTIVolumeIO.h"
#include "QuorTestUtil.h"
#include "TempDir.h"
#include "quorData.h"
#include "quorPDBManager.h"
#include "quorVoxFasc.h"

using kelvane::test::QuorFixtureFiles;
using kelvane::test::QuorFixtureOptions;
using kelvane::test::TempDir;

namespace {

// Voxelizes every true pathway as a 1 mm tube, sums the tube volume per voxel and then recomputes
// the raw signal from the closed forms. It returns void because the fatal ASSERT macros leave the
// function with a plain return.
void checkOverfill(const QuorFixtureOptions& o) {
  TempDir dir;
  QuorFixtureFiles files;
  ASSERT_EQ(kelvane::test::writeQuorFixture(dir.path(), o, &files), "");
  quorData I;
  // Whatever loading prints to stderr is captured and dropped, to keep the test's output readable.
  // The capture has to be ended below before another can start.
  testing::internal::CaptureStderr();
  I.loadQVecs(files.bvals, files.bvecs);
  I.loadVol(files.raw, files.tensor, files.i0, files.mask, files.gm,
            std::vector<int>(o.sub, o.sub + 6));
  testing::internal::GetCapturedStderr();
  I.requireRaw(files.raw);
  ASSERT_EQ(files.truthIds.size(), 24u);
  // Volume per voxel of the true network's tubes.
  std::map<quorVoxel, double> volume;
  quorPDBManager m(files.root);
  for (const auto& id : files.truthIds) {
    auto p = m.getPathwayByPID(quorPID(static_cast<std::int16_t>(id.file), id.offset,
                                       static_cast<std::int16_t>(id.first), static_cast<std::int16_t>(id.last)));
    ASSERT_NE(p, nullptr);
    quorVoxFasc vf;
    ASSERT_TRUE(quorVoxFasc::voxelizeThickFascicle(p.get(), I, vf, 1.0f));
    for (std::size_t k = 0; k < vf.size(); ++k) {
      // Several tubes can cross one voxel, so their shares add up; a single tube need not fill it.
      volume[vf.vV[k]] += vf.vP[k];
      float t[3];
      ASSERT_TRUE(kelvane::test::quorFixtureBundleAt(o, static_cast<int>(vf.vV[k][0]) + o.sub[0],
                                                     static_cast<int>(vf.vV[k][1]) + o.sub[2],
                                                     static_cast<int>(vf.vV[k][2]) + o.sub[4], t));
      EXPECT_EQ(vf.vT[k], Vector3<float>(t[0], t[1], t[2]));
    }
  }
  const double voxel = double(o.voxel[0]) * o.voxel[1] * o.voxel[2];
  EXPECT_EQ(volume.size(), 3u * 10u);  // three rows of ten voxels
  // The margin is five percent: a voxel of 2 x 2 x 2 mm holds 8 cubic mm, so its tubes must sum to
  // more than 8.4.
  for (const auto& [v, vol] : volume) EXPECT_GT(vol, voxel * 1.05) << v[0] << " " << v[1] << " " << v[2];
  // The raw signal: the fascicle form in the bundles, free water elsewhere.
  const double b = 1.0;
  for (unsigned z = 0; z < I.nDim[2]; ++z)
    for (unsigned y = 0; y < I.nDim[1]; ++y)
      for (unsigned x = 0; x < I.nDim[0]; ++x) {
        const TNT::Array1D<float> s = I.getRawVec(x, y, z);
        const double S0 = I.getI0(x, y, z);
        float t[3];
        const bool bundle = kelvane::test::quorFixtureBundleAt(o, int(x) + o.sub[0], int(y) + o.sub[2],
                                                               int(z) + o.sub[4], t);
        // Checks both directions: a bundle voxel must have been reached by some tube, and a voxel
        // outside the bundles by none.
        EXPECT_EQ(bundle, volume.count(quorVoxel{x, y, z}) == 1);
        for (int m = 0; m < s.dim(); ++m) {
          const Vector3<float>& g = I.vQVecs[static_cast<std::size_t>(m)];
          // gt is the component of the measurement vector along the bundle direction and gg its
          // squared length, so gg - gt * gt is the part across the bundle.
          const double gt = double(g.x) * t[0] + double(g.y) * t[1] + double(g.z) * t[2];
          const double gg = double(g.x) * g.x + double(g.y) * g.y + double(g.z) * g.z;
          // For a unit vector along the bundle the exponent is -2.0 and the signal about 0.135 of
          // S0; straight across it is -0.275 and about 0.76. Outside the bundles the exponent
          // grows with the length of the vector, not its square, giving about 0.045 of S0 at
          // length one. A zero vector gives S0 in both forms.
          const double expect = bundle ? S0 * std::exp(-b * (2.0 * gt * gt + 0.275 * (gg - gt * gt)))
                                       : S0 * std::exp(-3.1 * b * std::sqrt(gg));
          // Fatal, so that a wrong signal stops at the first voxel and measurement instead of
          // reporting every one.
          ASSERT_NEAR(s[m], expect, 1e-3) << x << " " << y << " " << z << " " << m;
        }
      }
  EXPECT_EQ(I.vQVecs[0], Vector3<float>(0, 0, 0));
  EXPECT_NEAR(I.vQVecs[3].length(), 1.0f, 1e-6f);
}

}  // namespace

TEST(QuorFixture, BundlesOverfillEveryVoxelTheyCross) { checkOverfill(QuorFixtureOptions()); }

// With unequal voxel edges the same checks apply, since the required volume is the product of the
// three edges.
TEST(QuorFixture, TheAnisotropicVariantToo) {
  QuorFixtureOptions o;
  o.anisotropic();
  checkOverfill(o);
}

TEST(QuorFixture, RecordsAndPartitions) {
  TempDir dir;
  QuorFixtureOptions o;
  o.partitions = 3;
  o.sbfloat = true;
  o.setMeasurements(30);
  o.randomPathways = 10;
  o.randomPoints = 50;
  QuorFixtureFiles files;
  ASSERT_EQ(kelvane::test::writeQuorFixture(dir.path(), o, &files), "");
  ASSERT_EQ(files.partitions.size(), 3u);
  std::size_t total = 0;
  for (std::size_t r = 0; r < 3; ++r) {
    const auto& part = files.partitions[r];
    total += part.records.size();
    ASSERT_EQ(part.sbRecords.size(), part.records.size());
    quorPDBManager m(files.root);
    quorPID cursor;
    // Places the cursor at the first record of partition r. Each later read moves it on, which is
    // why the offset is compared before the pathway is fetched.
    m.initIncPDBAccess(static_cast<short>(r), cursor);
    for (const auto& rec : part.records) {
      EXPECT_EQ(cursor.nFileOffset, rec.offset);
      auto p = m.getNextIncPDBPathway(cursor);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->getNumPoints(), rec.points);
    }
  }
  // 43 records over the three partitions: the 24 true pathways, the 10 random ones asked for
  // above, and 9 others.
  EXPECT_EQ(total, 24u + 8u + 1u + 10u);
  EXPECT_EQ(kelvane::test::readFileBytes(files.truth).size(), 240u);
  std::unique_ptr<DTIVolume<float>> raw(DTIVolumeIO::loadVectorVolumeNifti(files.raw.c_str()));
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->lDim, 30u);
  // Seeded noise changes the signal, the same seed the same way.
  QuorFixtureOptions n1;
  n1.noise = 5.0;
  QuorFixtureFiles f1, f2;
  TempDir d1, d2;
  ASSERT_EQ(kelvane::test::writeQuorFixture(d1.path(), n1, &f1), "");
  ASSERT_EQ(kelvane::test::writeQuorFixture(d2.path(), n1, &f2), "");
  std::unique_ptr<DTIVolume<float>> a(DTIVolumeIO::loadVectorVolumeNifti(f1.raw.c_str()));
  std::unique_ptr<DTIVolume<float>> b(DTIVolumeIO::loadVectorVolumeNifti(f2.raw.c_str()));
  ASSERT_TRUE(a && b);
  // Two separate directories written from the same options must agree in every value, so the noise
  // depends on nothing but those options.
  EXPECT_EQ(a->data, b->data);
  EXPECT_NE(a->getScalar(0, 0, 0, 1), raw->getScalar(0, 0, 0, 1));
}
