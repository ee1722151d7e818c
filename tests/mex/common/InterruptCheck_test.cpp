#include "InterruptCheck.h"

#include "MexError.h"

#include <gtest/gtest.h>

#include <string>

namespace mex = kelvane::mex;

namespace {

int g_asked = 0;
int g_yesFrom = 0;  // the source says "stop" from this question on (0: never)

bool countingSource() { return ++g_asked >= g_yesFrom && g_yesFrom > 0; }

struct SourceGuard {
  explicit SourceGuard(int yesFrom) : previous(mex::setInterruptSource(&countingSource)) {
    g_asked = 0;
    g_yesFrom = yesFrom;
  }
  ~SourceGuard() { mex::setInterruptSource(previous); }
  mex::InterruptSource previous;
};

}  // namespace

// The source is asked once every kUnitsPerPoll units, however they come, and
// its "stop" becomes Error("interrupted.").
TEST(InterruptCheck, AsksEveryPollOfUnitsAndThrowsOnStop) {
  const SourceGuard guard(0);
  mex::InterruptCheck check;
  for (std::size_t k = 0; k < 3 * mex::InterruptCheck::kUnitsPerPoll; ++k) check.add();
  EXPECT_EQ(g_asked, 3);
  check.add(mex::InterruptCheck::kUnitsPerPoll - 1);
  EXPECT_EQ(g_asked, 3);
  check.add(1);
  EXPECT_EQ(g_asked, 4);
  check.poll();
  EXPECT_EQ(g_asked, 5);

  g_yesFrom = 7;
  check.poll();  // the 6th question
  try {
    check.poll();
    FAIL() << "no interruption";
  } catch (const mex::Error& e) {
    EXPECT_STREQ(e.what(), "interrupted.");
  }
}

// Without a source (kernels outside a host) nothing is interrupted.
TEST(InterruptCheck, NoSourceNeverStops) {
  const mex::InterruptSource previous = mex::setInterruptSource(nullptr);
  mex::InterruptCheck check;
  EXPECT_NO_THROW(for (int k = 0; k < 5; ++k) check.add(mex::InterruptCheck::kUnitsPerPoll));
  mex::setInterruptSource(previous);
}
