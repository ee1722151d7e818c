/*
 * Carries an algorithm program from joining its process group to a scored starting network.
 * StartMPI must come first, since the later steps use the communicator; Init then loads the
 * observation, and InitModel scores the empty network and adds the model file's fascicles one by
 * one. The score cache and _dSumQ are passed together through these steps, so that the voxel
 * scores and their network total stay in step. The free functions do the work without the class's
 * state and stop the run on input they cannot use.
 */
#include "quorAlg.h"

#include "SyncedVersion.h"

#include <iomanip>
#include <iostream>

#include "DTIMath.h"
#include "ProgressBar.h"
#include "quorCmdLine.h"
#include "quorStop.h"

quorAlg::~quorAlg() = default;

// Takes ownership of the communicator; until this call _rank and _size hold the values of a single
// process.
void quorAlg::StartMPI(std::unique_ptr<quor::Comm> comm) {
  QUOR_CHECK(comm != nullptr);
  _comm = std::move(comm);
  _size = _comm->size();
  _rank = _comm->rank();
  _comm->barrier();
}

void quorAlg::EndMPI(Timer& t) {
  _comm->barrier();
  // Read after the barrier, so the time includes waiting for the slowest rank.
  if (_rank == 0) std::cerr << "Alg took " << t.elapsed() << "s." << std::endl;
  _comm->finalize();
}

void quorAlg::Init() {
  quor::seedFromClock(_rank, _size, _rank == 0);
  if (_rank == 0) std::cerr << "Loading observation parameters..." << std::endl;
  quor::loadObservation(_I, *GetCL());
}

// Cache and total are reset together: a total kept from an earlier network would not match the
// zeroed voxels.
void quorAlg::InitScoreCache(const quorData& d) {
  _volScore = quor::newScoreCache(d);
  _dSumQ = 0.0;
}

void quorAlg::InitModel(const quorData& d) {
  if (!GetCL()->strOutDir.empty()) {
    // One rank settles the file while the others wait at the barrier, so that none reads it
    // halfway through a recovery. The false marks this program as a reader.
    if (_rank == 0) quor::recoverModelFile(quor::modelFileName(GetCL()->strOutDir), false);
    _comm->barrier();
  }
  InitScoreCache(d);
  const bool print = _rank == 0;
  if (print)
    std::cerr << "Setting model parameters without model fibers from observations and calculating initial score..."
              << std::endl;
  double t0 = _comm->wallTime();
  // Must come before any fascicle is added: addModelFascicles updates the cache and score this
  // call sets up.
  S.init(d, _volScore.get(), _dSumQ, print);
  if (print) {
    // Fixed with two decimals from here on, for every later number.
    std::cerr << std::fixed << std::setprecision(2) << "Model score: " << _dSumQ << std::endl;
    std::cerr << "Initial score calculation took " << static_cast<float>(_comm->wallTime() - t0) << "s." << std::endl;
  }
  const AlgCmdLine& cl = *GetCL();
  // Without an output directory there is no model file to load, and the empty network's score
  // stands.
  if (cl.strOutDir.empty()) return;

  if (print) std::cerr << "PDB Loading and Initialization ... " << std::endl;
  // Restarted here, so the second timing covers reading the ids and adding the fascicles but not
  // the empty network's score.
  t0 = _comm->wallTime();
  const std::string file = quor::modelFileName(cl.strOutDir);
  quor::loadModelIds(_pdbMan, file);
  if (print) {
    std::cerr << "PDB " << file << " Init took " << static_cast<float>(_comm->wallTime() - t0) << "s." << std::endl;
    std::cerr << "PDB has " << _pdbMan.getNumPathwayPIDs() << " fascicles." << std::endl;
    std::cerr << "Loading current model..." << std::endl;
  }
  quor::addModelFascicles(S, _pdbMan, d, _volScore.get(), _dSumQ, cl.fDiameter, file, print);
  if (print) {
    std::cerr << "Model score: " << _dSumQ << std::endl;
    std::cerr << "Initial score calculation took " << static_cast<float>(_comm->wallTime() - t0) << "s." << std::endl;
  }
}

namespace quor {

std::unique_ptr<DTIVolume<float>> newScoreCache(const quorData& d) {
  auto v = std::make_unique<DTIVolume<float>>(d.nDim[0], d.nDim[1], d.nDim[2], 1, d.dVoxSize[0], d.dVoxSize[1],
                                              d.dVoxSize[2], 0.0f);
  v->setAllValsDefault();
  return v;
}

unsigned int seedFromClock(int rank, int size, bool print) {
  const unsigned int now = clockSeed();
  // The rank is mixed in so that processes reading the same second do not draw the same random
  // numbers.
  DTIMath::initRNG(rank, now);
  // One write, so that no other process's output lands inside the line.
  if (print) std::cerr << seedList(now, size) + "\n" << std::flush;
  return now;
}

void loadObservation(quorData& I, const AlgCmdLine& cl) {
  I.loadQVecs(cl.strBVal, cl.strBVec);
  I.loadVol(cl.strRaw, cl.strTensor, cl.strI0, cl.strMask, cl.strGM, cl.vSub);
  // Scoring without the measured signal would score penalties only.
  I.requireRaw(cl.strRaw);
}

std::string modelFileName(const std::string& outDir) {
  std::string name;
  quorPID::getModelFilename(name, outDir, -1);
  return name;
}

void recoverModelFile(const std::string& file, bool writer) {
  std::string note, error;
  if (kelvane::SyncedVersion::recover(file, writer, note, error) == kelvane::SyncedVersion::Outcome::Refused)
    stop(1, "Cannot load the model file " + file + ": " + error + ".");
  // Reached only when the recovery was not refused; an empty note means there is nothing to tell.
  if (!note.empty()) std::cerr << note << std::endl;
}

void loadModelIds(quorPDBManager& pdb, const std::string& file) {
  if (!pdb.loadPIDFile(file.c_str(), -1)) stop(1, "Cannot load the model file " + file + ".");
}

void addModelFascicles(quorModel2& S, quorPDBManager& pdb, const quorData& I, DTIVolume<float>* volScore,
                       double& dSumQ, float diameter, const std::string& file, bool showProgress) {
  ProgressBar bar(40);
  const std::size_t n = pdb.getNumPathwayPIDs();
  for (std::size_t i = 0; i < n; ++i) {
    const quorPID pid = pdb.getPathwayPID(static_cast<unsigned int>(i));
    std::unique_ptr<DTIPathway> pathway = pdb.getPathwayByPID(pid);
    if (!pathway) {
      // The manager may have no error to report for a missing record, so a reason is supplied to
      // keep the message complete.
      std::string why = pdb.lastError();
      if (why.empty()) why = "no pathway record at that offset";
      stop(1, "Model file " + file + ": cannot read the pathway of " + pid.getString() + " (" + why + ").");
    }
    auto vf = boost::shared_ptr<quorVoxFasc>(new quorVoxFasc);
    // The voxel list is looked at only after voxelisation succeeded; success with an empty list is
    // refused as well.
    if (!quorVoxFasc::voxelizeThickFascicle(pathway.get(), I, *vf, diameter) || vf->vV.empty())
      stop(1, "Model file " + file + ": the fascicle of " + pid.getString() + " has no voxels (" +
                  std::to_string(pathway->getNumPoints()) + " points).");
    // The model receives shared pointers, so the voxelised fascicle and its id can outlive this
    // pass of the loop.
    S.addFascicle(vf, spPID(new quorPID(pid)), I, volScore, dSumQ);
    // The share is taken before counting the current fascicle: four of them show 0, 25, 50 and 75,
    // and the call after the loop supplies 100. With no fascicles the loop is skipped, so nothing
    // is divided by zero.
    if (showProgress) bar.update(100.0f * static_cast<float>(i) / static_cast<float>(n));
  }
  if (showProgress) {
    bar.update(100.0f);
    std::fputs("\n", stdout);
  }
}

}  // namespace quor
