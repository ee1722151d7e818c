// The sampler program dremmoran as a process on the older phantom set: its
// exit statuses (arguments, refused records, unreadable inputs, small grids,
// bad seeds, failed writes), its messages, the records of forward-step and
// chain runs, the write schedule, the origin it records and its
// reproducibility under one seed; and, in-process, the record checks, the
// write schedule and the mask fold it shares with the tools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <regex>
#include <sstream>

#include "DamagedNifti.h"
#include "NiftiFixture.h"
#include "OlderPrograms.h"
#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/pathlib/DTIVolumeIO.h"
#include "legacy/sampler/DTIMetropolisSampler.h"
#include "legacy/sampler/DTISamplerGeometry.h"
#include "legacy/sampler/DTIVolumePreparation.h"

using namespace oldertest;
using kelvane::test::fileExists;
using kelvane::test::readFileBytes;
using legacy::DTIVector;

namespace {

// The tests below go through this one helper for a plain run, so the argument order stays the one
// the usage line gives. What varies between runs (the seed, a file-size limit) goes in through
// `how`.
ProcessResult dremmoran(const std::string& params, const std::string& out, RunOptions how = {}) {
  return runProgram("dremmoran", {"-v", params, "-p", out}, how);
}

// A point (mm) in a box given in voxel units, scaled to millimetres.
bool inBoxMM(const DTIVector& mm, const float pos[3], const float size[3], const double voxel[3]) {
  for (int a = 0; a < 3; ++a) {
    // A box is its centre plus and minus half its size, in voxels, and is scaled afterwards:
    // centre 11.5 and size 23 on an axis of 1.9 mm voxels give 0 to 43.7 mm. The voxel size goes
    // back to float because the positions and sizes are floats too.
    const double lo = (pos[a] - size[a] / 2) * float(voxel[a]), hi = (pos[a] + size[a] / 2) * float(voxel[a]);
    // The 1e-4 mm of slack takes up rounding of stored coordinates. The test is written as a
    // negated "inside" so that a NaN coordinate, for which both comparisons are false, counts as
    // outside.
    if (!(mm[a] >= lo - 1e-4 && mm[a] <= hi + 1e-4)) return false;
  }
  return true;
}

// Builds a volume with the voxel sizes that the set's own databases record (1.9, 2.2 and 2.5 mm),
// so a case differs from the tensors just in the dimensions it passes. A fourth dimension, where
// given, is the number of values a voxel.
kelvane::test::NiftiFixture gridOf(std::vector<int> dims) {
  kelvane::test::NiftiFixture f;
  f.dims = std::move(dims);
  const float v[3] = {1.9f, 2.2f, 2.5f};
  for (int a = 0; a < 3; ++a) {
    // The voxel size is written in both places the header describes it, the spacing and the
    // diagonal of the sform, so the two never disagree.
    f.voxel[a] = v[a];
    f.srow[a][a] = v[a];
  }
  return f;
}

}  // namespace

TEST(DremmoranCommandLine, ArgumentCountsGiveUsage) {
  // Zero, one, three and five arguments: the program takes exactly four, so both too few and too
  // many are covered. The status here is 255, while the refusals tested further down end with 1.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-v"}, {"-v", "p.txt", "-p"}, {"-v", "p.txt", "-p", "o.dat", "x"}}) {
    const ProcessResult r = runProgram("dremmoran", args);
    EXPECT_EQ(r.exitCode, 255) << args.size() << " arguments";
    EXPECT_EQ(r.err, "Usage: -v options_filename -p output_paths_filename\n");
  }
}

TEST(DremmoranRefuses, RecordValuesRightAfterReadingThem) {
  // Each entry is a label, the keys to change and a piece of the message that must appear. Where a
  // value is refused in just one context, the entry sets that context too: swap probability 1
  // comes with two temperatures, since with a single one it is accepted (see the end of this
  // test).
  std::vector<ParamEdit> cases = {
      {"spacing 0", {{"Save Out Spacing:", "0"}}, "\"Save Out Spacing\" must be at least 1"},
      {"skip and burn-in 0",
       {{"Skip Samples:", "0"}, {"Burn-In:", "0"}},
       "\"Skip Samples\" and \"Burn-In\" are both 0"},
      {"ESR weight 0", {{"ESRMut:", "0"}}, "\"ESRMut\" must be above 0"},
      {"ESR weight negative", {{"ESRMut:", "-2"}}, "\"ESRMut\" (-2) must be a finite number not below 0"},
      {"translation weight negative", {{"translateMut:", "-0.5"}}, "\"translateMut\" (-0.5)"},
      {"ISR weight negative", {{"ISRMut:", "-1"}}, "\"ISRMut\" (-1)"},
      {"start path tries 0", {{"Start Path Tries:", "0"}}, "\"Start Path Tries\" must be at least 1"},
      {"swap probability 1", {{"Temp Swap Prob:", "1"}, {"Inv Temp Vec:", "[ 1, 0.5 ]"}}, "\"Temp Swap Prob\" (1)"},
      {"negative temperature", {{"Inv Temp Vec:", "[ 1, -0.5 ]"}}, "\"Inv Temp Vec\" (-0.5)"},
      {"chain min above max", {{"Min Pathway Nodes:", "101"}}, "\"Min Pathway Nodes\" (101) is above"},
      {"forward min above max",
       {{"Sampler Type (SISR, MCMC):", "FORWARD_STEP"}, {"Min Pathway Nodes:", "101"}},
       "\"Min Pathway Nodes\" (101) is above"},
      {"forward max 1",
       {{"Sampler Type (SISR, MCMC):", "FORWARD_STEP"}, {"Max Pathway Nodes:", "1"}, {"Min Pathway Nodes:", "1"}},
       "\"Max Pathway Nodes\" must be at least 2"},
      {"start box outside (forward)",
       {{"Sampler Type (SISR, MCMC):", "FORWARD_STEP"}, {"Start VOI Pos (ijk):", "40, 5, 2"}},
       "The start region (centre 40, 5, 2"},
      {"start box outside (OLA)",
       {{"Sampler Type (SISR, MCMC):", "OLA"}, {"Start VOI Pos (ijk):", "5, -9, 2"}},
       "The start region"},
      {"end box outside (chain)", {{"End VOI Pos (ijk):", "5, 5, 30"}}, "The end region (centre 5, 5, 30"},
      // Read by the parameters reader, naming the key and the value (with
      // readerRefusals() below).
      {"end size negative", {{"End VOI Size (ijk):", "1, -4, 3"}}, "\"End VOI Size (ijk):\": \"1, -4, 3\" is not three"},
      {"swap probability 2", {{"Temp Swap Prob:", "2"}}, "\"Temp Swap Prob:\": \"2\" is not a probability from 0 to 1."},
      {"skip samples 0", {{"Skip Samples:", "0"}}, "\"Skip Samples\" must be at least 1"},
      {"inverse temperature 0", {{"Inv Temp Vec:", "[ 0 ]"}}, "\"Inv Temp Vec\" (0) must be a finite number above 0"},
      {"all mutation weights 0",
       {{"translateMut:", "0"}, {"ISRMut:", "0"}, {"ESRMut:", "0"}},
       "\"ESRMut\" must be above 0"},
      {"forward min above max (tools' check too)",
       {{"Sampler Type (SISR, MCMC):", "OLA"}, {"Min Pathway Nodes:", "101"}},
       "\"Min Pathway Nodes\" (101) is above \"Max Pathway Nodes\" (100)"},
  };
  // The parameters reader's own refusals join the list, so they have to meet the same demands:
  // status 1, the file named, no sampling begun and no output touched.
  for (ParamEdit& e : readerRefusals()) cases.push_back(std::move(e));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new set for each case, because setKeys rewrites the parameters file in place and edits
    // would otherwise pile up from case to case.
    OlderSet set;
    ASSERT_TRUE(set.ok);
    setKeys(set.files.params, c.keys);
    const std::string out = set.out("out.dat");
    const ProcessResult r = dremmoran(set.files.params, out);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.err, c.message)) << r.err;
    // The first letter is left off so that the text matches both "Parameters file" at the start of
    // a message and "parameters file" inside one.
    EXPECT_TRUE(has(r.err, "arameters file " + set.files.params)) << r.err;
    EXPECT_FALSE(has(r.err, "Running sampling algorithm...")) << "refused before sampling";
    EXPECT_FALSE(fileExists(out));
    // An output there was stays as it was.
    kelvane::test::writeFileText(out, "an earlier output");
    // The second run meets a file already at the output path. The first run showed that a refusal
    // creates nothing; this one shows that it does not truncate or replace what is there either.
    EXPECT_EQ(dremmoran(set.files.params, out).exitCode, 1);
    EXPECT_TRUE(kelvane::test::readFileText(out) == "an earlier output");
  }
  // One temperature never swaps: any swap probability runs.
  OlderSet set;
  // The same value 1 is refused in the table above, where the record also lists a second
  // temperature. Here the set keeps its single one, and the run must store its full 20 samples.
  setKey(set.files.params, "Temp Swap Prob:", "1");
  const ProcessResult r = dremmoran(set.files.params, set.out("out.dat"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readDatabase(set.out("out.dat")).count(), 20);
}

TEST(DremmoranRecordCheck, NonFiniteValuesAndKinds) {
  legacy::DTITractParamsFile ok;
  // The default record has to pass first; otherwise the refusals below could come from a default
  // value and not from the one being changed.
  EXPECT_NO_THROW(legacy::checkSamplerRecord(ok, "p.txt"));
  // NaN compares false with everything, so a range check such as "below 0" lets it through.
  // Infinity likewise passes a check for "above 0". Both therefore need a check for finiteness of
  // their own.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Takes its record by value, so the caller's copy stays as it was. It gives true for a
  // DTIFatalError with status 1 whose text starts with the file's name, and false both when
  // nothing is thrown and when the error is worded otherwise; an exception of another type fails
  // the test.
  auto refused = [](legacy::DTITractParamsFile p) {
    try {
      legacy::checkSamplerRecord(p, "p.txt");
    } catch (const legacy::DTIFatalError& e) {
      return e.status() == 1 && std::string(e.what()).rfind("Parameters file p.txt: ", 0) == 0;
    }
    return false;
  };
  legacy::DTITractParamsFile p;
  p._translate_mut = nan;
  EXPECT_TRUE(refused(p));
  // Going back to the accepted record before each change keeps one bad value at a time in play.
  p = ok;
  p._esr_mut = inf;
  EXPECT_TRUE(refused(p));
  p = ok;
  // Two temperatures, because the swap probability matters only when there is a pair to swap.
  p._inv_temp_vec = {1.0, 0.5};
  p._temp_swap_prob = nan;
  EXPECT_TRUE(refused(p));
  p._inv_temp_vec = {1.0, inf};
  // The probability is put back to a valid value so that the infinite temperature alone has to
  // cause the refusal.
  p._temp_swap_prob = 0.1;
  EXPECT_TRUE(refused(p));
  // OLA samples nothing: nothing to refuse; FORWARD_STEP needs no chain values.
  p = ok;
  // Minimum 9 above maximum 1 and spacing 0 both pass here under OLA. The program still refuses an
  // OLA record whose minimum is above its maximum, as the table in the test above shows, so that
  // refusal comes from a different check than checkSamplerRecord.
  p._sampler_type = OLA;
  p._min_nodes = 9;
  p._max_nodes = 1;
  p._save_out_spacing = 0;
  EXPECT_FALSE(refused(p));
  p = ok;
  p._sampler_type = FORWARD_STEP;
  // Spacing 0, ESR weight 0 and start path tries 0 are each refused for a chain record in the
  // table above. A forward-step record may hold all three at once.
  p._save_out_spacing = 0;
  p._esr_mut = 0;
  p._start_path_tries = 0;
  EXPECT_FALSE(refused(p));
}

TEST(DremmoranRefuses, UnreadableInputsSmallGridsSeedsAndWrites) {
  OlderSet set;
  ASSERT_TRUE(set.ok);
  const std::string params = set.files.params;
  // writeNifti returns an error text, so empty means written. Each small volume falls short on one
  // axis alone: the FA on x (20 of 24), the mask on y (20 of 24) and the PDF on z (5 of 6). A
  // check that skipped an axis would let one of them pass.
  ASSERT_TRUE(kelvane::test::writeNifti(set.out("fa_small.nii.gz"), gridOf({20, 24, 6})).empty());
  ASSERT_TRUE(kelvane::test::writeNifti(set.out("mask_small.nii.gz"), gridOf({24, 20, 6})).empty());
  ASSERT_TRUE(kelvane::test::writeNifti(set.out("pdf_small.nii.gz"), gridOf({24, 24, 5, 14})).empty());
  // The grid is right here and the number of values a voxel is one short of 14, so the refusal
  // must come from the count of values and not from the grid check.
  ASSERT_TRUE(kelvane::test::writeNifti(set.out("pdf_13.nii.gz"), gridOf({24, 24, 6, 13})).empty());
  ASSERT_TRUE(kelvane::test::writeNifti(set.out("fa_large.nii.gz"), gridOf({25, 24, 6})).empty());
  kelvane::test::NiftiFixture coarse = gridOf({24, 24, 6});
  // The dimensions stay equal to the tensors' and just the x spacing moves from 1.9 to 2.0 mm,
  // which separates the "voxel sizes differ" message from the "sizes differ" one.
  coarse.voxel[0] = coarse.srow[0][0] = 2.0f;
  ASSERT_TRUE(kelvane::test::writeNifti(set.out("fa_coarse.nii.gz"), coarse).empty());
  kelvane::test::NiftiFixture nanFa = gridOf({24, 24, 6});
  // One NaN in an otherwise even volume of 0.5. Its three coordinates are all different, so a
  // message that mixed up the axes would not match "(3, 2, 1)".
  nanFa.fill([](int x, int y, int z, int, int) { return x == 3 && y == 2 && z == 1 ? std::nan("") : 0.5; });
  ASSERT_TRUE(kelvane::test::writeNifti(set.out("fa_nan.nii.gz"), nanFa).empty());
  const struct {
    const char* what;
    std::string key, value;
    const char* message;
  } cases[] = {
      {"tensors", "Tensor Filename:", set.out("none.nii.gz"), "Unable to access file: "},
      {"FA", "FA Filename:", set.out("none.nii.gz"), "Unable to access file: "},
      {"FA smaller", "FA Filename:", set.out("fa_small.nii.gz"),
       "fa_small.nii.gz (20 x 24 x 6 voxels) is smaller than"},
      {"mask smaller", "VOI Mask Filename:", set.out("mask_small.nii.gz"), "mask_small.nii.gz (24 x 20 x 6 voxels)"},
      {"PDF smaller", "PDF Filename:", set.out("pdf_small.nii.gz"), "pdf_small.nii.gz (24 x 24 x 5 voxels)"},
      {"PDF of 13", "PDF Filename:", set.out("pdf_13.nii.gz"),
       "FATAL: PDF parameters image does not have the right dimensions.\nThe PDF volume "},
      // One grid: not larger, nor of other voxel sizes, than the tensors'.
      {"FA larger", "FA Filename:", set.out("fa_large.nii.gz"), "do not share one grid (their sizes differ)."},
      {"FA of other voxel sizes", "FA Filename:", set.out("fa_coarse.nii.gz"),
       "do not share one grid (their voxel sizes differ)."},
      {"FA value not a number", "FA Filename:", set.out("fa_nan.nii.gz"),
       "fa_nan.nii.gz cannot be used: its value at voxel (3, 2, 1) is not a finite number."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case edits its own copy of the parameters file. The original stays unedited, and the
    // seed, FA and write checks after this loop rely on that.
    const std::string edited = set.out(std::string("p_") + c.what + ".txt");
    kelvane::test::writeFileText(edited, kelvane::test::readFileText(params));
    setKey(edited, c.key, c.value);
    const ProcessResult r = dremmoran(edited, set.out("out.dat"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.err, c.message)) << r.err;
    // The table holds fixed texts, while the path is known only at run time. So the full message,
    // path and line end included, is put together here for the cases of an absent file.
    if (std::string(c.message) == "Unable to access file: ") {
      EXPECT_TRUE(has(r.err, "Unable to access file: " + c.value + "\n")) << r.err;
    }
    if (has(c.message, "The PDF volume ")) {
      EXPECT_TRUE(has(r.err, "The PDF volume " + c.value + " holds 13 values a voxel; it needs 14.")) << r.err;
    }
    // A mismatch is between two volumes, so the message has to name the tensors' file as well as
    // the one that the case changed.
    if (has(c.message, "smaller than") || has(c.message, "share one grid")) {
      EXPECT_TRUE(has(r.err, set.files.tensors)) << "both named";
    }
    // The cases share one output path, so a file left by any earlier case would show up here as
    // well.
    EXPECT_FALSE(fileExists(set.out("out.dat")));
  }

  ProcessResult r = dremmoran(set.out("missing.txt"), set.out("out.dat"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(has(r.err, "Unable to access file: " + set.out("missing.txt"))) << r.err;

  // 4294967296 is 2^32, one more than 32 unsigned bits can hold, and "12x" starts with digits that
  // a parser stopping at the first bad character would accept as 12. Such a seed must end the run
  // and not be replaced by another, or a test meant to be repeatable would quietly not be.
  for (const char* seed : {"abc", "-1", "4294967296", "12x", ""}) {
    RunOptions how;
    how.env["KELVANE_TEST_SEED"] = seed;
    r = dremmoran(params, set.out("out.dat"), how);
    EXPECT_EQ(r.exitCode, 1) << seed;
    EXPECT_TRUE(has(r.err, "KELVANE_TEST_SEED must be a whole number")) << seed;
  }

  // A computed FA that cannot be saved.
  kelvane::test::writeFileText(set.out("p_fa.txt"), kelvane::test::readFileText(params));
  // With "Compute FA" true the FA filename is where the program writes, not where it reads, so a
  // folder that does not exist makes the save fail. The run must then stop without a database.
  setKeys(set.out("p_fa.txt"), {{"Compute FA:", "true"}, {"FA Filename:", set.out("no/such/fa.nii.gz")}});
  r = dremmoran(set.out("p_fa.txt"), set.out("out.dat"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(has(r.err, "Unable to write the FA file " + set.out("no/such/fa.nii.gz"))) << r.err;
  EXPECT_FALSE(fileExists(set.out("out.dat")));

  // The output folder is missing this time, while the inputs are all good, so it is the database
  // write that has to fail and name its path.
  r = dremmoran(params, set.out("no/such/folder/out.dat"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(has(r.err, "no/such/folder/out.dat")) << r.err;

  // A write cut short by a file-size limit fails and keeps the old file.
  kelvane::test::writeFileText(set.out("out.dat"), "the old file");
  RunOptions limited;
  // The limit has to stay below the size of a database of 20 pathways; with a larger one the write
  // would succeed and the test would check nothing.
  limited.fileSizeBlocks = 2;
  r = dremmoran(params, set.out("out.dat"), limited);
  // Status 1 together with the message shows that the program itself saw the write fail and
  // reported it. A process ended by the signal that POSIX sends for an oversized file would give
  // neither.
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(has(r.err, "Unable to write pathway database " + set.out("out.dat"))) << r.err;
  EXPECT_EQ(kelvane::test::readFileText(set.out("out.dat")), "the old file");
}

TEST(DremmoranMissingOptionalVolumes, RunWithoutThem) {
  OlderSet set;
  // The PDF and mask volumes are optional when absent: the run notes it and goes on. This differs
  // from the test above, where absent tensors or FA end the run, as do a PDF or mask that exists
  // with the wrong grid.
  setKey(set.files.params, "PDF Filename:", set.out("none_pdf.nii.gz"));
  setKey(set.files.params, "VOI Mask Filename:", set.out("none_mask.nii.gz"));
  // Without the mask no voxel is a mask voxel: regions that count only mask
  // voxels would absorb nothing.
  setKey(set.files.params, "Start Valid Cortex VOI:", "false");
  setKey(set.files.params, "End Valid Cortex VOI:", "false");
  const ProcessResult r = dremmoran(set.files.params, set.out("out.dat"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Each "Error reading" line must follow its own "Fetching" line, and sampling must come after
  // both, so the order shows that the run carried on past the two absent files.
  expectInOrder(r.err, {"Fetching PDF volume from disk", "Error reading PDF volume, continuing without.",
                        "Fetching VOI mask volume from disk", "Error reading VOI volume, continuing without.",
                        "Running sampling algorithm..."});
  EXPECT_EQ(readDatabase(set.out("out.dat")).count(), 20);
}

TEST(Dremmoran, ChainRunMessagesInOrder) {
  OlderSet set;
  // A second temperature is needed for the lines about temperature changes and swaps to be printed
  // at all.
  setKey(set.files.params, "Inv Temp Vec:", "[ 1, 0.5 ]");
  const ProcessResult r = dremmoran(set.files.params, set.out("out.dat"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The percentages are j over 30, the burn-in of 10 plus 20 samples: 1/30, 11/30 and 21/30. The
  // first falls in the burn-in and the other two after it, which is why "Burning In." follows the
  // first and "Sampling." the others.
  expectInOrder(r.err, {"Fetching parameters from disk ... (file: " + set.files.params + ")",
                        "Loading Tract Params File",
                        "Tensors: " + set.files.tensors,
                        "Loading volume...",
                        "Volume dimensions: 24 x 24 x 6",
                        "Fetching FA from disk...(file: " + set.files.fa + ")",
                        "Fetching PDF volume from disk...(file: " + set.files.pdf + ")",
                        "Fetching VOI mask volume from disk...(file: " + set.files.mask + ")",
                        "Running sampling algorithm...",
                        "Restart Mut: ESR Mutation",
                        "Sampling pathways ... 3.33333% done.",  // j = 1 of 30
                        "Burning In.",
                        "Changing temperature to: ",
                        "Sampling pathways ... 36.6667% done.",  // j = 11
                        "Sampling.",
                        "Sampling pathways ... 70% done.",  // j = 21
                        "Sampling.",
                        "Mutation Statistics",
                        "Translate Mutation:  a: ",
                        "ISR Mutation:  a: ",
                        "ESR Mutation:  a: ",
                        "Temps 1-1 Swaps accepted / attempted: ",  // both temperatures doubled to 1 by burn-in
                        "Total Time: ",
                        "Done computing pathways."});
  // Each mutation's line: its counts; every chain step counts one move of
  // each chain (burn-in 10, then 20 samples of one step, two chains).
  const std::regex line("^(Translate|ISR|ESR) Mutation:  a: ([0-9]+) r: ([0-9]+)$");
  unsigned long moves = 0;
  int found = 0;
  for (const std::string& l : lines(r.err)) {
    std::smatch m;
    // regex_match needs the whole line to fit, so other lines that name a mutation, such as
    // "Restart Mut: ESR Mutation", are passed over and do not upset the count of three.
    if (!std::regex_match(l, m, line)) continue;
    ++found;
    // Accepted and refused moves are added together, because how they split depends on chance
    // while their sum is fixed by the number of steps.
    moves += std::stoul(m[2]) + std::stoul(m[3]);
  }
  EXPECT_EQ(found, 3);
  EXPECT_EQ(moves, 2u * 30u);
  EXPECT_TRUE(std::regex_search(r.err, std::regex("Total Time: [0-9]+ s\n")));
}

TEST(Dremmoran, ForwardStepRecords) {
  OlderSet set;
  // An end box over the whole grid keeps every pathway.
  setKeys(set.files.params, {{"Sampler Type (SISR, MCMC):", "FORWARD_STEP"},
                             {"Desired Samples:", "25"},
                             {"Max Pathway Nodes:", "5"},
                             {"Min Pathway Nodes:", "2"},
                             {"End VOI Pos (ijk):", "11.5, 11.5, 2.5"},
                             {"End VOI Size (ijk):", "23, 23, 5"}});
  const ProcessResult r = dremmoran(set.files.params, set.out("fs.dat"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // One accepted pathway out of the 25 asked for gives the 4%.
  expectInOrder(r.err, {"Running sampling algorithm...", "# accepted: 1... 4% done.",
                        "Now saving pathways to disk... please wait...",
                        "Saved pathways as '" + set.out("fs.dat") + "'", "Total Time: ", "Done computing pathways."});
  const Database d = readDatabase(set.out("fs.dat"));
  ASSERT_EQ(d.count(), 25);
  EXPECT_EQ(d.db->getNumPathStatistics(), 0);
  // Read straight from the file's first four bytes and not through the database reader, so a
  // change of layout made alike in writer and reader would still fail here.
  EXPECT_EQ(kelvane::loadLE<std::int32_t>(readFileBytes(set.out("fs.dat")).data()), 68) << "H with S = 0";
  double voxel[3];
  d.db->getVoxelSize(voxel);
  // The size is a float widened to double, and double(2.2f) is not the double 2.2. The exact
  // comparison holds only against the float literal.
  EXPECT_EQ(voxel[1], double(2.2f));
  // These repeat the end box set in the parameters above and have to change with it. Centre 11.5
  // and size 23 run from voxel 0 to 23, and 2.5 with size 5 from 0 to 5: the whole 24 x 24 x 6
  // grid.
  const float endPos[3] = {11.5f, 11.5f, 2.5f}, endSize[3] = {23, 23, 5};
  for (int i = 0; i < d.count(); ++i) {
    const legacy::DTIPathway* p = d.db->getPathway(i);
    EXPECT_EQ(p->getAlgorithmID(), 3);
    EXPECT_EQ(p->getNumPoints(), 5) << "without absorption a pathway grows to the maximum";
    EXPECT_TRUE(inBoxMM(p->getPointV(0), set.files.startPos, set.files.startSize, voxel)) << i;
    EXPECT_TRUE(inBoxMM(p->getPointV(p->getNumPoints() - 1), endPos, endSize, voxel)) << i;
    // Starts at the second point, as each step is measured from the point before it. The tolerance
    // covers coordinates rounded when stored.
    for (int j = 1; j < p->getNumPoints(); ++j) {
      const DTIVector d3 =
          legacy::makeVector(p->getPointV(j)[0] - p->getPointV(j - 1)[0], p->getPointV(j)[1] - p->getPointV(j - 1)[1],
                             p->getPointV(j)[2] - p->getPointV(j - 1)[2]);
      EXPECT_NEAR(legacy::abs(d3), 1.0, 1e-4) << "each step the step size";
    }
  }

  // With the real end region most pathways end elsewhere and are not kept,
  // but every seed's pathway counts as a sample.
  setKey(set.files.params, "End VOI Pos (ijk):", "3.5, 17, 2.5");
  // At most five points with 1 mm between them reach no further than 4 mm from the seed, so with
  // this small end box none of the 25 pathways is expected to be kept.
  setKey(set.files.params, "End VOI Size (ijk):", "1, 4, 3");
  const ProcessResult few = dremmoran(set.files.params, set.out("few.dat"));
  ASSERT_EQ(few.exitCode, 0) << few.err;
  // The count of accepted pathways is 0 while the progress is already 1/25, or 4%. Progress
  // therefore follows the samples tried, which is what lets a run end that keeps nothing.
  EXPECT_TRUE(has(few.err, "# accepted: 0... 4% done.")) << few.err;
  EXPECT_EQ(readDatabase(set.out("few.dat")).count(), 0);

  // No samples: a file of no pathways.
  setKey(set.files.params, "Desired Samples:", "0");
  // Zero samples is a successful run that still writes a readable database. An OLA run, by
  // contrast, writes no file at all (OlaSamplesNothing).
  ASSERT_EQ(dremmoran(set.files.params, set.out("none.dat")).exitCode, 0);
  EXPECT_EQ(readDatabase(set.out("none.dat")).count(), 0);
}

TEST(Dremmoran, ForwardStepSearchIsBounded) {
  // A start region that meets the grid by a hair: nearly every seed lies
  // outside the volume and gives no pathway, so the search gives up.
  OlderSet set;
  // On x the box has centre -1000 and half size 1000.0001, so it ends about 0.0001 inside the
  // grid. That is enough for the check that the start region meets the grid, yet only about one
  // seed in twenty million has x at or above 0, which 20000 tries will hardly find.
  setKeys(set.files.params, {{"Sampler Type (SISR, MCMC):", "FORWARD_STEP"},
                             {"Max Pathway Nodes:", "5"},
                             {"Min Pathway Nodes:", "2"},
                             {"Start VOI Pos (ijk):", "-1000, 10, 2"},
                             {"Start VOI Size (ijk):", "2000.0002, 1, 1"}});
  const ProcessResult r = dremmoran(set.files.params, set.out("out.dat"));
  EXPECT_EQ(r.exitCode, 1);
  // The 2 and the 5 are the node limits set above. Without a bound on the seeds this run would go
  // on for a very long time and not end with an error.
  EXPECT_TRUE(has(r.err, "No pathway of 2 to 5 nodes from the start region in 20000 seeds")) << r.err;
  EXPECT_FALSE(fileExists(set.out("out.dat")));
}

TEST(Dremmoran, ChainRecordsOfEachKind) {
  // The three kinds share one set of demands on count, lengths and end boxes. They part only at
  // the end of the loop, over how often the chain must have moved.
  for (const char* kind : {"MCMC", "KEEP_ALL", "SISR"}) {
    SCOPED_TRACE(kind);
    OlderSet set;
    setKey(set.files.params, "Sampler Type (SISR, MCMC):", kind);
    const ProcessResult r = dremmoran(set.files.params, set.out("out.dat"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Database d = readDatabase(set.out("out.dat"));
    ASSERT_EQ(d.count(), 20);
    EXPECT_EQ(d.db->getNumPathStatistics(), 0);
    unsigned dims[3];
    double voxel[3];
    d.db->getSceneDimension(dims);
    d.db->getVoxelSize(voxel);
    EXPECT_EQ(dims[0], 24u);
    EXPECT_EQ(dims[2], 6u);
    EXPECT_EQ(voxel[0], double(1.9f));
    EXPECT_EQ(voxel[2], double(2.5f));
    // Begins at 1 for the first pathway and then grows whenever a pathway differs from the one
    // just before it. It counts changes along the chain, not unique pathways: A, B, A gives 3.
    int distinct = 1;
    for (int i = 0; i < d.count(); ++i) {
      const legacy::DTIPathway* p = d.db->getPathway(i);
      EXPECT_EQ(p->getAlgorithmID(), 3);
      EXPECT_GE(p->getNumPoints(), 10);
      EXPECT_LE(p->getNumPoints(), 100);
      EXPECT_TRUE(inBoxMM(p->getPointV(0), set.files.startPos, set.files.startSize, voxel)) << i;
      EXPECT_TRUE(inBoxMM(p->getPointV(p->getNumPoints() - 1), set.files.endPos, set.files.endSize, voxel)) << i;
      if (i > 0 && p->points() != d.db->getPathway(i - 1)->points()) ++distinct;
    }
    // Accepting every proposal moves the chain at every step.
    if (std::string(kind) != "MCMC") {
      // An MCMC chain that refuses a proposal stores the same pathway again, so no lower bound can
      // be asked of it. The other two kinds must show more than 15 out of a possible 20.
      EXPECT_GT(distinct, 15);
    }
  }
}

TEST(DremmoranChainWrites, WriteAndAppendPoints) {
  using legacy::DTIChainWrite;
  // (b, s, T): every write inside the loop as (j, pathways then stored =
  // j - b + 1), and the last write after it.
  const struct {
    std::uint64_t b, s, T;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> whole, appends;
    DTIChainWrite last;
  } cases[] = {
      {100,
       100,
       1100,
       {{200, 101}},
       {{300, 201}, {400, 301}, {500, 401}, {600, 501}, {700, 601}, {800, 701}, {900, 801}, {1000, 901}},
       DTIChainWrite::APPEND},
      {10, 100, 30, {}, {}, DTIChainWrite::WHOLE},
      {0, 5, 20, {{5, 6}}, {{10, 11}, {15, 16}}, DTIChainWrite::APPEND},
      {0, 5, 5, {}, {}, DTIChainWrite::WHOLE},
      {0, 5, 6, {{5, 6}}, {}, DTIChainWrite::APPEND},
      {3, 1, 7, {{4, 2}}, {{5, 3}, {6, 4}}, DTIChainWrite::APPEND},
      {7, 4, 20, {{11, 5}}, {{12, 6}, {16, 10}}, DTIChainWrite::APPEND},
  };
  // The rows follow one rule: the first write comes at j = b + s and is whole, and later ones
  // append at multiples of s. With b = 7 and s = 4 the whole write is at 11, and the appends fall
  // at 12 and 16, not at 15 and 19.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "b " << c.b << " s " << c.s << " T " << c.T);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> whole, appends;
    for (std::uint64_t j = 0; j < c.T; ++j) {
      const DTIChainWrite w = legacy::chainWriteAt(j, c.b, c.s);
      // The subtraction is unsigned. A write wrongly placed well before the burn-in's end would
      // wrap to a huge count and fail the comparison below, not pass unnoticed.
      if (w == DTIChainWrite::WHOLE) whole.emplace_back(j, j - c.b + 1);
      if (w == DTIChainWrite::APPEND) appends.emplace_back(j, j - c.b + 1);
    }
    EXPECT_EQ(whole, c.whole);
    EXPECT_EQ(appends, c.appends);
    // The last write is whole exactly when the loop wrote nothing, that is when T is at most b +
    // s. For b = 0 and s = 5, T = 5 gives a whole write. T = 6 gives an append, even though the
    // write at j = 5 already held all 6 pathways.
    EXPECT_EQ(legacy::chainFinalWrite(c.T, c.b, c.s), c.last);
  }
}

TEST(DremmoranChainWrites, FilesHoldEverySample) {
  // b = 0, s = 5, 12 samples: progress at j = 1, 6, 11; a whole write at
  // j = 5, appends at 10 and at the end. b = 10, s = 100: one write at the end.
  const struct {
    const char *burnIn, *spacing, *samples;
    std::vector<std::string> progress;
    int count;
  } cases[] = {
      {"0",
       "5",
       "12",
       {"Sampling pathways ... 8.33333% done.", "Sampling pathways ... 50% done.",
        "Sampling pathways ... 91.6667% done."},
       12},
      {"10", "100", "20", {"Sampling pathways ... 3.33333% done."}, 20},
  };
  // Both schedules run through the real program, which ties the in-process table above to the
  // files that come out.
  for (const auto& c : cases) {
    OlderSet set;
    setKey(set.files.params, "Burn-In:", c.burnIn);
    setKey(set.files.params, "Save Out Spacing:", c.spacing);
    setKey(set.files.params, "Desired Samples:", c.samples);
    const ProcessResult r = dremmoran(set.files.params, set.out("out.dat"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    expectInOrder(r.err, c.progress);
    int progressLines = 0;
    for (const std::string& l : lines(r.err)) progressLines += l.rfind("Sampling pathways ... ", 0) == 0;
    // expectInOrder lets extra lines stand between the expected ones, so the number of progress
    // lines is checked separately.
    EXPECT_EQ(progressLines, int(c.progress.size()));
    // In the first case the write at j = 5 holds 6 pathways, the append at 10 brings them to 11
    // and the last one adds the twelfth. A pathway lost or stored twice where two writes meet
    // would change the count.
    EXPECT_EQ(readDatabase(set.out("out.dat")).count(), c.count);
  }
}

TEST(Dremmoran, OriginOfTheLastVolumeRead) {
  // Four sets of one grid with their own sform offsets: the tensors, FA,
  // PDF parameters and mask each taken from another.
  const float offsets[4][3] = {
      {-21.85f, 13.2f, -3.75f}, {3.8f, -6.6f, 7.5f}, {-9.5f, 4.4f, 12.5f}, {1.9f, 22.0f, -25.0f}};
  // All four sets must stay alive to the end of the test, since the first set's parameters file
  // points at volumes in the folders of the other three.
  std::vector<std::unique_ptr<OlderSet>> sets;
  for (const auto& o : offsets) {
    kelvane::test::OlderPhantomOptions opt = OlderSet::defaults();
    std::copy(o, o + 3, opt.sformOffset);
    // Four burn-in steps and four samples keep the runs short; the origin does not depend on how
    // many pathways are stored.
    opt.desiredSamples = 4;
    opt.burnIn = 4;
    sets.push_back(std::make_unique<OlderSet>(opt));
    ASSERT_TRUE(sets.back()->ok);
  }
  const std::string params = sets[0]->files.params;
  setKey(params, "FA Filename:", sets[1]->files.fa);
  setKey(params, "PDF Filename:", sets[2]->files.pdf);
  setKey(params, "VOI Mask Filename:", sets[3]->files.mask);
  // Reads the origin through the library's own loader, so both sides of the exact comparison below
  // have gone through the same conversion from the file's header.
  auto originOf = [](const std::string& file) {
    std::vector<double> o(3, 0.0);
    legacy::DTIVolumeIO::loadScalarVolumeNifti(file.c_str(), o.data());
    return o;
  };
  // Nothing ever creates this file. Naming it as the PDF or the mask is how a case leaves that
  // volume out, since the program goes on without either.
  const std::string none = sets[0]->out("none.nii.gz");
  const std::string computed = sets[0]->out("computed_fa.nii.gz");
  // The volumes are read in the order tensors, FA, PDF, mask, and the last one actually read gives
  // the origin. A computed FA is written and not read, so with no PDF and no mask the tensors'
  // origin remains.
  const struct {
    const char* what;
    bool computeFA, pdf, mask;
    std::string expected;  // the file whose origin the database records
  } cases[] = {
      {"every volume", false, true, true, sets[3]->files.mask},
      {"no mask", false, true, false, sets[2]->files.pdf},
      {"no mask, no PDF", false, false, false, sets[1]->files.fa},
      {"FA computed, no PDF, no mask", true, false, false, sets[0]->files.tensors},
      {"FA computed, with PDF", true, true, false, sets[2]->files.pdf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setKey(params, "Compute FA:", c.computeFA ? "true" : "false");
    // When the FA is computed this key names an output. It must then point away from the second
    // set's FA, which would otherwise be overwritten before it serves as the reference further
    // down.
    setKey(params, "FA Filename:", c.computeFA ? computed : sets[1]->files.fa);
    setKey(params, "PDF Filename:", c.pdf ? sets[2]->files.pdf : none);
    setKey(params, "VOI Mask Filename:", c.mask ? sets[3]->files.mask : none);
    // Without a mask the valid regions would absorb nothing.
    setKey(params, "Start Valid Cortex VOI:", c.mask ? "true" : "false");
    setKey(params, "End Valid Cortex VOI:", c.mask ? "true" : "false");
    const std::string out = sets[0]->out("out.dat");
    const ProcessResult r = dremmoran(params, out);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Database d = readDatabase(out);
    ASSERT_EQ(d.count(), 4);
    const std::vector<double> o = originOf(c.expected);
    // The four offsets differ on each axis, so a match on all three can come from the expected
    // file alone.
    for (int a = 0; a < 3; ++a) EXPECT_EQ(d.origin[a], o[a]) << a;
    if (c.computeFA) {
      // The computed FA is saved (with the tensors' origin) before the mask is folded in.
      EXPECT_TRUE(has(r.err, "Computing FA...\nSaving FA file...\n")) << r.err;
      // No origin is asked for here, just the values. Mask folding turns masked voxels negative,
      // so a file saved after the fold would also fail this comparison with the given FA.
      auto fa = legacy::DTIVolumeIO::loadScalarVolumeNifti(computed.c_str(), nullptr);
      auto given = legacy::DTIVolumeIO::loadScalarVolumeNifti(sets[1]->files.fa.c_str(), nullptr);
      ASSERT_TRUE(fa && given);
      for (std::size_t i = 0; i < fa->elements().size(); ++i)
        EXPECT_NEAR(fa->elements()[i], given->elements()[i], 1e-5);
      EXPECT_EQ(originOf(computed), originOf(sets[0]->files.tensors));
    }
  }
}

TEST(Dremmoran, OneSeedGivesTheSameBytes) {
  OlderSet set;
  RunOptions seed11, seed12;
  seed11.env["KELVANE_TEST_SEED"] = "11";
  seed12.env["KELVANE_TEST_SEED"] = "12";
  ASSERT_EQ(dremmoran(set.files.params, set.out("a.dat"), seed11).exitCode, 0);
  ASSERT_EQ(dremmoran(set.files.params, set.out("b.dat"), seed11).exitCode, 0);
  ASSERT_EQ(dremmoran(set.files.params, set.out("c.dat"), seed12).exitCode, 0);
  // The two runs write to different paths, so equal bytes also show that the database holds
  // neither its own file name nor the time of the run.
  EXPECT_EQ(readFileBytes(set.out("a.dat")), readFileBytes(set.out("b.dat")));
  // Without this check a program that ignored the seed and always drew the same numbers would pass
  // the one above.
  EXPECT_NE(readFileBytes(set.out("a.dat")), readFileBytes(set.out("c.dat")));
}

TEST(Dremmoran, OlaSamplesNothing) {
  OlderSet set;
  setKey(set.files.params, "Sampler Type (SISR, MCMC):", "OLA");
  const ProcessResult r = dremmoran(set.files.params, set.out("out.dat"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  expectInOrder(r.err, {"Fetching VOI mask volume from disk", "Running sampling algorithm...",
                        "Total Time: ", "Done computing pathways."});
  // The run ends with status 0 and its usual closing lines but leaves no database, so a caller
  // cannot take success as a sign that the output exists.
  EXPECT_FALSE(fileExists(set.out("out.dat")));
}

TEST(VolumePreparation, MaskFoldAndGridChecks) {
  legacy::DTIScalarVolume fa(2, 2, 2, 1, 1, 1), mask(2, 2, 2, 1, 1, 1);
  // (FA, mask) -> folded FA.
  const struct {
    // The fold stores the mask in the sign of the FA: a mask above 0 makes the value negative,
    // anything else leaves it alone. Zero has no sign to carry this, so it becomes -0.01 inside
    // the mask and 0.01 outside.
    double fa, mask, folded;
  } cases[] = {{0, 1, -0.01},  {0.4, 1, -0.4},  {0, 0, 0.01},    {0.3, 0, 0.3},
               {0.7, -1, 0.7}, {0, 0.5, -0.01}, {-0.2, 0, -0.2}, {0.5, 2, -0.5}};
  int i = 0;
  for (const auto& c : cases) {
    // Spreads the eight cases over the eight voxels of the 2 x 2 x 2 volume, x fastest: case 5
    // lands on (1, 0, 1). The loop that checks the results has to use the same mapping.
    fa.setScalar(i % 2, (i / 2) % 2, i / 4, c.fa);
    mask.setScalar(i % 2, (i / 2) % 2, i / 4, c.mask);
    ++i;
  }
  legacy::DTIVolumePreparation::foldMask(fa, mask, 2, 2, 2);
  i = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(fa.getScalar(i % 2, (i / 2) % 2, i / 4), c.folded) << i;
    ++i;
  }
  // Short on y alone, so the two checks that follow differ just in the order of the volumes: the
  // first must be at least as large as the second on each axis.
  legacy::DTIScalarVolume small(2, 1, 2, 1, 1, 1);
  EXPECT_NO_THROW(legacy::DTIVolumePreparation::requireGridCovers(fa, "a", small, "b"));
  EXPECT_THROW(legacy::DTIVolumePreparation::requireGridCovers(small, "a", fa, "b"), legacy::DTIFatalError);
  // A box meets the grid when some of it lies in [0, dim - 1].
  using legacy::makeVector;
  // Centre -0.5 and size 1 span -1 to 0, and touching voxel 0 is enough.
  EXPECT_NO_THROW(
      legacy::DTIVolumePreparation::requireBoxMeetsGrid("r", makeVector(-0.5f, 0, 0), makeVector(1, 0, 0), fa));
  // Moved by a tenth, the box spans -1.1 to -0.1 and misses the grid. With the case above this
  // pins the limit as inclusive.
  EXPECT_THROW(legacy::DTIVolumePreparation::requireBoxMeetsGrid("r", makeVector(-0.6f, 0, 0), makeVector(1, 0, 0), fa),
               legacy::DTIFatalError);
  // Comparisons with a NaN centre are all false, so a check that merely looked for a box lying
  // outside would accept it.
  EXPECT_THROW(legacy::DTIVolumePreparation::requireBoxMeetsGrid(
                   "r", makeVector(0, std::numeric_limits<float>::quiet_NaN(), 0), makeVector(1, 1, 1), fa),
               legacy::DTIFatalError);
}

TEST(Dremmoran, CompletesOnAPhantomAtTheGridsFacesForEverySeed) {
  // The phantom with its arc running to the grid's faces (every other
  // setting the default), so regrowths step off the PDF parameters' grid;
  // each is refused and counted, the first printed.
  kelvane::test::TempDir dir;
  // The phantom is made by the support program in a separate process, since margin 0 is not what
  // the default sets of the other tests use.
  const ProcessResult made = kelvane::test::runProcess(
      {kelvane::test::programPath("tests/support/kelvane_make_phantom"), dir.file("ph"), "--older", "--margin", "0"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string params = dir.file("ph/older_params.txt");
  int warned = 0;
  // Fixed seeds make each of the eight runs repeatable. Not each one has to step off the grid, but
  // at least one must, which the count of warned runs checks at the end.
  for (const char* seed : {"1", "2", "3", "4", "5", "6", "7", "8"}) {
    SCOPED_TRACE(seed);
    RunOptions how;
    how.env["KELVANE_TEST_SEED"] = seed;
    const std::string out = dir.file(std::string("out") + seed + ".dat");
    const ProcessResult r = dremmoran(params, out, how);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readDatabase(out).count(), 20);
    std::size_t printed = 0;
    // Counts the occurrences by searching on from just past each hit. One path at most may be
    // printed per run, however many proposals were refused.
    for (std::size_t at = r.err.find("Printing offensive path!"); at != std::string::npos;
         at = r.err.find("Printing offensive path!", at + 1))
      ++printed;
    EXPECT_LE(printed, 1u);
    // A seed whose growths all stayed on the grid has printed no warning, so there is no total to
    // look for.
    if (printed == 0) continue;
    ++warned;
    expectInOrder(r.err, {"Running sampling algorithm...",
                          "Warning: ESR Mutation: a growth stepped off the PDF parameters' grid; the proposal is "
                          "refused as out of bounds (later ones are counted, not printed).",
                          "Printing offensive path!", "p.x: ", "Mutation Statistics", "ESR Mutation:  a: ",
                          "ESR Mutation: "});
    // The match holds iterators into r.err and no text of its own, so r must stay alive and
    // unchanged while `counted` is in use. The lambda lets the result be const.
    const std::smatch counted = [&] {
      std::smatch m;
      std::regex_search(r.err, m, std::regex("\nESR Mutation: ([0-9]+) proposal\\(s\\) stepped off the PDF "
                                             "parameters' grid and were refused.\n"));
      return m;
    }();
    ASSERT_FALSE(counted.empty()) << r.err;
    // The total includes the proposal that was printed, so it cannot be 0 once a warning has
    // appeared.
    EXPECT_GE(std::stoul(counted[1]), 1ul);
  }
  // The case the fault ended every run on does happen on this phantom.
  EXPECT_GT(warned, 0);
}

TEST(DremmoranRefuses, PDFRecordsNoDirectionCanBeDrawnFromBeforeSampling) {
  // One value of one tract voxel of the PDF parameters made huge, or the
  // axes tilted off orthogonal: every older program refuses
  // the volume at load, naming the file and the voxel, and leaves the
  // outputs there were as they were.
  const struct {
    // The values are all finite as floats (the largest float is about 3.4e38), so a check for NaN
    // or infinity alone would not catch them. The last edit is not even large: 0.5 in component 3
    // just spoils the right angle between the axes.
    int component;
    float value;
  } edits[] = {{0, 3e38f}, {7, -3e38f}, {12, 1e31f}, {3, 0.5f}};
  for (const auto& e : edits) {
    SCOPED_TRACE(std::to_string(e.component) + " = " + std::to_string(e.value));
    OlderSet set;
    ASSERT_TRUE(set.ok);
    // The database for the two reading programs has to be made before the PDF volume is changed,
    // because the sampler refuses the edited one.
    const std::string sampled = sampledDatabase(set);
    std::vector<unsigned char> bytes = kelvane::test::readNiftiBytes(set.files.pdf);
    // A single-file NIfTI-1 has a 348-byte header and 4 bytes of extension flags, so voxel data
    // starts at byte 352 at the earliest.
    ASSERT_GT(bytes.size(), 352u);
    float offset = 0;
    // Bytes 108 to 111 of a NIfTI-1 header hold the offset of the voxel data, stored as a float.
    // memcpy reads it without regard to alignment.
    std::memcpy(&offset, &bytes[108], 4);
    // The file runs x fastest, then y, z and last the component, so a voxel's 14 values lie a
    // whole grid apart. On 24 x 24 x 6 voxels, component 2 of the first voxel is 4 * 3456 * 2 =
    // 27648 bytes past the offset.
    const int nx = set.arc.nx, ny = set.arc.ny, nz = set.arc.nz;
    auto at = [&](int x, int y, int z, int c) { return std::size_t(offset) + 4 * (x + nx * (y + ny * (z + nz * std::size_t(c)))); };
    // The first voxel of the tract (axis A along z).
    int vx = -1, vy = -1, vz = -1;
    // All three loop conditions test vx, so the first hit ends the whole search and not just the
    // innermost loop.
    for (int z = 0; z < nz && vx < 0; ++z)
      for (int y = 0; y < ny && vx < 0; ++y)
        for (int x = 0; x < nx && vx < 0; ++x) {
          float a = 0;
          std::memcpy(&a, &bytes[at(x, y, z, 2)], 4);
          if (a == 1.0f) vx = x, vy = y, vz = z;
        }
    // If no voxel had this axis, the indices would stay -1 and the write below would land at the
    // wrong bytes.
    ASSERT_GE(vx, 0);
    std::memcpy(&bytes[at(vx, vy, vz, e.component)], &e.value, 4);
    ASSERT_EQ(kelvane::test::writeNiftiBytes(set.files.pdf, bytes), "");
    // Built from the voxel just found, so a program that reports another voxel, or its coordinates
    // in another order, does not match.
    const std::string voxel =
        "The PDF parameters volume " + set.files.pdf + " holds at voxel (" + std::to_string(vx) + ", " +
        std::to_string(vy) + ", " + std::to_string(vz) + ") ";
    const std::string out = set.out("out.dat");
    kelvane::test::writeFileText(out, "an earlier output");
    const ProcessResult d = dremmoran(set.files.params, out);
    EXPECT_EQ(d.exitCode, 1);
    EXPECT_TRUE(has(d.err, voxel)) << d.err;
    EXPECT_FALSE(has(d.err, "Running sampling algorithm...")) << d.err;
    // Runs on the database sampled earlier, so its input is good and the PDF volume is left as the
    // reason to refuse. It is given the same output path as the sampler.
    const ProcessResult h = runProgram("hobrancel", {"-i", sampled, "-o", out, "-v", set.files.params, "-sH", "lite"});
    EXPECT_EQ(h.exitCode, 1);
    EXPECT_TRUE(has(h.err, voxel)) << h.err;
    const ProcessResult p = runProgram("pindrosel", {"-i", set.files.params, "-o", set.out("res"), "-ns", "5", sampled});
    EXPECT_EQ(p.exitCode, 1);
    EXPECT_TRUE(has(p.err, voxel)) << p.err;
    // Checked after all the programs have run: neither the sampler nor hobrancel, which were both
    // pointed at this file, may have changed it.
    EXPECT_TRUE(kelvane::test::readFileText(out) == "an earlier output");
  }
}
