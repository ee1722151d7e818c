// The algorithm base in process, on the fixture and a group of one: the
// seeding (rank + clock, or the test seed), the score cache, the starting
// model from the output directory's model file, and the stops of the model
// loading (each naming the file and the id).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>

#include "ByteOrder.h"
#include "QuorFixture.h"
#include "QuorTestUtil.h"
#include "quorAlg.h"

using kelvane::test::TempDir;

namespace {

// Runs the algorithm base inside the test process and compares what it prints and keeps. TestAlg
// leaves Run and ParseCmdLine empty and hands out the base's own model, cache, sum and PDB
// manager, so a test can set options directly and look at the state between calls. Scene writes
// the fixture and takes the algorithm through a fixed order: options, process group, Init, model,
// PDB root. A test then writes model.pid if it needs one, calls InitModel and reads the captured
// stderr and networkScore.
class TestAlg : public quorAlg {
 public:
  AlgCmdLine cl;
  void Run() override {}
  void ParseCmdLine(int, char**) override {}
  AlgCmdLine* GetCL() override { return &cl; }
  quorModel2& model() { return S; }
  DTIVolume<float>* cache() { return _volScore.get(); }
  // A reference, so that a test can put a stale value in the sum and see InitScoreCache reset it.
  double& sum() { return _dSumQ; }
  quorPDBManager& manager() { return _pdbMan; }
};

// The environment variable for the test's length.
class ScopedEnv {
 public:
  // The 1 makes setenv replace a value that is already there. Only the pointer to the name is kept
  // for the destructor, so the name must outlive the object, as a string literal does.
  ScopedEnv(const char* name, const char* value) : _name(name) { setenv(name, value, 1); }
  ~ScopedEnv() { unsetenv(_name); }

 private:
  const char* _name;
};

// Members are destroyed in reverse order, so alg goes before dir and the temporary folder is still
// there while the algorithm is torn down.
struct Scene {
  TempDir dir;
  kelvane::test::QuorFixtureFiles files;
  TestAlg alg;
  std::string out;
  Scene() {
    kelvane::test::QuorFixtureOptions o;
    // An empty string means the fixture was written. EXPECT is used because gtest's ASSERT macros
    // cannot be used in a constructor.
    EXPECT_EQ(kelvane::test::writeQuorFixture(dir.file("data"), o, &files), "");
    // The slash at the end matters: file names such as model.pid are appended to this string
    // directly.
    out = dir.path() + "/out/";
    std::filesystem::create_directories(out);
    AlgCmdLine& cl = alg.cl;
    cl.strI0 = files.i0;
    cl.strRaw = files.raw;
    cl.strBVal = files.bvals;
    cl.strBVec = files.bvecs;
    cl.strMask = files.mask;
    cl.strOutDir = out;
    // Inclusive minimum and maximum for each axis: 2 to 13 is 13 - 2 + 1 = 12 voxels, the size the
    // cache tests expect.
    cl.vSub = {2, 13, 2, 13, 2, 13};
    cl.fDiameter = 1.0f;
    alg.StartMPI(std::make_unique<quor::SerialComm>());
    // Keeps Init's messages out of the test log. gtest allows one stderr capture at a time, so
    // this one must end before initModel starts its own.
    testing::internal::CaptureStderr();
    alg.Init();
    testing::internal::GetCapturedStderr();
    alg.model().CreateFromI(alg.observation(), 200.0f, 0.0f, 1.0f);
    alg.manager().setPDBRoot(files.root);
  }
  // InitModel's error stream.
  std::string initModel() {
    testing::internal::CaptureStderr();
    alg.InitModel(alg.observation());
    return testing::internal::GetCapturedStderr();
  }
  // Record i starts at i * recordSize. The extra bytes stay zero at the end, which makes the file
  // length something other than a whole number of records.
  void writeModel(const std::vector<quorPID>& ids, std::size_t extraBytes = 0) {
    std::vector<unsigned char> bytes(ids.size() * quorPID::recordSize + extraBytes, 0);
    for (std::size_t i = 0; i < ids.size(); ++i) quorPID::encode(ids[i], bytes.data() + i * quorPID::recordSize);
    kelvane::test::writeFileBytes(out + "model.pid", bytes);
  }
};

// Collects the printed scores in the order they appear. The pattern wants exactly two decimals and
// a line end, so a score printed in another form is missed and shows up as a wrong count in the
// tests.
std::vector<double> modelScores(const std::string& err) {
  std::vector<double> out;
  const std::regex line("Model score: (-?[0-9]+\\.[0-9]{2})\n");
  for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it)
    out.push_back(std::stod((*it)[1]));
  return out;
}

}  // namespace

TEST(quorAlg, SeedsAreRankPlusClockOrTheTestSeed) {
  {
    ScopedEnv seed("KELVANE_TEST_SEED", "1000");
    testing::internal::CaptureStderr();
    // The return value is the base seed 1000, the same for any rank; this rank's own seed, 1000 +
    // 2, shows only in the numbers rand draws.
    EXPECT_EQ(quor::seedFromClock(2, 4, true), 1000u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Seed(s): 1000,1001,1002,1003\n");
    const int first = std::rand();
    std::srand(1002);
    EXPECT_EQ(first, std::rand());  // rank 2 draws from seed 1002
    testing::internal::CaptureStderr();
    quor::seedFromClock(0, 1, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  // The variable is unset again by now, so the clock decides. Reading the time before and after
  // the call gives bounds that hold even if the second changes in between.
  const unsigned before = static_cast<unsigned>(std::time(nullptr));
  testing::internal::CaptureStderr();
  const unsigned now = quor::seedFromClock(0, 1, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Seed(s): " + std::to_string(now) + "\n");
  EXPECT_GE(now, before);
  EXPECT_LE(now, static_cast<unsigned>(std::time(nullptr)));
}

TEST(quorAlg, ASecondScoreCacheIsNewAndZero) {
  Scene s;
  s.alg.InitScoreCache(s.alg.observation());
  ASSERT_NE(s.alg.cache(), nullptr);
  EXPECT_EQ(s.alg.cache()->iDim, 12u);
  EXPECT_EQ(s.alg.cache()->voxSize[2], 2.0);
  // Makes one voxel and the sum stale, so that a cache merely kept by the second call would be
  // noticed.
  s.alg.cache()->setScalar(-3.0f, 1, 2, 3);
  s.alg.sum() = -3.0;
  s.alg.InitScoreCache(s.alg.observation());
  for (float v : s.alg.cache()->data) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(s.alg.networkScore(), 0.0);
}

TEST(quorAlg, WithoutAModelFileTheNetworkIsEmpty) {
  Scene s;
  const std::string err = s.initModel();
  EXPECT_NE(err.find("Setting model parameters without model fibers from observations and calculating initial "
                     "score...\n"),
            std::string::npos);
  EXPECT_NE(err.find("PDB " + s.out + "model.pid Init took "), std::string::npos) << err;
  EXPECT_NE(err.find("PDB has 0 fascicles.\nLoading current model...\n"), std::string::npos) << err;
  const std::vector<double> scores = modelScores(err);
  ASSERT_EQ(scores.size(), 2u) << err;
  // One score is printed before loading and one after; with no fascicles to add they must agree.
  EXPECT_EQ(scores[0], scores[1]);
  // The empty network's score, from a model of its own.
  quorModel2 S;
  // The same parameters as in Scene, and a cache of the same 12 x 12 x 12 grid with voxel size 2,
  // so the two sums can be compared exactly.
  S.CreateFromI(s.alg.observation(), 200.0f, 0.0f, 1.0f);
  DTIVolume<float> cache(12, 12, 12, 1, 2, 2, 2, 0.0f);
  double sum = 0;
  S.init(s.alg.observation(), &cache, sum, false);
  EXPECT_EQ(s.alg.networkScore(), sum);
  EXPECT_LT(sum, -100.0);
  EXPECT_TRUE(s.alg.model()._vvf.vPID.empty());
  // No output directory at all: the model stays empty and nothing is loaded.
  s.alg.cl.strOutDir.clear();
  // writeModel uses the Scene's own path, not the cleared option, so a model file does exist and
  // only the empty option keeps it from being loaded.
  s.writeModel({quorPID(0, 0, -1, -1)});
  const std::string none = s.initModel();
  EXPECT_EQ(none.find("PDB"), std::string::npos);
  EXPECT_EQ(s.alg.networkScore(), sum);
}

TEST(quorAlg, TheModelFileIsLoadedInOrder) {
  Scene s;
  std::vector<quorPID> ids;
  for (const auto& t : s.files.truthIds)
    ids.emplace_back(static_cast<std::int16_t>(t.file), t.offset, static_cast<std::int16_t>(t.first),
                     static_cast<std::int16_t>(t.last));
  s.writeModel(ids);
  const std::string err = s.initModel();
  EXPECT_NE(err.find("PDB has 24 fascicles."), std::string::npos) << err;
  const std::vector<double> scores = modelScores(err);
  ASSERT_EQ(scores.size(), 2u);
  EXPECT_LT(scores[0], -100.0);
  // Scores are printed with two decimals, so this tolerance accepts 0.00 and -0.00 but not 0.01.
  EXPECT_NEAR(scores[1], 0.0, 0.005);  // the truth explains the noiseless signal
  const auto& list = s.alg.model()._vvf.vPID;
  ASSERT_EQ(list.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(*list[i], ids[i]);
  // A second call rescores from the empty network and loads the file again.
  s.initModel();
  // Loading appends to the list and does not drop ids already there: 24 become 48.
  EXPECT_EQ(s.alg.model()._vvf.vPID.size(), 2 * ids.size());
}

TEST(quorAlgDeath, AModelThatCannotBeLoadedEndsTheRunNamingFileAndId) {
  Scene s;
  const std::string file = s.out + "model.pid";
  const quorPID good(0, s.files.truthIds[0].offset, -1, -1);
  quorPID single(0, 0, -1, -1);  // the single-point pathway: no tube
  for (const auto& rec : s.files.partitions[0].records)
    if (rec.points == 1) single.nFileOffset = static_cast<std::uint32_t>(rec.offset);
  // Zero is the starting value, so this stops the test if no single-point record was found.
  ASSERT_NE(single.nFileOffset, 0u);
  struct Case {
    const char* what;
    std::vector<quorPID> ids;
    std::size_t extra;
    std::string message;
  } cases[] = {
      {"offset beyond the partition", {good, quorPID(0, 9999999, -1, -1)}, 0,
       "Model file " + file + ": cannot read the pathway of FileNum: 0 Offset: 9999999 sID1: -1 sID2: -1"},
      {"missing partition", {quorPID(3, 0, -1, -1)}, 0, "cannot read the pathway of FileNum: 3 Offset: 0"},
      {"segment beyond the record", {quorPID(0, good.nFileOffset, 0, 30000)}, 0,
       "does not hold the segment of FileNum: 0"},
      {"no tube", {single}, 0, "the fascicle of FileNum: 0 Offset: " + std::to_string(single.nFileOffset)},
      {"not a whole number of ids", {good, good, good}, 3, "Cannot load the model file " + file + "."},
  };
  // Each InitModel call runs in a child process, so a load that ends halfway leaves this process's
  // model as it was for the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.writeModel(c.ids, c.extra);
    // Puts a backslash before dots, brackets and backslashes, so that model.pid in the message is
    // matched literally and not as a pattern.
    const std::string pattern = std::regex_replace(c.message, std::regex("[.()\\\\]"), "\\$&");
    EXPECT_EXIT(s.alg.InitModel(s.alg.observation()), testing::ExitedWithCode(1), pattern);
  }
}
