// The shell examples of a Markdown document. Every ```sh (or bash, shell)
// block carries a marker on the line before its fence:
//   <!-- example -->                     run by the docs test
//   <!-- example: not run: REASON -->    shown only; the reason says why
// so that no example escapes the test unnoticed.
#pragma once

#include <string>
#include <vector>

namespace kelvane::test {

struct MarkdownExample {
  int line = 0;        // the opening fence's line, from 1
  bool run = false;
  std::string reason;  // why it is not run
  std::string text;    // the block's lines, the fence's indentation removed
};

struct MarkdownExamples {
  std::vector<MarkdownExample> examples;
  std::vector<std::string> errors;  // "LINE: what is wrong", one per fault
};

MarkdownExamples extractMarkdownExamples(const std::string& markdown);

}  // namespace kelvane::test
