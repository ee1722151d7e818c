// The resampling tool pindrosel: its selection rules and weighted draws
// in-process, and the program as a process on databases the sampler wrote:
// command lines and exit statuses, the grid and its file names, the side
// files against the database, the points and origin kept, the weights it
// selects by, and pathways that leave the grid or are not numbers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <numeric>
#include <sstream>

#include "OlderPrograms.h"
#include "SamplerFixtures.h"
#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/tools/DTIDatabaseResampler.h"

using namespace oldertest;
using kelvane::test::fileExists;
using Resampler = legacy::DTIDatabaseResampler;

namespace {

using Samples = std::vector<Resampler::PathSample>;

// Each weight is paired with its position, so an index in a selection can be looked up directly in
// the weights the test passed.
Samples samplesOf(const std::vector<double>& weights) {
  Samples s;
  for (std::size_t i = 0; i < weights.size(); ++i) s.push_back({weights[i], static_cast<unsigned>(i)});
  return s;
}

// The samples are built afresh for each call, so one case cannot affect the next. A given log is
// overwritten, not appended to.
Resampler::Selection selectWith(const std::vector<double>& weights, Resampler::Options o, std::string* log = nullptr) {
  Samples s = samplesOf(weights);
  std::ostringstream out;
  Resampler::Selection sel = Resampler::select(s, o, out);
  if (log) *log = out.str();
  return sel;
}

// Options as the argument loop reads them (with a parameters file, a base
// and an input of no consequence here).
Resampler::Options optionsOf(std::vector<std::string> words) {
  // The required words go after the tested ones, so {"-lwn", "3"} is parsed as -lwn 3 -i p.txt -o
  // out in.dat. The check below is an EXPECT because a gtest ASSERT cannot be used in a function
  // that returns a value.
  words.insert(words.end(), {"-i", "p.txt", "-o", "out", "in.dat"});
  Resampler::Options o;
  std::string message;
  EXPECT_TRUE(Resampler::parseArguments(words, o, message)) << message;
  return o;
}

ProcessResult pindrosel(const std::vector<std::string>& args, RunOptions how = {}) {
  return runProgram("pindrosel", args, how);
}

}  // namespace

// The rules are checked on one set of six weights. The value stored beside an index depends on the
// rule: 0 for the first pathways, the weight for the highest and the window, and 1 when all are
// kept.
TEST(PindroselSelection, EachRuleOnKnownScores) {
  // Input order 0..5; by weight: 3, 1, 4, 2, 0, 5.
  const std::vector<double> w = {-3, 1.5, -0.2, 4, 0.7, -7};
  using Sel = Resampler::Selection;
  // A window reaches down from the best weight: 4 - 3.5 = 0.5 keeps 4, 1.5 and 0.7 but not -0.2,
  // and a window of 0 still keeps the best itself. -lpn wins over -lwn unless it is negative, so
  // -lpn -3 with -lwn 1 selects one. A count above six selects all six.
  const struct {
    const char* what;
    Resampler::Options o;
    Sel expected;
    const char* message;
  } cases[] = {
      {"first 2", optionsOf({"-cns", "2"}), Sel{{0, 0}, {1, 0}},
       "Returning first 2 consecutive pathways from database.\n"},
      {"first 10 of 6", optionsOf({"-cns", "10"}), Sel{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}},
       "Returning first 10 consecutive pathways"},
      {"highest 3", optionsOf({"-lwn", "3"}), Sel{{3, 4}, {1, 1.5}, {4, 0.7}},
       "Returning highest 3 pathways from database.\n"},
      {"-lpn before -lwn", optionsOf({"-lpn", "2", "-lwn", "5"}), Sel{{3, 4}, {1, 1.5}},
       "Returning highest 2 pathways"},
      {"negative -lpn", optionsOf({"-lpn", "-3", "-lwn", "1"}), Sel{{3, 4}}, "Returning highest 1 pathways"},
      {"highest 50 of 6", optionsOf({"-lpn", "50"}), Sel{{0, -3}, {1, 1.5}, {2, -0.2}, {3, 4}, {4, 0.7}, {5, -7}},
       "Returning highest 50 pathways"},
      {"window 3.5", optionsOf({"-lw", "3.5"}), Sel{{3, 4}, {1, 1.5}, {4, 0.7}},
       "Returning all pathways with log2 scores between: 0.5 -> 4\n"},
      {"window 0 of -lp", optionsOf({"-lp", "0"}), Sel{{3, 4}},
       "Returning all pathways with log2 scores between: 4 -> 4\n"},
      {"all", optionsOf({"-ns", "0"}), Sel{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}},
       "Saving all pathways out that do not have zero probability of sampling or score.\n"},
      {"all for a negative count", optionsOf({"-ns", "-4"}), Sel{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}},
       "Saving all pathways out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string log;
    EXPECT_EQ(selectWith(w, c.o, &log), c.expected);
    EXPECT_TRUE(has(log, c.message)) << log;
  }
  // Equal weights keep the input order.
  const Resampler::Options top3 = optionsOf({"-lwn", "3"});
  // Both fives come first, then the tie between the twos at positions 0 and 2 goes to position 0.
  // An unstable sort could pick position 2.
  EXPECT_EQ(selectWith({2, 5, 2, 5}, top3), (Sel{{1, 5}, {3, 5}, {0, 2}}));
  // No samples.
  std::string log;
  // With no samples there is no best weight to start from, so the rule is not reached and the log
  // holds just this one message.
  EXPECT_TRUE(selectWith({}, top3, &log).empty());
  EXPECT_EQ(log, "Found 0 paths of valid score or sampling probability!\n");
  // A pathway drawn three times is selected once with the value 3.
  const Resampler::Options draws = optionsOf({"-ns", "3"});
  // exp(-1000) is 0 in double precision, so the three draws all land on index 0. The result does
  // not depend on the random numbers, which is why no seed is set here.
  EXPECT_EQ(selectWith({0, -1000}, draws, &log), (Sel{{0, 3}}));
  EXPECT_TRUE(has(log, "Sampling 3 using weight information.\n")) << log;
  EXPECT_TRUE(has(log, "Resampling takes: ")) << log;
}

// The draws are checked against known shares within the tolerance of expectFrequency, so the fixed
// seeds keep the outcome the same from run to run.
TEST(PindroselDraws, FrequenciesFollowTheWeights) {
  // Weights ln 1 .. ln 4 (probabilities 0.1 .. 0.4), as they are and moved
  // far below and above zero, where exp of the weights alone would vanish
  // or overflow.
  const long n = 200000;
  // A common shift cancels when the weights are normalised: exp(ln k + shift) over the sum is k /
  // 10 for each of the three shifts.
  for (double shift : {0.0, -1000.0, 800.0}) {
    SCOPED_TRACE(shift);
    Samples s;
    // The indices 11 to 14 differ from the positions 0 to 3, so a selection keyed by position
    // instead of the sample's own index would be noticed.
    for (int k = 1; k <= 4; ++k) s.push_back({std::log(double(k)) + shift, static_cast<unsigned>(10 + k)});
    // Reseeding inside the loop starts each shift from the same random sequence, so the cases do
    // not depend on their order.
    std::srand(4242);
    Resampler::Selection sel;
    std::ostringstream log;
    Resampler::drawWithReplacement(s, n, sel, log);
    double total = 0;
    for (int k = 1; k <= 4; ++k) {
      // The key is checked first because sel[10 + k] would insert a missing one with the value 0.
      ASSERT_TRUE(sel.count(10 + k)) << k;
      samplertest::expectFrequency(static_cast<long>(sel[10 + k]), n, k / 10.0, "draws");
      total += sel[10 + k];
    }
    // No draw may be lost to rounding at the end of the cumulative shares: the counts must add up
    // to exactly n.
    EXPECT_EQ(total, double(n));
    EXPECT_EQ(lines(log.str()).size(), 10u) << "progress at every tenth";
  }
  // A weight whose share vanishes is never drawn, wherever it stands.
  for (const std::vector<double>& w : {std::vector<double>{0, -2000, 0}, {-2000, 0, 0}, {0, 0, -2000}}) {
    // The vanishing weight stands in the middle, first and last in turn. The ends matter most,
    // since a draw at either limit of the random range could fall on a sample with no share.
    Samples s = samplesOf(w);
    Resampler::Selection sel;
    std::ostringstream log;
    std::srand(17);
    Resampler::drawWithReplacement(s, 3000, sel, log);
    EXPECT_EQ(sel.size(), 2u);
    for (const auto& [index, count] : sel) {
      EXPECT_NE(w[index], -2000);
      samplertest::expectFrequency(static_cast<long>(count), 3000, 0.5, "an even share");
    }
  }
  // Hundreds below zero, apart by one: not always the first sample.
  Samples low = {{-800, 0}, {-801, 1}};
  // exp(-800) and exp(-801) are both 0 in double precision, so the shares must come from the
  // difference of the weights. The lower one gets 1 / (1 + e), about 0.269, or some 5379 of the
  // 20000 draws.
  Resampler::Selection sel;
  std::ostringstream log;
  std::srand(99);
  Resampler::drawWithReplacement(low, 20000, sel, log);
  samplertest::expectFrequency(static_cast<long>(sel[1]), 20000, 1 / (1 + std::exp(1.0)), "the lower weight");
}

// Mistakes in the command line end with status 255 and the usage text, unlike the status 1 of
// refused inputs in the next test. This test never writes in.dat, so the refusal has to come from
// the words alone.
TEST(PindroselCommandLine, UsageAndStatus255) {
  OlderSet set;
  const std::string p = set.files.params, b = set.out("res"), db = set.out("in.dat");
  const std::string usage = std::string(Resampler::usage()) + "\n";
  // An unknown option is named on a line before the usage text; a missing or unusable value gives
  // the usage text alone.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string before;  // printed before the usage text
  } cases[] = {
      {"nothing", {}, ""},
      {"unknown option", {"-x", "1", "-i", p, "-o", b, db}, "Unknown option '-x'\n"},
      {"the usage text's -lwns", {"-i", p, "-o", b, "-lwns", "5", db}, "Unknown option '-lwns'\n"},
      {"missing value", {"-i", p, "-o"}, ""},
      {"missing value at the end", {"-i", p, "-o", b, "-ns"}, ""},
      {"no input", {"-i", p, "-o", b}, ""},
      {"no -i", {"-o", b, db}, ""},
      {"no -o", {"-i", p, db}, ""},
      {"negative step", {"-i", p, "-o", b, "-kSmoothStep", "-0.1", db}, ""},
      {"negative range", {"-i", p, "-o", b, "-kDispRange", "-1", db}, ""},
      {"infinite step", {"-i", p, "-o", b, "-kLengthStep", "inf", db}, ""},
      {"range not a number", {"-i", p, "-o", b, "-kLengthRange", "nan", db}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = pindrosel(c.args);
    EXPECT_EQ(r.exitCode, 255);
    // The whole of stderr is compared, so even one loading message before the usage text would
    // fail the case.
    EXPECT_EQ(r.err, c.before + usage);
  }
}

// Here the command line is well formed and the run itself fails, which gives status 1 and a
// message naming the file or variable concerned.
TEST(PindroselRefuses, InputsSeedsAndWrites) {
  OlderSet set;
  const std::string p = set.files.params, db = sampledDatabase(set);
  const RunOptions inDir = [&] {
    RunOptions o;
    o.workingDir = set.dir.path();
    return o;
  }();
  // A database of another statistic count: the sampled one with one statistic.
  {
    Database d = readDatabase(db);
    // 20 is the desiredSamples of OlderSet::defaults().
    ASSERT_EQ(d.count(), 20);
    d.db->addStatisticHeader(std::make_unique<legacy::DTIPathwayStatisticHeader>("x", "y", true, false, true, 0));
    ASSERT_TRUE(legacy::DTIPathwayIO::saveDatabase(d.db.get(), d.origin, set.out("one_stat.dat").c_str()));
  }
  kelvane::test::writeFileText(set.out("damaged.dat"), "not a pathway database at all, not at all");
  // The prefix score_ goes before the whole base, folder included, so base sub/res gives
  // score_sub/res. That needs a folder score_sub, which does not exist even though sub does.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"parameters", {"-i", set.out("none.txt"), "-o", "res", db}, "Unable to access file: " + set.out("none.txt")},
      {"input", {"-i", p, "-o", "res", set.out("none.dat")}, "Unable to access file: " + set.out("none.dat")},
      {"damaged input",
       {"-i", p, "-o", "res", db, set.out("damaged.dat")},
       "Unable to add pathway database " + set.out("damaged.dat")},
      {"damaged first input",
       {"-i", p, "-o", "res", set.out("damaged.dat")},
       "Unable to read pathway database " + set.out("damaged.dat")},
      {"other statistic count",
       {"-i", p, "-o", "res", db, set.out("one_stat.dat")},
       "Unable to add pathway database " + set.out("one_stat.dat")},
      {"missing output folder", {"-i", p, "-o", "no/such/res", db}, "no/such/res_kSmooth_0.628"},
      {"side file folder missing", {"-i", p, "-o", "sub/res", "-sf", db}, "Unable to create file score_sub/res"},
  };
  // With sub present, the database's own folder is there and the last case can fail on the side
  // file alone.
  ASSERT_EQ(::mkdir(set.out("sub").c_str(), 0755), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = pindrosel(c.args, inDir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.err, c.message)) << r.err;
  }
  // When a side file cannot be created, no database may be left behind under the name it would
  // have had.
  EXPECT_FALSE(fileExists(set.out("sub/res_kSmooth_0.628_kLength_0.9_kMidSD_0.175.dat")));

  // Not a number, negative, and above the 32-bit range. runProgram sets its seed 7 only when the
  // variable is absent, so these values reach the program.
  for (const char* seed : {"x", "-5", "99999999999"}) {
    RunOptions o = inDir;
    o.env["KELVANE_TEST_SEED"] = seed;
    const ProcessResult r = pindrosel({"-i", p, "-o", "res", db}, o);
    EXPECT_EQ(r.exitCode, 1) << seed;
    EXPECT_TRUE(has(r.err, "KELVANE_TEST_SEED")) << r.err;
  }

  // A write cut by a file-size limit keeps the old file.
  const std::string name = set.out("res_kSmooth_0.628_kLength_0.9_kMidSD_0.175.dat");
  kelvane::test::writeFileText(name, "the old file");
  RunOptions limited = inDir;
  // Two blocks are 1024 bytes. The shell in runProgram ignores SIGXFSZ and the program inherits
  // that, so the write returns an error and the program can report it with status 1 instead of
  // being killed by the signal.
  limited.fileSizeBlocks = 2;
  const ProcessResult r = pindrosel({"-i", p, "-o", "res", db}, limited);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(has(r.err, "Unable to write pathway database res_kSmooth_0.628")) << r.err;
  // The old text must survive whole, so a partly written database may not replace it.
  EXPECT_EQ(kelvane::test::readFileText(name), "the old file");
}

// The grid is the product of the values of the three parameters, here 5 x 1 x 1, and each point
// writes one database named after its values.
TEST(Pindrosel, GridOfValuesAndItsNames) {
  OlderSet set;
  const std::string db = sampledDatabase(set);
  // Values exact in binary: a smoothness of 0.5, range 0.5, step 0.25 gives
  // five points; a step of 0 is 1 (range 0.2: the centre alone); a range
  // below the step gives the centre alone.
  setKey(set.files.params, "Local Path Segment Smoothness Standard Deviation:", "0.5");
  RunOptions inDir;
  inDir.workingDir = set.dir.path();
  const ProcessResult r =
      pindrosel({"-i", set.files.params, "-o", "grid", "-kSmoothRange", "0.5", "-kSmoothStep", "0.25", "-kLengthRange",
                 "0.2", "-kLengthStep", "0", "-kDispRange", "0.04", "-kDispStep", "0.05", "-lwn", "3", db},
                inDir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> written;
  for (const std::string& l : lines(r.err))
    if (l.rfind("Writing resampled paths to ", 0) == 0) written.push_back(l.substr(27));
  const std::vector<std::string> expected = {
      "grid_kSmooth_0_kLength_0.9_kMidSD_0.175.dat", "grid_kSmooth_0.25_kLength_0.9_kMidSD_0.175.dat",
      "grid_kSmooth_0.5_kLength_0.9_kMidSD_0.175.dat", "grid_kSmooth_0.75_kLength_0.9_kMidSD_0.175.dat",
      "grid_kSmooth_1_kLength_0.9_kMidSD_0.175.dat"};
  // Comparing the vectors checks the order of writing as well as the names: smoothness rises from
  // 0.5 - 0.5 = 0 to 0.5 + 0.5 = 1.
  EXPECT_EQ(written, expected);
  // The parameters reader refuses a smoothness of 0, but the grid can reach it, and that point
  // must still select three pathways. A file that cannot be opened counts as -1.
  for (const std::string& f : expected) EXPECT_EQ(readDatabase(set.out(f)).count(), 3) << f;
}

TEST(Pindrosel, SideFilesMatchTheDatabaseAndPointsAndOriginAreKept) {
  OlderSet set;
  const std::string db = sampledDatabase(set);
  RunOptions inDir;
  inDir.workingDir = set.dir.path();
  const ProcessResult r = pindrosel(
      {"-i", set.files.params, "-o", "res", "-sf", "-ns", "50", "-kSmoothRange", "0.1", "-kSmoothStep", "0.1", db},
      inDir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The empty prefix matches whatever line comes next, so it merely uses up one line. The list
  // covers the first grid point; later points repeat the messages from the resampled paths line
  // on.
  expectInOrder(
      r.err, {"Loading info parameters from disk ... (file: " + set.files.params + ")", "Loading Tract Params File", "",
              "Loading tensor volume...", "Loading PDF volume...", "Loading FA volume...", "Loading MASK volume...",
              "Loading input file: " + db, "Calculating initial sampling probability...",
              "Path generation probability calculation takes: ", "Writing resampled paths to res_kSmooth_",
              "Writing score stats to score_res_kSmooth_", "Writing path IDs to id_res_kSmooth_",
              "Path scoring takes: ", "Sampling 50 using weight information.",
              "Resampling takes: ", "Writing out database with "});
  const Database input = readDatabase(db);
  int points = 0;
  for (const std::string& l : lines(r.err)) {
    if (l.rfind("Writing resampled paths to ", 0) != 0) continue;
    const std::string name = l.substr(27);
    SCOPED_TRACE(name);
    ++points;
    const Database out = readDatabase(set.out(name));
    // readSideFile returns an empty vector when the file is missing or its length disagrees with
    // its count, so the size checks below catch both.
    const std::vector<std::int32_t> ids = readSideFile<std::int32_t>(set.out("id_" + name));
    const std::vector<double> scores = readSideFile<double>(set.out("score_" + name));
    ASSERT_GT(out.count(), 0);
    ASSERT_EQ(int(ids.size()), out.count());
    ASSERT_EQ(int(scores.size()), out.count());
    // A side file is a 4-byte count and its values: for 12 pathways the ids take 4 + 48 = 52 bytes
    // and the scores 4 + 96 = 100.
    EXPECT_EQ(kelvane::test::readFileBytes(set.out("id_" + name)).size(), 4 + 4 * ids.size());
    EXPECT_EQ(kelvane::test::readFileBytes(set.out("score_" + name)).size(), 4 + 8 * ids.size());
    EXPECT_EQ(std::accumulate(scores.begin(), scores.end(), 0.0), 50.0) << "each value counts its draws";
    ASSERT_EQ(out.db->getNumPathStatistics(), 1);
    const legacy::DTIPathwayStatisticHeader* h = out.db->getPathStatisticHeader(0);
    EXPECT_EQ(h->getPathName(), "Weight");
    EXPECT_EQ(h->getPointName(), "Local Weight");
    EXPECT_TRUE(h->luminanceFlag());
    EXPECT_FALSE(h->isPerPoint());
    EXPECT_TRUE(h->viewableFlag());
    // The origin is compared exactly, since it should pass through without arithmetic.
    for (int a = 0; a < 3; ++a) EXPECT_EQ(out.origin[a], input.origin[a]);
    for (int i = 0; i < out.count(); ++i) {
      // Strictly rising ids also rule out a pathway written twice; repeated draws show in its
      // value instead.
      if (i > 0) {
        EXPECT_LT(ids[i - 1], ids[i]) << "ascending input order";
      }
      ASSERT_LT(ids[i], input.count());
      EXPECT_EQ(out.db->getPathway(i)->getPathStatistic(0), scores[i]);
      EXPECT_EQ(out.db->getPathway(i)->points(), input.db->getPathway(ids[i])->points());
    }
  }
  EXPECT_EQ(points, 3);
}

// The program's choice is compared with weights computed here through the same class, so the test
// covers how score and generation probability are combined, not whether either is right.
TEST(Pindrosel, SelectsByTheWeightsItComputes) {
  OlderSet set;
  const std::string db = sampledDatabase(set);
  RunOptions inDir;
  inDir.workingDir = set.dir.path();
  const ProcessResult r = pindrosel(
      {"-i", set.files.params, "-o", "top", "-sf", "-lwn", "4", "-kDispRange", "0.05", "-kDispStep", "0.05", db},
      inDir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The same weights in-process: score at the grid point less the
  // generation log probability, the highest four.
  Resampler::Options o;
  o.paramsFile = set.files.params;
  o.outputBase = "top";
  // Around the centre 0.175 this gives 0.125, 0.175 and 0.225. The first grid point is the lowest,
  // as the name checked below confirms.
  o.kDispRange = o.kDispStep = 0.05f;
  o.inputs = {db};
  Resampler in(o);
  // setUp loads what the later calls use, and the generation probabilities must be computed before
  // the loop subtracts them.
  in.setUp();
  in.computeGenerationProbabilities();
  const Resampler::GridPoint point = in.grid().front();
  ASSERT_EQ(in.grid().size(), 3u);
  std::vector<std::pair<double, int>> weights;
  for (int l = 0; l < in.input()->getNumFibers(); ++l) {
    // Both terms are logarithms, so the difference is the log of their ratio. A generation
    // probability of minus infinity would make the weight plus infinity and rank the pathway
    // first, hence the check for finite values.
    const double w = in.score(in.input()->getPathway(l), point) - in.generationLogProbabilities()[l];
    if (std::isfinite(w)) weights.emplace_back(-w, l);
  }
  ASSERT_GE(weights.size(), 4u);
  // The weights are stored negated, so ascending order puts the highest first, and the stable sort
  // keeps equal weights in input order as the program does.
  std::stable_sort(weights.begin(), weights.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::map<int, double> expected;
  for (int k = 0; k < 4; ++k) expected[weights[k].second] = -weights[k].first;
  const std::string name = in.databaseName(point);
  EXPECT_EQ(name, "top_kSmooth_0.628_kLength_0.9_kMidSD_0.125.dat");
  const std::vector<std::int32_t> ids = readSideFile<std::int32_t>(set.out("id_" + name));
  const std::vector<double> scores = readSideFile<double>(set.out("score_" + name));
  ASSERT_EQ(ids.size(), 4u);
  // The side files are in input order, not by rank, so both sides are put into maps keyed by
  // pathway before they are compared.
  std::map<int, double> got;
  for (std::size_t i = 0; i < ids.size(); ++i) got[ids[i]] = scores[i];
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(has(r.err, "Returning highest 4 pathways from database.")) << r.err;
}

TEST(Pindrosel, FirstPathwaysAndTheScoreAlone) {
  OlderSet set;
  const std::string db = sampledDatabase(set);
  RunOptions inDir;
  inDir.workingDir = set.dir.path();
  // The same database is given twice, making 40 pathways. The first five come from the first copy
  // and carry the value 0, as this rule uses no weights.
  ProcessResult r = pindrosel({"-i", set.files.params, "-o", "first", "-cns", "5", db, db}, inDir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(has(r.err, "Returning first 5 consecutive pathways from database.")) << r.err;
  const Database input = readDatabase(db);
  const Database out = readDatabase(set.out("first_kSmooth_0.628_kLength_0.9_kMidSD_0.175.dat"));
  ASSERT_EQ(out.count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(out.db->getPathway(i)->points(), input.db->getPathway(i)->points());
    EXPECT_EQ(out.db->getPathway(i)->getPathStatistic(0), 0.0);
  }
  // Two inputs: every pathway twice; "-cns" beyond the count takes them all.
  r = pindrosel({"-i", set.files.params, "-o", "all", "-cns", "1000", db, db}, inDir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readDatabase(set.out("all_kSmooth_0.628_kLength_0.9_kMidSD_0.175.dat")).count(), 40);
  // "-lp": the generation probability is not computed, the best alone is kept.
  r = pindrosel({"-i", set.files.params, "-o", "best", "-lp", "0", db}, inDir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(has(r.err, "Returning all pathways with log2 scores between: ")) << r.err;
  EXPECT_GE(readDatabase(set.out("best_kSmooth_0.628_kLength_0.9_kMidSD_0.175.dat")).count(), 1);
}

// The two edits are treated differently: finite points outside the grid cost just that pathway,
// while a coordinate that is not a number stops the run.
TEST(Pindrosel, PathwaysOffTheGridAreLeftOutPointsNotNumbersAreRefused) {
  OlderSet set;
  const std::string db = sampledDatabase(set);
  Database d = readDatabase(db);
  ASSERT_EQ(d.count(), 20);
  // Pathway 20 runs off the grid: finite, so legal content, left out.
  auto moved = std::make_shared<legacy::DTIPathway>(legacy::PATHWAY_ALGORITHM_METROPOLIS);
  // The 20 sampled pathways have indices 0 to 19, so the copy added here becomes number 20.
  moved->store().points() = d.db->getPathway(0)->points();
  for (auto& q : moved->store().points()) q.x -= 30;
  d.db->addPathway(moved);
  ASSERT_TRUE(legacy::DTIPathwayIO::saveDatabase(d.db.get(), d.origin, set.out("edited.dat").c_str()));
  RunOptions inDir;
  inDir.workingDir = set.dir.path();
  const ProcessResult r = pindrosel({"-i", set.files.params, "-o", "all", "-sf", set.out("edited.dat")}, inDir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string idFile = set.out("id_all_kSmooth_0.628_kLength_0.9_kMidSD_0.175.dat");
  const std::vector<std::int32_t> ids = readSideFile<std::int32_t>(idFile);
  // The lower bound also keeps the loop below from passing on an empty list, which is what a
  // missing id file would give.
  EXPECT_GE(ids.size(), 10u) << "the sampler's pathways are kept";
  for (std::int32_t id : ids) EXPECT_LT(id, 20);
  // In-process: the moved pathway has no generation probability.
  Resampler::Options o;
  // outputBase stays unset because this part computes probabilities and writes no files.
  o.paramsFile = set.files.params;
  o.inputs = {set.out("edited.dat")};
  Resampler in(o);
  in.setUp();
  in.computeGenerationProbabilities();
  // Minus infinity is the log of probability 0 and marks the pathway as one to leave out, while
  // its place in the list is kept so that indices still match the database.
  EXPECT_EQ(in.generationLogProbabilities()[20], -std::numeric_limits<double>::infinity());

  // Pathway 21 holds a point that is not a number: the database is refused,
  // naming it and the pathway, and the outputs of the run before stay.
  auto nan = std::make_shared<legacy::DTIPathway>(legacy::PATHWAY_ALGORITHM_METROPOLIS);
  // d already holds the moved pathway as number 20, so this one is number 21, the number expected
  // in the message.
  nan->store().points() = d.db->getPathway(1)->points();
  nan->store().points()[3].y = std::numeric_limits<float>::quiet_NaN();
  d.db->addPathway(nan);
  ASSERT_TRUE(legacy::DTIPathwayIO::saveDatabase(d.db.get(), d.origin, set.out("edited.dat").c_str()));
  // The bytes are taken between the two runs. Both use the base name all, so a refused run that
  // had begun writing would have changed this file.
  const std::vector<unsigned char> before = kelvane::test::readFileBytes(idFile);
  const ProcessResult refused = pindrosel({"-i", set.files.params, "-o", "all", "-sf", set.out("edited.dat")}, inDir);
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_TRUE(has(refused.err, "pathway 21: point 3 has a coordinate that is not finite")) << refused.err;
  EXPECT_TRUE(has(refused.err, set.out("edited.dat"))) << refused.err;
  EXPECT_EQ(kelvane::test::readFileBytes(idFile), before);
}
