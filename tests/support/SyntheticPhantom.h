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

}  // namespace kelvane::test
