#include "SyntheticPhantom.h"

#include "NiftiFixture.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>

namespace kelvane::test {

PhantomVoxel phantomVoxel(const PhantomOptions& o, int i, int j, int k) {
  PhantomVoxel v;
  const double (&m)[3][4] = o.tractFromGrid;
  const double p[3] = {i + 0.5, j + 0.5, k + 0.5};
  double q[3];
  for (int r = 0; r < 3; ++r) q[r] = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3];
  const double x = q[0], y = q[1];
  const double r = std::hypot(x, y);
  const double phi = std::atan2(y, x);
  // The quarter of the ring in the positive quadrant (a grid of its own
  // orientation holds no other), within the slab.
  v.inTract = x > 0 && y > 0 && std::fabs(r - o.radius) <= o.halfWidth &&
              (o.tractDepth <= 0 || (q[2] >= 0 && q[2] < o.tractDepth));
  // Directions in the tract's coordinates, turned into the grid by the
  // transposed rotation.
  const double tangent[3] = {-std::sin(phi), std::cos(phi), 0.0};
  const double radial[3] = {std::cos(phi), std::sin(phi), 0.0};
  const double normal[3] = {0.0, 0.0, 1.0};
  for (int c = 0; c < 3; ++c) {
    v.tangent[c] = static_cast<float>(m[0][c] * tangent[0] + m[1][c] * tangent[1] + m[2][c] * tangent[2]);
    v.radial[c] = static_cast<float>(m[0][c] * radial[0] + m[1][c] * radial[1] + m[2][c] * radial[2]);
    v.normal[c] = static_cast<float>(m[0][c] * normal[0] + m[1][c] * normal[1] + m[2][c] * normal[2]);
  }
  if (v.inTract) {
    if (y < 2.0) v.label = 1;       // the end of the arc on the x axis
    else if (x < 2.0) v.label = 2;  // the end on the y axis
  }
  return v;
}

namespace {

NiftiFixture baseFixture(const PhantomOptions& o, std::vector<int> dims) {
  NiftiFixture f;
  f.dims = std::move(dims);
  f.datatype = 16;
  for (int a = 0; a < 3; ++a) f.voxel[a] = o.voxelSize;
  f.qformCode = 1;
  f.sformCode = 1;
  f.qoffset[0] = -o.nx * o.voxelSize / 2;
  f.qoffset[1] = -o.ny * o.voxelSize / 2;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) f.srow[r][c] = r == c ? o.voxelSize : 0.0f;
  f.srow[0][3] = f.qoffset[0];
  f.srow[1][3] = f.qoffset[1];
  return f;
}

}  // namespace

std::string writeSyntheticPhantom(const std::string& directory, const PhantomOptions& o,
                                  PhantomFiles* files) {
  if (o.nx < 1 || o.ny < 1 || o.nz < 1 || (o.pdfComponents != 13 && o.pdfComponents != 14))
    return "bad phantom options";
  if (::mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) return "cannot create " + directory;
  // The parameters file names the volumes by an absolute directory, so that
  // the tools can run from any working directory.
  char resolved[PATH_MAX];
  if (!::realpath(directory.c_str(), resolved)) return "cannot resolve " + directory;
  PhantomFiles out;
  out.directory = std::string(resolved) + "/";
  out.params = out.directory + "params.txt";
  out.pdf = out.directory + "pdf.nii.gz";
  out.wm = out.directory + "wm.nii.gz";
  out.roi = out.directory + "roi.nii.gz";

  NiftiFixture wm = baseFixture(o, {o.nx, o.ny, o.nz});
  wm.fill([&](int x, int y, int z, int, int) { return phantomVoxel(o, x, y, z).inTract ? 1.0 : 0.0; });
  NiftiFixture roi = baseFixture(o, {o.nx, o.ny, o.nz});
  roi.fill([&](int x, int y, int z, int, int) { return double(phantomVoxel(o, x, y, z).label); });
  // 5-D with one time point: the usual layout of a vector per voxel.
  NiftiFixture pdf = baseFixture(o, {o.nx, o.ny, o.nz, 1, o.pdfComponents});
  const bool fourteen = o.pdfComponents == 14;
  pdf.fill([&](int x, int y, int z, int, int c) {
    const PhantomVoxel v = phantomVoxel(o, x, y, z);
    if (!v.inTract) return 0.0;
    if (c < 3) return double(v.normal[c]);
    if (c < 6) return double(v.radial[c - 3]);
    if (c < 9) return double(v.tangent[c - 6]);
    const int rest = fourteen ? c - 10 : c - 9;  // k, cl, spreadE2, spreadE1
    switch (rest) {
      case 0: return fourteen ? -double(o.concentration) : double(o.concentration);
      case 1: return double(o.linearity);
      case 2: return double(o.spreadE2);
      case 3: return double(o.spreadE1);
      default: return 0.0;  // the unused value of the 14-value form
    }
  });
  for (auto item : {std::make_pair(&wm, &out.wm), std::make_pair(&roi, &out.roi),
                    std::make_pair(&pdf, &out.pdf)}) {
    const std::string err = writeNifti(*item.second, *item.first);
    if (!err.empty()) return err;
  }

  std::ofstream p(out.params);
  p << "Parameters Version: 1\n"
    << "Image Directory: " << out.directory << "\n"
    << "WM Mask Filename: wm.nii.gz\n"
    << "PDF Filename: pdf.nii.gz\n"
    << "ROI Mask Filename: roi.nii.gz\n"
    << "Desired Samples: " << o.desiredSamples << "\n"
    << "Max Pathway Nodes: " << o.maxNodes << "\n"
    << "Min Pathway Nodes: " << o.minNodes << "\n"
    << "Step Size (mm): " << o.stepSize << "\n"
    << "VOI1 Starts Tracks: true\n"
    << "VOI2 Starts Tracks: true\n"
    << "Save Out Spacing: " << o.saveOutSpacing << "\n"
    << "WM Mask Threshold: " << o.wmThreshold << "\n"
    << "Absorption Rate WM: 0.9\n"
    << "Absorption Rate Penalty for NonWM: 1.38e-87\n"
    << "Local Path Segment Smoothness Standard Deviation: " << o.smoothnessDegrees << "\n"
    << "Local Path Segment Angle Cutoff (degrees): " << o.angleCutoffDegrees << "\n"
    << "ShapeFunc Params (LinMidCl,LinWidthCl,UniformS): [ 0.175, 0.15, 80 ]\n";
  p.close();
  if (!p) return "cannot write " + out.params;
  if (files) *files = out;
  return {};
}

}  // namespace kelvane::test
