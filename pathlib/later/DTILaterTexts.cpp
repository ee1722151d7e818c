/*
 * Replaces the beginnings of lines by table lookup. rewriteLines cuts a text into lines and passes
 * each to rewriteLine, which tries the pairs of the given table in order. The two tables are built
 * on first use and handed out by reference, so callers share one copy.
 */
#include "DTILaterTexts.h"

const std::vector<DTITextChange>& DTILaterTexts::parameterKeys() {
  static const std::vector<DTITextChange> keys = {
      {"VOI1 Starts Tracks: ", "ROI1 Starts Tracks: "},
      {"VOI2 Starts Tracks: ", "ROI2 Starts Tracks: "},
      {"Start VOI Pos (ijk): ", "Start ROI Pos (ijk): "},
      {"Start VOI Size (ijk): ", "Start ROI Size (ijk): "},
      {"Start Is Seed VOI: ", "Start Is Seed ROI: "},
      {"End VOI Pos (ijk): ", "End ROI Pos (ijk): "},
      {"End VOI Size (ijk): ", "End ROI Size (ijk): "},
      {"End Is Seed VOI: ", "End Is Seed ROI: "},
  };
  return keys;
}

const std::vector<DTITextChange>& DTILaterTexts::trackingMessages() {
  static const std::vector<DTITextChange> lines = {
      {"Fetching VOI mask volume from disk...(file: ", "Fetching ROI mask volume from disk...(file: "},
      {"Error reading VOI volume, continuing without.", "Error reading ROI volume, continuing without."},
  };
  return lines;
}

std::string DTILaterTexts::rewriteLine(const std::string& line, const std::vector<DTITextChange>& changes) {
  for (const DTITextChange& c : changes) {
    const std::string earlier = c.earlier;
    // A line shorter than the earlier text compares unequal and is passed over. The first match
    // ends the search, so one line is changed once at most.
    if (line.compare(0, earlier.size(), earlier) == 0) return c.later + line.substr(earlier.size());
  }
  return line;
}

std::string DTILaterTexts::rewriteLines(const std::string& text, const std::vector<DTITextChange>& changes) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // The newline stays with its line, so "a\nb" is handled as "a\n" and "b", and a missing last
    // newline stays missing.
    end = end == std::string::npos ? text.size() : end + 1;
    out += rewriteLine(text.substr(at, end - at), changes);
    at = end;
  }
  return out;
}
