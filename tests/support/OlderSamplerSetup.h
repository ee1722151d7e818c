// The older phantom set loaded as the Metropolis sampler runs on it, and a
// chain set up from its parameters file the way the sampler's driver does
// (three mutations: translation, interior and end-segment regrowth). Shared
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
#include "legacy/pathlib/DTIVolumeIO.h"
#include "legacy/sampler/DTIMetropolisChainTracer.h"
#include "legacy/sampler/DTIMutationClosedCCB.h"
#include "legacy/sampler/DTIMutationClosedECCB.h"
#include "legacy/sampler/DTIMutationTranslatePath.h"

namespace kelvane::test {

struct OlderSamplerVolumes {
  std::unique_ptr<legacy::DTITractParamsFile> params;
  std::unique_ptr<legacy::DTITensorVolume> tensors;
  std::unique_ptr<legacy::DTIScalarVolume> fa;
  std::unique_ptr<legacy::DTIVectorVolume> pdf;
  std::shared_ptr<legacy::DTISeedGenerator> startSeeds, endSeeds;

  // Reads the set's parameters file and volumes; the FA's zeros become 0.01
  // and its mask voxels negative. An empty string, or what failed.
  std::string load(const OlderPhantomFiles& files) {
    params = legacy::DTITractParamsFile::load060822(files.params.c_str());
    double origin[3];
    tensors = legacy::DTIVolumeIO::loadVolumeNifti(files.tensors.c_str(), origin);
    fa = legacy::DTIVolumeIO::loadScalarVolumeNifti(files.fa.c_str(), origin);
    pdf = legacy::DTIVolumeIO::loadVectorVolumeNifti(files.pdf.c_str(), origin);
    auto mask = legacy::DTIVolumeIO::loadScalarVolumeNifti(files.mask.c_str(), origin);
    if (!params || !tensors || !fa || !pdf || !mask) return "cannot load the older phantom set";
    unsigned nx, ny, nz;
    tensors->getDimension(nx, ny, nz);
    for (unsigned z = 0; z < nz; ++z)
      for (unsigned y = 0; y < ny; ++y)
        for (unsigned x = 0; x < nx; ++x) {
          double f = fa->getScalar(int(x), int(y), int(z));
          if (f == 0) f = 0.01;
          if (mask->getScalar(int(x), int(y), int(z)) > 0) f = -f;
          fa->setScalar(int(x), int(y), int(z), f);
        }
    startSeeds = std::make_shared<legacy::DTIRandomSeedGenerator>(params->_start_voi_pos, params->_start_voi_size);
    endSeeds = std::make_shared<legacy::DTIRandomSeedGenerator>(params->_end_voi_pos, params->_end_voi_size);
    return {};
  }

  // The regions, absorption values and spread of the parameters file.
  void configureTerms(legacy::DTIPathwayTerms& terms) const {
    const legacy::DTITractParamsFile& p = *params;
    terms.setEndBox(p._end_voi_pos, p._end_voi_size);
    terms.setStartBox(p._start_voi_pos, p._start_voi_size);
    terms.setEndValid(p._end_valid_cortex);
    terms.setStartValid(p._start_valid_cortex);
    terms.setAbsorptionThreshold(p._fa_absorption_threshold);
    terms.setAbsorptionRateNormal(p._absorption_rate_normal);
    terms.setAbsorptionPenalty(p._absorption_rate_penalty);
    terms.setSmoothnessStd(p._smoothness_std);
  }

  // A chain at the given inverse temperatures with the file's three
  // mutations; the chain keeps its own FA threshold (0.19).
  std::unique_ptr<legacy::DTIMetropolisChainTracer> makeChain(legacy::DTIPathwayFactory& factory,
                                                              const std::vector<double>& temps, std::ostream* log,
                                                              unsigned startPathTries = 20) const {
    const legacy::DTITractParamsFile& p = *params;
    auto c = std::make_unique<legacy::DTIMetropolisChainTracer>(3, startSeeds, endSeeds, &factory, tensors.get(),
                                                                fa.get(), pdf.get(), p._step_size);
    c->setLog(log);
    legacy::DTIPathwayTerms& t = c->terms();
    t.setEndBox(p._end_voi_pos, p._end_voi_size);
    t.setEndValid(p._end_valid_cortex);
    t.setStartBox(p._start_voi_pos, p._start_voi_size);
    t.setStartValid(p._start_valid_cortex);
    t.setAbsorptionRateNormal(p._absorption_rate_normal);
    t.setAbsorptionPenalty(p._absorption_rate_penalty);
    t.setSmoothnessStd(p._smoothness_std);
    c->setWeightType(p._path_weight);
    c->setUseAbsorption(p._use_absorption);
    c->setMaxNodes(p._max_nodes);
    c->setMinNodes(p._min_nodes);
    c->setStartPathTries(startPathTries);
    for (double b : temps) c->addInvTemp(b);
    c->setTempSwapProb(p._temp_swap_prob);

    auto translate = std::make_unique<legacy::DTIMutationTranslatePath>(p._translate_mut, &factory, tensors.get(),
                                                                        fa.get(), pdf.get(), p._step_size);
    auto isr =
        std::make_unique<legacy::DTIMutationClosedECCB>(p._isr_mut, &factory, tensors.get(), fa.get(), p._step_size);
    auto esr = std::make_unique<legacy::DTIMutationClosedCCB>(p._esr_mut, &factory, tensors.get(), fa.get(),
                                                              pdf.get(), p._step_size);
    for (legacy::DTIMutation* m : std::initializer_list<legacy::DTIMutation*>{translate.get(), isr.get(), esr.get()}) {
      configureTerms(m->terms());
      m->setWeightType(p._path_weight);
      m->setUseAbsorption(p._use_absorption);
    }
    translate->setRestart(false);
    isr->setRestart(false);
    esr->setRestart(true);
    isr->setMaxNodes(p._max_nodes);
    isr->setMinNodes(p._min_nodes);
    isr->setStartSeedGenerator(startSeeds);
    isr->setEndSeedGenerator(endSeeds);
    esr->setMaxNodes(p._max_nodes);
    esr->setMinNodes(p._min_nodes);
    esr->setStartSeedGenerator(startSeeds);
    c->addMutation(std::move(translate));
    c->addMutation(std::move(isr));
    c->addMutation(std::move(esr));
    return c;
  }
};

// Phantom options with the arc moved in from the grid's faces by margin
// voxels (zMargin along z): with the PDF parameters a growth that steps off
// the grid ends the run, so the tract keeps clear of the faces.
inline PhantomOptions arcClearOfTheFaces(PhantomOptions o, int margin, int zMargin) {
  o.tractFromGrid[0][3] = -margin;
  o.tractFromGrid[1][3] = -margin;
  o.tractFromGrid[2][3] = -zMargin;
  o.tractDepth = static_cast<float>(o.nz - 2 * zMargin);
  return o;
}

}  // namespace kelvane::test
