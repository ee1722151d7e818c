/*
 * Computes an arc-shaped tract voxel by voxel and writes it as NIfTI volumes with a text
 * parameters file, in two layouts. phantomVoxel holds the geometry, and both writers and
 * phantomRegionBox call it, so masks, directions and region boxes agree. Each writer checks its
 * options, resolves the directory, fills its volumes in memory, writes them and writes the
 * parameters file last. The first failure is returned as text, leaving files already written in
 * place, and the caller's file list is set only on success.
 */
#include "SyntheticPhantom.h"

#include "NiftiFixture.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace kelvane::test {

// Maps the voxel's centre into the tract's coordinates, tests it there against the ring, and turns
// the local directions back into the grid. The directions are set for voxels outside the tract
// too, so callers must check inTract.
PhantomVoxel phantomVoxel(const PhantomOptions& o, int i, int j, int k) {
  PhantomVoxel v;
  const double (&m)[3][4] = o.tractFromGrid;
  // Centres lie at half indices. With the default options voxel (13, 1, 0) has its centre at
  // (13.5, 1.5, 0.5), so r is about 13.58, within 2.5 of the radius 14, and y below 2 gives it
  // label 1. Voxel (13, 3, 0) has r of about 13.95 and is in the tract with label 0.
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
  // Points away from the arc's centre. At phi = 0 this is (1, 0, 0) and the tangent is (0, 1, 0).
  const double radial[3] = {std::cos(phi), std::sin(phi), 0.0};
  const double normal[3] = {0.0, 0.0, 1.0};
  for (int c = 0; c < 3; ++c) {
    // Sums down column c of m, which applies the transpose. The translation in m[r][3] stays out
    // because directions do not depend on the origin. The results keep unit length only while the
    // 3x3 part of tractFromGrid is a rotation.
    v.tangent[c] = static_cast<float>(m[0][c] * tangent[0] + m[1][c] * tangent[1] + m[2][c] * tangent[2]);
    v.radial[c] = static_cast<float>(m[0][c] * radial[0] + m[1][c] * radial[1] + m[2][c] * radial[2]);
    v.normal[c] = static_cast<float>(m[0][c] * normal[0] + m[1][c] * normal[1] + m[2][c] * normal[2]);
  }
  if (v.inTract) {
    // Measured in the tract's coordinates, so a turned phantom keeps its labels at the same ends.
    // The y test comes first: a voxel with both x and y below 2 would get label 1.
    if (y < 2.0) v.label = 1;       // the end of the arc on the x axis
    else if (x < 2.0) v.label = 2;  // the end on the y axis
  }
  return v;
}

namespace {

// A float32 fixture with both transforms: the given voxel sizes on the
// diagonal and the given offsets (mm) as the translation.
NiftiFixture gridFixture(std::vector<int> dims, const float voxel[3], const float offset[3]) {
  NiftiFixture f;
  f.dims = std::move(dims);
  f.datatype = 16;
  f.qformCode = 1;
  f.sformCode = 1;
  // The same voxel sizes and offsets go into the qform fields and the sform rows, so that a reader
  // using either gets the same scale and translation.
  for (int r = 0; r < 3; ++r) {
    f.voxel[r] = voxel[r];
    f.qoffset[r] = offset[r];
    for (int c = 0; c < 3; ++c) f.srow[r][c] = r == c ? voxel[r] : 0.0f;
    f.srow[r][3] = offset[r];
  }
  return f;
}

// Creates directory when missing; *absolute receives its resolved path with a
// trailing "/". The parameters files name the volumes by that path, so that
// the tools can run from any working directory. Empty on success, else why not.
std::string makeAbsoluteDirectory(const std::string& directory, std::string* absolute) {
  // Creates only the last folder of the path, so its parent must exist. A path that is already
  // there is accepted.
  if (::mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) return "cannot create " + directory;
  char resolved[PATH_MAX];
  if (!::realpath(directory.c_str(), resolved)) return "cannot resolve " + directory;
  *absolute = std::string(resolved) + "/";
  return {};
}

NiftiFixture baseFixture(const PhantomOptions& o, std::vector<int> dims) {
  const float voxel[3] = {o.voxelSize, o.voxelSize, o.voxelSize};
  // Centres the grid on 0 in x and y, while z starts at 0: 24 voxels of 2 mm give an offset of -24
  // mm.
  const float offset[3] = {-o.nx * o.voxelSize / 2, -o.ny * o.voxelSize / 2, 0.0f};
  return gridFixture(std::move(dims), voxel, offset);
}

}  // namespace

std::string writeSyntheticPhantom(const std::string& directory, const PhantomOptions& o,
                                  PhantomFiles* files) {
  // Checked before anything is created on disk. The component mapping below handles only the 13-
  // and 14-value forms.
  if (o.nx < 1 || o.ny < 1 || o.nz < 1 || (o.pdfComponents != 13 && o.pdfComponents != 14))
    return "bad phantom options";
  PhantomFiles out;
  const std::string dirError = makeAbsoluteDirectory(directory, &out.directory);
  if (!dirError.empty()) return dirError;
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
    // Nine direction values come first in both forms, in the order e1, e2, e3: normal, radial,
    // tangent.
    if (c < 3) return double(v.normal[c]);
    if (c < 6) return double(v.radial[c - 3]);
    if (c < 9) return double(v.tangent[c - 6]);
    // In the 14-value form c = 9 gives rest = -1 and falls to the default, and c = 10 holds the
    // negated k. In the 13-value form c = 9 already holds k, with its sign kept. Both forms end
    // with spreadE1 at rest = 3.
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
    // Stops at the first volume that fails, before the parameters file that would name it is
    // written.
    const std::string err = writeNifti(*item.second, *item.first);
    if (!err.empty()) return err;
  }

  std::ofstream p(out.params);
  // The volume names are relative to the Image Directory line, unlike the full paths in the older
  // set's file.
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
  // Closed before the test so that a failed final flush is caught too; the one check then covers
  // opening, writing and closing.
  p.close();
  if (!p) return "cannot write " + out.params;
  if (files) *files = out;
  return {};
}

bool phantomRegionBox(const PhantomOptions& o, int label, float pos[3], float size[3]) {
  // Starts inside out, so the first matching voxel sets both bounds on every axis. A hi[0] still
  // at -1 afterwards means that no voxel matched.
  int lo[3] = {o.nx, o.ny, o.nz}, hi[3] = {-1, -1, -1};
  for (int k = 0; k < o.nz; ++k)
    for (int j = 0; j < o.ny; ++j)
      for (int i = 0; i < o.nx; ++i) {
        if (phantomVoxel(o, i, j, k).label != label) continue;
        const int v[3] = {i, j, k};
        for (int a = 0; a < 3; ++a) {
          lo[a] = std::min(lo[a], v[a]);
          hi[a] = std::max(hi[a], v[a]);
        }
      }
  if (hi[0] < 0) return false;
  for (int a = 0; a < 3; ++a) {
    pos[a] = (lo[a] + hi[a]) / 2.0f;
    // The distance between the outermost voxel centres, one less than the number of voxels, so a
    // region one voxel thick has size 0. With the default options label 1 covers i 11 to 15, j 0
    // to 1 and k 0 to 3, giving the centre (13, 0.5, 1.5) and the size (4, 1, 3).
    size[a] = static_cast<float>(hi[a] - lo[a]);
  }
  return true;
}

// Compares the eigenvalues' spread about their mean with their overall length; the factor makes
// the result 1 when r is 0. The default eigenvalues 1.7e-3 and 0.3e-3 give about 0.799, and equal
// ones give 0.
double phantomFA(double a, double r) {
  const double m = (a + 2 * r) / 3;
  const double dev = std::sqrt((a - m) * (a - m) + 2 * (r - m) * (r - m));
  const double len = std::sqrt(a * a + 2 * r * r);
  // An all but zero tensor gives 0 instead of a division by zero.
  return len > 1e-10 ? dev * 1.224744871391589 / len : 0.0;
}

namespace {

// Takes the voxel sizes and offsets as given, without centring. The arc is defined in voxel units,
// so unequal sizes stretch it in millimetres.
NiftiFixture olderFixture(const OlderPhantomOptions& o, std::vector<int> dims) {
  return gridFixture(std::move(dims), o.voxel, o.sformOffset);
}

std::string vectorText(const float v[3]) {
  std::ostringstream s;
  s << v[0] << ", " << v[1] << ", " << v[2];
  return s.str();
}

}  // namespace

std::string writeOlderPhantomSet(const std::string& directory, const PhantomOptions& arc,
                                 const OlderPhantomOptions& o, OlderPhantomFiles* files) {
  // pdfComponents is not checked, since this set writes 14 values whatever it says.
  if (arc.nx < 1 || arc.ny < 1 || arc.nz < 1) return "bad phantom options";
  OlderPhantomFiles out;
  const std::string dirError = makeAbsoluteDirectory(directory, &out.directory);
  if (!dirError.empty()) return dirError;
  out.params = out.directory + "older_params.txt";
  out.tensors = out.directory + "older_tensors.nii.gz";
  out.fa = out.directory + "older_fa.nii.gz";
  out.pdf = out.directory + "older_pdf.nii.gz";
  out.mask = out.directory + "older_mask.nii.gz";
  // Found before any volume is filled, so an arc that misses the grid or lacks an end fails
  // without writing files. The directory may have been created by then.
  if (!phantomRegionBox(arc, 1, out.startPos, out.startSize) || !phantomRegionBox(arc, 2, out.endPos, out.endSize))
    return "the phantom's arc has no end regions";

  // Tensor (x, y, z): lambda_r I + (lambda_a - lambda_r) t t^T in the tract, isotropic outside.
  NiftiFixture tensors = olderFixture(o, {arc.nx, arc.ny, arc.nz, 6});
  // The component is the fourth index because this volume is 4-D; in the 5-D volume of
  // writeSyntheticPhantom it is the fifth.
  tensors.fill([&](int x, int y, int z, int c, int) {
    const PhantomVoxel v = phantomVoxel(arc, x, y, z);
    // The six distinct elements of the symmetric tensor: the diagonal first, then xy, xz and yz.
    // For a tangent of (0, 1, 0) and the default eigenvalues, c = 1 gives 0.3e-3 + 1.4e-3 =
    // 1.7e-3, c = 0 gives 0.3e-3 and c = 3 gives 0.
    static const int rows[6] = {0, 1, 2, 0, 0, 1}, cols[6] = {0, 1, 2, 1, 2, 2};
    const int r = rows[c], k = cols[c];
    if (!v.inTract) return r == k ? o.isotropic : 0.0;
    return (r == k ? o.radial : 0.0) + (o.axial - o.radial) * double(v.tangent[r]) * double(v.tangent[k]);
  });
  // One value serves the whole tract, because its tensors differ only in direction. The isotropic
  // tensors outside have an FA of 0.
  const double tractFA = phantomFA(o.axial, o.radial);
  NiftiFixture fa = olderFixture(o, {arc.nx, arc.ny, arc.nz});
  fa.fill([&](int x, int y, int z, int, int) { return phantomVoxel(arc, x, y, z).inTract ? tractFA : 0.0; });
  NiftiFixture mask = olderFixture(o, {arc.nx, arc.ny, arc.nz});
  // Both ends share the value 1 here; the start and end boxes in the parameters file tell them
  // apart.
  mask.fill([&](int x, int y, int z, int, int) { return phantomVoxel(arc, x, y, z).label > 0 ? 1.0 : 0.0; });
  NiftiFixture pdf = olderFixture(o, {arc.nx, arc.ny, arc.nz, 14});
  pdf.fill([&](int x, int y, int z, int c, int) {
    const PhantomVoxel v = phantomVoxel(arc, x, y, z);
    if (!v.inTract) return 0.0;
    // A fixed z axis, equal to v.normal as long as tractFromGrid turns the arc about z only.
    if (c < 3) return c == 2 ? 1.0 : 0.0;           // axis A: across the plane of the arc
    if (c < 6) return double(v.radial[c - 3]);      // axis B
    if (c < 9) return double(v.tangent[c - 6]);     // axis C: along the tract
    // c = 9 falls to the default and stays 0, as in the 14-value form of the other writer.
    switch (c) {
      case 10: return -double(arc.concentration);  // q, zero or negative
      case 11: return double(arc.linearity);
      case 12: case 13: return 1.0;                  // weights w1, w2
      default: return 0.0;
    }
  });
  for (auto item : {std::make_pair(&tensors, &out.tensors), std::make_pair(&fa, &out.fa),
                    std::make_pair(&mask, &out.mask), std::make_pair(&pdf, &out.pdf)}) {
    const std::string err = writeNifti(*item.second, *item.first);
    if (!err.empty()) return err;
  }

  std::ofstream p(out.params);
  p << "Tensor Filename: " << out.tensors << "\n"
    << "FA Filename: " << out.fa << "\n"
    << "PDF Filename: " << out.pdf << "\n"
    << "VOI Mask Filename: " << out.mask << "\n"
    << "Compute FA: " << (o.computeFA ? "true" : "false") << "\n"
    << "Sampler Type (SISR, MCMC): " << o.samplerType << "\n"
    << "Desired Samples: " << o.desiredSamples << "\n"
    << "Burn-In: " << o.burnIn << "\n"
    << "Max Pathway Nodes: " << o.maxNodes << "\n"
    << "Min Pathway Nodes: " << o.minNodes << "\n"
    << "Step Size (mm): " << o.stepSize << "\n"
    << "Skip Samples: " << o.skipSamples << "\n"
    << "Start VOI Pos (ijk): " << vectorText(out.startPos) << "\n"
    << "Start VOI Size (ijk): " << vectorText(out.startSize) << "\n"
    << "Start Valid Cortex VOI: " << (o.startValid ? "true" : "false") << "\n"
    << "End VOI Pos (ijk): " << vectorText(out.endPos) << "\n"
    << "End VOI Size (ijk): " << vectorText(out.endSize) << "\n"
    << "End Valid Cortex VOI: " << (o.endValid ? "true" : "false") << "\n"
    << "translateMut: " << o.translateWeight << "\n"
    << "ISRMut: 1\n"
    << "ESRMut: 10\n"
    << "Temp Swap Prob: 0.1\n"
    << "Inv Temp Vec: " << o.invTemps << "\n"
    << "Start Path Tries: " << o.startPathTries << "\n"
    << "Save Out Spacing: " << o.saveOutSpacing << "\n"
    << "FA Absorption Threshold for WM/GM spec" "ification: 0.15\n"
    << "Absorption Rate Normal: 0.9\n"
    << "Absorption Rate Penalty for GM: 1.38e-87\n"
    << "Local Path Segment Smoothness Standard Deviation: 0.628\n"
    << "ShapeFunc Params (LinMidCl,LinWidthCl,UniformS): [ 0.175, 0.15, 80 ]\n";
  p.close();
  if (!p) return "cannot write " + out.params;
  // Copied only now, so a failed call leaves the caller's structure as it was.
  if (files) *files = out;
  return {};
}

}  // namespace kelvane::test
