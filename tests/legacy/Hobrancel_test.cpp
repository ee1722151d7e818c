// The statistics-update tool hobrancel as a process, always without a
// display: its parser's statuses, refused statistic indices, unreadable
// inputs and failed writes; the statistics it writes against the sets
// computed in-process on the same inputs, the order and points it keeps, its
// statistic files, and updates in place.
#include <gtest/gtest.h>

#include <cmath>

#include "OlderPrograms.h"
#include "legacy/sampler/DTIStatisticSets.h"
#include "legacy/sampler/DTIVolumePreparation.h"

using namespace oldertest;
using kelvane::test::fileExists;

namespace {

// The options are taken by value, so forcing withoutDisplay changes this call's copy alone and a
// caller can pass its RunOptions again unchanged.
ProcessResult hobrancel(const std::vector<std::string>& args, RunOptions how = {}) {
  how.withoutDisplay = true;
  return runProgram("hobrancel", args, how);
}

// NaN compares unequal to itself, so two undefined statistics would count as a mismatch without
// the second clause. All other values must match exactly, with no tolerance, which holds only
// while program and test run the same arithmetic on the same inputs.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The sets computed in-process on the program's own inputs.
std::unique_ptr<legacy::DTIPathwayDatabase> expectedStats(const std::string& input, const std::string& params,
                                                          bool all) {
  // The statistics are computed into this freshly read copy, so order and points come from the
  // input file and nothing of the program's own output leaks into the expected values.
  Database d = readDatabase(input);
  auto p = legacy::DTIVolumePreparation::loadParameters(params);
  double origin[3];
  auto tensors = legacy::DTIVolumePreparation::loadTensors(p->_tensor_filename, origin);
  auto pdf = legacy::DTIVolumePreparation::loadPDF(p->_pdf_filename, origin);
  auto fa = legacy::DTIVolumePreparation::loadFA(p->_fa_filename, origin);
  auto mask = legacy::DTIVolumePreparation::loadMask(p->_voi_mask_filename, origin);
  unsigned nx, ny, nz;
  fa->getDimension(nx, ny, nz);
  // Neither compute call takes the mask, so it can affect the statistics only through this fold
  // into the FA volume. The fold therefore has to come after both loads and before the
  // computation.
  legacy::DTIVolumePreparation::foldMask(*fa, *mask, nx, ny, nz);
  if (all)
    legacy::DTIStatisticSets::computeAllStats(d.db.get(), tensors.get(), fa.get(), pdf.get(), nullptr, p->_min_nodes,
                                              p->_max_nodes, p->_end_voi_pos, p->_end_voi_size, false, false, "", "",
                                              p->_step_size, p->_path_weight, p->_inv_temp_vec[0]);
  else
    legacy::DTIStatisticSets::computeLiteStats(
        d.db.get(), tensors.get(), fa.get(), pdf.get(), nullptr, p->_min_nodes, p->_max_nodes, p->_end_voi_pos,
        p->_end_voi_size, p->_end_valid_cortex, p->_start_voi_pos, p->_start_voi_size, p->_start_valid_cortex, false,
        p->_step_size, p->_path_weight, p->_inv_temp_vec[0], p->_fa_absorption_threshold, p->_absorption_rate_normal,
        p->_absorption_rate_penalty, p->_smoothness_std, p->_lin_mid_cl, p->_lin_width_cl, p->_uniform_s);
  // d.db is a member of a local object, which a plain return would try to copy, and a unique_ptr
  // cannot be copied. Hence the explicit move.
  return std::move(d.db);
}

}  // namespace

TEST(HobrancelCommandLine, ParserStatusesWithoutADisplay) {
  OlderSet set;
  // A readable database and, where a case gives one, a real parameter file keep the other
  // arguments valid, so a failure can be put down to the one option under test.
  const std::string db = sampledDatabase(set);
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"nothing", {}, "must be specified"},
      {"no -v", {"-i", db, "-o", set.out("o.dat")}, "The value for the option 'v (or infoFile)' must be specified."},
      {"unknown option", {"-i", db, "-o", set.out("o.dat"), "-v", set.files.params, "-q", "1"}, "Unknown option"},
      {"index not a number",
       {"-i", db, "-o", set.out("o.dat"), "-v", set.files.params, "-s", "abc"},
       "'abc' is not a correct numeric value for option 's'."},
      {"usage request", {"--help"}, "Usage: hobrancel -i <str> -o <str> -v <str>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = hobrancel(c.args);
    // The usage request ends with status 1 as well, and its text goes to the error stream like
    // that of the real mistakes.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.err, c.message)) << r.err;
    EXPECT_TRUE(has(r.err, "paths input file (.dat)")) << "the usage table";
  }
  // One check after the loop covers all cases, because those with an output option name the same
  // o.dat and nothing removes it in between.
  EXPECT_FALSE(fileExists(set.out("o.dat")));
}

TEST(HobrancelRefuses, IndicesInputsAndWrites) {
  OlderSet set;
  const std::string db = sampledDatabase(set), out = set.out("o.dat"), stat = set.out("stat.dat");
  // This file exists, so it gets past the access check and fails in the reader. That is why its
  // message differs from that of the absent none.dat.
  kelvane::test::writeFileText(set.out("damaged.dat"), "no database here");
  const std::vector<std::string> base = {"-i", db, "-o", out, "-v", set.files.params};
  // Copies the valid base command line and appends the case's options, leaving base unchanged for
  // the later runs.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> a = base;
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  // The standard set has 15 statistics and the lite set 6, so valid indices are 0 to 14 and 0 to
  // 5. The cases take the first index past each end, plus -1, and both -s and -sp must refuse it.
  // Without -sH the lite limit applies.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"all, 15", with({"-sH", "all", "-sf", stat, "-s", "15"}), "Stat ID past limit. Unable to write file."},
      {"lite, 6", with({"-sf", stat, "-s", "6"}), "Stat ID past limit. Unable to write file."},
      {"lite, -1", with({"-sH", "lite", "-sf", stat, "-s", "-1"}), "Stat ID past limit. Unable to write file."},
      {"per point, 6", with({"-sf", stat, "-sp", "6"}), "Stat ID past limit. Unable to write file."},
      {"importance without Ola files", with({"-sH", "all", "-sf", stat, "-s", "11"}), "Error opening "},
      {"input",
       {"-i", set.out("none.dat"), "-o", out, "-v", set.files.params},
       "Unable to access file: " + set.out("none.dat")},
      {"damaged input",
       {"-i", set.out("damaged.dat"), "-o", out, "-v", set.files.params},
       "Unable to read pathway database " + set.out("damaged.dat")},
      {"parameters", {"-i", db, "-o", out, "-v", set.out("none.txt")}, "Unable to access file: " + set.out("none.txt")},
      {"output folder",
       {"-i", db, "-o", set.out("no/such/o.dat"), "-v", set.files.params},
       "Unable to write pathway database " + set.out("no/such/o.dat")},
      {"statistic file folder", with({"-sf", set.out("no/such/stat.dat"), "-s", "3"}),
       "Unable to write statistic file " + set.out("no/such/stat.dat")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = hobrancel(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.err, c.message)) << r.err;
    // Both files must be absent after every case. For the unwritable statistic file this means
    // that its failure also leaves no new database behind, so the order of the program's two
    // writes matters here.
    EXPECT_FALSE(fileExists(out));
    EXPECT_FALSE(fileExists(stat));
  }
  // Index 10 of the standard set needs no Ola files.
  ProcessResult r = hobrancel(with({"-sH", "all", "-sf", stat, "-s", "10"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // With -s the file holds one double per pathway, so 20 is the number of pathways in the sampled
  // database.
  EXPECT_EQ(readSideFile<double>(stat).size(), 20u);

  // A write cut by a file-size limit keeps the old file.
  kelvane::test::writeFileText(out, "the old file");
  // The base command writes the lite set, whose header alone takes 68 + 520 * 6 = 3188 bytes. That
  // exceeds two blocks of 1024 bytes or fewer, so the write is cut before the first pathway.
  RunOptions limited;
  limited.fileSizeBlocks = 2;
  r = hobrancel(base, limited);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(has(r.err, "Unable to write pathway database " + out)) << r.err;
  // The exact old text must survive, so the program may not truncate or overwrite the destination
  // before the new content is complete.
  EXPECT_EQ(kelvane::test::readFileText(out), "the old file");
}

TEST(Hobrancel, StatisticsEqualTheInProcessSets) {
  OlderSet set;
  const std::string db = sampledDatabase(set);
  const Database input = readDatabase(db);
  // "other" is not a known set name. It is expected to behave as "lite", with 6 statistics and the
  // posterior at index 3, whereas "all" has it at index 5.
  for (const char* type : {"lite", "other", "all"}) {
    SCOPED_TRACE(type);
    const bool all = std::string(type) == "all";
    const std::string out = set.out(std::string("stats_") + type + ".dat");
    const std::string posterior = set.out(std::string("posterior_") + type + ".dat");
    const ProcessResult r =
        hobrancel({"-i", db, "-o", out, "-v", set.files.params, "-sH", type, "-sf", posterior, "-s", all ? "5" : "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    expectInOrder(
        r.err, {"Loading info parameters from disk ... (file: " + set.files.params + ")", "Loading Tract Params File",
                "Loading pathways...", "", "Loading tensor volume...", "Loading PDF volume...", "Loading FA volume...",
                "Loading MASK volume...", "Updating stats...", "Saving new database...", "Done!"});
    const Database got = readDatabase(out);
    const auto want = expectedStats(db, set.files.params, all);
    ASSERT_EQ(got.count(), input.count());
    const int S = all ? 15 : 6;
    ASSERT_EQ(got.db->getNumPathStatistics(), S);
    // The first integer of the file is the offset where the pathway count begins: 68 fixed bytes
    // plus 520 per statistic header, so 3188 for the lite set and 7868 for the full one.
    EXPECT_EQ(kelvane::loadLE<std::int32_t>(kelvane::test::readFileBytes(out).data()), 68 + 520 * S);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(got.origin[a], input.origin[a]);
    const std::vector<double> side = readSideFile<double>(posterior);
    ASSERT_EQ(int(side.size()), got.count());
    for (int i = 0; i < got.count(); ++i) {
      const legacy::DTIPathway& g = *got.db->getPathway(i);
      const legacy::DTIPathway& w = *want->getPathway(i);
      EXPECT_EQ(g.points(), input.db->getPathway(i)->points()) << "order and points kept";
      for (int s = 0; s < S; ++s) {
        EXPECT_TRUE(same(g.getPathStatistic(s), w.getPathStatistic(s))) << i << " statistic " << s;
        // Values per point are stored only for flagged statistics, so for the others there is
        // nothing from the file to compare.
        if (!got.db->getPathStatisticHeader(s)->isPerPoint()) continue;
        for (int j = 0; j < g.getNumPoints(); ++j)
          EXPECT_TRUE(same(g.getPointStatistic(j, s), w.getPointStatistic(j, s))) << i << " " << s << " " << j;
      }
      const int post = all ? 5 : 3;
      EXPECT_TRUE(same(side[i], g.getPathStatistic(post)));
      // same() accepts NaN on both sides, so the comparisons above would pass even if every
      // posterior were undefined. This check rules that out.
      EXPECT_TRUE(std::isfinite(g.getPathStatistic(post))) << "the sampler's pathways have a posterior";
    }
  }
}

TEST(Hobrancel, StatisticFilesAndUpdatesInPlace) {
  OlderSet set;
  const std::string db = sampledDatabase(set);
  const Database input = readDatabase(db);
  // Total points over all pathways, which is the expected length of every -sp file.
  int total = 0;
  for (int i = 0; i < input.count(); ++i) total += input.db->getPathway(i)->getNumPoints();
  // Per point: the cumulative length; a statistic without per-point values
  // (the CCB weight) gives zeros; "-s" wins over "-sp"; "-sf" alone writes none.
  ProcessResult r = hobrancel({"-i", db, "-o", db, "-v", set.files.params, "-sf", set.out("len.dat"), "-sp", "0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Database updated = readDatabase(db);
  ASSERT_EQ(updated.count(), input.count());
  EXPECT_EQ(updated.db->getNumPathStatistics(), 6) << "updated in place";
  const std::vector<double> len = readSideFile<double>(set.out("len.dat"));
  ASSERT_EQ(int(len.size()), total);
  // k runs on across pathways without a reset, because the file joins their values end to end: the
  // first point of pathway 1 follows the last point of pathway 0.
  std::size_t k = 0;
  for (int i = 0; i < updated.count(); ++i) {
    const legacy::DTIPathway& p = *updated.db->getPathway(i);
    EXPECT_EQ(p.points(), input.db->getPathway(i)->points());
    for (int j = 0; j < p.getNumPoints(); ++j, ++k) EXPECT_EQ(len[k], p.getPointStatistic(j, 0));
  }
  r = hobrancel({"-i", db, "-o", set.out("o.dat"), "-v", set.files.params, "-sf", set.out("ccb.dat"), "-sp", "4"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<double> ccb = readSideFile<double>(set.out("ccb.dat"));
  ASSERT_EQ(int(ccb.size()), total);
  for (double v : ccb) EXPECT_EQ(v, 0.0);
  r = hobrancel(
      {"-i", db, "-o", set.out("o.dat"), "-v", set.files.params, "-sf", set.out("both.dat"), "-sp", "0", "-s", "4"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The length tells which option won: one value per pathway for -s, against the larger total of
  // points for -sp.
  EXPECT_EQ(int(readSideFile<double>(set.out("both.dat")).size()), input.count()) << "per pathway";
  r = hobrancel({"-i", db, "-o", set.out("o.dat"), "-v", set.files.params, "-sf", set.out("none.dat")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fileExists(set.out("none.dat")));
}
