// File-name helpers and option conversions of the scorer program.
#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "Score.h"
#include "ScoreProgram.h"

namespace {

struct ProcNameCase {
  const char* name;
  int id;
  const char* expected;
};

class AddProcToFilename : public ::testing::TestWithParam<ProcNameCase> {};

// The name is edited in place. An id of 0 or more goes before the last extension of the file part
// and replaces a number already there: paths_7.SBfloat with 12 becomes paths_12.SBfloat. A
// negative id leaves the name as it was, and a leading dot, as in .hidden, does not start an
// extension.
TEST_P(AddProcToFilename, RewritesOnlyTheFileNamePart) {
  std::string name = GetParam().name;
  addProcToFilename(name, GetParam().id);
  EXPECT_EQ(name, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, AddProcToFilename,
    ::testing::Values(ProcNameCase{"paths.Bfloat", 3, "paths_3.Bfloat"},
                      ProcNameCase{"paths_0.Bfloat", 3, "paths_3.Bfloat"},
                      // An underscore in a folder name is not a processor number.
                      ProcNameCase{"/data/my_dir/paths.Bfloat", 3, "/data/my_dir/paths_3.Bfloat"},
                      ProcNameCase{"/data/my_dir/paths_7.SBfloat", 12, "/data/my_dir/paths_12.SBfloat"},
                      // Names without an extension, also below a folder with a dot.
                      ProcNameCase{"paths", 3, "paths_3"},
                      ProcNameCase{"run_1", 4, "run_4"},
                      ProcNameCase{"/data/v1.2/paths", 5, "/data/v1.2/paths_5"},
                      ProcNameCase{"out.Bfloat.pdb", 2, "out.Bfloat_2.pdb"},
                      ProcNameCase{".hidden", 1, ".hidden_1"},
                      ProcNameCase{"paths.Bfloat", 0, "paths_0.Bfloat"},
                      ProcNameCase{"paths_0.Bfloat", -1, "paths_0.Bfloat"},
                      ProcNameCase{"/data/my_dir/paths.Bfloat", -5, "/data/my_dir/paths.Bfloat"}));

struct CountCase {
  float thresh;
  int expected;
};

class ThresholdToCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(ThresholdToCount, RoundsHalfAwayFromZeroAndClamps) {
  EXPECT_EQ(thresholdToCount(GetParam().thresh), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, ThresholdToCount,
                         ::testing::Values(CountCase{2.5f, 3}, CountCase{-2.5f, -3}, CountCase{2.49f, 2},
                                           CountCase{0.0f, 0}, CountCase{1000.0f, 1000},
                                           CountCase{1e30f, INT_MAX}, CountCase{-1e30f, INT_MIN},
                                           CountCase{std::numeric_limits<float>::infinity(), INT_MAX},
                                           CountCase{std::numeric_limits<float>::quiet_NaN(), 0}));

// The flag starts as true so that "none" has to clear it, and the next call has to set it again.
TEST(ParseMaxScore, NoneDisablesTheBoundAndNumbersMustBeWhole) {
  bool useMax = true;
  float maxScore = 7;
  ASSERT_TRUE(parseMaxScore("none", useMax, maxScore));
  EXPECT_FALSE(useMax);

  ASSERT_TRUE(parseMaxScore("-1.5", useMax, maxScore));
  EXPECT_TRUE(useMax);
  EXPECT_EQ(maxScore, -1.5f);
  ASSERT_TRUE(parseMaxScore("1e-3", useMax, maxScore));
  EXPECT_EQ(maxScore, static_cast<float>(1e-3));

  // The word is case-sensitive, trailing characters spoil a number, and "nan" is refused although
  // the standard conversion functions read it.
  for (const char* bad : {"", "abc", "-1.5x", "None", "nan"}) {
    EXPECT_FALSE(parseMaxScore(bad, useMax, maxScore)) << bad;
  }
}

struct KindCase {
  const char* name;
  bool incremental;
  Score::InputKind kind;
};

class InputKind : public ::testing::TestWithParam<KindCase> {};

// The stream extensions match anywhere in the name and win over a final .pdb, so x.SBfloat.pdb is
// an SBfloat stream. The incremental flag matters only for names without a known extension:
// paths.txt is skipped without it and taken as a .pdb with it.
TEST_P(InputKind, IsToldByTheName) {
  EXPECT_EQ(Score::inputKind(GetParam().name, GetParam().incremental), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Names, InputKind,
    ::testing::Values(KindCase{"run.Bfloat", false, Score::InputKind::Bfloat},
                      KindCase{"a.Bfloat.bak", false, Score::InputKind::Bfloat},
                      // ".SBfloat" does not contain ".Bfloat".
                      KindCase{"run.SBfloat", false, Score::InputKind::SBfloat},
                      KindCase{"x.SBfloat.pdb", false, Score::InputKind::SBfloat},
                      KindCase{"paths.pdb", false, Score::InputKind::Pdb},
                      KindCase{"paths.txt", false, Score::InputKind::Skipped},
                      KindCase{"paths.txt", true, Score::InputKind::Pdb},
                      KindCase{"paths", true, Score::InputKind::Pdb}));

}  // namespace
