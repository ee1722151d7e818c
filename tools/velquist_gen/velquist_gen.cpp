// velquist_gen: samples pathways between two regions of interest from a
// tracking-parameters file and the volumes it names, and writes them to a
// pathway database (.pdb, .Bfloat or compressed .SBfloat, chosen by name).
#include <tclap/CmdLine.h>

#include <cmath>
#include <exception>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "DTIMath.h"
#include "OutputLock.h"
#include "ProgramExit.h"
#include "SaveRun.h"
#include "SyncedVersion.h"
#include "Tracker.h"
#ifdef VELQUIST_LATER_REVISION
#include "TrackerFileFormatLater.h"
#endif

namespace {

void warnAppend(const std::string& outFile) {
  const std::string rule(73, '#');
  std::cerr << rule << "\n"
            << "## WARNING!!!\n"
            << "## We are about to append to " << outFile << ", which already exists.\n"
            << rule << "\n";
}

int run(int argc, char** argv) {
  const unsigned int defaultSeed = static_cast<unsigned int>(std::time(nullptr));

  TCLAP::CmdLine cmd("Velquist's pathway generation algorithm.", ' ', "0.1");
  TCLAP::ValueArg<unsigned int> seedArg("", "seed", "RNG Seed Number", false, defaultSeed, "uint", cmd);
  TCLAP::SwitchArg voxArg("v", "vox", "Voxelwise pathway generation.(EXPERIMENTAL--DON'T USE!!)", cmd, false);
  TCLAP::SwitchArg axialArg("A", "Axial", "Axial pathway generation.(EXPERIMENTAL--DON'T USE!!)", cmd, false);
  TCLAP::ValueArg<float> timeArg("t", "time", "Pathway generation time limit.(EXPERIMENTAL--DON'T USE!!)", false,
                                 -1.0f, "float", cmd);
  TCLAP::ValueArg<std::string> pdbArg("p", "pdb", "Pathway database output file, e.g. paths.Bfloat.", true, "",
                                      "string", cmd);
  TCLAP::ValueArg<std::string> infoArg("i", "info", "Information file, e.g. met_params.txt.", true, "", "string",
                                       cmd);
  TCLAP::ValueArg<unsigned long long> maxFailedArg(
      "", "max-failed-seeds",
      "Seeds in a row without an accepted pathway after which the run gives up (status 1), keeping the pathways "
      "accepted, default=" + std::to_string(Tracker::kDefaultMaxFailedSeeds) + ".",
      false, Tracker::kDefaultMaxFailedSeeds, "count", cmd);
  cmd.parse(argc, argv);
  if (maxFailedArg.getValue() < 1) kelvane::exitWithError("--max-failed-seeds must be at least 1.");

  const unsigned int seed = seedArg.getValue();
  DTIMath::initRNG(0, seed);
  std::cerr << "Seed(s): " << seed << "\n";

  const std::string outFile = pdbArg.getValue();
  // One run writes the output at a time, from its first look at the file
  // (an interrupted append is put right) to its last save.
  const std::vector<kelvane::OutputLock> locks = kelvane::lockOutputsOrExit({outFile});
  const bool isPdb = Tracker::isPdbName(outFile);
  bool exists = false;
  {
    // A run resumed after the system stopped starts from the last synced
    // output (or afresh, when it was never synced).
    std::string message;
    if (!kelvane::SyncedVersion::recoverForProgram(outFile, true, message))
      kelvane::exitWithError("Cannot resume " + outFile + ": " + message);
    if (!message.empty()) std::cerr << message << "\n";
  }
  {
    std::ifstream probe(outFile, std::ios::binary);
    if (probe.is_open()) {
      warnAppend(outFile);
      exists = true;
    }
  }

  // A limit that is not a number means no limit, as 0 and below do.
  float timeLimit = timeArg.getValue();
  if (std::isnan(timeLimit)) timeLimit = -1.0f;

  Tracker tracker(std::cerr);
  tracker.setMaxFailedSeeds(maxFailedArg.getValue());
#ifdef VELQUIST_LATER_REVISION
  tracker.setFileFormat(std::make_unique<TrackerFileFormatLater>());
#endif
  if (!tracker.setupFromOptionsFile(infoArg.getValue(), outFile, voxArg.getValue(), isPdb, true,
                                    axialArg.getValue(), exists))
    kelvane::exitWithError(tracker.error());

  // The output is written every "Save Out Spacing" pathways: those writes
  // sync at most every few seconds, and the last ones before success.
  kelvane::SaveRun saves;
  const std::time_t start = std::time(nullptr);
  if (!voxArg.getValue()) {
    if (!tracker.generatePathways(timeLimit, -1)) kelvane::exitWithError(tracker.error());
  } else {
    const int numVoxels = tracker.getNumStartLocs();
    std::cerr << numVoxels << " cortical voxels.\n";
    int first = 0;
    if (tracker.getNumDesiredPaths() >= 1) {
      if (exists) {
        first = tracker.getLastSavedID();
        if (first < 0) kelvane::exitWithError(tracker.error());
      }
      // One process takes every voxel, with the whole count per voxel.
      tracker.setNumDesiredPaths(tracker.getNumDesiredPaths());
      std::cerr << 1 << " processors assigned to " << tracker.getNumDesiredPaths() << " pathways per voxel.\n";
    } else {
      std::cerr << 1 << " processors assigned to voxels.\n";
    }
    int next = 0;
    for (int j = first; j < numVoxels; ++j) {
      const float percent = static_cast<float>(j) / static_cast<float>(numVoxels) * 100.0f;
      if (percent >= static_cast<float>(next)) {
        std::cerr << "Finished " << percent << "% cortical voxels.\n";
        next = static_cast<int>(std::floor(percent)) + 1;
      }
      if (!tracker.generatePathways(timeLimit, j)) kelvane::exitWithError(tracker.error());
    }
  }
  std::string error;
  if (!saves.finish(error)) kelvane::exitWithError("Cannot sync output file " + outFile + ": " + error);
  std::cerr << "Generator took " << std::difftime(std::time(nullptr), start) << "s.\n";
  tracker.cleanupGenerator();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever escapes (memory exhausted, say) is a failure, not a crash.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    kelvane::exitWithError(std::string("velquist_gen: ") + e.what());
  }
}
