// What the programs share: sub-box readers, the output directory's "/",
// seeds, the serial group, the stop function and the subvolume paste.
#include "quorCmdLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <stdexcept>

#include "DTIVolumeIO.h"
#include "NiftiFixture.h"
#include "TempDir.h"
#include "quorStop.h"
#include "quorSubvolumeMap.h"

using kelvane::test::TempDir;

// Checks the helpers in process, from text parsing and seeds to the serial group, the stop
// function and the paste into a NIfTI image. Calls that end the process run inside EXPECT_EXIT, in
// a child whose status and stderr are compared. A stop handler set there therefore never reaches
// the tests that follow. The seed variable is set in the test process itself and has to be unset
// again. The paste tests write small images to a temporary folder and read the result back.
TEST(quorCmdLine, SubBoxReaders) {
  struct Case {
    std::string text;
    // The order matters in the table below: the unsigned result comes first, then the signed one.
    // In "1,,2" the first comma is taken as the separator and the second stands where a number
    // should be, so both readers stop at {1}.
    std::vector<int> unsignedForm, signedForm;
  } cases[] = {
      {"10,40,12,50,0,30", {10, 40, 12, 50, 0, 30}, {10, 40, 12, 50, 0, 30}},
      {"", {}, {}},
      {"-3,40,0,9,0,9", {}, {-3, 40, 0, 9, 0, 9}},
      {"1;2x3,4", {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"1,,2", {1}, {1}},
      {"7", {7}, {7}},
      // One separator character of any kind: a space then a comma stops it.
      {"1, 2 ,3", {1, 2}, {1, 2, 3}},
      {"5,a,6", {5}, {5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quor::parseSubBoxSigned(c.text), c.signedForm) << c.text;
    // Texts with a leading minus go to the signed reader alone. For the empty text, c.text[0] is
    // the null character, so that case is still checked with both.
    if (c.text[0] != '-') {
      EXPECT_EQ(quor::parseSubBoxUnsigned(c.text), c.unsignedForm) << c.text;
    }
  }
}

// The slash is added without looking at the end of the text, so "out/" becomes "out//", which
// POSIX reads as the same folder, while an empty name becomes the root folder.
TEST(quorCmdLine, OutputDirectoryAlwaysGetsASlash) {
  EXPECT_EQ(quor::withTrailingSlash("out"), "out/");
  EXPECT_EQ(quor::withTrailingSlash("out/"), "out//");
  EXPECT_EQ(quor::withTrailingSlash(""), "/");
}

TEST(quorCmdLine, SeedsAndTheTestSeed) {
  EXPECT_EQ(quor::seedList(1000, 1), "Seed(s): 1000");
  EXPECT_EQ(quor::seedList(1000, 4), "Seed(s): 1000,1001,1002,1003");
  ::setenv("KELVANE_TEST_SEED", "12345", 1);
  EXPECT_EQ(quor::clockSeed(), 12345u);
  ::setenv("KELVANE_TEST_SEED", "12x", 1);  // not a number: the clock
  // Seconds since 1970 are well above this bound, while 12, the digits at the start of "12x",
  // would fall below it. So the whole text has to be a number to count as a seed.
  EXPECT_GT(quor::clockSeed(), 1000000000u);
  ::unsetenv("KELVANE_TEST_SEED");
  EXPECT_GT(quor::clockSeed(), 1000000000u);
}

TEST(quorComm, SerialGroupIsOneProcess) {
  int argc = 1;
  char name[] = "test";
  // Ends with a null pointer, as the argv of main does.
  char* args[] = {name, nullptr};
  char** argv = args;
  std::unique_ptr<quor::Comm> comm = quor::startComm(argc, argv);
  EXPECT_FALSE(comm->isMPI());
  EXPECT_EQ(comm->rank(), 0);
  EXPECT_EQ(comm->size(), 1);
  int v = 42;
  comm->broadcast(v, 0);
  comm->barrier();
  EXPECT_EQ(v, 42);
  EXPECT_TRUE(quor::allRanksOk(*comm, true));
  // With one process the group's answer is that process's own answer.
  EXPECT_FALSE(quor::allRanksOk(*comm, false));
  const double t = comm->wallTime();
  EXPECT_EQ(t, static_cast<double>(static_cast<long long>(t)));  // whole seconds
  // Called twice because a second finalize must do no harm; abort must still end the process with
  // its status afterwards.
  comm->finalize();
  comm->finalize();
  EXPECT_EXIT(comm->abort(7), ::testing::ExitedWithCode(7), "");
}

namespace {
// A status that no other call here uses, so 17 shows that the handler ended the process. _Exit
// leaves at once, without running exit handlers or static destructors.
void routeToSeventeen(int) { std::_Exit(17); }
}  // namespace

TEST(quorStop, StopsWithTheStatusThroughTheHandler) {
  // An exit status keeps only the low eight bits, so -1 arrives as 255. The anchors require the
  // message and its line end to be all of stderr.
  EXPECT_EXIT(quor::stop(-1, "All bvals <= 0."), ::testing::ExitedWithCode(255), "^All bvals <= 0.\n$");
  EXPECT_EXIT(quor::invariantFailed("where", "a<b"), ::testing::ExitedWithCode(1), "where: Assertion `a<b' failed.");
  EXPECT_EXIT(
      {
        quor::setStopHandler(routeToSeventeen);
        quor::stop(3, "routed");
      },
      ::testing::ExitedWithCode(17), "routed");
  // The call returns the handler that was set before. Null here shows that the one installed in
  // the child process did not reach this one.
  EXPECT_EQ(quor::setStopHandler(nullptr), nullptr);
}

TEST(quorStop, WhatTheSharedCodeThrowsEndsTheRunThroughTheStop) {
  // A program body: its status when nothing is thrown; otherwise the stop
  // (under MPI the job's abort, here the handler) ends it with status 1.
  EXPECT_EQ(quor::runProgram("quorX", [] { return 4; }), 4);
  // The lambda needs its return type written out: a body that only throws would be deduced as
  // void, while a program body gives a status.
  EXPECT_EXIT(quor::runProgram("quorX", []() -> int { throw std::runtime_error("the library's reason"); }),
              ::testing::ExitedWithCode(1), "^quorX: the library's reason\n$");
  EXPECT_EXIT(
      {
        quor::setStopHandler(routeToSeventeen);
        quor::runProgram("quorX", []() -> int { throw std::bad_alloc(); });
      },
      ::testing::ExitedWithCode(17), "quorX: std::bad_alloc");
}

TEST(quorCmdLine, ParseErrorsHelpAndVersionExitAsTCLAPDoes) {
  quor::SerialComm comm;
  // The strings are taken by value because argv needs writable characters; the pointers stay valid
  // as long as args does.
  const auto parse = [&comm](std::vector<std::string> args) {
    TCLAP::CmdLine cmd("Test.", ' ', "0.1");
    TCLAP::ValueArg<std::string> out("o", "output_dir", "Directory.", true, "", "filename", cmd);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    quor::parseCommandLine(cmd, static_cast<int>(argv.size()), argv.data(), comm);
    // Reached only when parseCommandLine returns. With --help or --version the directory is still
    // empty, which would give 9, so a status of 0 there proves that the parser itself ended the
    // process.
    std::exit(out.getValue() == "x" ? 0 : 9);
  };
  EXPECT_EXIT(parse({"prog"}), ::testing::ExitedWithCode(1), "PARSE ERROR:");
  EXPECT_EXIT(parse({"prog", "-o", "x", "--bogus"}), ::testing::ExitedWithCode(1), "PARSE ERROR:");
  EXPECT_EXIT(parse({"prog", "--version"}), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(parse({"prog", "--help"}), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(parse({"prog", "-o", "x"}), ::testing::ExitedWithCode(0), "");
  // TCLAP throws from the second constructor, since an argument adds itself to cmd and the flag
  // "o" is taken. Reaching the exit with 0 would fail the test.
  const auto declare = [&comm] {
    try {
      TCLAP::CmdLine cmd("Test.", ' ', "0.1");
      TCLAP::ValueArg<int> a("o", "one", "One.", false, 0, "int", cmd);
      TCLAP::ValueArg<int> b("o", "two", "Two.", false, 0, "int", cmd);  // the same flag twice
    } catch (TCLAP::ArgException& e) {
      quor::declarationFailed(e, comm);
    }
    std::exit(0);
  };
  EXPECT_EXIT(declare(), ::testing::ExitedWithCode(1), "error: .* for arg ");
}

namespace {

// Each voxel is at least 7, so any that survives in the output differs from the expected zero. The
// x voxel size of 2 differs from the maps' 1, which shows whose header the output takes.
std::string reference(const TempDir& dir, const std::string& name, std::vector<int> dims) {
  kelvane::test::NiftiFixture f;
  f.dims = dims;
  f.voxel[0] = 2.0f;
  f.fill([](int x, int y, int z, int, int) { return 7.0 + x + y + z; });
  const std::string path = dir.file(name);
  EXPECT_EQ(kelvane::test::writeNifti(path, f), "");
  return path;
}

}  // namespace

TEST(quorSubvolumeMap, PastesIntoAZeroedCopyOfTheReference) {
  TempDir dir;
  const std::string ref = reference(dir, "ref.nii.gz", {8, 6, 5, 3});
  // The values filled in below run from 1 to 114, never 0, so a pasted voxel cannot be mistaken
  // for the zeroed background.
  DTIVolume<int> map(3, 2, 2, 2, 1, 1, 1, 0);
  for (unsigned z = 0; z < 2; ++z)
    for (unsigned y = 0; y < 2; ++y)
      for (unsigned x = 0; x < 3; ++x)
        for (unsigned c = 0; c < 2; ++c) map.setScalar(static_cast<int>(100 * c + 10 * z + y + x + 1), x, y, z, c);
  std::string message;
  const std::string out = dir.file("out.nii.gz");
  // The box is inclusive, 5 to 7, 4 to 5 and 3 to 4, which matches the map's 3 x 2 x 2 voxels and
  // touches the far corner of the 8 x 6 x 5 reference.
  ASSERT_TRUE(SaveSubvolumeIntoVolume(ref, out, map, {5, 7, 4, 5, 3, 4}, message)) << message;
  std::unique_ptr<DTIVolume<float>> v(DTIVolumeIO::loadScalarVolumeNifti(out.c_str()));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->iDim, 8u);
  EXPECT_EQ(v->lDim, 3u);
  EXPECT_EQ(v->voxSize[0], 2.0);
  for (unsigned z = 0; z < 5; ++z)
    for (unsigned y = 0; y < 6; ++y)
      for (unsigned x = 0; x < 8; ++x)
        for (unsigned c = 0; c < 3; ++c) {
          // Lower bounds are enough because the box reaches the far end of each axis. Voxel 6,4,3
          // of component 1 comes from map voxel 1,0,0 and holds 100 + 1 + 1 = 102; the reference's
          // third component stays zero.
          const bool in = x >= 5 && y >= 4 && z >= 3 && c < 2;
          const float expect = in ? static_cast<float>(map.getScalar(x - 5, y - 4, z - 3, c)) : 0.0f;
          ASSERT_EQ(v->getScalar(x, y, z, c), expect) << x << " " << y << " " << z << " " << c;
        }
}

TEST(quorSubvolumeMap, RefusesWhatCannotHoldTheMap) {
  TempDir dir;
  const std::string ref = reference(dir, "ref.nii.gz", {8, 6, 5});
  const DTIVolume<float> map(3, 2, 2, 1, 1, 1, 1, 1.0f);
  const DTIVolume<float> two(3, 2, 2, 2, 1, 1, 1, 1.0f);
  struct Case {
    const char* what;
    std::string ref;
    // A pointer, so the cases share the two maps above, which must outlive the table. In the first
    // case x would run to 8, while the reference ends at 7.
    const DTIVolume<float>* map;
    std::vector<int> sub;
    std::string message;
  } cases[] = {
      {"beyond x", ref, &map, {6, 8, 0, 1, 0, 1}, "cannot hold a map of 3 x 2 x 2 voxels and 1 components at 6,0,0"},
      {"negative minimum", ref, &map, {-1, 1, 0, 1, 0, 1}, "cannot hold"},
      {"components", ref, &two, {0, 2, 0, 1, 0, 1}, "(8 x 6 x 5 voxels, 1 components) cannot hold"},
      {"no box", ref, &map, {0, 2}, "cannot hold"},
      {"no reference", dir.file("none.nii.gz"), &map, {0, 2, 0, 1, 0, 1}, "Cannot read the reference image"},
  };
  for (const Case& c : cases) {
    std::string message;
    const std::string out = dir.file("out.nii.gz");
    EXPECT_FALSE(SaveSubvolumeIntoVolume(c.ref, out, *c.map, c.sub, message)) << c.what;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    // A refusal must come before the output is created, so not even an empty file may remain.
    EXPECT_FALSE(kelvane::test::fileExists(out)) << c.what;
  }
  std::string message;
  testing::internal::CaptureStderr();
  // Map, box and reference fit here; only the folder is missing, so the failure comes from the
  // writing step.
  EXPECT_FALSE(SaveSubvolumeIntoVolume(ref, dir.file("missing/out.nii.gz"), map, {0, 2, 0, 1, 0, 1}, message));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(message, "Cannot write " + dir.file("missing/out.nii.gz") + ".");
}
