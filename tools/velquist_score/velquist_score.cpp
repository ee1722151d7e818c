// velquist_score: scores the pathways of one or more databases under the
// tractography model, selects some of them and writes the selection.
#include <ctime>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <tclap/CmdLine.h>

#include "DTIMath.h"
#include "OutputLock.h"
#include "ProgramExit.h"
#include "Score.h"
#include "ScoreProgram.h"
#ifdef VELQUIST_LATER_REVISION
#include "ScoreFileFormatLater.h"
#endif

// Turns the command line into ScoreRunOptions, prepares a Score and leaves the selection to
// runAlg, whose status becomes the exit status. The order matters: names and values are settled
// first, then the output is locked, and only then is the model set up and the run started.
int main(int argc, char** argv) {
  try {
    TCLAP::CmdLine cmd(
        "Velquist's scoring and resampling algorithm.\n Note that you must set a value for --thresh option and "
        "that value defaults to selecting all pathways in the database above the log score of that value.  Use "
        "--seq and --sort to modify what this value means.  You can also select --log_score_max to set a value "
        "for maximum log score.",
        ' ', "0.1");
    // Required, so a parsed command line holds at least one name and the front() call below has an
    // element to return.
    TCLAP::UnlabeledMultiArg<std::string> pdbInput("pdbInput", "Input pathway database file names.", true,
                                                   "string", cmd);
    TCLAP::ValueArg<int> inInc("", "inInc",
                               "Number of pathways to hold in memory at a time, default=1000.(EXPERIMENTAL--DON'T "
                               "USE!!)",
                               false, 1000, "int", cmd);
    TCLAP::ValueArg<int> extProc("", "extProc",
                                 "Number of external processors that are going to score files, "
                                 "default=1.(EXPERIMENTAL--DON'T USE!!)",
                                 false, 1, "int", cmd);
    TCLAP::ValueArg<int> extProcID("", "extProcID",
                                   "ID of external processor if using multiple processors, but not with MPI, "
                                   "default=0.(EXPERIMENTAL--DON'T USE!!)",
                                   false, 0, "int", cmd);
    // Held as text because the default "none" stands for no upper bound; parseMaxScore turns it
    // into a flag and a number.
    TCLAP::ValueArg<std::string> logScoreMax(
        "", "log_score_max",
        "Maximum score of pathways to retain. Only works with default thresh ofminimum log score, i.e. can't use "
        "--sort or --seq flags.",
        false, "none", "string", cmd);
    // Has an effect only without --seq, --all_pairs and --sort, which runSelection tests before
    // it.
    TCLAP::SwitchArg findEnds("", "find_ends",
                              "For each input pathway, find all points along the ROI that intersect any ROI.  Take "
                              "the longest sub pathway that goes between any ROIs (even the same ROI!)",
                              cmd, false);
    TCLAP::SwitchArg freeEnds("", "free_ends", "Ignores whether endpoints intersect VOIs.", cmd, false);
    TCLAP::SwitchArg aggScore("", "agg_score",
                              "The thresholding defaults to use the mean of the scores per point, however, this "
                              "switch allows one to use the aggregate of scores per point.  Both are saved in the "
                              "file no matter what threshold you use.",
                              cmd, false);
    TCLAP::SwitchArg seq("", "seq",
                         "Makes threshold the number of pathways to take sequentially from the start of the "
                         "database.",
                         cmd, false);
    TCLAP::SwitchArg sort("", "sort",
                          "Makes threshold the number of pathways to take from the highest scoring pathways of the "
                          "database.",
                          cmd, false);
    // Needs --sort as well: without it runSelection prints a message and the run ends with status
    // 1. --seq takes precedence over both.
    TCLAP::SwitchArg allPairs("", "all_pairs", "Threshold the number of pathways for all pairs.", cmd, false);
    TCLAP::SwitchArg bfloatNoStats("", "bfloat_no_stats", "Use this switch for the original camino format.", cmd,
                                   false);
    // One float serves as score bound and as pathway count. As a count it is rounded, so 2.5 means
    // 3, and above 16777216 a float cannot hold every whole number: 16777217 arrives as 16777216.
    TCLAP::ValueArg<float> thresh("", "thresh",
                                  "Threshold value.  Can be log score minimum (default) or number of pathways. See "
                                  "--sort and --seq.",
                                  true, -1.0f, "float", cmd);
    TCLAP::ValueArg<std::string> pdb("p", "pdb", "Pathway database output file, e.g. paths.Bfloat.", true, "",
                                     "string", cmd);
    TCLAP::ValueArg<std::string> info("i", "info", "Information file, e.g. met_params.txt.", true, "", "string",
                                      cmd);
    // A line TCLAP rejects gets its standard report and status 1; --help and
    // --version end with status 0.
    cmd.parse(argc, argv);
    // The input list takes every word TCLAP does not match, so an unknown
    // option would otherwise be read as a file name.
    for (const std::string& name : pdbInput.getValue()) {
      // A lone "-" is let through as a file name; only longer words that start with a dash count
      // as mistyped options.
      if (name.size() > 1 && name[0] == '-') {
        TCLAP::CmdLineParseException e("Couldn't find match for argument", name);
        try {
          // This prints the same report as a line TCLAP rejects itself. failure() ends by throwing
          // ExitException, which is caught here so that main returns the status in the normal way.
          cmd.getOutput()->failure(cmd, e);
        } catch (TCLAP::ExitException&) {
        }
        return 1;
      }
    }

    ScoreRunOptions options;
    // Checked before the output is locked or any data is loaded, so a mistyped bound ends the run
    // early.
    if (!parseMaxScore(logScoreMax.getValue(), options.useMax, options.maxScore)) {
      std::cerr << "error: not a number: " << logScoreMax.getValue() << " for arg log_score_max\n";
      return 1;
    }
    // The clock gives whole seconds, so two runs started within the same second get the same seed.
    // The seed is printed to keep a record of it with the run.
    const unsigned int seed = static_cast<unsigned int>(std::time(nullptr));
    DTIMath::initRNG(0, seed);
    std::cerr << "Seed(s): " << seed << "\n";

    const int procID = extProc.getValue() >= 2 ? extProcID.getValue() : 0;
    options.inputs = pdbInput.getValue();
    options.firstInput = options.inputs.front();
    options.output = pdb.getValue();

    // With several processors each run works on its own pair of files: for extProcID 2,
    // "paths.Bfloat" becomes "paths_2.Bfloat", for input and output alike. Only the first input is
    // kept; further names are dropped. This has to precede the lock, which must be taken on the
    // final output name.
    if (extProc.getValue() > 1) {
      addProcToFilename(options.firstInput, procID);
      options.inputs = {options.firstInput};
      addProcToFilename(options.output, procID);
    }
    // One run writes the output at a time; the inputs are only read, and
    // stay open to others (a generator still appending to one, say).
    const std::vector<kelvane::OutputLock> locks = kelvane::lockOutputsOrExit({options.output});

    // Declared after the locks and therefore destroyed before them, so the output stays locked
    // until Score is gone.
    Score score;
#ifdef VELQUIST_LATER_REVISION
    // Installed before the setup and the run, so that no tracking data or pathway file is handled
    // by the default format first.
    score.setFileFormat(std::make_unique<ScoreFileFormatLater>());
#endif
    // A failed setup returns before runAlg, which is where the earlier output is set aside and the
    // selection begins.
    if (!score.setupFromOptionsFile(info.getValue().c_str(), "", "", true)) return 1;
    score.setIncrement(inInc.getValue());
    score.setFreeEnds(freeEnds.getValue());

    // These values travel in options because runAlg picks the mode from them or passes them on to
    // score; the increment and free_ends are set on score directly, since ScoreRunOptions has no
    // field for them.
    options.findEnds = findEnds.getValue();
    options.thresh = thresh.getValue();
    options.aggScore = aggScore.getValue();
    options.seq = seq.getValue();
    options.sort = sort.getValue();
    options.allPairs = allPairs.getValue();
    options.bfloatNoStats = bfloatNoStats.getValue();
    options.verbose = true;

    const std::time_t t0 = std::time(nullptr);
    // The status is kept instead of returned at once, so the run time is reported for a failed run
    // too. It is a difference of whole seconds: a run of 0.4 s shows 0 or 1.
    const int status = runAlg(score, options);
    const std::time_t t1 = std::time(nullptr);
    std::cerr << "velquist_score run-time: " << static_cast<float>(std::difftime(t1, t0)) << "s\n";
    return status;
  } catch (TCLAP::ArgException& e) {
    // cmd.parse reports its own errors, so this catches those raised outside it, such as two
    // arguments declared under one name. ArgException derives from std::exception, so this handler
    // must stay ahead of the general one to name the argument.
    std::cerr << "error: " << e.error() << " for arg " << e.argId() << "\n";
    return 1;
  } catch (const std::exception& e) {
    // What the library reports by exception (memory exhausted, a volume it
    // cannot use) is a failure, not a crash.
    kelvane::exitWithError(std::string("velquist_score: ") + e.what());
  }
}
