// The texts that the later revision words differently: the region keys of the
// tracking-parameters writers and the region lines of the tracking data's
// messages say "ROI" where the earlier revision says "VOI". The later
// revision's writers and loaders are the earlier ones with their output
// rewritten line by line through these tables, so that the two revisions
// share one set of steps and differ only in the words.
#pragma once

#include <string>
#include <vector>

struct DTITextChange {
  const char* earlier;
  const char* later;
};

class DTILaterTexts {
 public:
  // The keys of save1 and save0 that changed, in the order they are written.
  static const std::vector<DTITextChange>& parameterKeys();
  // The tracking data's region lines (the start of each line).
  static const std::vector<DTITextChange>& trackingMessages();

  // The line with its beginning rewritten when it begins with one of the
  // earlier texts; otherwise the line as it is.
  static std::string rewriteLine(const std::string& line, const std::vector<DTITextChange>& changes);
  // Every line of text rewritten as rewriteLine does.
  static std::string rewriteLines(const std::string& text, const std::vector<DTITextChange>& changes);
};
