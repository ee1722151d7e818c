// quorSA's command line: the trial schedule, the output directory's "/",
// the signed sub box and the defaults in process; TCLAP's own exits and the
// refusals of values the search cannot work with as processes (serial, and
// one case under mpirun).
#include <gtest/gtest.h>

#include <filesystem>

#include "QuorSearchScene.h"
#include "quorSA2.h"

using kelvane::test::ProcessResult;
using quorsearch::Scene;

namespace {

std::unique_ptr<quorSA2> parse(const std::vector<std::string>& args) { return quorsearch::parsed(args); }

// Each option is followed by its value, and the order matters: TclapExits removes elements 2 and 3
// to drop --val.
const std::vector<std::string> kRequired = {"--vec", "v", "--val", "b", "-0", "i0", "-r", "raw", "-d", "run_0.Bfloat",
                                            "-o", "out"};

// Works on a copy, so that one case's options do not carry over into the next.
std::vector<std::string> with(std::vector<std::string> extra) {
  std::vector<std::string> a = kRequired;
  quorsearch::applyExtra(a, extra);
  return a;
}

}  // namespace

// The fields are trials, voxel iterations, rounds and steps per round. A field that is not given
// keeps its default of 1, 10000, 100 or 50. In "4,x,7,9" only the 4 counts: the 7 and 9 are
// readable but come after the field that stopped the parse. Zeros are taken as given, not replaced
// by defaults.
TEST(quorSACmdLine, TrialSchedule) {
  struct Case {
    std::string text;
    unsigned trials, voxelIterations, rounds, steps;
  } cases[] = {
      {"3,200,5,20", 3, 200, 5, 20},
      {"3", 3, 10000, 100, 50},
      {"", 1, 10000, 100, 50},
      {"2,500", 2, 500, 100, 50},
      {"4,x,7,9", 4, 10000, 100, 50},  // stops at the first field it cannot read
      {"1;2:3 4", 1, 2, 3, 4},         // any one separator
      {"0,0,0,0", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // A fresh cmdline for each case, since unread fields keep what the structure held before.
    cmdline cl;
    quorSA2::ParseTrialSchedule(c.text, cl);
    EXPECT_EQ(cl.nTrials, c.trials) << c.text;
    EXPECT_EQ(cl.nVoxIters, c.voxelIterations) << c.text;
    EXPECT_EQ(cl.nRounds, c.rounds) << c.text;
    EXPECT_EQ(cl.nRoundIters, c.steps) << c.text;
  }
  // The steps are the last field, so 20 here shows that the whole text went through the option to
  // the parser.
  EXPECT_EQ(parse(with({"-t", "3,200,5,20"}))->cl().nRoundIters, 20u);
  // The parsed object stays in a local variable so that what cl() refers to lives as long as the
  // checks below.
  const auto parsed = parse(with({"--trials", "3"}));
  const cmdline& three = parsed->cl();
  EXPECT_EQ(three.nTrials, 3u);
  EXPECT_EQ(three.nVoxIters, 10000u);
  EXPECT_EQ(three.nRounds, 100u);
  EXPECT_EQ(three.nRoundIters, 50u);
}

TEST(quorSACmdLine, DefaultsDirectoryAndSignedSubBox) {
  const auto defaults = parse(kRequired);
  const cmdline& d = defaults->cl();
  EXPECT_EQ(d.strOutDir, "out/");
  EXPECT_EQ(d.strRaw, "raw");
  EXPECT_EQ(d.strPDBRoot, "run_0.Bfloat");
  // Without --sub the box is empty, which keeps "not given" distinct from a box of zeros.
  EXPECT_TRUE(d.vSub.empty());
  EXPECT_EQ(d.nVox, 3u);
  EXPECT_EQ(d.fDiameter, 1.0f);
  EXPECT_EQ(d.fFrac, 200.0f);
  EXPECT_EQ(d.fFracWeight, 1.0f);
  EXPECT_EQ(d.nMinPts, 20u);
  // The f suffix matters in these exact comparisons: the float nearest to 0.01 is not equal to the
  // double 0.01.
  EXPECT_EQ(d.fConvError, 0.01f);
  EXPECT_EQ(d.nConvRunLength, 50u);
  EXPECT_EQ(d.fConvErrorVG, 0.02f);
  EXPECT_EQ(d.nConvRunLengthVG, 5000u);
  EXPECT_EQ(d.fStd, 48.0f);
  EXPECT_EQ(d.fDc, 3.1f);
  EXPECT_EQ(d.fDl, 2.0f);
  EXPECT_EQ(d.fDr, 0.275f);
  EXPECT_EQ(d.fDg, 0.85f);
  EXPECT_EQ(d.nTimeElect, 60u);

  // A slash is added even when one is already there, so "out/" becomes "out//". POSIX paths treat
  // repeated slashes as one, so it names the same folder.
  EXPECT_EQ(parse(with({"-o", "out/"}))->cl().strOutDir, "out//");
  // The sub box starts with a minus sign, so its text must be taken as the value of -s and not as
  // another option.
  const auto given = parse(with({"-s", "-3,40,0,9,-1,9", "--log", "l.txt", "-e", "e.nii", "--dc", "2.5",
                                 "--time_elect", "7", "--convRunLengthVG", "0", "-v", "2", "--ten", "t.nii"}));
  const cmdline& c = given->cl();
  EXPECT_EQ(c.vSub, (std::vector<int>{-3, 40, 0, 9, -1, 9}));
  EXPECT_EQ(c.strLog, "l.txt");  // kept, without effect
  EXPECT_EQ(c.strErr, "e.nii");
  EXPECT_EQ(c.fDc, 2.5f);
  EXPECT_EQ(c.nTimeElect, 7u);
  // An explicit 0 must be kept and not be mistaken for an absent option, whose default is 5000.
  EXPECT_EQ(c.nConvRunLengthVG, 0u);
  EXPECT_EQ(c.nVox, 2u);
  EXPECT_EQ(c.strTensor, "t.nii");
}

TEST(quorSACmdLine, TclapExits) {
  const auto run = [](const std::vector<std::string>& a) { return quorsearch::run(a); };
  // A missing required option: TCLAP's report, status 1.
  std::vector<std::string> missing = kRequired;
  // Removes both the option and its value; a value left behind would be a stray argument and could
  // cause a different error.
  missing.erase(missing.begin() + 2, missing.begin() + 4);  // --val
  ProcessResult r = run(missing);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("PARSE ERROR:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("val"), std::string::npos) << r.err;
  // An unknown option and a value that is not a number.
  for (const auto& extra : std::vector<std::vector<std::string>>{{"--bogus", "1"}, {"--minpts", "many"}}) {
    r = run(with(extra));
    EXPECT_EQ(r.exitCode, 1) << extra[0];
    EXPECT_NE(r.err.find("PARSE ERROR:"), std::string::npos) << r.err;
  }
  // Version and help are successful exits: status 0 with the text on stdout, whereas parse errors
  // give status 1 and write to stderr.
  r = run({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("0.1"), std::string::npos) << r.out;
  r = run({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  for (const char* option : {"--convRunLength", "--convErrorVG", "--time_elect", "--minpts", "--trials", "--sub",
                             "--log", "--err", "--output_dir", "Simulated annealing of fascicle network."})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// Each refusal runs as a process of its own because it ends the program. The message names the
// long option even when the short one was given, so -v 0 is reported as --vox.
TEST(quorSACmdLine, ValuesTheSearchCannotUseAreRefused) {
  Scene s;
  const std::string out = s.indexed("out");
  struct Case {
    std::vector<std::string> extra;
    const char* option;
  } cases[] = {
      {{"--minpts", "0"}, "--minpts"},  {{"--minpts", "1"}, "--minpts"},     {{"--diameter", "0"}, "--diameter"},
      {{"--diameter", "-1"}, "--diameter"}, {{"--std", "0"}, "--std"},
      {{"--std", "-2"}, "--std"},       {{"-v", "0"}, "--vox"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = quorsearch::run(s.args(out, c.extra));
    EXPECT_EQ(r.exitCode, 1) << c.option << "\n" << r.err;
    EXPECT_NE(r.err.find(std::string("The option ") + c.option + " must be"), std::string::npos) << r.err;
    // Refused before anything is loaded or written.
    EXPECT_EQ(r.err.find("Loading observation"), std::string::npos) << r.err;
    // All cases share one output folder, so the runs that are accepted must come after this loop:
    // a model.pid left by one of them would make this check fail.
    EXPECT_FALSE(kelvane::test::fileExists(out + "/model.pid"));
  }

  // The smallest minpts accepted.
  ProcessResult ok = quorsearch::run(s.args(out, {"--minpts", "2", "-t", "1,3,1,20"}));
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  // An index made for another group size leaves every group empty.
  ok = quorsearch::run(s.args(out, {"-v", "1", "-t", "1,2,1,5"}));
  EXPECT_EQ(ok.exitCode, 1);
  // 64 is 4 cubed and 1728 is 12 cubed; the sides 4 and 12 are in the same ratio as the -v 1 given
  // here and the default of 3.
  EXPECT_NE(ok.err.find("Group size not correct: 64!=1728"), std::string::npos) << ok.err;
  // The longer text also fixes the file named and the order: the reason for the bad index comes
  // directly before the final message.
  EXPECT_NE(ok.err.find("Voxel-group index " + out + "/voxels/vox_0.off: Group size not correct: 64!=1728.\n"
                        "We were unable to find any voxel groups to process!!\n"),
            std::string::npos)
      << ok.err;

  // GTEST_SKIP leaves the test at once, so the serial checks stand above it and run in builds
  // without MPI too.
  if (!quorsearch::haveMPI()) GTEST_SKIP() << "built without MPI";
  // Every rank leaves, with one message.
  const ProcessResult r = quorsearch::run(s.args(out, {"--std", "0"}), 2);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // With two processes, a message from each rank would give a count of 2.
  EXPECT_EQ(quorsearch::count(r.err, "The option --std must be"), 1u) << r.err;
}
