/*
 * Checks the text of a console progress bar, the clamping of its width and when an update draws at
 * all. The text comes from line(), which works with a null stream; the update case compares what
 * reached a temporary file with line() itself.
 */
#include "ProgressBar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

TEST(ProgressBar, DrawsBarAndPercentage) {
  ProgressBar bar(40, nullptr);
  // Each of the 40 cells is worth 2.5 percent: 50 fills 20 and puts the marker in the next, 2.4
  // fills none and shows no marker, 100 leaves no cell for one.
  struct Case { float p; std::string expect; } cases[] = {
      {50.0f, "[" + std::string(20, '=') + "|" + std::string(19, ' ') + "]50.00%\r"},
      {0.0f, "[" + std::string(40, ' ') + "]0.00%\r"},
      {2.4f, "[" + std::string(40, ' ') + "]2.40%\r"},
      {100.0f, "[" + std::string(40, '=') + "]100.00%\r"},
      {2.5f, "[=|" + std::string(38, ' ') + "]2.50%\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(bar.line(c.p), c.expect) << c.p;
}

TEST(ProgressBar, WidthIsClampedAndUpdateSetsTheNextThreshold) {
  EXPECT_EQ(ProgressBar(150, nullptr).width(), 100);
  EXPECT_EQ(ProgressBar(-3, nullptr).width(), 0);
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ProgressBar bar(40, out);
  bar.update(0.0f);
  EXPECT_FLOAT_EQ(bar.nextThreshold(), 2.5f);
  bar.update(1.0f);  // below the threshold: not drawn
  // The threshold follows the value drawn: 51 lies in the 21st cell, which ends at 21 * 2.5 =
  // 52.5.
  bar.update(51.0f);
  EXPECT_FLOAT_EQ(bar.nextThreshold(), 52.5f);
  std::rewind(out);
  char buf[256] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, out);
  std::fclose(out);
  const std::string drawn(buf, n);
  EXPECT_EQ(drawn, bar.line(0.0f) + bar.line(51.0f));
}

TEST(ProgressBar, LabelledReportPrintsLabelValueAndLineEnd) {
  ProgressBar bar(40, nullptr);
  bar.setLabel("Searched: ");
  EXPECT_EQ(bar.line(12345.0f), "Searched: 12345.00\n");
  EXPECT_EQ(bar.line(2.5f), "Searched: 2.50\n");
  bar.setLabel("");
  EXPECT_EQ(bar.line(2.5f), "[=|" + std::string(38, ' ') + "]2.50%\r");
}
