// Runs a document's examples one after another as a reader would in one
// shell: each in a bash of its own (errexit, pipefail), starting in the
// folder and with the exported variables the previous successful example
// left, under a timeout. An example that fails does not stop the others.
#pragma once

#include "MarkdownExamples.h"

#include <map>
#include <string>
#include <vector>

namespace kelvane::test {

struct ExampleRunSettings {
  std::string startDir;    // where the first example starts
  std::string scratchDir;  // the runner's scripts and saved shell state
  std::map<std::string, std::string> env;
  double timeoutSeconds = 60;
};

struct ExampleOutcome {
  int line = 0;
  int exitCode = -1;  // -1 when a signal ended it or it timed out
  int signal = 0;
  bool timedOut = false;
  std::string output;  // standard output and error, interleaved
  bool ok() const { return !timedOut && exitCode == 0; }
};

// The outcomes of the examples that are run, in order.
std::vector<ExampleOutcome> runExamples(const std::vector<MarkdownExample>& examples,
                                        const ExampleRunSettings& settings);

// "FILE:LINE: the example ended with status N; its output:" and the output.
std::string describeFailure(const std::string& file, const ExampleOutcome& outcome, double timeoutSeconds);

}  // namespace kelvane::test
