// The tracker in-process: set-up and its refusals, the cadence of writes,
// appending, the time limit, voxel mode and resuming, and the invariants of
// accepted pathways on the anisotropic arc phantom.
#include "Tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "DTIPathwayIO.h"
#include "GenPhantom.h"

namespace {

using namespace velquist_test;
using kelvane::test::fileExists;
using kelvane::test::readFileBytes;
using kelvane::test::TempDir;

constexpr double kPi = 3.14159265358979323846;

// Copy of what a tracker reported, taken before that tracker goes out of scope at the end of
// runTracker. The error and the log are copied on success and failure alike, while timedOut keeps
// its false when the set-up is refused.
struct JobResult {
  bool ok = false;
  std::string error;
  std::string log;
  int saves = 0;
  bool timedOut = false;
};

// Sets up a tracker and runs one job over the parameters file's regions (or
// every voxel in voxel mode).
JobResult runTracker(const std::string& params, const std::string& out, bool voxelMode = false, bool append = false,
               float timeLimit = -1, unsigned seed = 7) {
  // Seeding the C library's generator before the tracker is built makes a job repeatable: two
  // calls with equal inputs and the same seed are expected to grow the same points, which
  // AGenerousLimitChangesNothing relies on.
  std::srand(seed);
  std::ostringstream log;
  Tracker t(log);
  JobResult r;
  // The file name alone picks .pdb or float output, so callers switch formats through the name. A
  // refused set-up leaves r.ok false and skips all sampling below.
  r.ok = t.setupFromOptionsFile(params, out, voxelMode, Tracker::isPdbName(out), true, false, append);
  if (r.ok) {
    if (!voxelMode) {
      // A start index of -1 runs over the start regions as a whole, so this one call produces the
      // full number of desired pathways.
      r.ok = t.generatePathways(timeLimit, -1);
    } else {
      // In voxel mode each start location gets a call of its own, and the desired number applies
      // to each of them. Testing r.ok in the loop condition stops at the first voxel that fails,
      // so the error read below belongs to that voxel.
      for (int j = 0; r.ok && j < t.getNumStartLocs(); ++j) r.ok = t.generatePathways(timeLimit, j);
    }
    r.timedOut = t.timedOut();
    if (r.ok) {
      // A pathway still held after a successful job would be one that never reached the file. A
      // job that timed out with nothing accepted passes this check too.
      EXPECT_EQ(t.database()->getNumFibers(), 0);  // emptied by every write
    }
  }
  r.error = t.error();
  r.saves = t.numSaves();
  r.log = log.str();
  return r;
}

// Index of the voxel holding a coordinate. Rounding down rather than towards zero keeps points
// outside the grid apart from voxel 0: with 2 mm voxels, 21.9 mm gives 10 and -0.5 mm gives -1,
// where a plain cast would give 0.
int floorDiv(float mm, float voxel) { return static_cast<int>(std::floor(mm / voxel)); }

// ---- refusals before sampling ---------------------------------------------------------

TEST(TrackerSetup, RefusesWhatCouldNeverAcceptAPathway) {
  struct Case {
    const char* what;
    // A plain function pointer suffices because the lambdas in the table capture nothing. Edits to
    // the Tube change the volumes on disk, edits to the Params change the parameters file.
    void (*change)(Tube&, Params&);
    bool voxelMode;
    // A part of the expected error, searched for and not compared whole, because some of the real
    // messages continue with further text.
    const char* message;
  };
  // The numbers in the messages follow from the default tube of 11 x 1 x 1 voxels of 2 x 1.5 x 3
  // mm: its diagonal is sqrt(22² + 1.5² + 3²) = 22.2542 mm. Values are shown with six significant
  // digits, so 2147483647 appears as 2147480000. A node maximum of 2 is paired with a minimum of 1
  // so that it passes the comparison with the minimum and meets the rule about three nodes.
  const Case cases[] = {
      {"cutoff below 90 degrees", [](Tube&, Params& p) { p.angleCutoffDegrees = 89; }, false,
       "Local Path Segment Angle Cutoff must be at least 90 degrees"},
      {"node maximum equal to the minimum", [](Tube&, Params& p) { p.maxNodes = p.minNodes = 7; }, false,
       "Max Pathway Nodes (7) must be above Min Pathway Nodes (7)"},
      {"node maximum of two", [](Tube&, Params& p) { p.maxNodes = 2, p.minNodes = 1; }, false,
       "Max Pathway Nodes must be at least 3"},
      {"step longer than the image", [](Tube&, Params& p) { p.stepSize = 1e20; }, false,
       "Step Size (mm) 1e+20 is not shorter than the image's extent (a diagonal of 22.2542 mm)"},
      {"step of the largest int", [](Tube&, Params& p) { p.stepSize = 2147483647; }, false,
       "Step Size (mm) 2147480000 is not shorter than the image's extent"},
      {"threshold above every white-matter value", [](Tube&, Params& p) { p.wmThreshold = 1.5; }, false,
       "WM Mask Threshold 1.5 is at or above every value of the white matter volume (the largest is 1)"},
      {"white matter all NaN", [](Tube& t, Params&) { t.wm.assign(11, std::nanf("")); }, false,
       "WM Mask Threshold 0.5 is at or above every value of the white matter volume"},
      {"white matter only in the end region",
       [](Tube& t, Params& p) { t.wm.assign(11, 0.0f), t.wm[10] = 1, p.voi2Starts = false; }, false,
       "No voxel whose white matter lies above the WM Mask Threshold 0.5 carries an orientation distribution "
       "outside the region pathways end in"},
      {"PDF values all 3e38", [](Tube& t, Params&) { t.everyPdfValue = 3e38; }, false,
       "No voxel labelled 1 carries an orientation distribution that the direction sampler can draw from"},
      {"PDF values all infinite", [](Tube& t, Params&) { t.everyPdfValue = HUGE_VAL; }, false,
       "pdf.nii.gz cannot be used: its value at voxel (0, 0, 0) value 0 is not a finite number."},
      {"no region starts", [](Tube&, Params& p) { p.voi1Starts = p.voi2Starts = false; }, false,
       "Tracker failing because there is no place to start!"},
      {"no end region", [](Tube& t, Params&) { t.labels = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }, false,
       "The VOI mask has no voxel labelled 2: no pathway could join the two regions."},
      {"end region without distribution", [](Tube& t, Params&) { t.noPdfAt = 10; }, false,
       "No voxel labelled 2 carries an orientation distribution"},
      {"start region without distribution", [](Tube& t, Params& p) { t.noPdfAt = 0, p.voi2Starts = false; }, false,
       "No voxel labelled 1 carries an orientation distribution"},
      {"PDF of 12 values", [](Tube& t, Params&) { t.components = 12; }, false,
       "FATAL: PDF parameters image does not have the right dimensions."},
      {"missing PDF volume", [](Tube&, Params& p) { p.pdf = "none.nii.gz"; }, false,
       "Tracker failing because there is no pdf image!"},
      {"missing white-matter volume", [](Tube&, Params& p) { p.wm = "none.nii.gz"; }, false,
       "Tracker failing because there is no white matter image!"},
      {"missing VOI volume", [](Tube&, Params& p) { p.roi = "none.nii.gz"; }, false,
       "Tracker failing because there is no VOI mask image!"},
      {"voxel mode with one voxel carrying a distribution",
       [](Tube& t, Params&) { t.labels = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, t.noPdfAt = 5; }, true,
       "Voxelwise generation needs at least two labelled voxels with an orientation distribution"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Names the table row in a failure message, since the rows share the same assertions.
    TempDir dir;
    Tube tube;
    // This first write is needed for the Params it returns, which name the volumes and are then
    // edited by the case.
    Params p = writeTube(dir.path(), tube);
    c.change(tube, p);
    // Writes the volumes again from the edited tube. The returned Params are dropped on purpose:
    // using them would undo the edits the case made to p.
    writeTube(dir.path(), tube);
    writeParams(dir.file("params.txt"), p);
    const JobResult r = runTracker(dir.file("params.txt"), dir.file("out.Bfloat"), c.voxelMode);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
    // A refusal has to come out of the set-up, so no progress line may have been logged and, as
    // checked next, no output file may exist.
    EXPECT_EQ(r.log.find("Sampling pathways"), std::string::npos);
    EXPECT_FALSE(fileExists(dir.file("out.Bfloat")));
  }
}

// What is hard but possible is sampled, not refused.
TEST(TrackerSetup, PossibleCasesAreNotRefused) {
  struct Case {
    const char* what;
    void (*tube)(Tube&);
    void (*params)(Params&);
  };
  // The smallest tube that joins two regions: label 1 touches label 2 and the white matter is zero
  // throughout. A two-point pathway has no point between its ends, so there is no point at which
  // white matter could be asked for.
  const auto twoSlabs = [](Tube& t) { t.nx = 2, t.labels = {1, 2}, t.wm = {0, 0}; };
  // In the last row a step of 3 mm is one and a half voxels of 2 mm. Along x, a seed at 0.5 mm
  // lands at 3.5 mm, inside the second slab, while one at 1.5 mm lands at 4.5 mm, past the grid's
  // end at 4 mm. Some seeds therefore fail, yet pathways remain possible and the set-up must let
  // them be sampled.
  const Case cases[] = {
      // The start voxel is no white matter, but the first step leaves it.
      {"start region outside the white matter", [](Tube& t) { t.wm.assign(11, 1.0f), t.wm[0] = 0; },
       [](Params&) {}},
      // Two-point pathways need no white matter at all.
      {"no white matter, two-point pathways", twoSlabs, [](Params& p) { p.minNodes = 2, p.maxNodes = 5; }},
      // Seeds in the voxel whose record the sampler cannot draw from are thrown out.
      {"one start voxel of two unusable", [](Tube& t) { t.labels = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2}, t.unusableAt = 0; },
       [](Params& p) { p.voi2Starts = false; }},
      {"a step of one and a half voxels", twoSlabs, [](Params& p) { p.minNodes = 2, p.maxNodes = 5, p.stepSize = 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Tube tube;
    // Here the tube is edited before its only write, because the second function of a case touches
    // nothing but the parameters.
    c.tube(tube);
    Params p = writeTube(dir.path(), tube);
    c.params(p);
    // Set after the case's own edits so that no row can change the number of records expected
    // below.
    p.desiredSamples = 5;
    writeParams(dir.file("params.txt"), p);
    const JobResult r = runTracker(dir.file("params.txt"), dir.file("out.Bfloat"));
    EXPECT_TRUE(r.ok) << r.error;
    // The exact count shows that the job went on past failed seeds until it had all five pathways.
    EXPECT_EQ(readBfloat(dir.file("out.Bfloat")).size(), 5u);
  }
}

TEST(TrackerSetup, MissingParametersAndMismatchedGridsAreRefused) {
  TempDir dir;
  // The folder is still empty at this point, so the parameters file is the first thing the tracker
  // fails to find.
  JobResult r = runTracker(dir.file("missing.txt"), dir.file("out.pdb"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Failed to load tracking parameters.");

  Tube tube;
  Params p = writeTube(dir.path(), tube);
  writeParams(dir.file("params.txt"), p);
  Tube longer;
  // Twelve slabs against the eleven of the first tube. The second set goes into a subfolder
  // because writeTube would otherwise replace the first set's volumes.
  longer.nx = 12;
  std::filesystem::create_directory(dir.file("b"));
  writeTube(dir.file("b"), longer);
  // Only the white matter comes from the longer tube; the PDF and VOI volumes keep 11 slabs. Each
  // file is readable by itself, so the refusal can come from nothing but the comparison of their
  // grids.
  p.wm = "b/wm.nii.gz";
  writeParams(dir.file("params.txt"), p);
  r = runTracker(dir.file("params.txt"), dir.file("out.pdb"));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("do not share one grid"), std::string::npos) << r.error;
}

TEST(TrackerSetup, AnInputIsNeverTheOutput) {
  TempDir dir;
  Params p = writeTube(dir.path(), Tube());
  writeParams(dir.file("params.txt"), p);
  // Covers the parameters file as well as the three volumes it names.
  for (const char* input : {"params.txt", "pdf.nii.gz", "wm.nii.gz", "roi.nii.gz"}) {
    SCOPED_TRACE(input);
    const std::vector<unsigned char> before = readFileBytes(dir.file(input));
    // The extra "/./" spells the same file differently from the path of the parameters file, so a
    // plain comparison of strings would not notice the clash. Appending is switched on, and the
    // input must still come through unchanged.
    const JobResult r = runTracker(dir.file("params.txt"), dir.path() + "/./" + input, false, true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "The output file " + dir.path() + "/./" + input + " is one of the input files.");
    EXPECT_EQ(readFileBytes(dir.file(input)), before);
  }
}

TEST(TrackerSetup, AppendingToAPdbChecksItsVersionAndStatisticsFirst) {
  TempDir dir;
  Params p = writeTube(dir.path(), Tube());
  writeParams(dir.file("params.txt"), p);

  // A database of three statistics.
  DTIPathwayDatabase db;
  db.addAlgorithmHeader(new DTIPathwayAlgorithmHeader("Other"));
  // Three statistic headers against the two the tracker writes make the file well formed but
  // unsuitable for appending. No pathway is added, since the header alone decides the refusal.
  for (int s = 0; s < 3; ++s) db.addStatisticHeader(new DTIPathwayStatisticHeader("S", "NA", false, s));
  std::ostringstream bytes;
  // The database is written to memory first and then copied to disk as bytes. The assertion stops
  // the test here if that fails, as the first row below would otherwise check a broken file.
  ASSERT_TRUE(DTIPathwayIO::saveDatabasePDB(&db, bytes, nullptr, nullptr));
  kelvane::test::writeFileText(dir.file("three.pdb"), bytes.str());
  // The length matters: a shorter text would be refused for its size, as empty.pdb is, and the
  // check of the version would not be reached.
  kelvane::test::writeFileText(dir.file("text.pdb"), "not a pathway database at all, but long enough to be read as "
                                                     "one if nobody looked at the header size or the version word "
                                                     "stored in front of the pathway count of the file");
  kelvane::test::writeFileText(dir.file("empty.pdb"), "");
  const struct {
    const char* file;
    const char* message;
  } cases[] = {
      {"three.pdb", "it holds 3 statistics per pathway, this program writes 2."},
      {"text.pdb", "it is not a version-2 pathway database."},
      {"empty.pdb", "it is too short for a pathway database."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<unsigned char> before = readFileBytes(dir.file(c.file));
    const JobResult r = runTracker(dir.file("params.txt"), dir.file(c.file), false, true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Cannot append to " + dir.file(c.file) + ": " + c.message);
    // Appending changes a file in place, so a refusal must come before the first byte is written.
    // Comparing all the bytes would reveal even a changed count.
    EXPECT_EQ(readFileBytes(dir.file(c.file)), before);
  }
}

// ---- writing --------------------------------------------------------------------------

TEST(TrackerWrites, CadenceOfWritesAndTheRecordsWritten) {
  // The number of writes is the desired count divided by the spacing, rounded up. 250 at 100
  // writes after 100 and 200 pathways and once more for the last 50, giving 3. 20 at 10 gives 2,
  // with no empty write at the end; 7 at 10 gives one short write; 0 gives none.
  const struct {
    unsigned desired, spacing;
    int saves;
  } cases[] = {{250, 100, 3}, {10, 1, 10}, {20, 10, 2}, {7, 10, 1}, {0, 5, 0}};
  for (const char* name : {"out.pdb", "out.Bfloat"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << name << " desired " << c.desired << " spacing " << c.spacing);
      TempDir dir;
      Tube tube;
      Params p = writeTube(dir.path(), tube);
      p.desiredSamples = c.desired;
      p.saveOutSpacing = c.spacing;
      writeParams(dir.file("params.txt"), p);
      const JobResult r = runTracker(dir.file("params.txt"), dir.file(name));
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.saves, c.saves);
      // With nothing desired there is no write, and the output file is not even created. The loop
      // moves on because there are no records to read.
      if (c.desired == 0) {
        EXPECT_FALSE(fileExists(dir.file(name)));
        continue;
      }
      std::vector<Record> records;
      if (Tracker::isPdbName(name)) {
        const PdbFile f = readPdb(dir.file(name));
        EXPECT_EQ(f.version, 2);
        EXPECT_EQ(f.numStats, 2);
        EXPECT_EQ(f.numAlgos, 1);
        EXPECT_EQ(f.count, static_cast<int>(c.desired));
        // Identity with the PDF volume's offset less half a voxel: points are
        // millimetres from the grid's corner.
        const double expectXform[16] = {1, 0, 0, -30.0 - 1.0, 0, 1, 0, 12.5 - 0.75, 0, 0, 1, -7.0 - 1.5, 0, 0, 0, 1};
        // With voxels of 2 x 1.5 x 3 mm the half voxels are 1, 0.75 and 1.5, so the last column of
        // the matrix is -31, 11.75 and -8.5.
        for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(f.xform[i], expectXform[i]) << i;
        for (const Record& rec : f.records) {
          EXPECT_EQ(rec.algo, 3);
          EXPECT_EQ(rec.seedIndex, 0);
        }
        records = f.records;
      } else {
        records = readBfloat(dir.file(name));
      }
      ASSERT_EQ(records.size(), c.desired);
      for (const Record& rec : records) {
        // Asserted, not merely expected, because the next lines index both statistics.
        ASSERT_EQ(rec.stats.size(), 2u);
        EXPECT_GE(rec.stats[0], 0.0);                       // Time
        // The accepted candidate counts itself, so a pathway accepted at the first try has the
        // value 1, never 0.
        EXPECT_GE(rec.stats[1], 1.0);                       // Num. paths to first accepted
        EXPECT_EQ(rec.stats[1], std::floor(rec.stats[1]));  // a count
        // From a seed in slab 0 to slab 10 or back, about one voxel a step
        // (a step's advance along x falls a little short of a voxel).
        ASSERT_TRUE(rec.points.size() == 3u * 11u || rec.points.size() == 3u * 12u) << rec.points.size();
        // Points are stored as x, y, z in a row, so the last point's x is three values before the
        // end.
        const int first = floorDiv(rec.points[0], 2.0f), last = floorDiv(rec.points[rec.points.size() - 3], 2.0f);
        // The sum and the difference are both needed. A pathway from slab 5 to slab 5 also sums to
        // 10, but with a difference of 10 as well, only 0 to 10 and 10 to 0 remain.
        EXPECT_EQ(first + last, 10);
        EXPECT_EQ(std::abs(first - last), 10);
      }
    }
  }
}

TEST(TrackerWrites, DatabaseHeadersNameTheStatistics) {
  TempDir dir;
  Params p = writeTube(dir.path(), Tube());
  writeParams(dir.file("params.txt"), p);
  std::srand(3);
  std::ostringstream log;
  Tracker t(log);
  // The tracker is built here and not through runTracker, which would destroy it before its
  // database could be examined. Only the set-up runs, so the headers must be complete before any
  // sampling.
  ASSERT_TRUE(t.setupFromOptionsFile(dir.file("params.txt"), dir.file("o.pdb"), false, true, false, false, false));
  DTIPathwayDatabase* db = t.database();
  ASSERT_EQ(db->getNumPathStatistics(), 2);
  const struct {
    const char* name;
    int id;
  } expected[] = {{"Time", 0}, {"Num. paths to first accepted", 1}};
  for (int s = 0; s < 2; ++s) {
    const DTIPathwayStatisticHeader* h = db->getPathStatisticHeader(s);
    EXPECT_EQ(h->getPathName(), expected[s].name);
    EXPECT_EQ(h->getPointName(), "NA");
    EXPECT_EQ(h->_filter_flag_1, 1);
    EXPECT_EQ(h->_filter_flag_2, 1);
    EXPECT_EQ(h->_per_point_flag, 0);
    // The ids follow the order of the values in a record: index 0 holds the time and index 1 the
    // candidate count, as the tests of the written records assume.
    EXPECT_EQ(h->_stat_id, expected[s].id);
  }
  ASSERT_EQ(db->getNumAlgorithms(), 1);
  EXPECT_EQ(db->getPathAlgorithmHeader(0)->getName(), "Velquist");
  float voxel[3];
  db->getVoxelSize(voxel);
  // Exact comparison works because 2, 1.5 and 3 have exact float values.
  EXPECT_EQ(voxel[0], 2.0f);
  EXPECT_EQ(voxel[1], 1.5f);
  EXPECT_EQ(voxel[2], 3.0f);
  unsigned dims[3];
  db->getSceneDimension(dims);
  EXPECT_EQ(dims[0], 11u);
  EXPECT_EQ(dims[1], 1u);
  double m[16];
  db->getTransformMatrix(m);
  // The matrix held in memory has the opposite sign to the one in a written file: 30 here, and -30
  // less half a voxel in the file's transform checked by CadenceOfWritesAndTheRecordsWritten.
  EXPECT_EQ(m[3], 30.0);
  EXPECT_EQ(m[7], -12.5);
  EXPECT_EQ(m[11], 7.0);
  // Voxel 0's seeds lie in [0, 2) mm; the only start region is x slab 0.
  EXPECT_EQ(t.getNumStartLocs(), 1);
  EXPECT_EQ(t.getNumDesiredPaths(), 20);
  t.setNumDesiredPaths(5);
  EXPECT_EQ(t.getNumDesiredPaths(), 5);
}

TEST(TrackerWrites, AppendingKeepsEarlierRecordsByteIdentical) {
  for (const char* name : {"out.pdb", "out.Bfloat", "out.SBfloat"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    Params p = writeTube(dir.path(), Tube());
    p.desiredSamples = 12;
    p.saveOutSpacing = 5;
    writeParams(dir.file("params.txt"), p);
    ASSERT_TRUE(runTracker(dir.file("params.txt"), dir.file(name)).ok);
    const std::vector<unsigned char> first = readFileBytes(dir.file(name));
    // The second job wants 7 pathways at the unchanged spacing of 5, so it writes 5 and then 2,
    // the two saves expected below. Together with the first 12 the file must hold 19.
    p.desiredSamples = 7;
    writeParams(dir.file("params.txt"), p);
    const JobResult r = runTracker(dir.file("params.txt"), dir.file(name), false, true, -1, 8);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.saves, 2);
    const std::vector<unsigned char> second = readFileBytes(dir.file(name));
    ASSERT_GT(second.size(), first.size());
    // Float outputs are a plain sequence of records, so the whole earlier file must be a prefix of
    // the new one. The count is read back for the plain form alone, and the compressed form is
    // left with the byte comparison.
    if (!Tracker::isPdbName(name)) {
      EXPECT_TRUE(std::equal(first.begin(), first.end(), second.begin()));
      if (std::string(name) == "out.Bfloat") {
        EXPECT_EQ(readBfloat(dir.file(name)).size(), 19u);
      }
      continue;
    }
    // The output already holds both jobs by now, so the first job's bytes are written to a
    // separate file in order to be parsed.
    const PdbFile before = [&] {
      kelvane::test::writeFileBytes(dir.file("first.pdb"), first);
      return readPdb(dir.file("first.pdb"));
    }();
    const PdbFile after = readPdb(dir.file(name));
    const std::size_t H = static_cast<std::size_t>(before.headerSize);
    // A .pdb file ends with a table of 8-byte offsets, one for each pathway. For 12 pathways that
    // is 96 bytes, and what precedes it is header, count and records.
    const std::size_t oldTable = first.size() - 8 * before.offsets.size();
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + H, second.begin()));  // header part
    // The four bytes at H are left out because they hold the pathway count, which changes from 12
    // to 19. The old table is left out too, since new records take its place and a longer table
    // follows them.
    EXPECT_TRUE(std::equal(first.begin() + H + 4, first.begin() + oldTable, second.begin() + H + 4));  // records
    EXPECT_EQ(after.count, 19);
    ASSERT_EQ(after.offsets.size(), 19u);
    // Earlier records do not move, so their offsets reappear unchanged as the first 12 entries.
    EXPECT_TRUE(std::equal(before.offsets.begin(), before.offsets.end(), after.offsets.begin()));
  }
}

TEST(TrackerWrites, AnOutputThatCannotBeCreatedIsAFailure) {
  for (const char* name : {"out.pdb", "out.Bfloat"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    Params p = writeTube(dir.path(), Tube());
    writeParams(dir.file("params.txt"), p);
    const std::string out = dir.file("no/such/folder/") + name;
    const JobResult r = runTracker(dir.file("params.txt"), out);
    EXPECT_FALSE(r.ok);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for a prefix. The system's reason follows the path and is looked for separately.
    EXPECT_EQ(r.error.rfind("Cannot open output file " + out + ": ", 0), 0u) << r.error;
    EXPECT_NE(r.error.find("No such file or directory"), std::string::npos) << r.error;
    // A write that fails to open its file is not counted as a save.
    EXPECT_EQ(r.saves, 0);
  }
}

// ---- time limit -------------------------------------------------------------------------

TEST(TrackerTimeLimit, BlockedPhantomTimesOutWithoutWriting) {
  TempDir dir;
  const ArcSet arc = writeArc(dir.path(), 5, 2, true);
  const JobResult r = runTracker(arc.paramsPath, dir.file("out.pdb"), false, false, 0.3f);
  // Running out of time is not a failure: the job still succeeds, and timedOut is what tells it
  // apart from a finished one. With no pathway accepted there is nothing to write, so no file
  // appears.
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.saves, 0);
  EXPECT_FALSE(fileExists(dir.file("out.pdb")));
  EXPECT_NE(r.log.find("Warning: Time limit of 0.3s reached"), std::string::npos);
}

TEST(TrackerTimeLimit, AGenerousLimitChangesNothing) {
  TempDir dir;
  Params p = writeTube(dir.path(), Tube());
  writeParams(dir.file("params.txt"), p);
  // A limit of 1000 seconds is far beyond what 20 pathways need, while -1 means no limit. Both
  // calls use the default seed, so checking the clock must not consume random numbers or alter the
  // growth.
  const JobResult limited = runTracker(dir.file("params.txt"), dir.file("a.Bfloat"), false, false, 1000.0f);
  const JobResult unlimited = runTracker(dir.file("params.txt"), dir.file("b.Bfloat"), false, false, -1.0f);
  ASSERT_TRUE(limited.ok && unlimited.ok);
  EXPECT_FALSE(limited.timedOut);
  // Same seed: the same pathways (the statistics hold processor times).
  const auto a = readBfloat(dir.file("a.Bfloat")), b = readBfloat(dir.file("b.Bfloat"));
  ASSERT_EQ(a.size(), 20u);
  ASSERT_EQ(b.size(), a.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].points, b[i].points);
}

// ---- giving up ---------------------------------------------------------------------------

// A seed source that, once the tracker holds `after` pathways, cuts the tube's
// white matter in the middle: from then on no candidate can be accepted.
class CutTheTubeAfter : public DTISeedGenerator {
 public:
  // Wraps an existing seed source without taking ownership: the class has no destructor that would
  // delete it, and both the tracker and the source must outlive the wrapper.
  CutTheTubeAfter(Tracker& tracker, DTISeedGenerator* seeds, int after)
      : _tracker(tracker), _seeds(seeds), _after(after) {}
  void getNextSeed(Vector3<float>& seed) override {
    // The count covers pathways held in memory, and a write resets it to zero. With a spacing of 2
    // and a limit of 3 the cut would never happen. Slab 5 is the middle of 11, and as a step
    // advances less than a voxel along x, no pathway can jump over it. Repeating the cut for later
    // seeds changes nothing.
    if (_tracker.database()->getNumFibers() >= _after) _tracker.trackingData()->_wmVol->setScalar(0.0f, 5, 0, 0);
    // The wrapped source still draws the seed, so the wrapper leaves the positions as they would
    // have been.
    _seeds->getNextSeed(seed);
  }
  void initialize() override { _seeds->initialize(); }
  bool finished() const override { return _seeds->finished(); }
  Vector3<float> getPos() const override { return _seeds->getPos(); }
  Vector3<float> getSize() const override { return _seeds->getSize(); }
  double getProgress() const override { return _seeds->getProgress(); }
  void setProgress(double progress) override { _seeds->setProgress(progress); }

 private:
  Tracker& _tracker;
  DTISeedGenerator* _seeds;
  int _after;
};

TEST(TrackerGivesUp, AfterTheBoundOfFailedSeedsKeepingThePathwaysAccepted) {
  TempDir dir;
  Params p = writeTube(dir.path(), Tube());
  p.desiredSamples = 10;
  p.saveOutSpacing = 100;  // nothing written before the end
  writeParams(dir.file("params.txt"), p);
  const std::string out = dir.file("out.Bfloat");
  std::srand(7);
  std::ostringstream log;
  Tracker t(log);
  ASSERT_TRUE(t.setupFromOptionsFile(dir.file("params.txt"), out, false, false, true, false, false)) << t.error();
  EXPECT_EQ(t.maxFailedSeeds(), Tracker::kDefaultMaxFailedSeeds);
  // Replaces the default bound, so that the number in the error message is fixed by the test.
  t.setMaxFailedSeeds(3000);
  SequentialTrackGenerator& g = *t.generator();
  // Both seed sources must exist before they are wrapped, because the wrappers forward every call
  // without a check for null.
  ASSERT_TRUE(g._start_gen && g._end_gen);
  CutTheTubeAfter fromStart(t, g._start_gen, 3), fromEnd(t, g._end_gen, 3);
  // The generator now calls the wrappers, which are local variables, so they have to stay alive
  // until generatePathways returns.
  g._start_gen = &fromStart;
  g._end_gen = &fromEnd;

  // Giving up counts as a failure, unlike a time limit, even though the pathways accepted before
  // are written.
  EXPECT_FALSE(t.generatePathways(-1, -1));
  EXPECT_EQ(t.error().rfind("No pathway was accepted in 3000 seeds in a row (pathway 4 of 10); giving up. Likely "
                            "causes: ",
                            0),
            0u)
      << t.error();
  EXPECT_NE(t.error().find("The pathways accepted before are kept in " + out + "."), std::string::npos) << t.error();
  // The three pathways held were written, nothing else.
  EXPECT_EQ(t.numSaves(), 1);
  EXPECT_EQ(t.database()->getNumFibers(), 0);
  EXPECT_EQ(readBfloat(out).size(), 3u);
  // A lower bound: each of the three accepted pathways took at least one candidate, and the 3000
  // failed seeds come on top.
  EXPECT_GE(g.numCandidates(), 3u + 3000u);
}

// ---- voxel mode and resuming -------------------------------------------------------------

class VoxelMode : public ::testing::Test {
 protected:
  void SetUp() override {
    Tube tube;
    // Four voxels are labelled: 0, 2, 6 and 10. Their values differ because voxel mode treats each
    // labelled voxel as a start of its own, whatever its number. Without a distribution in voxel
    // 0, three of them can produce pathways.
    tube.labels = {2, 0, 1, 0, 0, 0, 7, 0, 0, 0, 3};
    tube.noPdfAt = 0;  // skipped: no seed could be drawn there
    Params p = writeTube(dir.path(), tube);
    p.desiredSamples = 10;
    // The spacing exceeds the 10 pathways of a voxel, so each voxel is written once, at the end of
    // its job.
    p.saveOutSpacing = 100;
    writeParams(dir.file("params.txt"), p);
  }
  TempDir dir;
};

TEST_F(VoxelMode, EachVoxelIsOneJobEndingWithItsOwnWrite) {
  const JobResult r = runTracker(dir.file("params.txt"), dir.file("v.Bfloat"), true);
  ASSERT_TRUE(r.ok) << r.error;
  // Four start locations give three saves: the skipped voxel reports success, so the loop in
  // runTracker continues, but it writes nothing.
  EXPECT_EQ(r.saves, 3);
  EXPECT_NE(r.log.find("Warning: Skipping voxel [0,0,0] because it carries no orientation distribution."),
            std::string::npos);
  EXPECT_EQ(r.log.find("Sampling pathways"), std::string::npos);  // no progress lines in voxel mode
  const auto records = readBfloat(dir.file("v.Bfloat"));
  ASSERT_EQ(records.size(), 30u);
  const int startSlab[3] = {2, 6, 10};
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& pts = records[i].points;
    const int first = floorDiv(pts[0], 2.0f), last = floorDiv(pts[pts.size() - 3], 2.0f);
    // Ten records per voxel in the order of the jobs: records 0 to 9 start in slab 2, 10 to 19 in
    // slab 6 and 20 to 29 in slab 10.
    EXPECT_EQ(first, startSlab[i / 10]) << i;
    // Ends in another labelled voxel that carries a distribution.
    EXPECT_TRUE(last == 2 || last == 6 || last == 10) << last;
    EXPECT_NE(last, first);
  }
}

TEST_F(VoxelMode, ResumeFindsTheVoxelOfTheLastRecord) {
  ASSERT_TRUE(runTracker(dir.file("params.txt"), dir.file("v.Bfloat"), true).ok);
  std::ostringstream log;
  Tracker t(log);
  ASSERT_TRUE(t.setupFromOptionsFile(dir.file("params.txt"), dir.file("v.Bfloat"), true, false, true, false, true));
  // The voxel without a distribution keeps its place in the list although it is skipped. The ids
  // would otherwise shift by one, and voxel 10 would be 2 instead of 3.
  EXPECT_EQ(t.getNumStartLocs(), 4);
  EXPECT_EQ(t.getLastSavedID(), 3);  // voxel [10,0,0], the fourth of the list
  // The text is compared from "Opening" to the end, which pins the wording, including the missing
  // space in "30pathways". If "Opening" were absent, substr would throw and the test would fail.
  EXPECT_EQ(log.str().substr(log.str().find("Opening")),
            "Opening " + dir.file("v.Bfloat") + " to find last voxel processed...\n"
            "Found last pathway of 30pathways.\n"
            "First point: 10,0,0\n"
            "Returning startID 3\n");
}

TEST_F(VoxelMode, ResumeCutsAnIncompleteLastRecord) {
  ASSERT_TRUE(runTracker(dir.file("params.txt"), dir.file("v.Bfloat"), true).ok);
  std::vector<unsigned char> bytes = readFileBytes(dir.file("v.Bfloat"));
  // Size of the file with its 30 whole records, to which the set-up is expected to cut it back.
  const std::size_t complete = bytes.size();
  // Half of a further record, as an interrupted write leaves it.
  bytes.insert(bytes.end(), bytes.begin(), bytes.begin() + 30);
  kelvane::test::writeFileBytes(dir.file("v.Bfloat"), bytes);
  std::ostringstream log;
  Tracker t(log);
  ASSERT_TRUE(t.setupFromOptionsFile(dir.file("params.txt"), dir.file("v.Bfloat"), true, false, true, false, true));
  // The voxel is taken from the last whole record, so the torn one does not affect where the job
  // resumes.
  EXPECT_EQ(t.getLastSavedID(), 3);
  EXPECT_NE(log.str().find("ends with an incomplete pathway record"), std::string::npos) << log.str();
  EXPECT_EQ(readFileBytes(dir.file("v.Bfloat")).size(), complete);
}

TEST_F(VoxelMode, ResumeWithoutARecordOrFromAPdbStartsAtZero) {
  const struct {
    const char* name;
    const char* bytes;
    const char* message;
  } cases[] = {
      {"empty.Bfloat", "", "Warning: No pathway could be read from "},
      {"junk.Bfloat", "\x7f\x7f\x7f\x7f junk", "Warning: No pathway could be read from "},
      {"out.pdb", "", "Warning: Cannot start where we left off with .pdb format!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kelvane::test::writeFileText(dir.file(c.name), c.bytes);
    std::ostringstream log;
    Tracker t(log);
    const std::string name = dir.file(c.name);
    // The .pdb case does not append, so no header check applies.
    ASSERT_TRUE(t.setupFromOptionsFile(dir.file("params.txt"), name, true, Tracker::isPdbName(name), true, false,
                                       !Tracker::isPdbName(name)));
    EXPECT_EQ(t.getLastSavedID(), 0);
    EXPECT_NE(log.str().find(c.message), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("Returning startID 0\n"), std::string::npos);
  }
  std::ostringstream log;
  Tracker t(log);
  ASSERT_TRUE(t.setupFromOptionsFile(dir.file("params.txt"), dir.file("gone.Bfloat"), true, false, true, false, true));
  // A file that does not exist gives -1, distinct from the 0 of a file without readable records.
  // The set-up has succeeded all the same, so a caller has to look at this value.
  EXPECT_EQ(t.getLastSavedID(), -1);
  EXPECT_EQ(t.error(), "Cannot open pathway file " + dir.file("gone.Bfloat"));
}

// ---- pathways on the arc ------------------------------------------------------------------

TEST(TrackerArc, EveryAcceptedPathwayKeepsTheRules) {
  TempDir dir;
  const ArcSet arc = writeArc(dir.path(), 60, 25);
  const JobResult r = runTracker(arc.paramsPath, dir.file("arc.pdb"), false, false, -1, 11);
  ASSERT_TRUE(r.ok) << r.error;
  const PdbFile f = readPdb(dir.file("arc.pdb"));
  ASSERT_EQ(f.records.size(), 60u);
  const auto& o = arc.options;
  const float* v = arc.grid.voxel;
  int fromOne = 0, fromTwo = 0;
  for (const Record& rec : f.records) {
    const std::size_t n = rec.points.size() / 3;
    EXPECT_GE(n, arc.params.minNodes);
    // The minimum is included and the maximum is not, which is why the set-up refuses equal
    // values: 7 and 7 would leave no possible length.
    EXPECT_LT(n, arc.params.maxNodes);
    auto voxelOf = [&](std::size_t i) {
      return std::array<int, 3>{floorDiv(rec.points[3 * i], v[0]), floorDiv(rec.points[3 * i + 1], v[1]),
                                floorDiv(rec.points[3 * i + 2], v[2])};
    };
    // Looks a point up in the phantom's own definition rather than in the volumes on disk, so the
    // check does not depend on the files the tracker read.
    auto at = [&](std::size_t i) {
      const auto x = voxelOf(i);
      return kelvane::test::phantomVoxel(o, x[0], x[1], x[2]);
    };
    const int startLabel = at(0).label, endLabel = at(n - 1).label;
    ASSERT_TRUE((startLabel == 1 && endLabel == 2) || (startLabel == 2 && endLabel == 1))
        << startLabel << " " << endLabel;
    (startLabel == 1 ? fromOne : fromTwo)++;
    // Interior points only, as the two ends may lie outside the white matter. Writing i + 1 < n
    // avoids the wrap-around that n - 1 would give for an empty record.
    for (std::size_t i = 1; i + 1 < n; ++i) {
      const auto p = at(i);
      EXPECT_TRUE(p.inTract) << "white matter at point " << i;
      // A pathway ends as soon as it enters the end region, so no earlier point may lie there.
      // Points in the start region are allowed.
      EXPECT_NE(p.label, endLabel) << "point " << i;
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
      Vector3<double> d(rec.points[3 * i + 3] - rec.points[3 * i], rec.points[3 * i + 4] - rec.points[3 * i + 1],
                        rec.points[3 * i + 5] - rec.points[3 * i + 2]);
      // The points are stored as floats, so the length of a step is compared with a small
      // tolerance.
      EXPECT_NEAR(d.length(), arc.params.stepSize, 1e-3);
      // A turn needs two segments and therefore three points; the last segment has no successor.
      if (i + 2 < n) {
        Vector3<double> e(rec.points[3 * i + 6] - rec.points[3 * i + 3],
                          rec.points[3 * i + 7] - rec.points[3 * i + 4],
                          rec.points[3 * i + 8] - rec.points[3 * i + 5]);
        // Rounding can push the cosine of two parallel segments slightly above 1, for which acos
        // returns NaN; the clamp prevents that. Going straight on gives a turn of 0.
        const double turn = std::acos(std::clamp(d.dot(e) / (d.length() * e.length()), -1.0, 1.0));
        EXPECT_LE(turn, kPi / 2 + 1e-3);
      }
    }
  }
  // Both regions start pathways.
  EXPECT_GT(fromOne, 5);
  // The start region is drawn at random, so the test asks for more than 5 of the 60 from each side
  // and not for an even split.
  EXPECT_GT(fromTwo, 5);
}

TEST(TrackerArc, ThirteenValueRecordsGrowTheSamePathways) {
  TempDir dir14, dir13;
  // The same arc with 14 and with 13 values in each PDF record. Both jobs use the default seed, so
  // equal points show that the 14th value has no influence on growth.
  const ArcSet a = writeArc(dir14.path(), 15, 15, false, 14);
  const ArcSet b = writeArc(dir13.path(), 15, 15, false, 13);
  ASSERT_TRUE(runTracker(a.paramsPath, dir14.file("o.Bfloat")).ok);
  ASSERT_TRUE(runTracker(b.paramsPath, dir13.file("o.Bfloat")).ok);
  const auto ra = readBfloat(dir14.file("o.Bfloat")), rb = readBfloat(dir13.file("o.Bfloat"));
  ASSERT_EQ(ra.size(), 15u);
  ASSERT_EQ(rb.size(), 15u);
  for (std::size_t i = 0; i < ra.size(); ++i) EXPECT_EQ(ra[i].points, rb[i].points);
}

}  // namespace
