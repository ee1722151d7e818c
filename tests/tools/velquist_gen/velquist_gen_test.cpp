// The real velquist_gen program: command line, messages, exit statuses,
// output kinds chosen by name, appending, reproducibility under one seed,
// the time limit and voxel mode. Every run has a timeout.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "GenPhantom.h"
#include "Subprocess.h"

namespace {

using namespace velquist_test;
using kelvane::test::fileExists;
using kelvane::test::ProcessOptions;
using kelvane::test::ProcessResult;
using kelvane::test::readFileBytes;
using kelvane::test::TempDir;

// Runs the program with the given arguments and returns its exit code and both output streams. The
// list is taken by value because the program's path is put in front of it.
ProcessResult gen(std::vector<std::string> args, double timeout = 60) {
  args.insert(args.begin(), kelvane::test::programPath("tools/velquist_gen/velquist_gen"));
  ProcessOptions o;
  o.timeoutSeconds = timeout;
  ProcessResult r = kelvane::test::runProcess(args, o);
  // A hanging program is reported as a failure here, once for all callers, and the result is still
  // returned so that their own checks can show what was printed.
  EXPECT_FALSE(r.timedOut);
  return r;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A tube data set with its parameters file.
std::string tubeParams(const TempDir& dir, unsigned desired = 20, unsigned spacing = 10) {
  // Every call rewrites the volumes and params.txt, so a second call in the same folder replaces
  // the settings of the first.
  Params p = writeTube(dir.path(), Tube());
  p.desiredSamples = desired;
  p.saveOutSpacing = spacing;
  writeParams(dir.file("params.txt"), p);
  return dir.file("params.txt");
}

TEST(VelquistGenCommandLine, HelpVersionAndParseFailures) {
  TempDir dir;
  const std::string params = tubeParams(dir);
  const std::string out = dir.file("o.pdb");
  // Help and version succeed without the two required arguments and print to standard output. The
  // other rows exit with 1 and explain themselves on standard error, which is why each row names
  // its stream.
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* stream;  // "out" or "err"
    const char* text;
  } cases[] = {
      {"help", {"--help"}, 0, "out", "Velquist's pathway generation algorithm."},
      {"help flag", {"-h"}, 0, "out", "Pathway database output file, e.g. paths.Bfloat."},
      {"version", {"--version"}, 0, "out", "version: 0.1"},
      {"nothing", {}, 1, "err", "PARSE ERROR"},
      {"no info", {"-p", out}, 1, "err", "Required argument missing: info"},
      {"no pdb", {"-i", params}, 1, "err", "Required argument missing: pdb"},
      {"seed not a number", {"-i", params, "-p", out, "--seed", "abc"}, 1, "err", "PARSE ERROR"},
      {"time not a number", {"-i", params, "-p", out, "-t", "soon"}, 1, "err", "PARSE ERROR"},
      {"unknown option", {"-i", params, "-p", out, "--fast"}, 1, "err", "PARSE ERROR"},
      {"value missing", {"-i", params, "-p"}, 1, "err", "PARSE ERROR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = gen(c.args);
    EXPECT_EQ(r.exitCode, c.status);
    // Both streams are shown on failure, since the text may have gone to the wrong one.
    EXPECT_TRUE(has(std::string(c.stream) == "out" ? r.out : r.err, c.text)) << r.out << r.err;
    // Nothing is loaded or written before the command line is understood.
    EXPECT_FALSE(has(r.err, "Fetching"));
    EXPECT_FALSE(fileExists(out));
  }
}

TEST(VelquistGenRun, MessagesOfARunAndItsExitStatus) {
  TempDir dir;
  // 25 pathways at a spacing of 10 give progress lines at 0, 10 and 20 samples, which are the 0%,
  // 40% and 80% checked below.
  const ProcessResult r = gen({"-i", tubeParams(dir, 25, 10), "-p", dir.file("o.pdb"), "--seed", "42"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(has(r.err, "Seed(s): 42\n"));
  EXPECT_TRUE(has(r.err, "Fetching parameters from disk ... (file: " + dir.file("params.txt") + ")\n"));
  // Progress every "Save Out Spacing" samples.
  EXPECT_TRUE(has(r.err, "Sampling pathways ... 0% done.\nSampling pathways ... 40% done.\n"
                         "Sampling pathways ... 80% done.\n"));
  EXPECT_TRUE(std::regex_search(r.err, std::regex("Generator took [0-9]+s\\.\n$")));
  // The warning belongs to outputs that already exist, and this folder is new.
  EXPECT_FALSE(has(r.err, "WARNING"));
  EXPECT_EQ(readPdb(dir.file("o.pdb")).count, 25);

  // Without --seed the start time is the seed, and it is printed.
  const ProcessResult t = gen({"-i", dir.file("params.txt"), "-p", dir.file("p.pdb")});
  ASSERT_EQ(t.exitCode, 0);
  EXPECT_TRUE(std::regex_search(t.err, std::regex("^Seed\\(s\\): [0-9]+\n")));
}

TEST(VelquistGenRun, OutputKindIsChosenByName) {
  // The rows fix the order of the rules. A name ending in .pdb is a database even if it contains
  // .SBfloat; otherwise .SBfloat selects the compressed form even when more text follows; anything
  // else is plain float, including a .pdb that is not at the end.
  const struct {
    const char* name;
    const char* kind;  // pdb, float, compressed
  } cases[] = {{"paths.pdb", "pdb"},          {"paths.Bfloat", "float"},  {"paths.SBfloat", "compressed"},
               {"paths.pdb.bak", "float"},     {"paths", "float"},         {"x.SBfloat.pdb", "pdb"},
               {"paths.SBfloat.gz", "compressed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const ProcessResult r = gen({"-i", tubeParams(dir, 6, 4), "-p", dir.file(c.name), "--seed", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<unsigned char> b = readFileBytes(dir.file(c.name));
    // The first word is read directly from these bytes below, so a shorter file has to stop the
    // test.
    ASSERT_GE(b.size(), 8u);
    const std::string kind = c.kind;
    if (kind == "pdb") {
      // The first word of a .pdb file is its header size, in little-endian order: 144 fixed bytes,
      // 528 for each of the two statistics and 516 for the one algorithm, 1716 in total. The float
      // forms are big-endian, hence the other loader below.
      EXPECT_EQ(kelvane::loadLE<std::int32_t>(b.data()), 144 + 528 * 2 + 516);
      EXPECT_EQ(readPdb(dir.file(c.name)).count, 6);
    } else {
      // First word: the statistic count of the record, 2, or 0 when compressed.
      EXPECT_EQ(kelvane::loadBE<float>(b.data()), kind == "float" ? 2.0f : 0.0f);
      // readBfloat is used for the uncompressed form alone; the compressed one is recognised by
      // its first word.
      if (kind == "float") {
        EXPECT_EQ(readBfloat(dir.file(c.name)).size(), 6u);
      }
    }
  }
}

TEST(VelquistGenRun, SameSeedSameGeometry) {
  TempDir dir;
  const ArcSet arc = writeArc(dir.path(), 40, 15);
  for (const char* name : {"a.Bfloat", "b.Bfloat", "c.Bfloat"})
    ASSERT_EQ(gen({"-i", arc.paramsPath, "-p", dir.file(name), "--seed", name[0] == 'c' ? "1002" : "1001"}).exitCode,
              0);
  const auto a = readBfloat(dir.file("a.Bfloat")), b = readBfloat(dir.file("b.Bfloat")),
             c = readBfloat(dir.file("c.Bfloat"));
  ASSERT_EQ(a.size(), 40u);
  ASSERT_EQ(b.size(), 40u);
  ASSERT_EQ(c.size(), 40u);
  bool anyDifferent = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].points, b[i].points) << i;
    // The first statistic is left out because it is a processor time, which differs between runs
    // even when the geometry is the same.
    EXPECT_EQ(a[i].stats[1], b[i].stats[1]) << i;  // the candidate counts too
    // One differing pathway is enough, as two seeds may agree on some of them by chance.
    anyDifferent = anyDifferent || a[i].points != c[i].points;
  }
  EXPECT_TRUE(anyDifferent);
}

TEST(VelquistGenRun, AnExistingOutputIsWarnedAboutAndAppendedTo) {
  for (const char* name : {"o.pdb", "o.Bfloat"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string params = tubeParams(dir, 9, 4);
    ASSERT_EQ(gen({"-i", params, "-p", dir.file(name), "--seed", "1"}).exitCode, 0);
    // No option asks for appending: the existing file alone makes the program append. The
    // different seed keeps the second run from repeating the first, and 9 + 9 records give the 18
    // expected below.
    const ProcessResult r = gen({"-i", params, "-p", dir.file(name), "--seed", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string rule(73, '#');
    EXPECT_TRUE(has(r.err, rule + "\n## WARNING!!!\n## We are about to append to " + dir.file(name) +
                               ", which already exists.\n" + rule + "\n"));
    const std::size_t records = std::string(name) == "o.pdb" ? readPdb(dir.file(name)).records.size()
                                                              : readBfloat(dir.file(name)).size();
    EXPECT_EQ(records, 18u);
  }
}

TEST(VelquistGenFailures, FatalPathsExitWithStatusOneBeforeSampling) {
  TempDir dir;
  Tube tube;
  Params p = writeTube(dir.path(), tube);
  int files = 0;
  // Writes an edited copy of the parameters under a new name and returns the path. Copying p keeps
  // the edits of one row out of the next, and the running number is needed because the whole table
  // is built before the first run starts.
  const auto withParams = [&](void (*change)(Params&)) {
    Params q = p;
    change(q);
    const std::string path = dir.file("params" + std::to_string(++files) + ".txt");
    writeParams(path, q);
    return path;
  };
  const struct {
    const char* what;
    std::string params;
    std::string out;
    const char* message;
  } cases[] = {
      {"missing parameters file", dir.file("none.txt"), dir.file("o.pdb"), "Failed to load tracking parameters.\n"},
      {"cutoff of 89 degrees", withParams([](Params& q) { q.angleCutoffDegrees = 89; }), dir.file("o.pdb"),
       "Local Path Segment Angle Cutoff must be at least 90 degrees"},
      {"nodes 7 and 7", withParams([](Params& q) { q.maxNodes = q.minNodes = 7; }), dir.file("o.pdb"),
       "must be above Min Pathway Nodes"},
      {"spacing 0", withParams([](Params& q) { q.saveOutSpacing = 0; }), dir.file("o.pdb"),
       "holds a bad value for \"Save Out Spacing:\": \"0\" is not a whole number from 1 to 4294967295."},
      {"no seed source", withParams([](Params& q) { q.voi1Starts = q.voi2Starts = false; }), dir.file("o.pdb"),
       "Tracker failing because there is no place to start!"},
      {"missing volume", withParams([](Params& q) { q.pdf = "gone.nii.gz"; }), dir.file("o.pdb"),
       "there is no pdf image"},
      {".pdb output in a missing folder", withParams([](Params&) {}), dir.file("no/o.pdb"),
       "Cannot open output file "},
      {"float output in a missing folder", withParams([](Params&) {}), dir.file("no/o.Bfloat"),
       "Cannot open output file "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = gen({"-i", c.params, "-p", c.out, "--seed", "5"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.err, c.message)) << r.err;
    // In the two rows with a missing folder this also shows that the program does not create the
    // folder for its output.
    EXPECT_FALSE(fileExists(c.out));
  }
}

TEST(VelquistGenFailures, WrongPdfLayoutIsFatal) {
  TempDir dir;
  Tube tube;
  tube.components = 12;
  // Writing the volumes happens inside the argument, and the returned Params name them. Twelve
  // values match neither of the record lengths the arc tests use, 13 and 14.
  writeParams(dir.file("params.txt"), writeTube(dir.path(), tube));
  const ProcessResult r = gen({"-i", dir.file("params.txt"), "-p", dir.file("o.Bfloat")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(has(r.err, "FATAL: PDF parameters image does not have the right dimensions.\n"));
  EXPECT_FALSE(fileExists(dir.file("o.Bfloat")));
}

TEST(VelquistGenRun, TimeLimitEndsARunThatCannotAccept) {
  TempDir dir;
  const ArcSet arc = writeArc(dir.path(), 5, 5, true);
  const ProcessResult r = gen({"-i", arc.paramsPath, "-p", dir.file("o.pdb"), "-t", "0.4"}, 60);
  // A run stopped by its limit exits with 0, so a script can recognise it only by the warning or
  // by the missing file. The process timeout of 60 seconds is far above the limit of 0.4.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(has(r.err, "Warning: Time limit of 0.4s reached")) << r.err;
  EXPECT_FALSE(fileExists(dir.file("o.pdb")));
}

TEST(VelquistGenRun, VoxelModeReportsEachVoxelAndResumes) {
  TempDir dir;
  Tube tube;
  // Three labelled voxels, at slabs 0, 5 and 10, so each finished voxel adds a third to the
  // reported percentage.
  tube.labels = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
  Params p = writeTube(dir.path(), tube);
  p.desiredSamples = 10;
  p.saveOutSpacing = 100;
  writeParams(dir.file("params.txt"), p);
  const ProcessResult r = gen({"-i", dir.file("params.txt"), "-p", dir.file("v.Bfloat"), "-v", "--seed", "9"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::size_t voxels = r.err.find("3 cortical voxels.\n");
  const std::size_t assigned = r.err.find("1 processors assigned to 10 pathways per voxel.\n");
  const std::size_t p0 = r.err.find("Finished 0% cortical voxels.\n");
  const std::size_t p1 = r.err.find("Finished 33.3333% cortical voxels.\n");
  const std::size_t p2 = r.err.find("Finished 66.6667% cortical voxels.\n");
  // Asserting this one position covers the others through the chain below: a message that is not
  // found has the largest possible position, so the comparison with its successor fails.
  ASSERT_NE(p2, std::string::npos) << r.err;
  EXPECT_LT(voxels, assigned);
  EXPECT_LT(assigned, p0);
  EXPECT_LT(p0, p1);
  EXPECT_LT(p1, p2);
  EXPECT_EQ(readBfloat(dir.file("v.Bfloat")).size(), 30u);

  // A second run over the same file resumes at the last voxel written.
  const ProcessResult again = gen({"-i", dir.file("params.txt"), "-p", dir.file("v.Bfloat"), "-v", "--seed", "9"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_TRUE(has(again.err, "Found last pathway of 30pathways.\nFirst point: 10,0,0\nReturning startID 2\n"))
      << again.err;
  // Voxel 2 of three is the first one reported, at 2/3 or 66.6667%. It is sampled again although
  // its 10 pathways are already in the file, so the total grows from 30 to 40 and not to 60.
  EXPECT_TRUE(has(again.err, "Finished 66.6667% cortical voxels.\n"));
  EXPECT_FALSE(has(again.err, "Finished 0% cortical voxels."));
  EXPECT_EQ(readBfloat(dir.file("v.Bfloat")).size(), 40u);

  // Desired samples of zero: every voxel visited, nothing written.
  p.desiredSamples = 0;
  writeParams(dir.file("params.txt"), p);
  const ProcessResult none = gen({"-i", dir.file("params.txt"), "-p", dir.file("z.pdb"), "-v"});
  ASSERT_EQ(none.exitCode, 0) << none.err;
  // The message has a different form when nothing is desired, as there is no number of pathways
  // per voxel to name.
  EXPECT_TRUE(has(none.err, "1 processors assigned to voxels.\n"));
  EXPECT_FALSE(fileExists(dir.file("z.pdb")));
}

}  // namespace

TEST(VelquistGenFailures, ParameterFileEditsNameTheFileAndTheKeyAndLeaveTheOutput) {
  TempDir dir;
  Tube tube;
  const Params p = writeTube(dir.path(), tube);
  writeParams(dir.file("params.txt"), p);
  const std::string plain = kelvane::test::readFileText(dir.file("params.txt"));
  const std::string params = dir.file("edited.txt");
  // The line starting with key replaced (empty: dropped).
  const auto edited = [&](const std::string& key, const std::string& line) {
    // The added line break lets the first line be found by the same pattern as the others, and it
    // is removed again on return. Searching for a break plus the key matches only at the start of
    // a line.
    std::string text = "\n" + plain;
    const std::size_t at = text.find("\n" + key) + 1;
    // A key that is not found gives npos, and adding 1 wraps it to 0, so 0 is the sign of a
    // missing key.
    EXPECT_NE(at, 0u) << key;
    // The replaced stretch includes the line's own break. An empty replacement therefore removes
    // the line completely and leaves no blank one behind.
    text.replace(at, text.find('\n', at) + 1 - at, line.empty() ? "" : line + "\n");
    return text.substr(1);
  };
  // The keys are expected in a fixed order, so dropping "Image Directory:" makes the reader meet
  // the key of the next line and name it. "1.0abc" begins with a valid number but is refused
  // because the value has to be read to its end.
  const struct {
    const char* what;
    std::string text;
    std::string message;
  } cases[] = {
      {"version 2", edited("Parameters Version:", "Parameters Version: 2"),
       "Need tracking parameters version 1.\nTracking parameters file " + params + ": \"Parameters Version:\" is 2.\n"},
      {"no image directory", edited("Image Directory:", ""),
       "Tracking parameters file " + params +
           " lacks the key \"Image Directory:\" where it should stand (the key found there is \"WM Mask Filename:\")"},
      {"two shape values", edited("ShapeFunc Params", "ShapeFunc Params (LinMidCl,LinWidthCl,UniformS): [ 0.2, 0.1 ]"),
       "Error reading shape function parameters from file.\nTracking parameters file " + params +
           ": \"ShapeFunc Params (LinMidCl,LinWidthCl,UniformS):\" holds 2 values, not the three"},
      {"step not read whole", edited("Step Size (mm):", "Step Size (mm): 1.0abc"),
       "Tracking parameters file " + params + " holds a bad value for \"Step Size (mm):\": \"1.0abc\" is not a number."},
      {"no PDF volume", edited("PDF Filename:", "PDF Filename: gone.nii.gz"),
       "Tracker failing because there is no pdf image!\nTracking parameters file " + params +
           ": \"PDF Filename:\" names "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kelvane::test::writeFileText(params, c.text);
    // The output exists before the run, so the program would append to it if the parameters were
    // accepted. Its text must be unchanged afterwards, which shows that the refusal came before
    // the file was touched.
    kelvane::test::writeFileText(dir.file("o.Bfloat"), "an earlier output");
    const ProcessResult r = gen({"-i", params, "-p", dir.file("o.Bfloat"), "--seed", "5"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.err, c.message)) << r.err;
    EXPECT_TRUE(kelvane::test::readFileText(dir.file("o.Bfloat")) == "an earlier output");
  }
}
