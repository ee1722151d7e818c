#include "ScoreProgram.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "Score.h"
#include "SyncedVersion.h"

namespace {

// The output as it stood before the run, kept under a hidden second name
// (a hard link: nothing is copied; the run's first write replaces the output
// by a new file) until the run ends: a run that fails puts it back, or
// removes an output that did not exist, so that a failed run leaves its
// output as it was.
class OutputBeforeRun {
 public:
  explicit OutputBeforeRun(std::string path) : _path(std::move(path)) {
    const std::size_t slash = _path.rfind('/');
    const std::size_t at = slash == std::string::npos ? 0 : slash + 1;
    _kept = _path.substr(0, at) + "." + _path.substr(at) + ".before-run-" + std::to_string(::getpid());
    ::unlink(_kept.c_str());
    _existed = ::access(_path.c_str(), F_OK) == 0;
    _linked = _existed && ::link(_path.c_str(), _kept.c_str()) == 0;
  }
  ~OutputBeforeRun() {
    if (_linked) ::unlink(_kept.c_str());
  }
  OutputBeforeRun(const OutputBeforeRun&) = delete;
  OutputBeforeRun& operator=(const OutputBeforeRun&) = delete;

  // After a failed run.
  void restore() {
    if (_linked) {
      // (A rename between two names of one file leaves both: the output was
      // never replaced.)
      if (std::rename(_kept.c_str(), _path.c_str()) == 0) {
        ::unlink(_kept.c_str());
        _linked = false;
        return;
      }
    } else if (!_existed) {
      ::unlink(_path.c_str());
      return;
    }
    if (_existed) std::cerr << "Cannot put " << _path << " back as it was before the run.\n";
  }

 private:
  std::string _path, _kept;
  bool _existed = false, _linked = false;
};

}  // namespace

int thresholdToCount(float thresh) {
  const float r = std::roundf(thresh);
  if (std::isnan(r)) return 0;
  if (r >= static_cast<float>(INT_MAX)) return INT_MAX;
  if (r <= static_cast<float>(INT_MIN)) return INT_MIN;
  return static_cast<int>(r);
}

void addProcToFilename(std::string& name, int id) {
  if (id < 0) return;
  const std::size_t slash = name.find_last_of('/');
  const std::size_t fileStart = slash == std::string::npos ? 0 : slash + 1;
  // A dot that starts the file name (a hidden file) is no extension.
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot <= fileStart) dot = name.size();
  const std::string ext = name.substr(dot);
  std::size_t underscore = name.find_last_of('_', dot == 0 ? 0 : dot - 1);
  if (dot == 0 || underscore == std::string::npos || underscore < fileStart) underscore = dot;
  name = name.substr(0, underscore) + "_" + std::to_string(id) + ext;
}

bool parseMaxScore(const std::string& text, bool& useMax, float& maxScore) {
  useMax = text != "none";
  maxScore = 0.0f;
  if (!useMax) return true;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(begin, &end);
  if (end == begin || *end != '\0' || std::isnan(v)) return false;
  maxScore = static_cast<float>(v);
  return true;
}

int runSelection(Score& score, const ScoreRunOptions& o, int K);

int runAlg(Score& score, const ScoreRunOptions& o) {
  if (o.verbose) {
    std::cerr << "Loading pathway file: " << o.firstInput << "\n";
    std::cerr << "Writing to pathway file: " << o.output << "\n";
  }
  score.setInputFile(o.firstInput);
  score.setBfloatNoStats(o.bfloatNoStats);
  score.setOutputFile(o.output);
  score.setAggScore(o.aggScore);
  const int K = thresholdToCount(o.thresh);

  // An input saved unsynced when the system stopped goes back to its last
  // synced version (or length) first.
  std::vector<std::string> inputs = o.inputs;
  inputs.push_back(o.firstInput);
  for (const std::string& input : inputs) {
    std::string message;
    if (!kelvane::SyncedVersion::recoverForProgram(input, false, message)) {
      std::cerr << "Cannot read input file " << input << ": " << message << "\n";
      return 1;
    }
    if (!message.empty()) std::cerr << "Note: " << message << "\n";
  }
  OutputBeforeRun before(o.output);
  const int status = runSelection(score, o, K);
  if (status != 0) before.restore();
  return status;
}

int runSelection(Score& score, const ScoreRunOptions& o, int K) {
  bool ok = false;
  if (o.seq) {
    ok = score.saveConsecutivePathways(K);
  } else if (o.allPairs) {
    if (!o.sort) {
      // Without a count per pair the mode has nothing to select.
      std::cerr << "Must use --sort switch to threshold with --all_pairs.\n";
      return 1;
    }
    ok = score.loadAllPathways(o.inputs) && score.saveAllPairsTopScoringPathways(K);
  } else if (o.sort) {
    ok = score.loadAllPathways(o.inputs) && score.saveTopScoringPathways(K);
  } else if (o.findEnds) {
    ok = score.saveAllSubPathways();
  } else {
    ok = score.loadAllPathways(o.inputs) && score.saveThresholdScorePathways(o.thresh, o.useMax, o.maxScore);
  }
  return ok && !score.failed() ? 0 : 1;
}
