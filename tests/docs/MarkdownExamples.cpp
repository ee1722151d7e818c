/*
 * Pairs marker comments with the fenced blocks that follow them, in one pass over the lines. A
 * marker is held until the next non-blank line decides its fate: a shell fence uses it, and
 * anything else turns it into an error. A fence takes all lines up to its closing one, so nothing
 * inside a block is read as a marker or a fence. Faults are collected with their line numbers and
 * the pass goes on, so one call can report several.
 */
#include "MarkdownExamples.h"

#include <optional>
#include <regex>
#include <sstream>

namespace kelvane::test {

namespace {

struct Fence {
  std::size_t indent = 0;
  char mark = '`';
  std::size_t length = 0;
  std::string language;
};

// The language is the first word after the marks, so "```sh title" gives sh. The indent counts
// spaces only, which is what dedent later removes.
std::optional<Fence> openingFence(const std::string& line) {
  static const std::regex pattern(R"(^( *)(`{3,}|~{3,})[ \t]*([^`\s]*).*$)");
  std::smatch m;
  if (!std::regex_match(line, m, pattern)) return std::nullopt;
  return Fence{static_cast<std::size_t>(m[1].length()), m[2].str()[0], static_cast<std::size_t>(m[2].length()),
               m[3].str()};
}

// A closing fence has the opening's mark, at least as many of them, and nothing but blanks behind:
// "```" does not close a block opened with "````", nor does "```sh" close one opened with "```".
bool closesFence(const std::string& line, const Fence& fence) {
  std::size_t i = line.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  std::size_t n = 0;
  while (i + n < line.size() && line[i + n] == fence.mark) ++n;
  return n >= fence.length && line.find_first_not_of(" \t", i + n) == std::string::npos;
}

bool isShell(const std::string& language) { return language == "sh" || language == "bash" || language == "shell"; }

struct Marker {
  int line = 0;
  bool run = false;
  std::string reason;
};

// A marker line, or nothing when the line is no marker; a malformed marker
// is reported through error.
std::optional<Marker> markerOf(const std::string& line, int number, std::string* error) {
  // The word boundary keeps a comment such as <!-- examples --> from counting as a marker.
  static const std::regex pattern(R"(^\s*<!--\s*example\b(.*?)-->\s*$)");
  std::smatch m;
  if (!std::regex_match(line, m, pattern)) return std::nullopt;
  static const std::regex notRun(R"(^\s*:\s*not run\s*:\s*(.*?)\s*$)");
  const std::string rest = m[1].str();
  std::smatch r;
  // A malformed marker is still returned, with run false and no reason, so that the shell block
  // after it is not reported a second time as unmarked.
  Marker marker{number, false, ""};
  if (rest.find_first_not_of(" \t") == std::string::npos) {
    marker.run = true;
  } else if (std::regex_match(rest, r, notRun) && r[1].length() > 0) {
    marker.reason = r[1].str();
  } else {
    *error = "a marker is <!-- example --> or <!-- example: not run: REASON -->";
  }
  return marker;
}

// Removes at most the fence's indent: with 2, a line indented by 4 keeps 2 spaces, and a line
// indented by 1 just loses that one.
std::string dedent(const std::string& line, std::size_t indent) {
  std::size_t i = 0;
  while (i < indent && i < line.size() && line[i] == ' ') ++i;
  return line.substr(i);
}

}  // namespace

MarkdownExamples extractMarkdownExamples(const std::string& markdown) {
  MarkdownExamples result;
  auto fail = [&](int line, const std::string& what) {
    result.errors.push_back(std::to_string(line) + ": " + what);
  };
  std::vector<std::string> lines;
  std::istringstream in(markdown);
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  std::optional<Marker> marker;  // the last marker, until the next non-blank line
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    const std::string& line = lines[i];
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::string error;
    if (auto m = markerOf(line, number, &error)) {
      // The earlier marker is reported at its own line and the new one takes its place.
      if (marker) fail(marker->line, "an example marker that no shell block follows");
      if (!error.empty()) fail(number, error);
      marker = m;
      continue;
    }
    const std::optional<Fence> fence = openingFence(line);
    if (!fence) {
      if (marker) fail(marker->line, "an example marker that no shell block follows");
      marker.reset();
      continue;
    }
    MarkdownExample example;
    example.line = number;
    std::size_t j = i + 1;
    for (; j < lines.size() && !closesFence(lines[j], *fence); ++j) example.text += dedent(lines[j], fence->indent) + "\n";
    // The block is reported but still handled as one that runs to the end of the text.
    if (j == lines.size()) fail(number, "a code block that is never closed");
    if (isShell(fence->language)) {
      if (!marker) {
        fail(number, "a shell example without a marker (<!-- example --> or <!-- example: not run: REASON -->)");
      } else {
        example.run = marker->run;
        example.reason = marker->reason;
        result.examples.push_back(example);
      }
    } else if (marker) {
      fail(marker->line, "an example marker before a block that is not a shell block");
    }
    marker.reset();
    // Continues after the closing fence, which would otherwise be taken for the opening of a new
    // block.
    i = j;
  }
  if (marker) fail(marker->line, "an example marker that no shell block follows");
  return result;
}

}  // namespace kelvane::test
