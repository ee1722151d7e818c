// The older family end to end, as a user runs it: the phantom's older set,
// dremmoran (a tempered chain), hobrancel (the lite set and a posterior
// file), pindrosel (a three-value grid, weighted draws, side files).
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "OlderPrograms.h"

using namespace oldertest;

// The three programs share one directory and hand files on by name: sampled.dat, then stats.dat,
// then the res files. An ASSERT after each stage stops the test before a later stage reads a bad
// input.
TEST(OlderPipeline, SamplerThenStatisticsThenResampling) {
  kelvane::test::OlderPhantomOptions o = OlderSet::defaults();
  // The 40 returns as the pathway count of both databases, the posterior file's length and the
  // upper bound of the ids.
  o.desiredSamples = 40;
  o.saveOutSpacing = 15;
  o.invTemps = "[ 1, 0.5, 0.25 ]";
  OlderSet set(o);
  ASSERT_TRUE(set.ok);
  RunOptions inDir;
  inDir.workingDir = set.dir.path();
  inDir.withoutDisplay = true;

  ProcessResult r = runProgram("dremmoran", {"-v", set.files.params, "-p", "sampled.dat"}, inDir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(has(r.err, "Temps 0.5-0.25 Swaps accepted / attempted: ") ||
              has(r.err, "Temps 1-1 Swaps accepted / attempted: "))
      << r.err;
  const Database sampled = readDatabase(set.out("sampled.dat"));
  ASSERT_EQ(sampled.count(), 40);

  r = runProgram("hobrancel",
                 {"-i", "sampled.dat", "-o", "stats.dat", "-v", set.files.params, "-sH", "lite", "-sf", "posterior.dat",
                  "-s", "3"},
                 inDir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Database stats = readDatabase(set.out("stats.dat"));
  ASSERT_EQ(stats.count(), 40);
  ASSERT_EQ(stats.db->getNumPathStatistics(), 6);
  // The leading int32 grows with the statistic count: 3188 for six here and 588 for one below,
  // which is 520 for each additional statistic.
  EXPECT_EQ(kelvane::loadLE<std::int32_t>(kelvane::test::readFileBytes(set.out("stats.dat")).data()), 3188);
  EXPECT_EQ(stats.db->getPathStatisticHeader(3)->getPathName(), "Posterior");
  const std::vector<double> posterior = readSideFile<double>(set.out("posterior.dat"));
  ASSERT_EQ(posterior.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_TRUE(std::isfinite(posterior[i])) << i;
    EXPECT_EQ(posterior[i], stats.db->getPathway(i)->getPathStatistic(3));
  }

  // Range 0.1 with step 0.1 gives the centre and one value on either side. For pindrosel -sf takes
  // no value, so stats.dat is the input database.
  r = runProgram("pindrosel",
                 {"-i", set.files.params, "-o", "res", "-kSmoothRange", "0.1", "-kSmoothStep", "0.1", "-ns", "30",
                  "-sf", "stats.dat"},
                 inDir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int grid = 0;
  for (const std::string& l : lines(r.err)) {
    if (l.rfind("Writing resampled paths to ", 0) != 0) continue;
    ++grid;
    // 27 is the length of the prefix matched above, its trailing space included.
    const std::string name = l.substr(27);
    SCOPED_TRACE(name);
    const Database out = readDatabase(set.out(name));
    const std::vector<std::int32_t> ids = readSideFile<std::int32_t>(set.out("id_" + name));
    const std::vector<double> counts = readSideFile<double>(set.out("score_" + name));
    ASSERT_GT(out.count(), 0);
    ASSERT_EQ(int(ids.size()), out.count());
    ASSERT_EQ(counts.size(), ids.size());
    // A pathway drawn several times is stored once with its count, so the counts, not the
    // pathways, add up to the 30 draws.
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0.0), 30.0);
    EXPECT_EQ(kelvane::loadLE<std::int32_t>(kelvane::test::readFileBytes(set.out(name)).data()), 588)
        << "one statistic";
    for (int i = 0; i < out.count(); ++i) {
      // The bounds are asserted because the id is used as an index just below.
      ASSERT_GE(ids[i], 0);
      ASSERT_LT(ids[i], 40);
      // The ids name hobrancel's pathways.
      EXPECT_EQ(out.db->getPathway(i)->points(), stats.db->getPathway(ids[i])->points());
      EXPECT_EQ(out.db->getPathway(i)->getPathStatistic(0), counts[i]);
    }
    EXPECT_TRUE(has(r.err, "Writing out database with " + std::to_string(out.count()) + " pathways.")) << r.err;
  }
  // Without this count the test would pass if no line matched and the loop body never ran.
  EXPECT_EQ(grid, 3);
}
