// The older phantom set loads through the older library as written: grid,
// voxel sizes, origin, tensors along the tract, FA, PDF parameters, mask
// and parameters file agree with each other.
#include <gtest/gtest.h>

#include <cmath>

#include "SyntheticPhantom.h"
#include "TempDir.h"
#include "legacy/pathlib/DTIMath.h"
#include "legacy/pathlib/DTIStats.h"
#include "legacy/pathlib/DTITractParamsFile.h"
#include "legacy/pathlib/DTIVolumeIO.h"

using namespace kelvane::test;

// Writes a phantom set to a temporary directory, reads its parameters file and loads the four
// volumes by the names found there, so a wrong name in that file fails the test as well. Geometry
// is compared first, then each voxel against phantomVoxel(), which serves as the reference for
// labels and tract direction. The region boxes are checked last.
TEST(OlderPhantom, LoadsConsistently) {
  TempDir dir;
  PhantomOptions arc;
  OlderPhantomOptions older;
  OlderPhantomFiles files;
  ASSERT_EQ(writeOlderPhantomSet(dir.path(), arc, older, &files), "");
  auto params = legacy::DTITractParamsFile::load060822(files.params.c_str());
  EXPECT_EQ(params->_tensor_filename, files.tensors);
  EXPECT_EQ(params->_sampler_type, MCMC);
  EXPECT_EQ(params->_start_voi_pos[0], files.startPos[0]);

  double o[3], oFA[3], oPDF[3], oMask[3];
  auto tensors = legacy::DTIVolumeIO::loadVolumeNifti(params->_tensor_filename.c_str(), o);
  auto fa = legacy::DTIVolumeIO::loadScalarVolumeNifti(params->_fa_filename.c_str(), oFA);
  auto pdf = legacy::DTIVolumeIO::loadVectorVolumeNifti(params->_pdf_filename.c_str(), oPDF);
  auto mask = legacy::DTIVolumeIO::loadScalarVolumeNifti(params->_voi_mask_filename.c_str(), oMask);
  // Stops here on a failed load, since the pointers are dereferenced from now on.
  ASSERT_TRUE(tensors && fa && pdf && mask);
  for (int a = 0; a < 3; ++a) {
    // Float division before widening, as the comparison is exact.
    EXPECT_EQ(o[a], double(older.sformOffset[a] / older.voxel[a]));
    EXPECT_EQ(oFA[a], o[a]);
    EXPECT_EQ(oPDF[a], o[a]);
  }
  double v[3];
  tensors->getVoxelSize(v[0], v[1], v[2]);
  EXPECT_FLOAT_EQ(float(v[2]), 2.5f);
  unsigned nx, ny, nz;
  pdf->getDimension(nx, ny, nz);
  EXPECT_EQ(nx, unsigned(arc.nx));
  EXPECT_NO_THROW(legacy::DTIStats::requirePDFVolume(pdf.get()));

  // Anisotropy recomputed from the loaded tensors, to hold against the stored FA volume.
  auto computed = legacy::DTIScalarVolume::compute(tensors.get());
  int tract = 0, regions = 0;
  for (int z = 0; z < arc.nz; ++z)
    for (int y = 0; y < arc.ny; ++y)
      for (int x = 0; x < arc.nx; ++x) {
        const PhantomVoxel pv = phantomVoxel(arc, x, y, z);
        EXPECT_NEAR(fa->getScalar(x, y, z), computed->getScalar(x, y, z), 1e-5);
        EXPECT_EQ(mask->getScalar(x, y, z) > 0, pv.label > 0);
        if (pv.label > 0) ++regions;
        if (!pv.inTract) continue;
        ++tract;
        const legacy::DTIVector e = legacy::DTIMath::getMajorEigenvector(tensors->getTensor(x, y, z));
        // The eigenvector may point either way along the tract, so the absolute cosine is
        // compared; 1 means parallel.
        EXPECT_NEAR(std::fabs(e[0] * pv.tangent[0] + e[1] * pv.tangent[1]), 1.0, 1e-4);
        const float* p = pdf->getVectorElements(x, y, z);
        // Element 6 is the x part of the tangent and element 10 the negated concentration.
        EXPECT_EQ(p[6], pv.tangent[0]);
        EXPECT_EQ(p[10], -arc.concentration);
      }
  // Without these counts an empty tract or empty regions would let the loop pass with nothing
  // compared.
  EXPECT_GT(tract, 50);
  EXPECT_GT(regions, 4);
  // The boxes hold the region voxels and lie inside the grid.
  const legacy::DTIVector lo = legacy::makeVector(files.startPos[0] - files.startSize[0] / 2,
                                                  files.startPos[1] - files.startSize[1] / 2,
                                                  files.startPos[2] - files.startSize[2] / 2);
  // For the start box its low corner is tested, the centre less half the size; for the end region
  // only the position itself.
  EXPECT_TRUE(tensors->inBounds(lo));
  EXPECT_TRUE(tensors->inBounds(params->_end_voi_pos));
}
