// Data sets for the generator's tests, with anisotropic voxels and transform
// offsets on every axis so that a sign or an offset mixed up between axes
// shows in the results:
//  - the arc phantom of the shared writer, rewritten with anisotropic voxels
//    (each voxel's principal direction is the tract's tangent in millimetres);
//  - a straight tube along x of one voxel cross-section, whose labels and
//    white matter are set per x slab, for exact cadence, voxel-mode and
//    refusal cases.
// Parameters files are written here as plain text, with every key settable.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ByteOrder.h"
#include "NiftiFixture.h"
#include "SyntheticPhantom.h"
#include "TempDir.h"

namespace velquist_test {

using kelvane::test::NiftiFixture;

struct Grid {
  float voxel[3] = {2.0f, 1.5f, 3.0f};      // mm
  float offset[3] = {-30.0f, 12.5f, -7.0f};  // world position of voxel (0, 0, 0)'s centre
};

inline NiftiFixture gridFixture(const Grid& g, std::vector<int> dims) {
  NiftiFixture f;
  f.dims = std::move(dims);
  f.datatype = 16;
  for (int a = 0; a < 3; ++a) {
    f.voxel[a] = g.voxel[a];
    f.qoffset[a] = g.offset[a];
    for (int c = 0; c < 4; ++c) f.srow[a][c] = c == a ? g.voxel[a] : 0.0f;
    f.srow[a][3] = g.offset[a];
  }
  return f;
}

// Every key of a version 1 parameters file.
struct Params {
  std::string directory;  // with a trailing "/"
  std::string wm = "wm.nii.gz", pdf = "pdf.nii.gz", roi = "roi.nii.gz";
  unsigned desiredSamples = 20;
  unsigned maxNodes = 200;
  unsigned minNodes = 5;
  double stepSize = 1.0;
  bool voi1Starts = true, voi2Starts = true;
  unsigned saveOutSpacing = 10;
  double wmThreshold = 0.5;
  double smoothnessDegrees = 14;
  double angleCutoffDegrees = 90;
};

inline void writeParams(const std::string& path, const Params& p) {
  std::ofstream f(path);
  f << "Parameters Version: 1\n"
    << "Image Directory: " << p.directory << "\n"
    << "WM Mask Filename: " << p.wm << "\n"
    << "PDF Filename: " << p.pdf << "\n"
    << "ROI Mask Filename: " << p.roi << "\n"
    << "Desired Samples: " << p.desiredSamples << "\n"
    << "Max Pathway Nodes: " << p.maxNodes << "\n"
    << "Min Pathway Nodes: " << p.minNodes << "\n"
    << "Step Size (mm): " << p.stepSize << "\n"
    << "VOI1 Starts Tracks: " << (p.voi1Starts ? "true" : "false") << "\n"
    << "VOI2 Starts Tracks: " << (p.voi2Starts ? "true" : "false") << "\n"
    << "Save Out Spacing: " << p.saveOutSpacing << "\n"
    << "WM Mask Threshold: " << p.wmThreshold << "\n"
    << "Absorption Rate WM: 0.9\n"
    << "Absorption Rate Penalty for NonWM: 1.38e-87\n"
    << "Local Path Segment Smoothness Standard Deviation: " << p.smoothnessDegrees << "\n"
    << "Local Path Segment Angle Cutoff (degrees): " << p.angleCutoffDegrees << "\n"
    << "ShapeFunc Params (LinMidCl,LinWidthCl,UniformS): [ 0.175, 0.15, 80 ]\n";
  ASSERT_TRUE(f.good());
}

// ---- the arc phantom --------------------------------------------------------------

struct ArcSet {
  kelvane::test::PhantomOptions options;
  Grid grid;
  Params params;
  std::string paramsPath;
};

// The shared phantom's volumes rewritten on the anisotropic grid. With
// blocked, the white matter is cut across the middle of the arc: no pathway
// can join the regions.
inline ArcSet writeArc(const std::string& dir, unsigned desired = 20, unsigned spacing = 10, bool blocked = false,
                       int pdfComponents = 14) {
  ArcSet s;
  s.options.desiredSamples = desired;
  s.options.saveOutSpacing = spacing;
  s.options.pdfComponents = pdfComponents;
  s.options.nz = 3;
  kelvane::test::PhantomFiles files;
  const std::string err = kelvane::test::writeSyntheticPhantom(dir, s.options, &files);
  EXPECT_EQ(err, "");
  const auto& o = s.options;
  const Grid& g = s.grid;

  const auto voxel = [&](int x, int y, int z) { return kelvane::test::phantomVoxel(o, x, y, z); };
  const auto cut = [&](int x, int y) {
    const double phi = std::atan2(y + 0.5, x + 0.5) * 180 / M_PI;
    return blocked && phi > 40 && phi < 50;
  };
  NiftiFixture wm = gridFixture(g, {o.nx, o.ny, o.nz});
  wm.fill([&](int x, int y, int z, int, int) { return voxel(x, y, z).inTract && !cut(x, y) ? 1.0 : 0.0; });
  NiftiFixture roi = gridFixture(g, {o.nx, o.ny, o.nz});
  roi.fill([&](int x, int y, int z, int, int) { return double(voxel(x, y, z).label); });
  NiftiFixture pdf = gridFixture(g, {o.nx, o.ny, o.nz, 1, pdfComponents});
  const bool fourteen = pdfComponents == 14;
  pdf.fill([&](int x, int y, int z, int, int c) {
    const auto v = voxel(x, y, z);
    if (!v.inTract) return 0.0;
    // The tangent in millimetres, and the in-plane normal to it.
    double t[3] = {v.tangent[0] * g.voxel[0], v.tangent[1] * g.voxel[1], 0.0};
    const double len = std::hypot(t[0], t[1]);
    t[0] /= len;
    t[1] /= len;
    const double e[9] = {0, 0, 1, t[1], -t[0], 0, t[0], t[1], 0};
    if (c < 9) return e[c];
    const int rest = fourteen ? c - 10 : c - 9;
    switch (rest) {
      case 0: return fourteen ? -double(o.concentration) : double(o.concentration);
      case 1: return double(o.linearity);
      case 2: return 1.0;
      case 3: return 1.0;
      default: return 0.0;
    }
  });
  for (auto item : {std::make_pair(&wm, &files.wm), std::make_pair(&roi, &files.roi),
                    std::make_pair(&pdf, &files.pdf)})
    EXPECT_EQ(kelvane::test::writeNifti(*item.second, *item.first), "");

  s.params.directory = files.directory;
  s.params.desiredSamples = desired;
  s.params.saveOutSpacing = spacing;
  s.params.maxNodes = o.maxNodes;
  s.params.minNodes = o.minNodes;
  s.params.stepSize = o.stepSize;
  s.params.wmThreshold = o.wmThreshold;
  s.paramsPath = files.params;
  writeParams(s.paramsPath, s.params);
  return s;
}

// ---- the tube -------------------------------------------------------------------------

struct Tube {
  int nx = 11;
  std::vector<int> labels;  // per x slab; default 1 at 0, 2 at the last slab
  std::vector<float> wm;    // per x slab; default 1
  int noPdfAt = -1;         // x slab without distribution
  double everyPdfValue = 0; // when not 0: every value of every PDF record
  int unusableAt = -1;      // x slab whose record the direction sampler cannot draw from (values of 3e38)
  int components = 14;
  Grid grid;
};

// One voxel across (1 x 1 in y and z), principal direction x, concentration
// beyond the sampler's limit; writes pdf, wm and roi into dir and returns
// the parameters (step one voxel along x) for writeParams.
inline Params writeTube(const std::string& dir, Tube t) {
  if (t.labels.empty()) {
    t.labels.assign(t.nx, 0);
    t.labels.front() = 1;
    t.labels.back() = 2;
  }
  if (t.wm.empty()) t.wm.assign(t.nx, 1.0f);
  NiftiFixture wm = gridFixture(t.grid, {t.nx, 1, 1});
  wm.fill([&](int x, int, int, int, int) { return double(t.wm[x]); });
  NiftiFixture roi = gridFixture(t.grid, {t.nx, 1, 1});
  roi.fill([&](int x, int, int, int, int) { return double(t.labels[x]); });
  NiftiFixture pdf = gridFixture(t.grid, {t.nx, 1, 1, 1, t.components});
  pdf.fill([&](int x, int, int, int, int c) {
    if (x == t.noPdfAt) return 0.0;
    if (t.everyPdfValue != 0) return t.everyPdfValue;
    if (x == t.unusableAt) return 3e38;
    const double e[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    if (c < 9) return e[c];
    if (t.components == 14) {
      const double rest[5] = {0, -1000, 0.9, 1, 1};
      return c - 9 < 5 ? rest[c - 9] : 0.0;
    }
    const double rest[4] = {1000, 0.9, 1, 1};
    return c - 9 < 4 ? rest[c - 9] : 0.0;
  });
  EXPECT_EQ(kelvane::test::writeNifti(dir + "/wm.nii.gz", wm), "");
  EXPECT_EQ(kelvane::test::writeNifti(dir + "/roi.nii.gz", roi), "");
  EXPECT_EQ(kelvane::test::writeNifti(dir + "/pdf.nii.gz", pdf), "");
  Params p;
  p.directory = dir + "/";
  p.stepSize = t.grid.voxel[0];
  p.minNodes = 2;
  p.maxNodes = static_cast<unsigned>(t.nx) + 5;
  p.wmThreshold = 0.5;
  return p;
}

// ---- reading outputs back ------------------------------------------------------------

struct Record {
  std::vector<double> stats;
  std::vector<float> points;  // x, y, z per point
  std::int32_t algo = -1, seedIndex = -1;
};

// A .pdb file read through its offset table, with every structural check.
struct PdbFile {
  std::int32_t headerSize = 0, numStats = 0, numAlgos = 0, version = 0, count = 0;
  double xform[16] = {};
  std::vector<std::uint64_t> offsets;
  std::vector<Record> records;
};

inline PdbFile readPdb(const std::string& path) {
  using kelvane::loadLE;
  const std::vector<unsigned char> b = kelvane::test::readFileBytes(path);
  PdbFile f;
  EXPECT_GE(b.size(), 144u);
  if (b.size() < 144) return f;
  f.headerSize = loadLE<std::int32_t>(b.data());
  for (int i = 0; i < 16; ++i) f.xform[i] = loadLE<double>(b.data() + 4 + 8 * i);
  f.numStats = loadLE<std::int32_t>(b.data() + 132);
  f.numAlgos = loadLE<std::int32_t>(b.data() + 136 + 528 * f.numStats);
  f.version = loadLE<std::int32_t>(b.data() + f.headerSize - 4);
  f.count = loadLE<std::int32_t>(b.data() + f.headerSize);
  EXPECT_EQ(f.headerSize, 144 + 528 * f.numStats + 516 * f.numAlgos);
  EXPECT_GE(f.count, 0);
  const std::size_t table = b.size() - 8 * static_cast<std::size_t>(f.count);
  for (int i = 0; i < f.count; ++i) f.offsets.push_back(loadLE<std::uint64_t>(b.data() + table + 8 * i));
  std::uint64_t expectAt = static_cast<std::uint64_t>(f.headerSize) + 4;
  for (std::uint64_t off : f.offsets) {
    EXPECT_EQ(off, expectAt);  // records follow each other without gaps
    if (off != expectAt || off + 16 > table) break;
    const unsigned char* r = b.data() + off;
    const std::uint32_t R = loadLE<std::uint32_t>(r);
    EXPECT_EQ(R, 12u + 8u * static_cast<std::uint32_t>(f.numStats));
    Record rec;
    const std::int32_t n = loadLE<std::int32_t>(r + 4);
    rec.algo = loadLE<std::int32_t>(r + 8);
    rec.seedIndex = loadLE<std::int32_t>(r + 12);
    for (int s = 0; s < f.numStats; ++s) rec.stats.push_back(loadLE<double>(r + 16 + 8 * s));
    const unsigned char* pts = r + 4 + R;
    if (n < 0 || pts + 24 * static_cast<std::size_t>(n) > b.data() + table) {
      ADD_FAILURE() << "record runs past the offset table";
      break;
    }
    for (int i = 0; i < 3 * n; ++i) rec.points.push_back(static_cast<float>(loadLE<double>(pts + 8 * i)));
    expectAt = static_cast<std::uint64_t>(pts - b.data()) + 24u * static_cast<std::uint64_t>(n);
    f.records.push_back(std::move(rec));
  }
  EXPECT_EQ(expectAt, table);  // the table follows the last record
  return f;
}

// The records of an uncompressed float stream.
inline std::vector<Record> readBfloat(const std::string& path) {
  const std::vector<unsigned char> b = kelvane::test::readFileBytes(path);
  std::vector<Record> out;
  std::size_t at = 0;
  const auto word = [&](std::size_t i) { return kelvane::loadBE<float>(b.data() + i * 4); };
  const std::size_t words = b.size() / 4;
  EXPECT_EQ(b.size() % 4, 0u);
  while (at + 2 <= words) {
    const std::size_t s = static_cast<std::size_t>(word(at)), n = static_cast<std::size_t>(word(at + 1));
    if (at + 2 + s + 3 * n > words) {
      ADD_FAILURE() << "truncated record";
      break;
    }
    Record r;
    for (std::size_t i = 0; i < s; ++i) r.stats.push_back(word(at + 2 + i));
    for (std::size_t i = 0; i < 3 * n; ++i) r.points.push_back(word(at + 2 + s + i));
    out.push_back(std::move(r));
    at += 2 + s + 3 * n;
  }
  EXPECT_EQ(at, words);
  return out;
}

}  // namespace velquist_test
