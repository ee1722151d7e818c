// A small, fully known data set for the fascicle tools: I0, 4-D raw signal,
// tensor, gray-matter and mask volumes (through NiftiFixture), b-value and
// b-vector files, pathway database partitions run_<r>.Bfloat (and .SBfloat)
// written by the library's writer, and the id file of the true network.
//
// Truth: three straight bundles, along x, y and z, each filling one voxel row
// of the sub box with eight pathways at 0.5 mm spacing, so that 1 mm tubes
// overfill every voxel they cross, end voxels included. The raw signal comes
// from closed forms, not from the tools' code: in a bundle voxel with
// direction t, S0·exp(-b(dl(g·t)² + dr(|g|² - (g·t)²))); elsewhere free
// water, S0·exp(-3.1·b·|g|) (b the first positive b-value). Gray matter marks
// the bundles' end voxels. Distractors: straight pathways through the box,
// pathways leaving the box or the image, and one pathway of a single point.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::test {

struct QuorFixtureOptions {
  int dims[3] = {16, 16, 16};
  float voxel[3] = {2.0f, 2.0f, 2.0f};  // mm
  int sub[6] = {2, 13, 2, 13, 2, 13};   // inclusive image voxels
  std::vector<double> bvals = {0, 1, 1, 1, 1, 1, 1};  // K = its size; b-vectors are 0 where b is 0
  double dl = 2.0, dr = 0.275, dcsf = 3.1;
  int partitions = 1;     // pathways go round-robin to run_0 .. run_<partitions-1>
  bool bundles = true;
  int distractors = 8;    // straight pathways through the box, leaving it, leaving the image
  bool singlePoint = true;  // one pathway of a single point
  // Benchmark load: straight pathways of randomPoints points between random
  // points of the sub box.
  int randomPathways = 0;
  int randomPoints = 100;
  double noise = 0.0;     // standard deviation of Gaussian noise on the raw signal
  unsigned seed = 1;      // for distractors, random pathways and noise
  bool sbfloat = false;   // also write run_<r>.SBfloat
  bool keepPoints = true; // keep each record's points in the description
  // The benchmarks' scene: n random straight pathways of 100 points in the
  // 40³ sub box of a 44³ image, nothing else.
  void benchmarkScene(int n) {
    for (int a = 0; a < 3; ++a) dims[a] = 44;
    const int box[6] = {2, 41, 2, 41, 2, 41};
    for (int a = 0; a < 6; ++a) sub[a] = box[a];
    bundles = false;
    distractors = 0;
    singlePoint = false;
    randomPathways = n;
    randomPoints = 100;
    keepPoints = false;
  }
  // The anisotropic variant: voxels of 2 x 2.5 x 1.5 mm.
  void anisotropic() {
    voxel[0] = 2.0f;
    voxel[1] = 2.5f;
    voxel[2] = 1.5f;
  }
  // K measurements: one unweighted, K - 1 with b = 1.
  void setMeasurements(int K) {
    bvals.assign(static_cast<std::size_t>(K), 1.0);
    if (K > 0) bvals[0] = 0.0;
  }
};

struct QuorFixtureRecord {
  std::uint64_t offset = 0;  // byte offset of the record in its partition
  int points = 0;
  std::vector<std::array<float, 3>> xyz;  // mm (with keepPoints)
  bool bundle = false;
};

struct QuorFixturePartition {
  std::string bfloat, sbfloat;
  std::vector<QuorFixtureRecord> records, sbRecords;
};

struct QuorFixtureFiles {
  std::string dir;  // with a trailing "/"
  std::string i0, raw, tensor, gm, mask, bvals, bvecs;
  std::string root, sbRoot;  // run_0.Bfloat, run_0.SBfloat
  std::string truth;         // truth.pid: the bundle pathways, points 0 .. n-1
  std::string subText;       // "2,13,2,13,2,13"
  std::vector<QuorFixturePartition> partitions;
  struct Id {
    int file;
    std::uint32_t offset;
    int first, last;
  };
  std::vector<Id> truthIds;
  std::vector<std::array<float, 3>> bvecs3;  // the b-vectors written
};

// The bundle direction at an image voxel (false outside every bundle).
bool quorFixtureBundleAt(const QuorFixtureOptions& options, int x, int y, int z, float t[3]);
// I0 at an image voxel.
double quorFixtureS0(int x, int y, int z);

// Writes the set into dir (created when missing). Empty on success, else why.
std::string writeQuorFixture(const std::string& dir, const QuorFixtureOptions& options, QuorFixtureFiles* files);

}  // namespace kelvane::test
