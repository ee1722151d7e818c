/*
 * Writes a small synthetic diffusion data set whose right answers are known: image volumes,
 * b-values and b-vectors, pathway partitions and a list of the pathways that lie in a bundle. The
 * options fix the geometry through bundlesOf(), and the volumes, the grey-matter ends and the true
 * pathways are derived from it, so they agree with each other. Noise and random pathways draw from
 * one generator seeded by the options, which makes the order of draws part of the output. Pathways
 * are written last, since their byte offsets become the ids in the truth file.
 */
#include "QuorFixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>

#include "ByteOrder.h"
#include "DTIPathway.h"
#include "DTIPathwayIO.h"
#include "NiftiFixture.h"

namespace kelvane::test {

namespace {

// A straight row of voxels. other and fixed go together by index: fixed[i] is the coordinate on
// axis other[i]. Both first and last belong to the row.
struct Bundle {
  int axis;          // 0, 1, 2
  int other[2];      // the two other axes, ascending
  int fixed[2];      // their voxel coordinates
  int first, last;   // voxel range along the axis
};

// sub holds a low and a high voxel index for each axis in turn, both inclusive, and is clamped to
// the image: with 10 voxels, 2..20 becomes 2..9.
int boxLo(const QuorFixtureOptions& o, int a) { return std::max(0, o.sub[2 * a]); }
int boxHi(const QuorFixtureOptions& o, int a) { return std::min(o.dims[a] - 1, o.sub[2 * a + 1]); }

std::vector<Bundle> bundlesOf(const QuorFixtureOptions& o) {
  std::vector<Bundle> out;
  if (!o.bundles) return out;
  // Truncates to a voxel index: in a box 0..9, .3, .6 and .7 give 2, 5 and 6. The rows stay apart
  // when the box is at least three voxels wide on each axis.
  const auto at = [&](int a, double f) { return boxLo(o, a) + static_cast<int>((boxHi(o, a) - boxLo(o, a)) * f); };
  // Three rows that never share a voxel: x at (y .3, z .3), y at (x .6, z .6), z at (x .3, y .7).
  const double where[3][2] = {{0.3, 0.3}, {0.6, 0.6}, {0.3, 0.7}};
  for (int axis = 0; axis < 3; ++axis) {
    Bundle b;
    b.axis = axis;
    b.other[0] = axis == 0 ? 1 : 0;
    b.other[1] = axis == 2 ? 1 : 2;
    b.fixed[0] = at(b.other[0], where[axis][0]);
    b.fixed[1] = at(b.other[1], where[axis][1]);
    // One voxel in from each face of the box, so a box 0..9 gives a row 1..8.
    b.first = boxLo(o, axis) + 1;
    b.last = boxHi(o, axis) - 1;
    out.push_back(b);
  }
  return out;
}

using Points = std::vector<std::array<float, 3>>;

// n points evenly spaced from a to b, n such that the spacing is at most step.
Points line(const std::array<double, 3>& a, const std::array<double, 3>& b, double step, int n = 0) {
  const double len = std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                               (b[2] - a[2]) * (b[2] - a[2]));
  // A given n overrides step, so callers that pass one may pass any step, even 0. Otherwise a
  // length of 10 with step 0.5 gives 21 points, and a zero length gives one.
  if (n <= 0) n = static_cast<int>(std::ceil(len / step)) + 1;
  Points out;
  for (int i = 0; i < n; ++i) {
    // A single point sits at a; dividing by n - 1 would be 0/0.
    const double u = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
    out.push_back({static_cast<float>(a[0] + u * (b[0] - a[0])), static_cast<float>(a[1] + u * (b[1] - a[1])),
                   static_cast<float>(a[2] + u * (b[2] - a[2]))});
  }
  return out;
}

// Returns one vector per b-value, in the same order: a unit vector where b is positive, a zero
// vector elsewhere. The zero vector makes the signal formula yield the unweighted value.
std::vector<std::array<float, 3>> bvectors(const std::vector<double>& bvals) {
  std::vector<std::array<double, 3>> dirs;
  int weighted = 0;
  for (double b : bvals) weighted += b > 0 ? 1 : 0;
  // Six directions are the minimum that determine a symmetric tensor; these are diagonals,
  // normalised below.
  if (weighted == 6) {
    dirs = {{1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, -1, 0}, {1, 0, -1}, {0, 1, -1}};
  } else {
    // A spiral over the upper hemisphere.
    const double golden = 3.141592653589793 * (3.0 - std::sqrt(5.0));
    // Heights step evenly and stay strictly between 0 and 1: with 30 directions z runs from 0.983
    // to 0.017. r is the circle's radius at that height, so the vectors have length 1. Half a
    // sphere is enough because the signal depends on the direction squared.
    for (int i = 0; i < weighted; ++i) {
      const double z = 1.0 - (i + 0.5) / weighted;
      const double r = std::sqrt(1.0 - z * z);
      dirs.push_back({r * std::cos(golden * i), r * std::sin(golden * i), z});
    }
  }
  std::vector<std::array<float, 3>> out;
  std::size_t next = 0;
  for (double b : bvals) {
    if (b > 0) {
      const auto& d = dirs[next++];
      const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      out.push_back({static_cast<float>(d[0] / n), static_cast<float>(d[1] / n), static_cast<float>(d[2] / n)});
    } else {
      out.push_back({0.0f, 0.0f, 0.0f});
    }
  }
  return out;
}

std::string writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  // Closing before the test lets an error in the final flush show up in the result.
  out.close();
  return out ? "" : "cannot write " + path;
}

}  // namespace

// Values run from 1000 to 1060 in steps of 10: voxel (1,1,1) gives 1060 and (2,1,1) gives 1000.
// Neighbours along an axis always differ, since 1, 2 and 3 are not multiples of 7.
double quorFixtureS0(int x, int y, int z) { return 1000.0 + 10.0 * ((x + 2 * y + 3 * z) % 7); }

// Sets t to the unit vector along the bundle through this voxel and returns true; on false t is
// left untouched, so callers must not read it.
bool quorFixtureBundleAt(const QuorFixtureOptions& o, int x, int y, int z, float t[3]) {
  const int v[3] = {x, y, z};
  for (const Bundle& b : bundlesOf(o)) {
    if (v[b.other[0]] != b.fixed[0] || v[b.other[1]] != b.fixed[1]) continue;
    if (v[b.axis] < b.first || v[b.axis] > b.last) continue;
    t[0] = t[1] = t[2] = 0.0f;
    t[b.axis] = 1.0f;
    return true;
  }
  return false;
}

// Returns an empty string on success, else a message. filesOut is filled only on success and may
// be null; files written before a failure stay in the folder.
std::string writeQuorFixture(const std::string& dirIn, const QuorFixtureOptions& o, QuorFixtureFiles* filesOut) {
  QuorFixtureFiles files;
  std::string dir = dirIn;
  // The file names below are appended directly to dir, so it must end in a slash.
  if (dir.empty() || dir.back() != '/') dir += "/";
  ::mkdir(dir.c_str(), 0777);
  files.dir = dir;
  if (o.partitions < 1 || o.bvals.empty()) return "at least one partition and one b-value are needed";
  const int nx = o.dims[0], ny = o.dims[1], nz = o.dims[2];
  const int K = static_cast<int>(o.bvals.size());
  std::mt19937 rng(o.seed);

  // ---- volumes ------------------------------------------------------------
  double b1 = 0;
  // The first positive b-value serves the whole signal model: with 0, 0, 1000 it is 1000.
  // Unweighted volumes drop out through their zero vector instead.
  for (double b : o.bvals)
    if (b > 0) {
      b1 = b;
      break;
    }
  files.bvecs3 = bvectors(o.bvals);
  const std::vector<Bundle> bundles = bundlesOf(o);

  NiftiFixture base;
  base.dims = {nx, ny, nz};
  for (int a = 0; a < 3; ++a) base.voxel[a] = o.voxel[a];
  for (int a = 0; a < 3; ++a) base.srow[a][a] = o.voxel[a];

  NiftiFixture i0 = base, gm = base, mask = base, raw = base, tensor = base;
  i0.fill([](int x, int y, int z, int, int) { return quorFixtureS0(x, y, z); });
  // Marks only the two end voxels of each bundle, the same voxels in which the true pathways below
  // start and end.
  gm.fill([&](int x, int y, int z, int, int) {
    const int v[3] = {x, y, z};
    for (const Bundle& b : bundles)
      if (v[b.other[0]] == b.fixed[0] && v[b.other[1]] == b.fixed[1] && (v[b.axis] == b.first || v[b.axis] == b.last))
        return 1.0;
    return 0.0;
  });
  // A single voxel near a corner of the box is masked out: (8,1,8) for a box 0..9 on each axis.
  const int maskedVoxel[3] = {boxHi(o, 0) - 1, boxLo(o, 1) + 1, boxHi(o, 2) - 1};
  mask.fill([&](int x, int y, int z, int, int) {
    return x == maskedVoxel[0] && y == maskedVoxel[1] && z == maskedVoxel[2] ? 0.0 : 1.0;
  });
  raw.dims = {nx, ny, nz, K};
  // The distribution requires a positive deviation, so 1.0 stands in when noise is off; nothing is
  // drawn from it then.
  std::normal_distribution<double> noise(0.0, o.noise > 0 ? o.noise : 1.0);
  raw.fill([&](int x, int y, int z, int m, int) {
    const double S0 = quorFixtureS0(x, y, z);
    const auto& g = files.bvecs3[static_cast<std::size_t>(m)];
    // Squared gradient length: about 1 for a weighted volume, 0 for an unweighted one.
    const double gg = double(g[0]) * g[0] + double(g[1]) * g[1] + double(g[2]) * g[2];
    float t[3];
    double s;
    if (quorFixtureBundleAt(o, x, y, z, t)) {
      const double gt = double(g[0]) * t[0] + double(g[1]) * t[1] + double(g[2]) * t[2];
      // gt * gt is the share of the gradient along the fibre, which decays with dl, and the rest
      // decays with dr. For g = (1,1,0)/√2 and a bundle along x the share is 0.5, so the exponent
      // is -b1 * (0.5 dl + 0.5 dr).
      s = S0 * std::exp(-b1 * (o.dl * gt * gt + o.dr * (gg - gt * gt)));
    } else {
      s = S0 * std::exp(-o.dcsf * b1 * std::sqrt(gg));
    }
    return o.noise > 0 ? s + noise(rng) : s;
  });
  tensor.dims = {nx, ny, nz, 6};
  tensor.fill([&](int x, int y, int z, int c, int) {
    float t[3];
    double D[3][3] = {{o.dcsf, 0, 0}, {0, o.dcsf, 0}, {0, 0, o.dcsf}};
    if (quorFixtureBundleAt(o, x, y, z, t))
      for (int r = 0; r < 3; ++r)
        for (int q = 0; q < 3; ++q) D[r][q] = o.dl * t[r] * t[q] + o.dr * ((r == q ? 1.0 : 0.0) - t[r] * t[q]);
    const int rows[6] = {0, 0, 1, 0, 1, 2}, cols[6] = {0, 1, 1, 2, 2, 2};  // xx, xy, yy, xz, yz, zz
    return D[rows[c]][cols[c]];
  });
  files.i0 = dir + "i0.nii.gz";
  files.raw = dir + "raw.nii.gz";
  files.tensor = dir + "tensor.nii.gz";
  files.gm = dir + "gm.nii.gz";
  files.mask = dir + "mask.nii.gz";
  // The pairs hold references, so the volumes are not copied.
  for (const auto& [path, fixture] :
       {std::pair<const std::string&, const NiftiFixture&>{files.i0, i0}, {files.raw, raw}, {files.tensor, tensor},
        {files.gm, gm}, {files.mask, mask}}) {
    const std::string err = writeNifti(path, fixture);
    if (!err.empty()) return err;
  }

  // ---- b-values and b-vectors ----------------------------------------------
  files.bvals = dir + "bvals";
  files.bvecs = dir + "bvecs";
  std::string text;
  char num[64];
  for (int m = 0; m < K; ++m) {
    std::snprintf(num, sizeof num, "%s%.9g", m ? " " : "", o.bvals[static_cast<std::size_t>(m)]);
    text += num;
  }
  if (std::string err = writeText(files.bvals, text + "\n"); !err.empty()) return err;
  text.clear();
  // One row per axis with one column per measurement. Nine significant digits are enough to read a
  // float back exactly.
  for (int a = 0; a < 3; ++a) {
    for (int m = 0; m < K; ++m) {
      std::snprintf(num, sizeof num, "%s%.9g", m ? " " : "",
                    static_cast<double>(files.bvecs3[static_cast<std::size_t>(m)][static_cast<std::size_t>(a)]));
      text += num;
    }
    text += "\n";
  }
  if (std::string err = writeText(files.bvecs, text); !err.empty()) return err;

  // ---- pathways -------------------------------------------------------------
  std::vector<std::pair<Points, bool>> pathways;  // points, in a bundle
  for (const Bundle& b : bundles) {
    // Eight pathways per bundle, at offsets strictly inside the voxel so that rounding cannot move
    // a point across a face.
    const double us[4] = {0.125, 0.375, 0.625, 0.875}, vs[2] = {0.375, 0.625};
    for (double u : us)
      for (double v : vs) {
        std::array<double, 3> a{}, e{};
        a[static_cast<std::size_t>(b.other[0])] = e[static_cast<std::size_t>(b.other[0])] =
            (b.fixed[0] + u) * o.voxel[b.other[0]];
        a[static_cast<std::size_t>(b.other[1])] = e[static_cast<std::size_t>(b.other[1])] =
            (b.fixed[1] + v) * o.voxel[b.other[1]];
        // Starts inside voxel first and ends inside voxel last, as voxel i spans i to i + 1 times
        // its size. With first 1, last 8 and 2 mm voxels the line runs from 2.25 to 17.75 mm,
        // which is 32 points at 0.5 mm.
        a[static_cast<std::size_t>(b.axis)] = (b.first + 0.125) * o.voxel[b.axis];
        e[static_cast<std::size_t>(b.axis)] = (b.last + 0.875) * o.voxel[b.axis];
        pathways.emplace_back(line(a, e, 0.5), true);
      }
  }
  const auto inBox = [&](std::mt19937& r) {
    std::array<double, 3> p;
    for (int a = 0; a < 3; ++a) {
      // The upper bound adds one because the high voxel belongs to the box: voxels 2..5 of 2 mm
      // span 4 to 12 mm.
      std::uniform_real_distribution<double> d(boxLo(o, a) * o.voxel[a], (boxHi(o, a) + 1) * o.voxel[a]);
      p[static_cast<std::size_t>(a)] = d(r);
    }
    return p;
  };
  for (int i = 0; i < o.distractors; ++i) {
    const std::array<double, 3> a = inBox(rng);
    std::array<double, 3> e = inBox(rng);
    // Both ends are drawn before one coordinate is replaced, so each distractor uses up the same
    // random draws. In every group of four, the first two stay in the box.
    if (i % 4 == 2) e[0] = (std::min(o.dims[0], boxHi(o, 0) + 2) + 0.5) * o.voxel[0];  // leaves the box
    if (i % 4 == 3) e[1] = -1.5 * o.voxel[1];                                           // leaves the image
    pathways.emplace_back(line(a, e, 0.5), false);
  }
  if (o.singlePoint) {
    const std::array<double, 3> a = inBox(rng);
    pathways.emplace_back(line(a, a, 1.0, 1), false);
  }
  for (int i = 0; i < o.randomPathways; ++i) {
    const std::array<double, 3> a = inBox(rng), e = inBox(rng);
    pathways.emplace_back(line(a, e, 0.0, std::max(1, o.randomPoints)), false);
  }

  files.partitions.resize(static_cast<std::size_t>(o.partitions));
  std::vector<std::ofstream> outs(files.partitions.size()), sbOuts(files.partitions.size());
  for (int r = 0; r < o.partitions; ++r) {
    QuorFixturePartition& part = files.partitions[static_cast<std::size_t>(r)];
    part.bfloat = dir + "run_" + std::to_string(r) + ".Bfloat";
    outs[static_cast<std::size_t>(r)].open(part.bfloat, std::ios::binary | std::ios::trunc);
    if (o.sbfloat) {
      part.sbfloat = dir + "run_" + std::to_string(r) + ".SBfloat";
      sbOuts[static_cast<std::size_t>(r)].open(part.sbfloat, std::ios::binary | std::ios::trunc);
    }
  }
  files.root = files.partitions[0].bfloat;
  files.sbRoot = files.partitions[0].sbfloat;
  for (std::size_t i = 0; i < pathways.size(); ++i) {
    // Deals pathways out in turn: with two partitions, 0, 2, 4 go to the first and 1, 3, 5 to the
    // second.
    const int r = static_cast<int>(i % files.partitions.size());
    QuorFixturePartition& part = files.partitions[static_cast<std::size_t>(r)];
    DTIPathway p(2);
    for (const auto& q : pathways[i].first) p.append(Vector3<float>(q[0], q[1], q[2]));
    QuorFixtureRecord rec;
    rec.points = p.getNumPoints();
    rec.bundle = pathways[i].second;
    if (o.keepPoints) rec.xyz = pathways[i].first;
    std::ofstream& out = outs[static_cast<std::size_t>(r)];
    // Must be taken before the save, while the stream stands at the start of this pathway's
    // record.
    rec.offset = static_cast<std::uint64_t>(static_cast<std::streamoff>(out.tellp()));
    if (!DTIPathwayIO::savePathwayBFLOAT(&p, out, false)) return "cannot write " + part.bfloat;
    // The id is the partition, the byte offset in its uncompressed file, and the first and last
    // point, both inclusive. The offset is narrowed to 32 bits, so a partition has to stay below 4
    // GiB.
    if (rec.bundle) files.truthIds.push_back({r, static_cast<std::uint32_t>(rec.offset), 0, rec.points - 1});
    part.records.push_back(rec);
    if (o.sbfloat) {
      std::ofstream& sb = sbOuts[static_cast<std::size_t>(r)];
      QuorFixtureRecord srec = rec;
      // The compressed file advances on its own, so the same pathway needs a separate offset
      // there.
      srec.offset = static_cast<std::uint64_t>(static_cast<std::streamoff>(sb.tellp()));
      if (!DTIPathwayIO::savePathwayBFLOAT(&p, sb, true)) return "cannot write " + part.sbfloat;
      part.sbRecords.push_back(srec);
    }
  }
  for (auto& out : outs) {
    out.close();
    if (!out) return "cannot write a partition";
  }
  for (auto& out : sbOuts)
    if (out.is_open()) {
      out.close();
      if (!out) return "cannot write a compressed partition";
    }

  files.truth = dir + "truth.pid";
  // Ten bytes per id, big-endian: file (2), offset (4), first (2), last (2). Partition 1, offset
  // 300 and 21 points give 00 01, 00 00 01 2C, 00 00, 00 14. The signed 16-bit fields limit the
  // last point index to 32767.
  std::vector<unsigned char> ids(files.truthIds.size() * 10);
  for (std::size_t i = 0; i < files.truthIds.size(); ++i) {
    const auto& id = files.truthIds[i];
    unsigned char* r = ids.data() + 10 * i;
    kelvane::storeBE<std::int16_t>(r, static_cast<std::int16_t>(id.file));
    kelvane::storeBE<std::uint32_t>(r + 2, id.offset);
    kelvane::storeBE<std::int16_t>(r + 6, static_cast<std::int16_t>(id.first));
    kelvane::storeBE<std::int16_t>(r + 8, static_cast<std::int16_t>(id.last));
  }
  {
    std::ofstream out(files.truth, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(ids.data()), static_cast<std::streamsize>(ids.size()));
    out.close();
    if (!out) return "cannot write " + files.truth;
  }
  // The six bounds as given in the options, not clamped to the image as boxLo() and boxHi() do.
  files.subText = std::to_string(o.sub[0]);
  for (int a = 1; a < 6; ++a) files.subText += "," + std::to_string(o.sub[a]);
  if (filesOut) *filesOut = std::move(files);
  return "";
}

}  // namespace kelvane::test
