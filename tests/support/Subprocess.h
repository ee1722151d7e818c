// Runs a program with arguments, optional standard input, and a timeout;
// collects its exit status and both output streams.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kelvane::test {

struct ProcessResult {
  int exitCode = -1;     // the exit status; -1 when killed by a signal or timed out
  int signal = 0;        // the signal that ended it, if any
  bool timedOut = false;
  std::string out;
  std::string err;
};

struct ProcessOptions {
  double timeoutSeconds = 120.0;
  std::string stdinText;
  std::string workingDir;                   // empty: the current folder
  std::map<std::string, std::string> env;   // added to (or replacing in) the environment
};

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Path of a built program (in the build tree), for end-to-end tests.
std::string programPath(const std::string& relativeToBuildDir);
std::string sourcePath(const std::string& relativeToSourceDir);

}  // namespace kelvane::test
