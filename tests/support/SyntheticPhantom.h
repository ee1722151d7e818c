// A small synthetic tractography data set: one curved tract (a quarter circle
// in the x-y plane of the grid, through every slice, or the same tract turned
// into another orientation) with its per-voxel
// orientation-distribution volume, a white-matter mask, a region volume with
// label 1 at one end of the tract and label 2 at the other, and a version 1
// tracking-parameters file naming the three volumes.
//
// The volumes are written through nifti1_io (NiftiFixture) and the parameters
// file as plain text, independently of the library's own readers, so tests of
// those readers and of the tools can use it; the program kelvane_make_phantom
// writes the same set from the command line.
#pragma once

#include <string>

namespace kelvane::test {

struct PhantomOptions {
  int nx = 24, ny = 24, nz = 4;  // grid size, voxels
  float voxelSize = 2.0f;        // mm, the same along every axis
  float radius = 14.0f;          // arc radius about the grid's (0, 0) corner column, voxels
  float halfWidth = 2.5f;        // half thickness of the tract in the plane, voxels
  float concentration = 100.0f;  // k of every tract voxel
  float linearity = 0.6f;        // cl of every tract voxel
  float spreadE1 = 1.0f, spreadE2 = 1.0f;  // spreads towards e1 and e2 of every tract voxel
  // The tract's own coordinates of a voxel centre p (voxels) are
  // q = tractFromGrid (p, 1): a rotation and a translation, the identity by
  // default. The arc is drawn in q, spanning q.z in [0, tractDepth) (0: every
  // slice), and its directions are turned into the grid by the inverse
  // rotation, so a rotated phantom is the same tract in another orientation.
  double tractFromGrid[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  float tractDepth = 0.0f;
  int pdfComponents = 14;        // 14 (k stored negated) or 13
  // Parameters file values.
  unsigned desiredSamples = 20;
  unsigned maxNodes = 200;
  unsigned minNodes = 5;
  double stepSize = 1.0;  // mm
  unsigned saveOutSpacing = 10;
  double wmThreshold = 0.5;
  double smoothnessDegrees = 14;
  double angleCutoffDegrees = 90;
};

struct PhantomFiles {
  std::string directory;  // with a trailing "/"
  std::string params;     // params.txt
  std::string pdf;        // pdf.nii.gz
  std::string wm;         // wm.nii.gz
  std::string roi;        // roi.nii.gz
};

// What the phantom holds at a voxel.
struct PhantomVoxel {
  bool inTract = false;
  int label = 0;        // 1, 2 or 0
  float tangent[3];     // the tract's direction (e3), unit
  float radial[3];      // e2
  float normal[3];      // e1, normal to the arc's plane
};
PhantomVoxel phantomVoxel(const PhantomOptions& options, int i, int j, int k);

// Writes the four files into directory (created when missing). Returns an
// empty string on success, else the reason.
std::string writeSyntheticPhantom(const std::string& directory, const PhantomOptions& options,
                                  PhantomFiles* files = nullptr);

// The older tool family's set of the same arc: tensors (4-D, Dxx, Dyy, Dzz,
// Dxy, Dxz, Dyz; major axis along the tract, isotropic outside it), their FA,
// the 14 PDF parameters as a 4-D image, a mask of both end regions and an
// older parameters file whose boxes cover the two regions. The arc and the
// regions are those of PhantomOptions in voxel units; the older set has its
// own anisotropic voxel sizes and sform offsets (mm, the origin in voxel
// units being offset / voxel size per axis).
struct OlderPhantomOptions {
  float voxel[3] = {1.9f, 2.2f, 2.5f};
  float sformOffset[3] = {-21.85f, 13.2f, -3.75f};
  double axial = 1.7e-3, radial = 0.3e-3, isotropic = 0.7e-3;  // tensor eigenvalues
  // Parameters file values.
  std::string samplerType = "MCMC";
  bool computeFA = false;
  unsigned desiredSamples = 20, burnIn = 10, skipSamples = 1;
  unsigned maxNodes = 60, minNodes = 10, saveOutSpacing = 10, startPathTries = 200;
  double stepSize = 1.0;
  unsigned translateWeight = 1;  // the translation's weight among the mutations
  std::string invTemps = "[ 1 ]";
  bool startValid = true, endValid = true;
};

struct OlderPhantomFiles {
  std::string directory;  // with a trailing "/"
  std::string params;     // older_params.txt
  std::string tensors;    // older_tensors.nii.gz
  std::string fa;         // older_fa.nii.gz
  std::string pdf;        // older_pdf.nii.gz
  std::string mask;       // older_mask.nii.gz
  float startPos[3], startSize[3], endPos[3], endSize[3];  // voxel units
};

// The box (centre and size, voxel units) through the centres of the voxels of
// a region label (1 or 2); false when the label has no voxel.
bool phantomRegionBox(const PhantomOptions& options, int label, float pos[3], float size[3]);
// FA of an axially symmetric tensor of eigenvalues (a, r, r).
double phantomFA(double axial, double radial);

// Phantom options with the arc moved in from the grid's faces by margin
// voxels (zMargin along z): fewer of the older sampler's growths step off the
// PDF parameters' grid (each is a refused proposal).
inline PhantomOptions arcClearOfTheFaces(PhantomOptions o, int margin, int zMargin) {
  o.tractFromGrid[0][3] = -margin;
  o.tractFromGrid[1][3] = -margin;
  o.tractFromGrid[2][3] = -zMargin;
  o.tractDepth = static_cast<float>(o.nz - 2 * zMargin);
  return o;
}

std::string writeOlderPhantomSet(const std::string& directory, const PhantomOptions& arc,
                                 const OlderPhantomOptions& older, OlderPhantomFiles* files = nullptr);

}  // namespace kelvane::test
