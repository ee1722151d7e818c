// Which blocks of a Markdown text are examples, and what the markers say.
#include "MarkdownExamples.h"

#include <gtest/gtest.h>

using kelvane::test::extractMarkdownExamples;

namespace {

// Covers a plain block, a block indented in a list item, a block in another language and a tilde
// fence. The matlab block needs no marker and yields neither an example nor an error, hence three
// examples from four blocks.
TEST(MarkdownExamples, TakesMarkedShellBlocksWithTheirLineAndTextOutOfListItems) {
  const auto found = extractMarkdownExamples(
      "# Title\n"
      "\n"
      "<!-- example -->\n"
      "```sh\n"
      "echo one\n"
      "```\n"
      "- an item:\n"
      "\n"
      "  <!-- example: not run: needs a display -->\n"
      "  ```bash\n"
      "  scripts/with-xvfb prog \\\n"
      "    --flag\n"
      "  ```\n"
      "```matlab\n"
      "x = 1;\n"
      "```\n"
      "<!--   example   -->\n"
      "~~~shell\n"
      "```sh\n"
      "~~~\n");
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(found.errors.empty()) << found.errors.front();
  ASSERT_EQ(found.examples.size(), 3u);
  EXPECT_EQ(found.examples[0].line, 4);
  EXPECT_TRUE(found.examples[0].run);
  EXPECT_EQ(found.examples[0].text, "echo one\n");
  EXPECT_EQ(found.examples[1].line, 10);
  EXPECT_FALSE(found.examples[1].run);
  EXPECT_EQ(found.examples[1].reason, "needs a display");
  // The fence's two spaces come off each line, so the option indented by four keeps two.
  EXPECT_EQ(found.examples[1].text, "scripts/with-xvfb prog \\\n  --flag\n");
  EXPECT_EQ(found.examples[2].line, 18);
  EXPECT_TRUE(found.examples[2].run);
  // Backticks do not close a tilde fence, so this line is the block's text and starts no block of
  // its own.
  EXPECT_EQ(found.examples[2].text, "```sh\n");
}

// Each text has one fault; the error names its line.
TEST(MarkdownExamples, RefusesBlocksAndMarkersThatDoNotPair) {
  struct Case {
    const char* name;
    const char* markdown;
    const char* error;
  };
  const Case cases[] = {
      {"unmarked shell block", "text\n```sh\nls\n```\n", "2: a shell example without a marker"},
      {"no reason", "<!-- example: not run: -->\n```sh\nls\n```\n", "1: a marker is"},
      {"unknown word", "<!-- example: later -->\n```sh\nls\n```\n", "1: a marker is"},
      {"marker before prose", "<!-- example -->\nSome text.\n",
       "1: an example marker that no shell block follows"},
      {"marker at the end", "text\n<!-- example -->\n", "2: an example marker that no shell block follows"},
      {"marker before other code", "<!-- example -->\n```text\nls\n```\n",
       "1: an example marker before a block that is not a shell block"},
      {"two markers", "<!-- example -->\n<!-- example -->\n```sh\nls\n```\n",
       "1: an example marker that no shell block follows"},
      {"open block", "<!-- example -->\n```sh\nls\n", "2: a code block that is never closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = extractMarkdownExamples(c.markdown);
    // Exactly one error also shows that a fault is not reported twice, as when a malformed marker
    // is followed by a shell block. Being an ASSERT, it ends the test before errors[0] is read
    // from an empty list.
    ASSERT_EQ(found.errors.size(), 1u);
    // Only the start of the message is compared, so the table can give the line number and the
    // first words.
    EXPECT_EQ(found.errors[0].rfind(c.error, 0), 0u) << found.errors[0];
  }
}

}  // namespace
