// The scorer program's mode dispatch and file-name helpers, kept out of main
// so that they can be tested without a process.
#pragma once

#include <string>
#include <vector>

class Score;

// The selection options of one run, as the command line gives them.
struct ScoreRunOptions {
  std::string output;
  std::string firstInput;
  std::vector<std::string> inputs;
  bool findEnds = false;
  float thresh = -1.0f;
  float maxScore = 0.0f;
  bool useMax = false;
  bool aggScore = false;
  bool seq = false;
  bool sort = false;
  bool allPairs = false;
  bool bfloatNoStats = false;
  bool verbose = true;
};

// Runs the one selection mode the options choose (first match wins: seq,
// all_pairs, sort, find_ends, threshold). Returns the exit status: 0 after a
// run, 1 after any failure (with its message on the error stream).
int runAlg(Score& score, const ScoreRunOptions& options);

// The pathway count a threshold value stands for: rounded half away from
// zero, clamped to the int range (NaN counts as 0).
int thresholdToCount(float thresh);

// Puts a processor number into a file name: "dir/paths.Bfloat" becomes
// "dir/paths_<id>.Bfloat", and a number already there ("paths_0.Bfloat") is
// replaced. Only the file name part is looked at; a name without an
// extension gets the number at its end. A negative id changes nothing.
void addProcToFilename(std::string& name, int id);

// Reads the --log_score_max value: "none" disables the bound; anything else
// must be a whole number text. False for a value that is neither.
bool parseMaxScore(const std::string& text, bool& useMax, float& maxScore);
