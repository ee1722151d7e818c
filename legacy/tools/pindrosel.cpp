// pindrosel: resamples version-less pathway databases over a grid of scoring
// parameters (smoothness, absorption rate, shape-function width) and writes
// one selected database per grid point, optionally with score and id side
// files.
//
//   pindrosel -i options_filename -o output_paths_filename [options] input_1 [input_2 ...]
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "OutputLock.h"
#include "ProgramExit.h"
#include "SaveRun.h"
#include "SyncedVersion.h"
#include "legacy/sampler/DTIVolumePreparation.h"
#include "legacy/tools/DTIDatabaseResampler.h"

using legacy::DTIDatabaseResampler;

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << DTIDatabaseResampler::usage() << "\n";
    return -1;
  }
  try {
    std::srand(legacy::DTIVolumePreparation::processSeed());
    DTIDatabaseResampler::Options o;
    std::string message;
    if (!DTIDatabaseResampler::parseArguments(args, o, message)) {
      if (!message.empty()) std::cerr << message << "\n";
      std::cerr << DTIDatabaseResampler::usage() << "\n";
      return -1;
    }
    // One run writes the databases named after -o at a time: the lock is
    // that name's.
    const std::vector<kelvane::OutputLock> locks = kelvane::lockOutputsOrExit({o.outputBase});
    // One database (and side files) per grid point: the saves sync at most
    // every few seconds, and all of them before success.
    for (const std::string& input : o.inputs) {
      std::string note;
      if (!kelvane::SyncedVersion::recoverForProgram(input, false, note))
        kelvane::exitWithError("Cannot read " + input + ": " + note);
      if (!note.empty()) std::cerr << note << "\n";
    }
    kelvane::SaveRun saves;
    DTIDatabaseResampler resampler(std::move(o));
    resampler.run();
    std::string error;
    if (!saves.finish(error)) kelvane::exitWithError("Unable to sync the selected databases: " + error);
  } catch (const std::bad_alloc&) {
    kelvane::exitWithError("Out of memory.");
  } catch (const std::exception& e) {
    kelvane::exitWithError(e.what());
  }
  return 0;
}
