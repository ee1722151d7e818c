// The Velquist programs of both revisions as processes, fed bad input:
// damaged NIfTI volumes, settings under which no pathway could ever be
// accepted, parameters-file values their keys cannot hold, appends stopped by
// a crash (the test hook kills the writer), and disks that refuse writes.
// Every case: the exit status, the message, and the outputs that existed
// before, byte for byte; every run has a timeout, so a hang is a failure.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ByteOrder.h"
#include "DamagedDatabase.h"
#include "DamagedNifti.h"
#include "Subprocess.h"
#include "SyntheticPhantom.h"
#include "TempDir.h"

namespace {

using kelvane::test::fileExists;
using kelvane::test::NiftiDamage;
using kelvane::test::ProcessOptions;
using kelvane::test::ProcessResult;
using kelvane::test::programPath;
using kelvane::test::readFileBytes;
using kelvane::test::readFileText;
using kelvane::test::TempDir;
using kelvane::test::writeFileText;
using Bytes = std::vector<unsigned char>;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Changes the first occurrence only. A text that is not found fails the test, since the case would
// otherwise run on unchanged, valid parameters and prove nothing.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The pathway count of a version-2 .pdb file.
int pdbCount(const std::string& path) {
  // The first four bytes hold the header size H, and the count is the int32 at byte H. A file too
  // short for either gives -1, which no expected count equals.
  const Bytes b = readFileBytes(path);
  if (b.size() < 4) return -1;
  const std::int32_t H = kelvane::loadLE<std::int32_t>(b.data());
  // The sign is tested before the cast: H = -1 would become the largest size_t, and adding 4 would
  // wrap it to 3, which passes the size check.
  if (H < 0 || static_cast<std::size_t>(H) + 4 > b.size()) return -1;
  return kelvane::loadLE<std::int32_t>(b.data() + H);
}

// Gives a test its own folder with a phantom, a generated out.pdb and a scored.pdb made from it.
// The tests change one input, take a snapshot of the folder, run a program onto these outputs and
// compare the folder with the snapshot. Input files therefore have to be written before the
// snapshot, or the comparison would report them as changes.
class BadInputPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    // gen and score are the earlier revision's programs, genV3 and scoreV3 the later one's. The
    // two differ in some messages and in the .pdb version they write, so several tests choose
    // their expectation by program.
    gen = programPath("tools/velquist_gen/velquist_gen");
    score = programPath("tools/velquist_score/velquist_score");
    genV3 = programPath("tools/velquist_later/velquist_gen_v3");
    scoreV3 = programPath("tools/velquist_later/velquist_score_v3");
    ASSERT_TRUE(fileExists(gen) && fileExists(score) && fileExists(genV3) && fileExists(scoreV3));
    // The fixture writers return an empty string on success and the reason otherwise, so comparing
    // with "" prints that reason when set-up fails.
    ASSERT_EQ(kelvane::test::writeSyntheticPhantom(dir.file("ph"), kelvane::test::PhantomOptions(), &files), "");
    params = readFileText(files.params);
    // Outputs that exist before every bad run and must come out of it unchanged.
    ASSERT_EQ(run({gen, "--seed", "3", "-i", files.params, "-p", dir.file("out.pdb")}).exitCode, 0);
    // runOn uses the same threshold and sorting, and LegalEquivalentsOfEachVolumeScoreAlike
    // compares its results with this file byte for byte. A change to these flags has to be made in
    // all three places.
    ASSERT_EQ(run({score, dir.file("out.pdb"), "-i", files.params, "-p", dir.file("scored.pdb"), "--thresh", "5",
                   "--sort"})
                  .exitCode,
              0);
  }

  // Runs a program with a limit of 30 seconds and extra environment variables. A timeout is
  // recorded as a failure without stopping the test, because a function that returns a value
  // cannot use the ASSERT macros; callers still check the exit code.
  ProcessResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    ProcessOptions o;
    o.timeoutSeconds = 30;
    o.env = std::move(env);
    ProcessResult r = kelvane::test::runProcess(args, o);
    EXPECT_FALSE(r.timedOut) << args[0];
    return r;
  }

  // A parameters file of the phantom with one text changed.
  std::string paramsWith(const std::string& from, const std::string& to) {
    // The counter gives each changed parameters file a name of its own (p1.txt, p2.txt, ...), so a
    // test can prepare several and use them later in its loops.
    const std::string path = dir.file("p" + std::to_string(++numParams) + ".txt");
    writeFileText(path, replaced(params, from, to));
    return path;
  }

  // The generator or the scorer on a parameters file, into the outputs that exist.
  ProcessResult runOn(const std::string& program, const std::string& paramsFile) {
    // The seed differs from the 3 used in SetUp. A generator that wrongly accepted its input would
    // append to out.pdb, which the snapshot comparison then shows.
    if (program == gen || program == genV3) return run({program, "--seed", "4", "-i", paramsFile, "-p", dir.file("out.pdb")});
    return run({program, dir.file("out.pdb"), "-i", paramsFile, "-p", dir.file("scored.pdb"), "--thresh", "5", "--sort"});
  }

  std::string gen, score, genV3, scoreV3;
  TempDir dir;
  kelvane::test::PhantomFiles files;
  // The phantom's parameters text as written; paramsWith starts from it each time, so changes do
  // not add up from one case to the next.
  std::string params;
  int numParams = 0;
};

// Puts each kind of damage into one volume at a time while the other two stay intact, so the
// message has to name the volume that was really damaged.
TEST_F(BadInputPrograms, DamagedVolumesEndEveryProgramWithStatusOne) {
  const struct {
    const char* role;
    std::string file;
    const char* what;  // as the earlier revision names it
  } roles[] = {{"pdf", files.pdf, "PDF volume"}, {"wm", files.wm, "white matter volume"},
               {"roi", files.roi, "VOI mask volume"}};
  for (const auto& role : roles) {
    for (NiftiDamage damage : kelvane::test::allNiftiDamages()) {
      // One name per role: the next damage overwrites the file, and the parameters point to it
      // again.
      const std::string damaged = dir.file(std::string("bad_") + role.role + ".nii.gz");
      ASSERT_EQ(kelvane::test::writeDamagedNifti(role.file, damaged, damage), "");
      // Volume names in the parameters are taken relative to the phantom's folder, as the expected
      // message shows. The damaged copy lies one folder up, so "wm.nii.gz" becomes
      // "../bad_wm.nii.gz".
      const std::string p = paramsWith(std::filesystem::path(role.file).filename().string(),
                                       "../" + std::filesystem::path(damaged).filename().string());
      const bool cut = damage == NiftiDamage::CutData || damage == NiftiDamage::HeaderOnly;
      std::vector<std::string> programs = {gen, score};
      if (cut) programs.insert(programs.end(), {genV3, scoreV3});  // the later revision shares the loading
      for (const std::string& program : programs) {
        SCOPED_TRACE(std::string(role.role) + ", " + kelvane::test::damageName(damage) + ", " + program);
        // Taken after the damaged volume and its parameters file are written, so that a difference
        // can only come from the program's run.
        const auto before = kelvane::test::snapshotFiles(dir.path());
        const ProcessResult r = runOn(program, p);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        const bool later = program == genV3 || program == scoreV3;
        // The later revision calls the mask volume ROI where the earlier one says VOI; the other
        // two names are the same in both.
        const std::string what = later && std::string(role.role) == "roi" ? "ROI mask volume" : role.what;
        EXPECT_TRUE(has(r.err, "Cannot load the " + what + ": NIfTI file " + files.directory + "../" +
                                   std::filesystem::path(damaged).filename().string() + " "))
            << r.err;
        // For these kinds the reason is fixed. The remaining ones are held only to the status, the
        // named file and the untouched outputs.
        if (cut || damage == NiftiDamage::OffsetPastEnd) {
          EXPECT_TRUE(has(r.err, " is truncated or damaged: ")) << r.err;
        } else if (damage == NiftiDamage::FewGigabytes) {
          // The PDF's 14 values a voxel make it too large outright.
          EXPECT_TRUE(has(r.err, " is truncated or damaged: ") ||
                      has(r.err, " cannot be used: image dimensions too large"))
              << r.err;
        }
        // The refusal has to come while loading, before the generator announces its sampling.
        EXPECT_FALSE(has(r.err, "Sampling pathways"));
        EXPECT_EQ(kelvane::test::snapshotFiles(dir.path()), before);
      }
    }
  }
}

// Here the files are complete but a header field contradicts the rest. The message has to name
// that field, so that a user can tell which one to correct.
TEST_F(BadInputPrograms, InconsistentHeadersEndEveryProgramWithStatusOneNamingTheField) {
  const struct {
    const char* role;
    std::string file;
    const char* what;       // as the earlier revision names it
    const char* whatLater;  // and the later one
  } roles[] = {{"pdf", files.pdf, "PDF volume", "PDF volume"},
               {"wm", files.wm, "white matter volume", "white matter volume"},
               {"roi", files.roi, "VOI mask volume", "ROI mask volume"}};
  const std::vector<NiftiDamage>& edits = kelvane::test::niftiHeaderEdits();
  const std::string programs[] = {gen, score, genV3, scoreV3};
  // The program's index p goes into volumesForEdit together with the edit's index, so the loops
  // count instead of iterating over the values.
  for (std::size_t p = 0; p < 4; ++p) {
    const std::string& program = programs[p];
    const bool later = program == genV3 || program == scoreV3;
    for (std::size_t e = 0; e < edits.size(); ++e) {
      // Every program meets every edit in each of the three volumes.
      for (std::size_t v : kelvane::test::volumesForEdit(p, e, 3, true)) {
        const auto& role = roles[v];
        const std::string edited = dir.file(std::string("edited_") + role.role + ".nii.gz");
        SCOPED_TRACE(std::string(role.role) + ", " + kelvane::test::damageName(edits[e]) + ", " + program);
        ASSERT_EQ(kelvane::test::writeDamagedNifti(role.file, edited, edits[e]), "");
        // This local hides the fixture's params, but paramsWith still reads the member, so each
        // file again differs from the phantom's by one name.
        const std::string params = paramsWith(std::filesystem::path(role.file).filename().string(),
                                              "../" + std::filesystem::path(edited).filename().string());
        const auto before = kelvane::test::snapshotFiles(dir.path());
        const ProcessResult r = runOn(program, params);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(has(r.err, std::string("Cannot load the ") + (later ? role.whatLater : role.what) + ": NIfTI file " +
                                   files.directory + "../" + std::filesystem::path(edited).filename().string() + " "))
            << r.err;
        // The blanks on both sides keep a field name from matching as part of a longer one.
        EXPECT_TRUE(has(r.err, " its " + kelvane::test::damagedField(edits[e]) + " ")) << r.err;
        // Both announcements are checked because the loop runs generators and scorers alike;
        // either line would mean that work began on a bad volume.
        EXPECT_FALSE(has(r.err, "Sampling pathways"));
        EXPECT_FALSE(has(r.err, "Scoring database"));
        EXPECT_EQ(kelvane::test::snapshotFiles(dir.path()), before);
      }
    }
  }
}

// The counterpart of the damage tests: headers written differently but legally must not be
// refused, nor change a single byte of the result.
TEST_F(BadInputPrograms, LegalEquivalentsOfEachVolumeScoreAlike) {
  const struct {
    const char* role;
    std::string file;
  } roles[] = {{"pdf", files.pdf}, {"wm", files.wm}, {"roi", files.roi}};
  // The reference is SetUp's output, scored from the same out.pdb with the same flags and the
  // untouched volumes.
  const Bytes scored = readFileBytes(dir.file("scored.pdb"));
  for (const auto& role : roles) {
    for (kelvane::test::NiftiEquivalent e : kelvane::test::allNiftiEquivalents()) {
      SCOPED_TRACE(std::string(role.role) + ", " + kelvane::test::equivalentName(e));
      const std::string copy = dir.file(std::string("eq_") + role.role + ".nii.gz");
      ASSERT_EQ(kelvane::test::writeEquivalentNifti(role.file, copy, e), "");
      const std::string p = paramsWith(std::filesystem::path(role.file).filename().string(),
                                       "../" + std::filesystem::path(copy).filename().string());
      // A separate output, so that scored.pdb stays what the reference was read from.
      const std::string out = dir.file("eq_scored.pdb");
      const ProcessResult r =
          run({score, dir.file("out.pdb"), "-i", p, "-p", out, "--thresh", "5", "--sort"});
      // This has to stop the test: after a failed run the output could still be the previous
      // round's file, and the comparison would pass.
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(readFileBytes(out), scored);
    }
  }
}

TEST_F(BadInputPrograms, AGenerationThatAcceptsNothingEndsWithinItsBound) {
  // Regions an arc apart and at most four points a pathway: the set-up's
  // checks pass (white matter joins the regions), no candidate ever ends in
  // the other region.
  const std::string p = paramsWith("Max Pathway Nodes: 200\nMin Pathway Nodes: 5",
                                   "Max Pathway Nodes: 4\nMin Pathway Nodes: 3");
  // Both generators get the same parameters and must print the same text.
  for (const std::string& program : {gen, genV3}) {
    SCOPED_TRACE(program);
    const auto before = kelvane::test::snapshotFiles(dir.path());
    // A bound past one progress line; a generous timeout (a sanitized build
    // takes some seconds for it).
    ProcessOptions o;
    o.timeoutSeconds = 180;
    // Calls runProcess itself because run has a fixed limit of 30 seconds.
    const ProcessResult r = kelvane::test::runProcess(
        {program, "--seed", "4", "--max-failed-seeds", "120000", "-i", p, "-p", dir.file("out.pdb")}, o);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // With a bound of 120000 the progress note at 100000 seeds appears once before the run gives
    // up. The text is matched as one piece, so a further line in between would fail the test. The
    // 20 is the phantom's Desired Samples.
    EXPECT_TRUE(has(r.err, "Sampling pathways ... 0% done.\n"
                           "Sampling pathway 1 of 20: 100000 seeds tried so far without an accepted pathway...\n"
                           "No pathway was accepted in 120000 seeds in a row (pathway 1 of 20); giving up. Likely "
                           "causes: the regions lie farther apart than Max Pathway Nodes steps"))
        << r.err;
    EXPECT_EQ(kelvane::test::snapshotFiles(dir.path()), before);  // nothing was accepted: the output stays as it was
  }
  // Zero is the value just below the smallest bound allowed and is refused with a message of its
  // own.
  const ProcessResult none = run({gen, "--max-failed-seeds", "0", "-i", p, "-p", dir.file("out.pdb")});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_TRUE(has(none.err, "--max-failed-seeds must be at least 1.")) << none.err;
}

// Each case would let a generator search without end or step out of the image. The settings are
// well formed, so they can be refused only by holding them against the volumes.
TEST_F(BadInputPrograms, SettingsThatCanNeverBeAcceptedAreRefusedBeforeSampling) {
  // Volumes of the phantom's grid with every value replaced.
  const auto everyValue = [&](const std::string& from, const char* name, float value) {
    Bytes b = kelvane::test::readNiftiBytes(from);
    // The values of a single-file NIfTI-1 volume without extensions start at byte 352. They are
    // overwritten as four-byte floats up to the end, while the header stays valid and the grid
    // still matches the other volumes.
    for (std::size_t at = 352; at + 4 <= b.size(); at += 4) kelvane::storeLE<float>(b.data() + at, value);
    // Written into the phantom's own folder, so the bare name returned can replace the original
    // one in the parameters without a "../".
    EXPECT_EQ(kelvane::test::writeNiftiBytes(files.directory + name, b), "");
    return std::string(name);
  };
  // A comparison with NaN is false, so no voxel ever lies above the threshold, although no value
  // is below it either.
  const std::string nanWm = everyValue(files.wm, "nan_wm.nii.gz", std::numeric_limits<float>::quiet_NaN());
  // 3e38 is still a finite float, the largest being about 3.4e38, but the sum of two such values
  // no longer fits. The volume therefore passes as finite and yet gives no usable distribution.
  const std::string hugePdf = everyValue(files.pdf, "huge_pdf.nii.gz", 3e38f);
  const struct {
    const char* what;
    std::string params;
    const char* message;
  } cases[] = {
      {"step of 1e20", paramsWith("Step Size (mm): 1", "Step Size (mm): 1e20"),
       "Step Size (mm) 1e+20 is not shorter than the image's extent (a diagonal of 68.352 mm)"},
      {"step of the largest int", paramsWith("Step Size (mm): 1", "Step Size (mm): 2147483647"),
       "Step Size (mm) 2147483647 is not shorter than the image's extent"},
      {"threshold above every white-matter value", paramsWith("WM Mask Threshold: 0.5", "WM Mask Threshold: 1.5"),
       "WM Mask Threshold 1.5 is at or above every value of the white matter volume (the largest is 1)"},
      {"white matter all NaN", paramsWith("wm.nii.gz", nanWm),
       "WM Mask Threshold 0.5 is at or above every value of the white matter volume"},
      {"PDF values all 3e38", paramsWith("pdf.nii.gz", hugePdf),
       "carries an orientation distribution that the direction sampler can draw from"},
  };
  for (const auto& c : cases) {
    for (const std::string& program : {gen, genV3}) {
      SCOPED_TRACE(std::string(c.what) + ", " + program);
      const auto before = kelvane::test::snapshotFiles(dir.path());
      const ProcessResult r = runOn(program, c.params);
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_TRUE(has(r.err, c.message)) << r.err;
      // The order matters here: a message that came only after sampling had begun would not meet
      // the rule this test is about.
      EXPECT_FALSE(has(r.err, "Sampling pathways"));
      EXPECT_EQ(kelvane::test::snapshotFiles(dir.path()), before);
    }
  }
}

// These values are wrong by themselves, whatever the volumes hold, so the scorers have to refuse
// them too, even where scoring would not use the key.
TEST_F(BadInputPrograms, ParameterValuesTheirKeysCannotHoldAreRefusedByName) {
  // from is replaced by to in the parameters text. It may be just the end of a key: "Standard
  // Deviation: 14" changes the line whose full key the message then quotes. The ROI1 case shows
  // that the key is quoted as the file spells it.
  const struct {
    const char* from;
    const char* to;
    const char* message;
  } cases[] = {
      {"VOI1 Starts Tracks: true", "VOI1 Starts Tracks: maybe",
       "holds a bad value for \"VOI1 Starts Tracks:\": \"maybe\" is neither true nor false."},
      {"VOI1 Starts Tracks: true", "ROI1 Starts Tracks: maybe", "for \"ROI1 Starts Tracks:\": \"maybe\""},
      {"Standard Deviation: 14", "Standard Deviation: 0",
       "for \"Local Path Segment Smoothness Standard Deviation:\": \"0\" is not an angle above 0 and below 180"},
      {"Standard Deviation: 14", "Standard Deviation: -1", "\"-1\" is not an angle above 0 and below 180 degrees."},
      {"Save Out Spacing: 10", "Save Out Spacing: 0", "for \"Save Out Spacing:\": \"0\" is not a whole number"},
      {"Step Size (mm): 1", "Step Size (mm): -1", "for \"Step Size (mm):\": \"-1\" is not above 0."},
  };
  for (const auto& c : cases) {
    const std::string p = paramsWith(c.from, c.to);
    for (const std::string& program : {gen, score, genV3, scoreV3}) {
      SCOPED_TRACE(std::string(c.to) + ", " + program);
      const auto before = kelvane::test::snapshotFiles(dir.path());
      const ProcessResult r = runOn(program, p);
      EXPECT_EQ(r.exitCode, 1) << r.err;
      // The message has to give the path of this very parameters file, which is new for each case.
      EXPECT_TRUE(has(r.err, "Tracking parameters file " + p + " ")) << r.err;
      EXPECT_TRUE(has(r.err, c.message)) << r.err;
      EXPECT_EQ(kelvane::test::snapshotFiles(dir.path()), before);
    }
  }
}

// Follows one file through an interrupted append: the scorers read around it, the next append
// repairs it, and so do a resume and the later generator. The steps build on each other, the count
// going from 20 to 40 and at last to 60.
TEST_F(BadInputPrograms, AnAppendStoppedByACrashIsRolledBackByTheNextAppendOrResume) {
  const std::string out = dir.file("out.pdb");
  // The undo record lies beside the database. Its presence marks an append that has not finished,
  // and it has to be gone after a rollback.
  const std::string undo = out + ".append-undo";
  const Bytes complete = readFileBytes(out);
  ASSERT_EQ(pdbCount(out), 20);

  // The writer killed between its records and its count.
  ProcessResult killed = run({gen, "--seed", "5", "-i", files.params, "-p", out},
                             {{"KELVANE_TEST_KILL_APPEND_AT", "records"}});
  // Signal 9 cannot be caught, so the writer had no chance to tidy up; whatever is left on disk is
  // what a real crash would leave.
  ASSERT_EQ(killed.signal, 9) << killed.err;
  ASSERT_TRUE(fileExists(undo));
  // The count still says 20 although the file has grown, because the writer was killed after the
  // records and before the count.
  EXPECT_EQ(pdbCount(out), 20);
  EXPECT_GT(readFileBytes(out).size(), complete.size());

  // The scorers read the last complete save and write nothing into their input.
  const auto before = kelvane::test::snapshotFiles(dir.path());
  for (const std::string& program : {score, scoreV3}) {
    SCOPED_TRACE(program);
    // The selections go to files of their own, which leaves scored.pdb alone and keeps the two
    // scorers from overwriting each other's output.
    const std::string selected = dir.file(program == score ? "sel.pdb" : "sel3.pdb");
    const ProcessResult r = run({program, out, "-i", files.params, "-p", selected, "--thresh", "1000", "--sort"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(has(r.err, "Note: \"" + out + "\" has an append that has not finished (or was interrupted); "
                           "reading the 20 pathways of its last complete save.\n"))
        << r.err;
    EXPECT_TRUE(has(r.err, "Scoring database of 20 pathways...")) << r.err;
    // A scorer may not repair its input: both the torn file and its undo record must be byte for
    // byte those of the snapshot, for the next append needs them.
    EXPECT_EQ(readFileBytes(out), before.at("out.pdb"));
    EXPECT_EQ(readFileBytes(undo), before.at("out.pdb.append-undo"));
  }

  // The next append puts the file back first and says so.
  const ProcessResult again = run({gen, "--seed", "6", "-i", files.params, "-p", out});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_TRUE(has(again.err, "Rolled back an interrupted append to \"" + out +
                                 "\": it holds the 20 pathways of its last complete save again.\n"))
      << again.err;
  // The rollback has to be reported before sampling starts, since the new pathways are added to
  // the restored file.
  EXPECT_LT(again.err.find("Rolled back"), again.err.find("Sampling pathways"));
  EXPECT_FALSE(fileExists(undo));
  // 20 restored and 20 new pathways; the records of the killed run must not be counted.
  EXPECT_EQ(pdbCount(out), 40);
  const Bytes now = readFileBytes(out);
  // Stops the test if the file did not grow, since the comparison below reads now over the length
  // of the old records and must not run past its end.
  ASSERT_GT(now.size(), complete.size());
  // The first 20 records are the complete save's (the count has grown, the
  // old table has been overwritten by the new records).
  const long H = kelvane::loadLE<std::int32_t>(complete.data());
  // The offset table closes the file with 8 bytes for each pathway, 160 bytes for 20. The records
  // lie between the count, which ends at H + 4, and this table.
  const long oldTable = static_cast<long>(complete.size()) - 8 * 20;
  EXPECT_TRUE(std::equal(complete.begin() + H + 4, complete.begin() + oldTable, now.begin() + H + 4));

  // A resume (voxel mode) and the later generator settle it too.
  for (const std::string& program : {gen, genV3}) {
    SCOPED_TRACE(program);
    // Read again in each round: the first round ends with the file as it found it, so both start
    // from 40 pathways.
    const Bytes whole = readFileBytes(out);
    const int count = pdbCount(out);
    // The crash always comes from the earlier generator, also in the round where the later one has
    // to settle it.
    killed = run({gen, "--seed", "7", "-i", files.params, "-p", out}, {{"KELVANE_TEST_KILL_APPEND_AT", "records"}});
    ASSERT_EQ(killed.signal, 9);
    ASSERT_TRUE(fileExists(undo));
    // The resume asks for 0 samples, so the rollback is the only thing it can do to the file. The
    // later generator makes an ordinary append instead and adds its 20.
    const ProcessResult resumed =
        program == gen
            ? run({gen, "-v", "--seed", "8", "-i", paramsWith("Desired Samples: 20", "Desired Samples: 0"), "-p", out})
            : run({genV3, "--seed", "8", "-i", files.params, "-p", out});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_TRUE(has(resumed.err, "Rolled back an interrupted append to \"" + out + "\": it holds the " +
                                     std::to_string(count) + " pathways of its last complete save again."))
        << resumed.err;
    EXPECT_FALSE(fileExists(undo));
    if (program == gen) {
      EXPECT_EQ(readFileBytes(out), whole);  // nothing sampled in that run
    } else {
      EXPECT_EQ(pdbCount(out), count + 20);
    }
  }
}

// Without an undo record there is nothing to roll back to, so the generators must notice the
// damage from the file itself and refuse, rather than append after records they cannot place.
TEST_F(BadInputPrograms, AFileWhoseCountAndTableDisagreeIsRefusedBeforeSampling) {
  const std::string out = dir.file("out.pdb");
  ASSERT_EQ(run({gen, "--seed", "5", "-i", files.params, "-p", out}, {{"KELVANE_TEST_KILL_APPEND_AT", "records"}}).signal,
            9);
  // The torn file an older program would leave: no undo record, no window
  // record, no lock file.
  std::filesystem::remove(out + ".append-undo");
  // With the undo record gone, these two would still show that a newer writer had been at work;
  // the file has to be judged without them.
  std::filesystem::remove(out + ".append-synced");
  std::filesystem::remove(out + ".lock");
  const auto before = kelvane::test::snapshotFiles(dir.path());
  for (const std::string& program : {gen, genV3}) {
    SCOPED_TRACE(program);
    // The parameters are valid here, so the database is the only thing that can be refused.
    const ProcessResult r = run({program, "--seed", "6", "-i", files.params, "-p", out});
    EXPECT_EQ(r.exitCode, 1);
    // The count is that of the last complete save, while the killed writer's records have covered
    // the table that belonged to it.
    EXPECT_TRUE(has(r.err, "Cannot append to " + out + ": its pathway count (20) and its offset table disagree")) << r.err;
    EXPECT_FALSE(has(r.err, "Sampling pathways"));
    EXPECT_EQ(kelvane::test::snapshotFiles(dir.path()), before);
  }
}

// Every database edit of each format the Velquist programs read: both
// scorers refuse it, naming the file and what is wrong, and a generator that
// would append to it (resume) refuses it before sampling; no output changes.
TEST_F(BadInputPrograms, DamagedDatabasesAreRefusedNamingTheFile) {
  using kelvane::test::DamagedDatabase;
  using kelvane::test::DatabaseFormat;
  // The later generator's .pdb is the valid version-3 file, the earlier one's from SetUp the
  // version-2 file. The damaged copies are made from these, and the originals are not touched.
  ASSERT_EQ(run({genV3, "--seed", "3", "-i", files.params, "-p", dir.file("out3.pdb")}).exitCode, 0);
  ASSERT_EQ(run({gen, "--seed", "3", "-i", files.params, "-p", dir.file("out.Bfloat")}).exitCode, 0);
  // Lists for each format which scorers read it and which generator can append to it. Version 3 is
  // given to the later scorer only, and an empty generator leaves the append check out, as for the
  // float stream.
  const struct {
    DatabaseFormat format;
    std::string valid;
    const char* edited;
    std::vector<std::string> scorers;
    std::string generator;  // appends to it
  } formats[] = {{DatabaseFormat::PdbVersion2, dir.file("out.pdb"), "edited.pdb", {score, scoreV3}, gen},
                 {DatabaseFormat::PdbVersion3, dir.file("out3.pdb"), "edited3.pdb", {scoreV3}, genV3},
                 {DatabaseFormat::FloatStream, dir.file("out.Bfloat"), "edited.Bfloat", {score, scoreV3}, ""}};
  for (const auto& f : formats) {
    const std::string edited = dir.file(f.edited);
    for (const auto& edit : DamagedDatabase::edits(f.format, f.valid)) {
      // Overwrites the same edited file from the valid one, so each round holds exactly one edit.
      ASSERT_EQ(DamagedDatabase::write(f.format, f.valid, edited, edit.name), "");
      const auto before = kelvane::test::snapshotFiles(dir.path());
      // Scored whole, and for a float stream also taken in portions, in order.
      std::vector<std::vector<std::string>> modes = {{"--thresh", "5", "--sort"}};
      // Reading in portions of 4 is a separate path through the stream: damage further on is met
      // only after earlier portions were read, and the output must still stay as it was.
      if (f.format == DatabaseFormat::FloatStream) modes.push_back({"--thresh", "100", "--inInc", "4", "--seq"});
      for (const std::string& program : f.scorers) {
        for (const auto& mode : modes) {
          // The mode's last word, --sort or --seq, tells the two modes apart in a failure report.
          SCOPED_TRACE(std::string(f.edited) + ", " + edit.name + ", " + program + " " + mode.back());
          // The output is the existing scored.pdb, so a scorer that opened it for writing before
          // it had checked its input would be caught by the snapshot.
          std::vector<std::string> args = {program, edited, "-i", files.params, "-p", dir.file("scored.pdb")};
          args.insert(args.end(), mode.begin(), mode.end());
          const ProcessResult r = run(args);
          EXPECT_EQ(r.exitCode, 1) << r.err;
          EXPECT_TRUE(has(r.err, "Cannot read input file " + edited)) << r.err;
          EXPECT_TRUE(has(r.err, edit.mention)) << r.err;
          EXPECT_FALSE(has(r.err, "Scoring database"));
          EXPECT_EQ(kelvane::test::snapshotFiles(dir.path()), before);
        }
      }
      if (f.generator.empty()) continue;
      SCOPED_TRACE(std::string(f.edited) + ", " + edit.name + ", " + f.generator);
      const ProcessResult r = run({f.generator, "--seed", "6", "-i", files.params, "-p", edited});
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_TRUE(has(r.err, "Cannot append to " + edited + ": ")) << r.err;
      // A generator may stop at the specific damage or at the mismatch of count and table,
      // whichever it meets first; both are accepted.
      EXPECT_TRUE(has(r.err, edit.mention) || has(r.err, "and its offset table disagree")) << r.err;
      EXPECT_FALSE(has(r.err, "Sampling pathways"));
      EXPECT_EQ(kelvane::test::snapshotFiles(dir.path()), before);
    }
  }
}

// Brings about real write errors through a file size limit instead of a full disk, so the test
// needs no special file system.
TEST_F(BadInputPrograms, WriteFailuresGiveTheSystemsReasonAndKeepTheOldFiles) {
  // Files may grow to 40 kB: writes beyond fail with EFBIG, whose signal is ignored.
  const auto limited = [&](std::vector<std::string> args) {
    // The shell ignores SIGXFSZ, and an ignored signal stays ignored through exec; otherwise the
    // first write past the limit would kill the program before it could report anything. The last
    // "sh" fills $0, so the program and its arguments become "$@" unchanged.
    std::vector<std::string> all = {"/bin/sh", "-c", "trap '' XFSZ; exec prlimit --fsize=40000 -- \"$@\"", "sh"};
    all.insert(all.end(), args.begin(), args.end());
    return run(all);
  };
  // One write of 200 pathways, far beyond the limit.
  const std::string big =
      paramsWith("Desired Samples: 20\nMax Pathway Nodes: 200\nMin Pathway Nodes: 5\nStep Size (mm): 1\n"
                 "VOI1 Starts Tracks: true\nVOI2 Starts Tracks: true\nSave Out Spacing: 10",
                 "Desired Samples: 200\nMax Pathway Nodes: 200\nMin Pathway Nodes: 5\nStep Size (mm): 1\n"
                 "VOI1 Starts Tracks: true\nVOI2 Starts Tracks: true\nSave Out Spacing: 200");
  // The cases cover a new file, an append to a file that exists, a stream, and the replacement of
  // an existing output.
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"first .pdb save", {gen, "--seed", "1", "-i", big, "-p", dir.file("new.pdb")}, "Cannot write output file "},
      {".pdb append", {gen, "--seed", "1", "-i", big, "-p", dir.file("out.pdb")}, "Cannot write to file \""},
      {"float stream", {gen, "--seed", "1", "-i", big, "-p", dir.file("new.Bfloat")}, "Cannot write output file "},
      {"scorer output over an existing file",
       {score, dir.file("big.pdb"), "-i", files.params, "-p", dir.file("scored.pdb"), "--thresh", "1000", "--sort"},
       "Cannot write output file "},
  };
  // Made without the limit, as the last case needs a complete input large enough for its own
  // output to pass 40 kB.
  ASSERT_EQ(run({gen, "--seed", "2", "-i", big, "-p", dir.file("big.pdb")}).exitCode, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = kelvane::test::snapshotFiles(dir.path());
    const ProcessResult r = limited(c.args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(has(r.err, c.message)) << r.err;
    // The system's text for EFBIG; it shows that the reason was carried through to the user and
    // not replaced by a general message.
    EXPECT_TRUE(has(r.err, "File too large")) << r.err;
    // Whole-file saves keep the old file (or none); appends are cut back; no
    // temporary file is left.
    const auto after = kelvane::test::snapshotFiles(dir.path());
    for (const auto& [name, bytes] : before) {
      if (name == "new.Bfloat") continue;
      EXPECT_EQ(after.count(name), 1u) << name;
      // A missing file was already reported above, and at() would throw for it, ending the test
      // before the other files are compared.
      if (after.count(name)) {
        EXPECT_EQ(after.at(name), bytes) << name;
      }
    }
    for (const auto& [name, bytes] : after) {
      // Temporary files are recognised by a leading dot in their name, unfinished appends by the
      // undo record.
      EXPECT_NE(name[0], '.') << name;
      EXPECT_EQ(name.find(".append-undo"), std::string::npos) << name;
    }
    // A failed first save must not leave a partial .pdb under the final name.
    EXPECT_FALSE(fileExists(dir.file("new.pdb")));
    // A stream may keep what was written before the error, so a partial file is allowed here and
    // cleared for the next case. Removing a file that does not exist is no error.
    std::filesystem::remove(dir.file("new.Bfloat"));
  }
}

}  // namespace

TEST_F(BadInputPrograms, AStreamCutInsideItsLastRecordFailsTheScorerWhichLeavesItsOutputAsItWas) {
  const std::string stream = dir.file("cut.Bfloat");
  ASSERT_EQ(run({gen, "--seed", "6", "-i", files.params, "-p", stream}).exitCode, 0);
  Bytes bytes = readFileBytes(stream);
  // Keeps the subtraction below from wrapping around on a file that is nearly empty.
  ASSERT_GT(bytes.size(), 16u);
  // Seven bytes are one whole four-byte float and three bytes of the one before it, so the stream
  // ends in the middle of a number.
  bytes.resize(bytes.size() - 7);  // inside the last record
  kelvane::test::writeFileBytes(stream, bytes);
  // The damage lies at the very end, so everything before it reads well. The first case must keep
  // an existing output, the second must not leave a new one: seq.Bfloat is absent from the
  // snapshot and has to be absent afterwards.
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* output;
  } cases[] = {
      {"sorted into an existing .pdb", {"--thresh", "5", "--sort"}, "scored.pdb"},
      {"in sequence into a new stream", {"--thresh", "1000", "--seq"}, "seq.Bfloat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = kelvane::test::snapshotFiles(dir.path());
    std::vector<std::string> args = {score, stream, "-i", files.params, "-p", dir.file(c.output)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = run(args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(has(r.err, "Cannot read input file " + stream)) << r.err;
    EXPECT_EQ(kelvane::test::snapshotFiles(dir.path()), before);
  }
}
