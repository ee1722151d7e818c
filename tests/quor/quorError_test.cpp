// quorError as a process on the fixture: the network from the model file,
// the partition scan or the tensors; the maps against independent
// expectations (the true network explains the noiseless signal to rounding,
// the density counts the bundle's pathways, the prediction reproduces the
// raw signal in b-vector order); the sub box; the command line and its
// refusals; and the MPI build under mpirun with 1, 2 and 4 processes (rank-
// suffixed maps, no hang when one rank fails).
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>

#include "DTIVolumeIO.h"
#include "QuorFixture.h"
#include "QuorTestUtil.h"
#include "quorError.h"
#include "quorModel2.h"

using kelvane::test::fileExists;
using kelvane::test::ProcessResult;
using kelvane::test::TempDir;
using Volume = std::unique_ptr<DTIVolume<float>>;

namespace {

const std::string kSerial = "quor/error/quorError_serial";
const std::string kMPI = "quor/error/quorError";

// The tests of the MPI suite that start processes ask this first and skip themselves when the
// program was not built.
bool haveMPI() { return quortest::haveProgram(kMPI); }

// Each test builds its own fixture, because some of them damage its files afterwards. The
// partition count has to be set before writing, since it determines which database files are
// produced.
struct Scene {
  TempDir dir;
  kelvane::test::QuorFixtureOptions options;
  kelvane::test::QuorFixtureFiles files;
  explicit Scene(int partitions = 2) {
    options.partitions = partitions;
    EXPECT_EQ(kelvane::test::writeQuorFixture(dir.file("data"), options, &files), "");
  }
  // An output directory; with truth, the true network as its model file.
  std::string out(const std::string& name, bool truth = false) const {
    const std::string d = dir.file(name);
    std::filesystem::create_directories(d);
    // The program looks for a file called model.pid in its -o directory, so copying the true
    // network there is all it takes to make a run use it.
    if (truth) std::filesystem::copy_file(files.truth, d + "/model.pid");
    return d;
  }
  // The command line with the three maps in the output directory; extra
  // option-value pairs replace an option's value or are appended.
  std::vector<std::string> args(const std::string& out, const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> a = {"-0", files.i0, "-r", files.raw, "--val", files.bvals, "--vec", files.bvecs,
                                  "-g", files.gm, "-m", files.mask, "-s", files.subText, "-w", "0",
                                  "--diameter", "1", "-o", out, "--density", out + "/den.nii.gz",
                                  "--fraction", out + "/frac.nii.gz", "-e", out + "/err.nii.gz"};
    // The extras go in last so that a test can override any default above, for example -s with
    // another box or --fraction with an empty name.
    quortest::applyExtra(a, extra);
    return a;
  }
};

// With ranks left at 0 the serial program runs; the MPI tests pass the number of processes, and 1
// is still a run of the MPI build.
ProcessResult run(const std::vector<std::string>& args, int ranks = 0, std::map<std::string, std::string> env = {}) {
  return quortest::runQuor(kSerial, kMPI, args, ranks, std::move(env));
}

// The loader's raw pointer is owned from here on. Callers check the result before use, because it
// is null when the map could not be read.
Volume load(const std::string& name) { return Volume(DTIVolumeIO::loadScalarVolumeNifti(name.c_str())); }

// The fixture's sub box in image coordinates, both ends included: 12 of the 16 voxels on each
// axis. The maps have the size of the full image, so tests use this to tell computed voxels from
// zero padding.
bool inBox(unsigned x, unsigned y, unsigned z) {
  return x >= 2 && x <= 13 && y >= 2 && y <= 13 && z >= 2 && z <= 13;
}
// This voxel lies within the sub box, so inBox alone does not exclude it.
bool isMaskedVoxel(unsigned x, unsigned y, unsigned z) { return x == 12 && y == 3 && z == 12; }

double modelScore(const std::string& err) {
  // The match keeps iterators into err, which is a reference to the caller's string and so stays
  // valid while m is read.
  const std::smatch m = [&] {
    std::smatch s;
    std::regex_search(err, s, std::regex("Finished saving model analysis files.\nModel score: (-?[0-9]+\\.[0-9]{2})\n"));
    return s;
  }();
  EXPECT_FALSE(m.empty()) << err;
  // NAN makes every later comparison fail, so a missing score line cannot pass as a score of 0.
  return m.empty() ? NAN : std::stod(m[1]);
}

void expectSameMap(const std::string& a, const std::string& b) {
  const Volume va = load(a), vb = load(b);
  ASSERT_TRUE(va && vb) << a << " " << b;
  ASSERT_EQ(va->numValues(), vb->numValues());
  // Values must agree exactly, with no tolerance. A failing ASSERT here leaves only this helper,
  // and the calling test continues.
  for (std::size_t k = 0; k < va->numValues(); ++k) ASSERT_EQ(va->data[k], vb->data[k]) << a << " at " << k;
}

// The "Saving ..." lines of a run, in order.
std::vector<std::string> savingLines(const std::string& err) {
  std::vector<std::string> out;
  // The iterator refers to the regex instead of copying it, so it needs a named object that lives
  // as long as the loop.
  const std::regex line("Saving [^\n]*");
  for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it)
    out.push_back(it->str());
  return out;
}

}  // namespace

TEST(quorError, TheTrueNetworkExplainsTheSignalToRounding) {
  Scene s;
  const std::string truth = s.out("truth", true), empty = s.out("empty");
  // The model file wins over the database scan and the tensors.
  const ProcessResult r = run(s.args(truth, {"-d", s.files.root, "--ten", s.files.tensor}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The count is the fixture's three bundles of eight pathways each, which shows that the model
  // file was used whole.
  EXPECT_NE(r.err.find("PDB has 24 fascicles."), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("No model so using root PDB"), std::string::npos);
  EXPECT_EQ(r.err.find("using tensors"), std::string::npos);
  // Exactly three maps, in this order.
  EXPECT_EQ(savingLines(r.err),
            (std::vector<std::string>{"Saving WM density file " + truth + "/den.nii.gz...",
                                      "Saving WM fraction file " + truth + "/frac.nii.gz...",
                                      "Saving error file " + truth + "/err.nii.gz..."}));
  std::set<std::string> written;
  for (const auto& e : std::filesystem::directory_iterator(truth)) written.insert(e.path().filename());
  // Comparing the whole directory also catches a map that was written without being asked for.
  EXPECT_EQ(written, (std::set<std::string>{"model.pid", "den.nii.gz", "frac.nii.gz", "err.nii.gz"}));

  // The reference run has no model, database or tensors. Its errors show how much signal is left
  // to explain, without which the tiny errors of the true network would prove little.
  const ProcessResult e = run(s.args(empty));
  ASSERT_EQ(e.exitCode, 0) << e.err;
  const Volume err = load(truth + "/err.nii.gz"), emptyErr = load(empty + "/err.nii.gz");
  const Volume den = load(truth + "/den.nii.gz"), frac = load(truth + "/frac.nii.gz");
  ASSERT_TRUE(err && emptyErr && den && frac);
  ASSERT_EQ(err->iDim, 16u);
  double sum = 0, emptySum = 0, worstBundle = 0;
  int bundleVoxels = 0;
  for (unsigned z = 0; z < 16; ++z)
    for (unsigned y = 0; y < 16; ++y)
      for (unsigned x = 0; x < 16; ++x) {
        const float ev = err->getScalar(x, y, z);
        sum += ev;
        emptySum += emptyErr->getScalar(x, y, z);
        ASSERT_GE(ev, 0.0f);
        ASSERT_LT(ev, 1e-6f) << x << " " << y << " " << z;
        float t[3];
        // Only the returned flag matters here; t is not read afterwards.
        const bool bundle = kelvane::test::quorFixtureBundleAt(s.options, int(x), int(y), int(z), t);
        if (!inBox(x, y, z)) {
          ASSERT_EQ(ev, 0.0f);
          ASSERT_EQ(den->getScalar(x, y, z), 0.0f);
          ASSERT_EQ(frac->getScalar(x, y, z), 0.0f);
        } else if (bundle) {
          ++bundleVoxels;
          // The largest error of the empty network within a bundle is kept, to show below that the
          // bundles really need their pathways.
          worstBundle = std::max(worstBundle, double(emptyErr->getScalar(x, y, z)));
          EXPECT_EQ(den->getScalar(x, y, z), 8.0f);  // eight pathways per bundle row
          EXPECT_GT(frac->getScalar(x, y, z), 8.0f);  // overfilled
        } else {
          EXPECT_EQ(den->getScalar(x, y, z), 0.0f);
        }
      }
  // Three bundle rows cross ten voxels of the box each. The count also proves that the bundle
  // branch above ran at all.
  EXPECT_EQ(bundleVoxels, 3 * 10);
  EXPECT_GT(worstBundle, 1.0);
  EXPECT_LT(sum, 1e-5);
  EXPECT_GT(emptySum, 1000.0);
  // "Model score:" is the negated sum of the errors.
  EXPECT_NEAR(modelScore(r.err), -sum, 0.006);
  // Without database or tensors the empty network's errors come with score 0.
  EXPECT_EQ(modelScore(e.err), 0.0);
}

TEST(quorError, PredictionAndRatioMaps) {
  Scene s;
  const std::string out = s.out("out", true);
  const ProcessResult r =
      run(s.args(out, {"-d", s.files.root, "-p", out + "/pred.nii.gz", "--rwm", out + "/rwm.nii.gz"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> saving = savingLines(r.err);
  // The three standard maps plus the two requested here. The ratio map must come first and the
  // prediction last.
  ASSERT_EQ(saving.size(), 5u);
  EXPECT_EQ(saving.front(), "Saving WM ratio file " + out + "/rwm.nii.gz...");
  EXPECT_EQ(saving.back(), "Saving predicted DWI file " + out + "/pred.nii.gz...");
  // The prediction holds several values per voxel, so it goes through the vector loader rather
  // than load().
  const Volume pred(DTIVolumeIO::loadVectorVolumeNifti((out + "/pred.nii.gz").c_str()));
  const Volume raw(DTIVolumeIO::loadVectorVolumeNifti(s.files.raw.c_str()));
  ASSERT_TRUE(pred && raw);
  ASSERT_EQ(pred->lDim, 7u);  // K volumes
  for (unsigned z = 0; z < 16; ++z)
    for (unsigned y = 0; y < 16; ++y)
      for (unsigned x = 0; x < 16; ++x)
        for (unsigned m = 0; m < 7; ++m) {
          const float p = pred->getScalar(x, y, z, m);
          if (!inBox(x, y, z))
            ASSERT_EQ(p, 0.0f);
          else  // the true network predicts the raw signal, measurement by measurement
            ASSERT_NEAR(p, raw->getScalar(x, y, z, m), 2e-3f) << x << " " << y << " " << z << " " << m;
        }
  const Volume rwm = load(out + "/rwm.nii.gz");
  ASSERT_TRUE(rwm);
  for (float v : rwm->data) ASSERT_EQ(v, 0.0f);  // no tensors: nothing fitted
}

TEST(quorError, TheTensorsWithoutDatabaseOrModel) {
  Scene s;
  const std::string out = s.out("out");
  const ProcessResult r = run(s.args(out, {"--ten", s.files.tensor}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("No model or root so using tensors...\n"), std::string::npos) << r.err;
  // The tensor score of each voxel, from the model in this process.
  quorData I;
  testing::internal::CaptureStderr();
  I.loadQVecs(s.files.bvals, s.files.bvecs);
  // The box has to equal the one the program receives through -s, or the two sets of scores would
  // describe different voxels.
  I.loadVol(s.files.raw, s.files.tensor, s.files.i0, s.files.mask, s.files.gm, {2, 13, 2, 13, 2, 13});
  testing::internal::GetCapturedStderr();
  quorModel2 S;
  S.CreateFromI(I, 200.0f, 0.0f, 1.0f);
  // This volume covers the sub box only, 12 voxels per axis, unlike the maps, which cover the
  // whole image of 16.
  DTIVolume<float> score(12, 12, 12, 1, 2, 2, 2, 0.0f);
  double sum = 0;
  S.init(I, &score, sum, false);
  // init runs first on the same model and score volume, and calcTensorScore then works on what it
  // set up. The expected values are read only after both.
  S.calcTensorScore(I, &score, sum, false);
  const Volume err = load(out + "/err.nii.gz"), den = load(out + "/den.nii.gz"), frac = load(out + "/frac.nii.gz");
  ASSERT_TRUE(err && den && frac);
  double total = 0;
  for (unsigned z = 0; z < 16; ++z)
    for (unsigned y = 0; y < 16; ++y)
      for (unsigned x = 0; x < 16; ++x) {
        const bool in = inBox(x, y, z), masked = isMaskedVoxel(x, y, z);
        // Image voxel x is box voxel x - 2, and an error is the negated score. Outside the box the
        // map holds 0.
        const float want = in ? -score.getScalar(x - 2, y - 2, z - 2) : 0.0f;
        // Both sides come from the same model computation in float, so exact equality is expected.
        ASSERT_EQ(err->getScalar(x, y, z), want) << x << " " << y << " " << z;
        // Each unmasked voxel of the box counts as holding one pathway when the tensors stand in
        // for a network; the masked voxel gets neither density nor fraction.
        ASSERT_EQ(den->getScalar(x, y, z), in && !masked ? 1.0f : 0.0f) << x << " " << y << " " << z;
        ASSERT_EQ(frac->getScalar(x, y, z), in && !masked ? 8.0f : 0.0f);
        total += err->getScalar(x, y, z);
      }
  EXPECT_NEAR(modelScore(r.err), -total, 0.006);

  // Neither a database nor tensors: score 0 while the error map holds the
  // empty network's.
  const std::string bare = s.out("bare");
  const ProcessResult b = run(s.args(bare));
  ASSERT_EQ(b.exitCode, 0) << b.err;
  EXPECT_NE(b.err.find("Need tensor data to calculate tensor score!\n"), std::string::npos);
  // The printed score and the error map disagree on purpose here, so the score cannot be checked
  // against the map's sum as it is above.
  EXPECT_EQ(modelScore(b.err), 0.0);
  const Volume bareErr = load(bare + "/err.nii.gz");
  ASSERT_TRUE(bareErr);
  double bareSum = 0;
  for (float v : bareErr->data) bareSum += v;
  EXPECT_GT(bareSum, 1000.0);
}

TEST(quorError, ThePartitionScanAndItsFailures) {
  Scene s(1);
  const std::string out = s.out("scan");
  const ProcessResult r = run(s.args(out, {"-d", s.files.root}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("No model so using root PDB...\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Skipped 1 pathways of fewer than two points (no tangent).\n"), std::string::npos) << r.err;
  const Volume den = load(out + "/den.nii.gz");
  ASSERT_TRUE(den);
  double passages = 0;
  // Summing the density counts one passage for each pathway in each voxel it crosses.
  for (float v : den->data) passages += v;
  // 24 bundle pathways crossing 10 voxels each give 240; the database holds further pathways, so
  // the sum must be larger.
  EXPECT_GT(passages, 24.0 * 10);  // the bundles alone pass 240 voxel rows

  // A corrupt record: status 1 and no maps.
  std::vector<unsigned char> cut = kelvane::test::readFileBytes(s.files.root);
  // Dropping the last 6 bytes leaves the final record incomplete. The file is changed in place, so
  // the good scan above has to come first.
  cut.resize(cut.size() - 6);
  kelvane::test::writeFileBytes(s.files.root, cut);
  const std::string bad = s.out("bad");
  const ProcessResult c = run(s.args(bad, {"-d", s.files.root}));
  EXPECT_EQ(c.exitCode, 1) << c.err;
  EXPECT_NE(c.err.find(": corrupt pathway record at byte "), std::string::npos) << c.err;
  EXPECT_NE(c.err.find("No maps written for partition 0."), std::string::npos) << c.err;
  EXPECT_FALSE(fileExists(bad + "/err.nii.gz"));
  EXPECT_FALSE(fileExists(bad + "/den.nii.gz"));
}

TEST(quorError, ANegativeSubBoxMinimumIsClamped) {
  Scene s;
  const std::string a = s.out("a"), b = s.out("b");
  // The first value begins with a minus sign and must still be taken as the argument of -s, not as
  // another option.
  const ProcessResult ra = run(s.args(a, {"-s", "-3,13,2,13,2,13"})), rb = run(s.args(b, {"-s", "0,13,2,13,2,13"}));
  ASSERT_EQ(ra.exitCode, 0) << ra.err;
  ASSERT_EQ(rb.exitCode, 0) << rb.err;
  expectSameMap(a + "/err.nii.gz", b + "/err.nii.gz");
  expectSameMap(a + "/frac.nii.gz", b + "/frac.nii.gz");
  const Volume err = load(a + "/err.nii.gz");
  ASSERT_TRUE(err);
  // Voxel 0 lies outside the fixture's usual box of 2 to 13, so an error above 0 shows that the
  // box really grew. Voxel 14 checks that the upper end did not move.
  EXPECT_GT(err->getScalar(0, 5, 5), 0.0f);  // image voxel 0 is in the clamped box
  EXPECT_EQ(err->getScalar(14, 5, 5), 0.0f);
}

TEST(quorError, AMapThatCannotBeWrittenFailsTheRunAfterTheOthers) {
  Scene s;
  const std::string out = s.out("out");
  // An empty map name skips that map.
  const ProcessResult r = run(s.args(out, {"-e", out + "/missing/err.nii.gz", "--fraction", ""}));
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("Cannot write " + out + "/missing/err.nii.gz."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Saving WM fraction file skipped: no file name given."), std::string::npos) << r.err;
  EXPECT_TRUE(fileExists(out + "/den.nii.gz"));
  EXPECT_FALSE(fileExists(out + "/frac.nii.gz"));
}

TEST(quorError, CommandLineAndRefusals) {
  Scene s(1);
  const std::string out = s.out("out");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string text;
  } cases[] = {
      {"diameter 0", s.args(out, {"--diameter", "0"}), 1, "--diameter must be greater than 0 mm (given 0)"},
      {"negative diameter", s.args(out, {"--diameter", "-1"}), 1, "--diameter must be greater than 0 mm"},
      {"missing required option", {"-0", s.files.i0, "--val", s.files.bvals, "--vec", s.files.bvecs}, 1,
       "PARSE ERROR:"},
      {"unknown option", s.args(out, {"--nonsense", "1"}), 1, "PARSE ERROR:"},
      {"version", {"--version"}, 0, "0.1"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = run(c.args);
    EXPECT_EQ(r.exitCode, c.status) << c.what << "\n" << r.err;
    // Both streams are searched, so a case does not depend on whether its text goes to stdout or
    // stderr.
    EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << c.what << "\n" << r.out << r.err;
    EXPECT_FALSE(fileExists(out + "/err.nii.gz")) << c.what;
  }
  // Without -o the model file looked for is /model.pid; the serial build
  // times in whole seconds.
  std::vector<std::string> a = s.args(out);
  // Removes -o together with its value. args() always includes -o; without it, the end position
  // would be advanced past the end of the vector.
  a.erase(std::find(a.begin(), a.end(), "-o"), std::find(a.begin(), a.end(), "-o") + 2);
  // This successful run writes err.nii.gz into the directory that the loop requires to be free of
  // it, so it has to follow the refusals. The map options carry full paths and do not depend on
  // -o.
  const ProcessResult r = run(a, 0, {{"KELVANE_TEST_SEED", "1000"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Seed(s): 1000\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("PDB /model.pid Init took "), std::string::npos) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex("\nAlg took [0-9]+\\.00s\\.\n$"))) << r.err;
}

// ----- MPI -------------------------------------------------------------------

TEST(quorErrorMPI, SeedLinesOfOneAndFourProcesses) {
  if (!haveMPI()) GTEST_SKIP() << "built without MPI";
  Scene s(1);
  const std::string out = s.out("out");
  // Rank k uses the given seed plus k, so four processes starting from 1000 report 1000 to 1003.
  ProcessResult r = run(s.args(out), 4, {{"KELVANE_TEST_SEED", "1000"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Seed(s): 1000,1001,1002,1003\n"), std::string::npos) << r.err;
  // From the clock: the processes' seeds are consecutive from rank 0's reading.
  const unsigned before = static_cast<unsigned>(std::time(nullptr));
  r = run(s.args(out), 4);
  const unsigned after = static_cast<unsigned>(std::time(nullptr));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, std::regex("Seed\\(s\\): ([0-9]+),([0-9]+),([0-9]+),([0-9]+)\n"))) << r.err;
  // The groups in m point into r.err, so they must be read before r is assigned the next run's
  // result.
  const unsigned long t = std::stoul(m[1]);
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
  for (int k = 1; k < 4; ++k) EXPECT_EQ(std::stoul(m[k + 1]), t + static_cast<unsigned long>(k));
  r = run(s.args(out), 1);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Digits followed directly by a line end mean a single seed, with no comma.
  EXPECT_TRUE(std::regex_search(r.err, std::regex("Seed\\(s\\): [0-9]+\n"))) << r.err;
}

TEST(quorErrorMPI, OneProcessMatchesTheSerialBuildAndTwoWriteRankSuffixedMaps) {
  if (!haveMPI()) GTEST_SKIP() << "built without MPI";
  Scene s(2);
  const std::string serial = s.out("serial"), one = s.out("one"), two = s.out("two");
  // Both the scan and the prediction are included, so the comparison covers four maps. Each run
  // needs its own directory, because the map names are the same.
  auto withPred = [&](const std::string& out) { return s.args(out, {"-d", s.files.root, "-p", out + "/pred.nii.gz"}); };
  ProcessResult r = run(withPred(serial));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = run(withPred(one), 1);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* map : {"den", "frac", "err", "pred"})
    expectSameMap(serial + "/" + map + ".nii.gz", one + "/" + map + ".nii.gz");

  r = run(withPred(two), 2);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Saving error file " + two + "/err_1.nii.gz..."), std::string::npos) << r.err;
  for (const char* map : {"den", "frac", "err", "pred"}) {
    EXPECT_FALSE(fileExists(two + "/" + map + ".nii.gz")) << map;
    // Rank 0 scans the same partition as the serial run, so its maps must be identical even with a
    // second process running.
    expectSameMap(serial + "/" + map + ".nii.gz", two + "/" + map + "_0.nii.gz");
  }
  // Rank 1 scanned partition 1: another network.
  const Volume d0 = load(two + "/den_0.nii.gz"), d1 = load(two + "/den_1.nii.gz");
  ASSERT_TRUE(d0 && d1);
  // Reads as many values from d1 as d0 holds; both maps cover the same image, so their sizes
  // agree.
  EXPECT_FALSE(std::equal(d0->data.begin(), d0->data.end(), d1->data.begin()));
}

TEST(quorErrorMPI, FailuresEndTheJobWithoutHanging) {
  if (!haveMPI()) GTEST_SKIP() << "built without MPI";
  Scene s(2);
  // A model id that cannot be read stops every process.
  const std::string out = s.out("out");
  std::vector<unsigned char> ids(10);
  // The encoded id names an offset far beyond the fixture's small partition file, so the file
  // exists but no pathway can be read there.
  quorPID::encode(quorPID(1, 9999999, -1, -1), ids.data());
  kelvane::test::writeFileBytes(out + "/model.pid", ids);
  ProcessResult r = run(s.args(out, {"-d", s.files.root}), 2);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("cannot read the pathway of FileNum: 1 Offset: 9999999 sID1: -1 sID2: -1"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fileExists(out + "/err_0.nii.gz"));
  // Partition 1 cut short: rank 1 writes no maps, rank 0 writes its own.
  std::vector<unsigned char> cut = kelvane::test::readFileBytes(s.files.partitions[1].bfloat);
  cut.resize(cut.size() - 6);
  // Only partition 1 is damaged, so one process fails while the other can finish its work.
  kelvane::test::writeFileBytes(s.files.partitions[1].bfloat, cut);
  // A new directory is needed: the bad model.pid is still in the first one and would take
  // precedence over the database scan.
  const std::string scan = s.out("scan");
  r = run(s.args(scan, {"-d", s.files.root}), 2);
  // One failing rank must make the whole job fail, even though rank 0 completes its maps.
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("No maps written for partition 1."), std::string::npos) << r.err;
  EXPECT_TRUE(fileExists(scan + "/err_0.nii.gz"));
  EXPECT_FALSE(fileExists(scan + "/err_1.nii.gz"));
  // A refused diameter ends every process alike.
  r = run(s.args(scan, {"--diameter", "0"}), 2);
  EXPECT_EQ(r.exitCode, 1) << r.err;
}

// With one process the name stays as it is. Otherwise the suffix goes before the whole ending, so
// .nii.gz is kept together, a dot in a directory name such as b.c is ignored, and a name without
// an ending gets the suffix at its end.
TEST(quorErrorNames, RankSuffixGoesBeforeTheNiftiEnding) {
  struct Row {
    const char* name;
    int rank, size;
    const char* want;
  } rows[] = {{"err.nii.gz", 1, 2, "err_1.nii.gz"}, {"a/b.c/err.nii", 0, 3, "a/b.c/err_0.nii"},
              {"err.hdr", 2, 3, "err_2.hdr"},       {"err", 1, 2, "err_1"},
              {"err.nii.gz", 0, 1, "err.nii.gz"},   {"x.img.gz", 3, 4, "x_3.img.gz"}};
  for (const Row& r : rows) EXPECT_EQ(quorError::rankFileName(r.name, r.rank, r.size), r.want) << r.name;
}
