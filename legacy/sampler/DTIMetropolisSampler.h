// The Metropolis sampler's driver (the program dremmoran): preparation of
// the volumes, the checks of the parameters record, the dispatch on the
// sampler kind and the two sampling loops that write the version-less
// database. FORWARD_STEP samples independent pathways with the forward-step
// tracer; MCMC, KEEP_ALL and SISR run the tempered chain with its three
// mutations; OLA samples nothing.
//
// Messages go to the error stream, one per line. Failures that end the run
// (unreadable inputs, refused records, failed writes, a search that gives
// up) raise DTIFatalError; the program turns them into status 1.
#pragma once

#include <cstdint>
#include <memory>

#include "legacy/pathlib/DTIPathwayDatabase.h"
#include "legacy/pathlib/DTIScalarVolume.h"
#include "legacy/pathlib/DTISeedGenerator.h"
#include "legacy/pathlib/DTITensorVolume.h"
#include "legacy/pathlib/DTITractParamsFile.h"
#include "legacy/pathlib/DTIVectorVolume.h"
#include "legacy/sampler/ComputeListener.h"
#include "legacy/sampler/DTIMetropolisChainTracer.h"

namespace legacy {

// Consecutive forward-step tries (a seed and its pathway) without a pathway
// of the allowed node counts before the sampler gives up.
constexpr unsigned long kMaxForwardStepTries = 20000;

// Refuses a record the sampler cannot run: in every sampling kind "Min
// Pathway Nodes" above "Max Pathway Nodes"; with FORWARD_STEP "Max Pathway
// Nodes" below 2; in the chain kinds "Save Out Spacing" 0, "Skip Samples"
// and "Burn-In" both 0, "ESRMut" not above 0, a negative or non-finite
// mutation weight or inverse temperature, "Start Path Tries" 0, and a "Temp
// Swap Prob" not below 1 with two or more temperatures. file: the
// parameters file's name, for the message.
void checkSamplerRecord(const DTITractParamsFile& p, const std::string& file);

// Whether the kind runs the tempered chain.
bool isChainKind(DTIMCMethod kind);

// When the chain writes its file. Sampling step j (from 0, burn-in b steps,
// "Save Out Spacing" s) writes the whole database at j = b + s and appends
// what was stored since at every later multiple of s; after the last step
// of T the file is appended once more, or, when no step wrote, written whole.
enum class DTIChainWrite { NONE, WHOLE, APPEND };
DTIChainWrite chainWriteAt(std::uint64_t j, std::uint64_t b, std::uint64_t s);
DTIChainWrite chainFinalWrite(std::uint64_t T, std::uint64_t b, std::uint64_t s);

// The whole run: parameters, volumes, sampling, output.
void precomputeMetropolis(const char* outputName, const char* optionsName, ComputeListener* listener);

// Seeds the process-wide generator, samples by the record's kind and
// returns the database (its voxel size and grid those of the tensors).
std::unique_ptr<DTIPathwayDatabase> computePathwaysMetropolis(DTITensorVolume* tensors, DTIScalarVolume* fa,
                                                              DTIVectorVolume* pdf, DTIScalarVolume*,
                                                              ComputeListener* listener, const char* outputName,
                                                              double* origin, DTITractParamsFile* params);

void computeProbSTT(DTIPathwayFactoryInterface* factory, DTITensorVolume* tensors, DTIScalarVolume* fa,
                    DTIPathwayDatabase* db, const char* outputName, const double* origin,
                    const DTITractParamsFile* params);
void computeMetropolisChain(DTIPathwayFactoryInterface* factory, DTITensorVolume* tensors, DTIScalarVolume* fa,
                            DTIVectorVolume* pdf, DTIPathwayDatabase* db, const char* outputName, const double* origin,
                            const DTITractParamsFile* params);
// Builds the start region's seed source and samples nothing.
void computeProbOla(DTIPathwayFactoryInterface* factory, DTITensorVolume* tensors, DTIScalarVolume* fa,
                    DTIPathwayDatabase* db, const char* outputName, const double* origin,
                    const DTITractParamsFile* params);

// The regions, absorption values and smoothness spread of the record, as the
// mutations take them.
void configureTerms(DTIPathwayTerms& terms, const DTITractParamsFile& p);

// The chain of the record: its settings, one chain per "Inv Temp Vec" value
// and the three mutations (translation, interior and end-segment regrowth).
// The chain's own FA threshold is not the record's: it stays 0.19.
std::unique_ptr<DTIMetropolisChainTracer> makeMetropolisChain(
    const DTITractParamsFile& p, DTIPathwayFactoryInterface* factory, const DTITensorVolumeInterface* tensors,
    const DTIScalarVolumeInterface* fa, const DTIVectorVolumeInterface* pdf,
    std::shared_ptr<DTISeedGenerator> startSeeds, std::shared_ptr<DTISeedGenerator> endSeeds);

}  // namespace legacy
