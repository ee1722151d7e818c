/*
 * Runs a sampling job from a parameters file to a pathway database on disk. precomputeMetropolis
 * loads and checks the parameters and volumes, then computePathwaysMetropolis seeds the generator
 * and hands over to the routine for the sampler type. The chain routine builds its tracer with
 * makeMetropolisChain, burns it in, then stores one pathway per sample, with chainWriteAt and
 * chainFinalWrite deciding when the file is written whole or appended to. The routines rely on
 * checkSamplerRecord having passed the record first, as they divide by some of its values.
 * Failures are raised as DTIFatalError.
 */
#include "legacy/sampler/DTIMetropolisSampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>

#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/pathlib/DTIMath.h"
#include "legacy/pathlib/DTIPathwayIO.h"
#include "legacy/pathlib/DTIRandomSeedGenerator.h"
#include "legacy/pathlib/DTIVolumeIO.h"
#include "legacy/sampler/DTIMutationClosedCCB.h"
#include "legacy/sampler/DTIMutationClosedECCB.h"
#include "legacy/sampler/DTIMutationTranslatePath.h"
#include "legacy/sampler/DTIProbSTTTracer.h"
#include "legacy/sampler/DTISamplerGeometry.h"
#include "legacy/sampler/DTIVolumePreparation.h"
#include "SaveRun.h"

// The seed sources scale rand() by 2^-31 and the uniform draw divides by
// 2147483647: both assume the generator's range.
static_assert(RAND_MAX == 2147483647, "the sampler's draws assume RAND_MAX = 2147483647");

namespace legacy {

namespace {

[[noreturn]] void refuse(const std::string& file, const std::string& why) {
  throw DTIFatalError("Parameters file " + file + ": " + why);
}

void save(const DTIPathwayDatabase& db, const double* origin, const char* name) {
  if (!DTIPathwayIO::saveDatabase(&db, origin, name))
    throw DTIFatalError(std::string("Unable to write pathway database ") + name + ".");
}

void append(const DTIPathwayDatabase& db, const char* name) {
  if (!DTIPathwayIO::appendDatabaseFile(&db, nullptr, nullptr, name))
    throw DTIFatalError(std::string("Unable to append to pathway database ") + name + ".");
  // The count (and, in a run whose sync is not due, the records before it)
  // reach the disk with the run's next sync.
  std::string error;
  if (!kelvane::SaveRun::syncOrDefer(name, -1, error))
    throw DTIFatalError(std::string("Unable to append to pathway database ") + name + ": " + error);
}

// The last point (mm) lies in the end box scaled to millimetres.
bool endsInBox(const DTIPathway& p, const DTIVector& pos, const DTIVector& size, const DTIVector& voxel) {
  // Needs at least one point; the caller has already dropped pathways of fewer than two.
  const DTIVector last = p.getPointV(p.getNumPoints() - 1);
  for (int a = 0; a < 3; ++a) {
    // The box is given in voxel units around its centre. Centre 10, size 4 and a voxel of 2 mm
    // give 16 to 24 mm, both ends included.
    const float lo = (pos[a] - size[a] / 2) * voxel[a];
    const float hi = (pos[a] + size[a] / 2) * voxel[a];
    // The negated form also puts a NaN coordinate outside the box.
    if (!(last[a] >= lo && last[a] <= hi)) return false;
  }
  return true;
}

}  // namespace

// These kinds are run by the Metropolis chain and need its extra settings: an end region on the
// grid, mutation weights, spacing and temperatures.
bool isChainKind(DTIMCMethod kind) { return kind == MCMC || kind == KEEP_ALL || kind == SISR; }

// Decides the write after sample j, for burn-in b and spacing s. With b = 120 and s = 50, samples
// 120 to 169 write nothing, 170 writes the whole database, and 200, 250 and so on append. The
// first write is counted from the end of burn-in, the later ones fall on multiples of s.
DTIChainWrite chainWriteAt(std::uint64_t j, std::uint64_t b, std::uint64_t s) {
  // The test for s == 0 also guards the remainder below against division by zero.
  if (j < b || s == 0) return DTIChainWrite::NONE;
  if (j == b + s) return DTIChainWrite::WHOLE;
  return j > b + s && j % s == 0 ? DTIChainWrite::APPEND : DTIChainWrite::NONE;
}

DTIChainWrite chainFinalWrite(std::uint64_t T, std::uint64_t b, std::uint64_t s) {
  // The loop's last sample is T - 1, so the whole write at b + s has happened exactly when T > b +
  // s. With b = 100 and s = 50, T = 150 ends before it and the file must still be written whole; T
  // = 151 has reached it and appends.
  return T > b + s ? DTIChainWrite::APPEND : DTIChainWrite::WHOLE;
}

// Refuses settings that would make a run fail or loop, before any volume is loaded. Node limits
// are checked for forward stepping and chains alike, the rest for chains alone.
void checkSamplerRecord(const DTITractParamsFile& p, const std::string& file) {
  const DTIMCMethod kind = p._sampler_type;
  if (kind == OLA) return;
  if (p._min_nodes > p._max_nodes) {
    std::ostringstream m;
    m << "\"Min Pathway Nodes\" (" << p._min_nodes << ") is above \"Max Pathway Nodes\" (" << p._max_nodes
      << "): no pathway can have both.";
    refuse(file, m.str());
  }
  // computeProbSTT discards pathways of fewer than two nodes, so with a lower maximum it would
  // draw seeds until its limit and then fail.
  if (kind == FORWARD_STEP && p._max_nodes < 2)
    refuse(file, "\"Max Pathway Nodes\" must be at least 2 for FORWARD_STEP sampling: shorter pathways are not kept.");
  if (!isChainKind(kind)) return;
  // The chain loop takes remainders by this spacing, so 0 would divide by zero.
  if (p._save_out_spacing == 0)
    refuse(file, "\"Save Out Spacing\" must be at least 1: the chain writes every that many samples.");
  // Must stand before the next test, which also catches a zero skip count and would hide this more
  // exact message.
  if (p._skip_samples == 0 && p._burn_in == 0)
    refuse(file, "\"Skip Samples\" and \"Burn-In\" are both 0: the first sample would have no pathway to store.");
  if (p._skip_samples == 0)
    refuse(file,
           "\"Skip Samples\" must be at least 1: with 0 the chain takes no step between samples, and every stored "
           "sample would be the last pathway of the burn-in.");
  const struct {
    const char* key;
    double weight;
  } weights[] = {{"translateMut", p._translate_mut}, {"ISRMut", p._isr_mut}, {"ESRMut", p._esr_mut}};
  for (const auto& w : weights) {
    // The tracer searches running sums of these weights, which must not decrease; a negative or
    // NaN weight would break that order.
    if (!std::isfinite(w.weight) || w.weight < 0) {
      std::ostringstream m;
      m << "the mutation weight \"" << w.key << "\" (" << w.weight << ") must be a finite number not below 0.";
      refuse(file, m.str());
    }
  }
  // createFirstState accepts only restart mutations of positive weight, and makeMetropolisChain
  // marks this one alone as a restart.
  if (!(p._esr_mut > 0))
    refuse(file,
           "\"ESRMut\" must be above 0: the end-segment regrowth is the only mutation that builds a chain's "
           "first pathway.");
  if (p._start_path_tries == 0) refuse(file, "\"Start Path Tries\" must be at least 1: a chain needs a first pathway.");
  // The sampled chain is the first; at an inverse temperature of 0 its
  // moves would not depend on the score at all, and burn-in's doubling
  // could not raise it.
  for (double b : p._inv_temp_vec) {
    // Stricter than addInvTemp, which lets 0 through.
    if (!std::isfinite(b) || b <= 0) {
      std::ostringstream m;
      m << "an inverse temperature of \"Inv Temp Vec\" (" << b
        << ") must be a finite number above 0: a chain at infinite temperature ignores the score.";
      refuse(file, m.str());
    }
  }
  // A single temperature skips the swap loop, so its probability is not checked.
  if (p._inv_temp_vec.size() >= 2 && !(p._temp_swap_prob < 1)) {
    std::ostringstream m;
    m << "\"Temp Swap Prob\" (" << p._temp_swap_prob
      << ") must be below 1 with two or more temperatures: the swaps would never end.";
    refuse(file, m.str());
  }
}

// Called for the chain and for each of its mutations, so that they score pathways with the same
// regions and rates.
void configureTerms(DTIPathwayTerms& terms, const DTITractParamsFile& p) {
  terms.setEndBox(p._end_voi_pos, p._end_voi_size);
  terms.setStartBox(p._start_voi_pos, p._start_voi_size);
  terms.setEndValid(p._end_valid_cortex);
  terms.setStartValid(p._start_valid_cortex);
  terms.setAbsorptionThreshold(p._fa_absorption_threshold);
  terms.setAbsorptionRateNormal(p._absorption_rate_normal);
  terms.setAbsorptionPenalty(p._absorption_rate_penalty);
  terms.setSmoothnessStd(p._smoothness_std);
}

std::unique_ptr<DTIMetropolisChainTracer> makeMetropolisChain(
    const DTITractParamsFile& p, DTIPathwayFactoryInterface* factory, const DTITensorVolumeInterface* tensors,
    const DTIScalarVolumeInterface* fa, const DTIVectorVolumeInterface* pdf,
    std::shared_ptr<DTISeedGenerator> startSeeds, std::shared_ptr<DTISeedGenerator> endSeeds) {
  // For these two kinds the chain takes every proposal it is given, whatever its ratio; MCMC
  // applies the Metropolis test.
  const bool acceptAll = p._sampler_type == KEEP_ALL || p._sampler_type == SISR;
  auto chain =
      std::make_unique<DTIMetropolisChainTracer>(3, startSeeds, endSeeds, factory, tensors, fa, pdf, p._step_size);
  configureTerms(chain->terms(), p);
  // Must follow configureTerms, which has just set the file's threshold. The chain's own scores
  // use the fixed value, while the mutations keep the one from the file.
  chain->terms().setAbsorptionThreshold(DTIMetropolisChainTracer::kAbsorptionThreshold);
  chain->setWeightType(p._path_weight);
  chain->setUseAbsorption(p._use_absorption);
  chain->setMaxNodes(p._max_nodes);
  chain->setMinNodes(p._min_nodes);
  chain->setStartPathTries(p._start_path_tries);
  // The order matters: the first value belongs to chain 0, whose pathways are stored. An empty
  // list leaves the tracer to start one chain at inverse temperature 1.
  for (double b : p._inv_temp_vec) chain->addInvTemp(b);
  // With one temperature no swap is ever tried, whatever the probability.
  if (p._inv_temp_vec.size() >= 2) chain->setTempSwapProb(p._temp_swap_prob);
  chain->setAcceptAll(acceptAll);

  auto translate =
      std::make_unique<DTIMutationTranslatePath>(p._translate_mut, factory, tensors, fa, pdf, p._step_size);
  auto isr = std::make_unique<DTIMutationClosedECCB>(p._isr_mut, factory, tensors, fa, p._step_size);
  auto esr = std::make_unique<DTIMutationClosedCCB>(p._esr_mut, factory, tensors, fa, pdf, p._step_size);
  for (DTIMutation* m : {static_cast<DTIMutation*>(translate.get()), static_cast<DTIMutation*>(isr.get()),
                         static_cast<DTIMutation*>(esr.get())}) {
    configureTerms(m->terms(), p);
    m->setWeightType(p._path_weight);
    m->setUseAbsorption(p._use_absorption);
  }
  translate->setRestart(false);
  isr->setRestart(false);
  isr->setMaxNodes(p._max_nodes);
  isr->setMinNodes(p._min_nodes);
  isr->setStartSeedGenerator(startSeeds);
  isr->setEndSeedGenerator(endSeeds);
  // Lets this mutation build a pathway from nothing; without it createFirstState finds no restart
  // mutation and raises an error.
  esr->setRestart(true);
  esr->setMaxNodes(p._max_nodes);
  esr->setMinNodes(p._min_nodes);
  esr->setStartSeedGenerator(startSeeds);
  esr->setAcceptAll(acceptAll);
  // Settings must be complete by here, because the move leaves these local pointers null. The
  // order of adding fixes the mutation indices used for the counts and the printed statistics.
  chain->addMutation(std::move(translate));
  chain->addMutation(std::move(isr));
  chain->addMutation(std::move(esr));
  return chain;
}

// Checks and reads the inputs first, so that a bad one is refused before output is written, then
// runs the sampler. The volumes are owned here and lent to it as plain pointers for the length of
// the run.
void precomputeMetropolis(const char* outputName, const char* optionsName, ComputeListener* listener) {
  const std::string options = optionsName ? optionsName : "";
  std::cerr << "Fetching parameters from disk ... (file: " << options << ")\n";
  std::unique_ptr<DTITractParamsFile> p = DTIVolumePreparation::loadParameters(options);
  // Comes before the volumes are loaded, so a bad record fails quickly.
  checkSamplerRecord(*p, options);

  // Handed from volume to volume: a PDF volume's origin replaces the earlier one and a mask's
  // replaces that. The final value is saved with the pathways.
  double origin[3] = {0, 0, 0};
  std::cerr << "Tensors: " << p->_tensor_filename << "\n"
            << "Loading volume...\n";
  std::unique_ptr<DTITensorVolume> tensors = DTIVolumePreparation::loadTensors(p->_tensor_filename, origin);
  unsigned nx = 0, ny = 0, nz = 0;
  tensors->getDimension(nx, ny, nz);
  std::cerr << "Volume dimensions: " << nx << " x " << ny << " x " << nz << "\n";
  // The regions are checked before anything is written.
  DTIVolumePreparation::requireBoxMeetsGrid("start region", p->_start_voi_pos, p->_start_voi_size, *tensors, options);
  if (isChainKind(p->_sampler_type))
    DTIVolumePreparation::requireBoxMeetsGrid("end region", p->_end_voi_pos, p->_end_voi_size, *tensors, options);

  // The optional PDF parameters and mask are read, and refused when damaged
  // or off the grid, before anything is written (the FA file); their
  // messages and origins come in their usual turn below.
  double pdfOrigin[3], maskOrigin[3];
  std::unique_ptr<DTIVectorVolume> pdf = DTIVolumePreparation::readPDF(p->_pdf_filename, pdfOrigin);
  if (pdf) DTIVolumePreparation::requireSameGrid(*pdf, p->_pdf_filename, *tensors, p->_tensor_filename);
  std::unique_ptr<DTIScalarVolume> mask = DTIVolumePreparation::loadMask(p->_voi_mask_filename, maskOrigin);
  if (mask) DTIVolumePreparation::requireSameGrid(*mask, p->_voi_mask_filename, *tensors, p->_tensor_filename);

  std::unique_ptr<DTIScalarVolume> fa;
  if (p->_compute_fa) {
    std::cerr << "Computing FA...\n";
    fa = DTIScalarVolume::compute(tensors.get());
    std::cerr << "Saving FA file...\n";
    // Saved before the mask is applied further down, so the file holds the unmasked values.
    if (!DTIVolumeIO::saveScalarVolumeNifti(fa.get(), p->_fa_filename.c_str(), origin))
      throw DTIFatalError("Unable to write the FA file " + p->_fa_filename + ".");
  } else {
    std::cerr << "Fetching FA from disk...(file: " << p->_fa_filename << ")\n";
    fa = DTIVolumePreparation::loadFA(p->_fa_filename, origin);
    DTIVolumePreparation::requireSameGrid(*fa, p->_fa_filename, *tensors, p->_tensor_filename);
  }

  std::cerr << "Fetching PDF volume from disk...(file: " << p->_pdf_filename << ")\n";
  if (pdf)
    std::copy(pdfOrigin, pdfOrigin + 3, origin);
  else
    std::cerr << "Error reading PDF volume, continuing without.\n";

  std::cerr << "Fetching VOI mask volume from disk...(file: " << p->_voi_mask_filename << ")\n";
  if (mask) std::copy(maskOrigin, maskOrigin + 3, origin);
  DTIVolumePreparation::applyMask(*fa, mask.get(), p->_voi_mask_filename, *tensors, p->_tensor_filename);

  std::cerr << "Running sampling algorithm...\n";
  // The returned database is dropped here; the result of the run is the file the sampler writes.
  computePathwaysMetropolis(tensors.get(), fa.get(), pdf.get(), nullptr, listener, outputName, origin, p.get());
  std::cerr << "Done computing pathways.\n";
}

std::unique_ptr<DTIPathwayDatabase> computePathwaysMetropolis(DTITensorVolume* tensors, DTIScalarVolume* fa,
                                                              DTIVectorVolume* pdf, DTIScalarVolume*, ComputeListener*,
                                                              const char* outputName, double* origin,
                                                              DTITractParamsFile* params) {
  // Must come before the first draw, since the seed sources and the chain's random decisions
  // follow from it.
  std::srand(DTIVolumePreparation::processSeed());
  DTIPathwayFactory factory;
  auto db = std::make_unique<DTIPathwayDatabase>();
  float voxel[3];
  tensors->getVoxelSize(voxel[0], voxel[1], voxel[2]);
  unsigned dims[3];
  tensors->getDimension(dims[0], dims[1], dims[2]);
  // Set before sampling starts, because the sampling routines save the database themselves.
  db->setVoxelSize(voxel);
  db->setSceneDimension(dims);
  const std::time_t start = std::time(nullptr);
  switch (params->_sampler_type) {
    case FORWARD_STEP:
      computeProbSTT(&factory, tensors, fa, db.get(), outputName, origin, params);
      break;
    case OLA:
      computeProbOla(&factory, tensors, fa, db.get(), outputName, origin, params);
      break;
    // Takes the three chain kinds, and would take any other value not named above.
    default:
      computeMetropolisChain(&factory, tensors, fa, pdf, db.get(), outputName, origin, params);
      break;
  }
  std::cerr << "Total Time: " << static_cast<double>(std::time(nullptr) - start) << " s\n";
  return db;
}

// Grows pathways from random points of the start region and keeps those that end in the end
// region. The desired count is of pathways grown within the node limits, not of those kept: 1000
// desired with 40 reaching the end box store 40.
void computeProbSTT(DTIPathwayFactoryInterface* factory, DTITensorVolume* tensors, DTIScalarVolume* fa,
                    DTIPathwayDatabase* db, const char* outputName, const double* origin, const DTITractParamsFile* p) {
  DTIRandomSeedGenerator seeds(p->_start_voi_pos, p->_start_voi_size);
  DTIProbSTTTracer tracer(3, factory, tensors, fa, p->_step_size);
  tracer.setMaxNodes(p->_max_nodes);
  tracer.setEndBox(p->_end_voi_pos, p->_end_voi_size);
  tracer.setPathWeightType(p->_path_weight);
  tracer.setUseAbsorption(p->_use_absorption);
  const DTIVector voxel = DTISamplerGeometry::voxelSize(tensors);
  const std::uint64_t desired = p->_desired_samples;
  std::uint64_t accepted = 0;
  DTIVector seed(3, 0.0f);
  for (std::uint64_t j = 0; j < desired;) {
    std::shared_ptr<DTIPathway> path;
    // Loops until one pathway meets the node limits. The try count starts again for each sample,
    // so the limit applies to a run of failures and not to the whole job.
    for (unsigned long tries = 0; !path; ++tries) {
      if (tries == kMaxForwardStepTries) {
        std::ostringstream m;
        m << "No pathway of " << p->_min_nodes << " to " << p->_max_nodes << " nodes from the start region in "
          << kMaxForwardStepTries << " seeds (is the volume large enough for \"Max Pathway Nodes\"?).";
        throw DTIFatalError(m.str());
      }
      seeds.getNextSeed(seed);
      tracer.setSeedPoint(seed);
      path = tracer.computeNextPath();
      // A null pathway has two meanings: if the tracer used up its growths the run stops,
      // otherwise a new seed is drawn.
      if (!path && tracer.acceptTriesExhausted()) {
        std::ostringstream m;
        m << "No pathway was accepted in " << tracer.getMaxAcceptTries() << " growths from one seed.";
        throw DTIFatalError(m.str());
      }
      // A pathway of a node count that is not kept is drawn again.
      const unsigned n = path ? static_cast<unsigned>(path->getNumPoints()) : 0;
      // Resetting the pointer keeps the loop going, so a pathway outside the limits costs a try
      // but does not count as a sample.
      if (path && (n < 2 || n > p->_max_nodes || n < p->_min_nodes)) path.reset();
    }
    if (endsInBox(*path, p->_end_voi_pos, p->_end_voi_size, voxel)) {
      db->addPathway(std::move(path));
      ++accepted;
    }
    // Advances whether or not the pathway was kept, which bounds the loop even when none reaches
    // the end box.
    ++j;
    // Reports after samples 1, 101, 201 and so on, as j has already been raised.
    if (j % 100 == 1)
      std::cerr << "# accepted: " << accepted << "... " << static_cast<float>(100.0 * j / desired) << "% done.\n";
  }
  std::cerr << "Now saving pathways to disk... please wait...\n";
  save(*db, origin, outputName);
  std::cerr << "Saved pathways as '" << outputName << "'\n";
}

void computeProbOla(DTIPathwayFactoryInterface*, DTITensorVolume*, DTIScalarVolume*, DTIPathwayDatabase*, const char*,
                    const double*, const DTITractParamsFile* p) {
  DTIRandomSeedGenerator seeds(p->_start_voi_pos, p->_start_voi_size);
  seeds.initialize();
}

// Takes b burn-in steps without storing anything, then K chain steps for each stored sample. The
// loop index j runs over both phases, so sample numbers in the write rule include the burn-in.
void computeMetropolisChain(DTIPathwayFactoryInterface* factory, DTITensorVolume* tensors, DTIScalarVolume* fa,
                            DTIVectorVolume* pdf, DTIPathwayDatabase* db, const char* outputName, const double* origin,
                            const DTITractParamsFile* p) {
  auto startSeeds = std::make_shared<DTIRandomSeedGenerator>(p->_start_voi_pos, p->_start_voi_size);
  auto endSeeds = std::make_shared<DTIRandomSeedGenerator>(p->_end_voi_pos, p->_end_voi_size);
  std::unique_ptr<DTIMetropolisChainTracer> chain =
      makeMetropolisChain(*p, factory, tensors, fa, pdf, startSeeds, endSeeds);

  const std::uint64_t b = p->_burn_in, s = p->_save_out_spacing, K = p->_skip_samples;
  const std::uint64_t T = b + p->_desired_samples;
  // The inverse temperatures double every third of the burn-in. For b = 100, k is 33 and they
  // double after steps 33, 66 and 99, eightfold in all unless capped at 1. For b below 3 the
  // division gives 0, which is raised to 1 because k is a divisor below.
  std::uint64_t k = static_cast<std::uint64_t>(std::floor(static_cast<double>(b) / 3.0));
  if (k == 0) k = 1;
  auto write = [&](DTIChainWrite w) {
    if (w == DTIChainWrite::WHOLE) save(*db, origin, outputName);
    if (w == DTIChainWrite::APPEND) append(*db, outputName);
  };
  // Kept outside the loop because each pass through the sampling phase hands its final pathway on
  // to the database.
  std::shared_ptr<DTIPathway> last;
  for (std::uint64_t j = 0; j < T; ++j) {
    if (j % s == 1) {
      std::cerr << "Sampling pathways ... " << static_cast<float>(100.0 * j / T) << "% done.\n"
                << (j < b ? "Burning In." : "Sampling.") << "\n";
    }
    if (j < b) {
      last = chain->computeNextPath();
      // Uses j + 1 because the step just taken is number j + 1.
      if ((j + 1) % k == 0) chain->multTemps(2);
      continue;
    }
    chain->setSampling(true);
    // Only the last of the K pathways is stored, which thins the chain. If all K moves were
    // rejected, last is the pathway of the previous sample, and it is stored again with its use
    // count raised once more.
    for (std::uint64_t i = 0; i < K; ++i) last = chain->computeNextPath();
    // The database shares the pathway; the chain moving on no longer frees it.
    last->raiseUseCount();
    db->addPathway(last);
    // Runs after the sample is added, so the first whole write at j = b + s already holds s + 1
    // samples.
    write(chainWriteAt(j, b, s));
  }
  // Covers the samples since the last write in the loop, or all of them in a run too short to have
  // reached one.
  write(chainFinalWrite(T, b, s));

  std::cerr << "Mutation Statistics\n";
  // The counts are summed over all chains. A chain's first pathway counts as accepted, and refused
  // proposals appear in neither number.
  for (std::size_t i = 0; i < chain->getNumMutations(); ++i)
    std::cerr << chain->getMutation(i)->getName() << ": "
              << " a: " << chain->getAcceptedCount(i) << " r: " << chain->getRejectedCount(i) << "\n";
  chain->printSwapInfo(std::cerr);
  for (std::size_t i = 0; i < chain->getNumMutations(); ++i)
    if (const unsigned long long n = chain->getMutation(i)->offGridProposals())
      std::cerr << chain->getMutation(i)->getName() << ": " << n
                << " proposal(s) stepped off the PDF parameters' grid and were refused.\n";
}

}  // namespace legacy
