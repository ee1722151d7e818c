// The older phantom set loaded as the Metropolis sampler runs on it, and the
// driver's chain of its parameters file (three mutations: translation,
// interior and end-segment regrowth), through the driver's own code. Shared
// by the sampler's tests and benchmarks; header only, for targets that link
// the older libraries.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "SyntheticPhantom.h"
#include "legacy/pathlib/DTIPathway.h"
#include "legacy/pathlib/DTIRandomSeedGenerator.h"
#include "legacy/pathlib/DTITractParamsFile.h"
#include "legacy/sampler/DTIMetropolisSampler.h"
#include "legacy/sampler/DTIVolumePreparation.h"

namespace kelvane::test {

struct OlderSamplerVolumes {
  std::unique_ptr<legacy::DTITractParamsFile> params;
  std::unique_ptr<legacy::DTITensorVolume> tensors;
  std::unique_ptr<legacy::DTIScalarVolume> fa;
  std::unique_ptr<legacy::DTIVectorVolume> pdf;
  std::shared_ptr<legacy::DTISeedGenerator> startSeeds, endSeeds;

  // Reads the set's parameters file and volumes and folds the mask into the
  // FA, as the sampler's driver does. An empty string, or what failed.
  std::string load(const OlderPhantomFiles& files) {
    try {
      params = legacy::DTIVolumePreparation::loadParameters(files.params);
      double origin[3];
      tensors = legacy::DTIVolumePreparation::loadTensors(files.tensors, origin);
      fa = legacy::DTIVolumePreparation::loadFA(files.fa, origin);
      pdf = legacy::DTIVolumePreparation::loadPDF(files.pdf, origin);
      auto mask = legacy::DTIVolumePreparation::loadMask(files.mask, origin);
      if (!pdf || !mask) return "cannot load the older phantom set";
      unsigned nx, ny, nz;
      tensors->getDimension(nx, ny, nz);
      legacy::DTIVolumePreparation::foldMask(*fa, *mask, nx, ny, nz);
    } catch (const std::exception& e) {
      return e.what();
    }
    startSeeds = std::make_shared<legacy::DTIRandomSeedGenerator>(params->_start_voi_pos, params->_start_voi_size);
    endSeeds = std::make_shared<legacy::DTIRandomSeedGenerator>(params->_end_voi_pos, params->_end_voi_size);
    return {};
  }

  // The regions, absorption values and spread of the parameters file.
  void configureTerms(legacy::DTIPathwayTerms& terms) const { legacy::configureTerms(terms, *params); }

  // The driver's chain of the parameters file, at the given inverse
  // temperatures and number of first-pathway tries.
  std::unique_ptr<legacy::DTIMetropolisChainTracer> makeChain(legacy::DTIPathwayFactory& factory,
                                                              const std::vector<double>& temps, std::ostream* log,
                                                              unsigned startPathTries = 20) const {
    legacy::DTITractParamsFile p = *params;
    p._inv_temp_vec = temps;
    p._start_path_tries = startPathTries;
    auto c = legacy::makeMetropolisChain(p, &factory, tensors.get(), fa.get(), pdf.get(), startSeeds, endSeeds);
    c->setLog(log);
    return c;
  }
};

}  // namespace kelvane::test
