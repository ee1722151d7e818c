/*
 * Turns a document's examples into bash scripts, runs them one at a time and collects how each
 * ended. Continuity comes from one state file: every script sources it first, and a script that
 * reaches its end writes a successor, which replaces it only after success. A second function
 * words a bad outcome for the test report.
 */
#include "ExampleRunner.h"

#include "Subprocess.h"
#include "TempDir.h"

#include <sstream>

namespace kelvane::test {

namespace {

// Inside single quotes bash takes everything literally except the quote itself, so that one is
// closed, escaped and reopened: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

std::vector<ExampleOutcome> runExamples(const std::vector<MarkdownExample>& examples,
                                        const ExampleRunSettings& settings) {
  const std::string state = settings.scratchDir + "/shell-state.sh";
  writeFileText(state, "cd -- " + shellQuoted(settings.startDir) + "\n");
  std::vector<ExampleOutcome> outcomes;
  for (const MarkdownExample& example : examples) {
    if (!example.run) continue;
    const std::string next = settings.scratchDir + "/shell-state.next";
    // Errexit ends the script at a failing command, so the last line, which saves folder and
    // exports, is reached only when the example got through.
    const std::string script = settings.scratchDir + "/example-" + std::to_string(example.line) + ".sh";
    // The display is left out: an example that needs one says how it gets it.
    writeFileText(script, "exec 2>&1\nunset DISPLAY WAYLAND_DISPLAY\n. " + shellQuoted(state) +
                              "\nset -eo pipefail\n" + example.text +
                              "\n{ printf 'cd -- %q\\n' \"$PWD\"; export -p; } > " + shellQuoted(next) + "\n");
    ProcessOptions options;
    options.env = settings.env;
    options.timeoutSeconds = settings.timeoutSeconds;
    const ProcessResult result = runProcess({"bash", "--noprofile", "--norc", script}, options);
    ExampleOutcome outcome;
    outcome.line = example.line;
    outcome.exitCode = result.exitCode;
    outcome.signal = result.signal;
    outcome.timedOut = result.timedOut;
    outcome.output = result.out + result.err;
    // After a failure the old state stays, so the next example starts as if the failed one had
    // changed neither folder nor exports.
    if (outcome.ok() && fileExists(next)) writeFileText(state, readFileText(next));
    outcomes.push_back(outcome);
  }
  return outcomes;
}

std::string describeFailure(const std::string& file, const ExampleOutcome& outcome, double timeoutSeconds) {
  std::ostringstream text;
  text << file << ":" << outcome.line << ": the example ";
  // The timeout is asked first because it also leaves exitCode at -1 and would otherwise read as a
  // signal.
  if (outcome.timedOut) {
    text << "did not end within " << timeoutSeconds << " s";
  } else if (outcome.exitCode < 0) {
    text << "was ended by signal " << outcome.signal;
  } else {
    text << "ended with status " << outcome.exitCode;
  }
  text << "; its output:\n";
  std::istringstream lines(outcome.output);
  for (std::string line; std::getline(lines, line);) text << "  | " << line << "\n";
  return text.str();
}

}  // namespace kelvane::test
