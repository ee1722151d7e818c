// The search's schedule: trials of voxel iterations of rounds of steps, the
// model file saved after every voxel iteration, the elections between the
// processes, the convergence decisions and the progress report.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "SaveRun.h"
#include "quorAlg.h"
#include "quorSA2.h"
#include "quorStop.h"

void quorSA2::SetUpSearch() {
  volScore.reset();
  I.dSigma = _cl.fStd;
  _dConvErrorVG = _cl.fConvErrorVG;
  _nConvRunLengthVG = _cl.nConvRunLengthVG;
  S.CreateFromI(I, _cl.fFrac, _cl.fFracWeight, _cl.fDiameter);
  _pdbMan.setPDBRoot(_cl.strPDBRoot);
  // Candidates listed in the index but not readable would leave the search
  // nothing to do but save the same model again and again.
  if (_walk.hasOffsets() && !_pdbMan.openPartitionFile(_rank)) quor::stop(1, _pdbMan.lastError());
  // A resumed search starts from the last synced model when the system
  // stopped since; no process reads the model before the master has looked.
  if (isMaster()) quor::recoverModelFile(quor::modelFileName(_cl.strOutDir), true);
  _comm->barrier();
  InitModel(I);
  // The master saves the model file after its first voxel iteration; no
  // process may still be about to read the starting model then, or it would
  // start from the master's model instead (and offer the master's fascicles
  // as its own at the first election).
  _comm->barrier();
  // The fractions are fitted: the tensors are not needed any more.
  I.deleteTens();
}

void quorSA2::Run() {
  // The model is saved after every voxel iteration: those saves sync at most
  // every few seconds, and the last ones before the run reports its status.
  kelvane::SaveRun saves;
  SetUpSearch();
  double tElect = now();
  for (unsigned int t = 0; t < _cl.nTrials; ++t) {
    _prevQ = dSumQ;
    _nStall = 0;
    for (unsigned int k = 0; k < _cl.nVoxIters; ++k)
      if (RunVoxelIteration(k, _cl.nVoxIters, tElect)) break;
  }
  volScore.reset();
  if (_bLastSaveFailed) _exitStatus = 1;
  std::string error;
  if (!saves.finish(error)) {
    std::cerr << "Cannot sync the saved model: " << error << std::endl;
    _exitStatus = 1;
  }
}

bool quorSA2::RunVoxelIteration(unsigned int k, unsigned int V, double& tElect) {
  std::ostream* log = masterLog();
  if (log) *log << "#################### Iteration " << k << " ####################" << std::endl;
  quorModelDelta dS;
  VecOff vVGOffsets;
  VecVF vVGFasc;
  VecVxType vvVGVoxType;
  TimeInfo info;
  const double tIter = now();
  int nVGID = -1;
  FillModelDeltaFromVoxels(dS, vVGOffsets, vVGFasc, vvVGVoxType, nVGID);
  info.init = static_cast<float>(now() - tIter);
  if (log) *log << "Initial VG model score: " << std::fixed << std::setprecision(2) << dSumQ << std::endl;

  ResetGroupConvergence();
  unsigned int steps = 0;
  for (unsigned int round = 0; round < _cl.nRounds && !_bVGConverged; ++round) {
    const double t0 = now();
    steps = RunInnerVoxSteps(vVGOffsets, vVGFasc, vvVGVoxType, dS);
    info.inner += static_cast<float>(now() - t0);
  }

  // Whether to elect is the master's to decide, from its clock or the end of
  // the trial; every process follows its word, so the collectives of the
  // election always match.
  bool elect = false;
  if (_size > 1) {
    int flag = 0;
    if (isMaster()) flag = (static_cast<float>(now() - tElect) > static_cast<float>(_cl.nTimeElect) || k == V - 1);
    _comm->broadcast(flag, _master);
    elect = flag != 0;
  }
  if (isMaster()) SaveModelFile();
  if (elect) {
    std::cout << "Performing model election..." << std::endl;
    const double t0 = now();
    ModelElection();
    info.mpi += static_cast<float>(now() - t0);
    tElect = now();
    // The elected model file replaced whatever the master saved before.
    _bLastSaveFailed = false;
  }

  bool converged = false;
  if (log) {
    *log << "Voxel's final iteration model score: " << dSumQ << std::endl;
    info.total = static_cast<float>(now() - tIter);
    ReportInstrumentation(info, k, steps);
  }
  if (isMaster()) converged = Converged(elect);
  if (elect) {
    _comm->barrier();
    int flag = converged ? 1 : 0;
    _comm->broadcast(flag, _master);
    converged = flag != 0;
  }
  // The candidates' sub-fascicle lists belong to this voxel iteration.
  _vSubFasc.clear();
  _vSubFascListed.clear();
  return (elect || _size == 1) && converged;
}

bool quorSA2::Converged(bool elected) {
  std::ostream& log = std::cerr;
  const double gain = dSumQ - _prevQ;
  if (static_cast<double>(_cl.fConvError) > gain) {
    ++_nStall;
    if (static_cast<unsigned int>(_nStall) > _cl.nConvRunLength - 1u && (_size == 1 || elected)) {
      log << "Final convergence threshold " << _cl.fConvError << " reached." << std::endl;
      log << "Finally converged after only moving Q " << dSumQ - _prevQ << " in " << _nStall << " iterations."
          << std::endl;
      return true;
    }
    return false;
  }
  _nStall = 0;
  _prevQ = dSumQ;
  return false;
}

void quorSA2::SaveModelFile() {
  // Replaced only when complete; a failure is reported by the save.
  _bLastSaveFailed = !quorPID::savePIDFile(quor::modelFileName(_cl.strOutDir).c_str(), S._vvf.vPID, true);
}

void quorSA2::ModelElection() {
  std::cerr << "Performing model election from id " << _rank << "..." << std::endl;
  std::string pidName, scoreName;
  quorPID::getModelFilename(pidName, _cl.strOutDir, _rank);
  quorPID::getModelScoreFilename(scoreName, _cl.strOutDir, _rank);
  // An old score must not speak for a model that cannot be written now.
  if (::unlink(scoreName.c_str()) != 0 && errno != ENOENT)
    std::cerr << "Cannot remove the old score file " << scoreName << ": " << std::strerror(errno) << std::endl;
  if (quorPID::savePIDFile(pidName.c_str(), S._vvf.vPID, true)) {
    std::string error;
    if (!WriteScoreFile(scoreName, dSumQ, error))
      std::cerr << "Cannot save the score file " << scoreName << ": " << error << std::endl;
  }
  _comm->barrier();

  if (_rank == 0) {
    std::vector<double> scores;
    // Each line in one write, so that lines of several processes never mix.
    std::ostringstream line;
    line << "Reading scores: ";
    for (int r = 0; r < _size; ++r) {
      std::string name;
      quorPID::getModelScoreFilename(name, _cl.strOutDir, r);
      scores.push_back(ReadScoreFile(name));
      line << scores.back() << "  ";
    }
    line << "\n";
    std::cerr << line.str() << std::flush;
    const int winner = ChooseWinner(scores);
    if (winner < 0) quor::stop(1, "No process could save its model and score: the election has nothing to choose.");
    line.str("");
    line << "Model " << winner << " has high score of " << scores[static_cast<std::size_t>(winner)] << "\n";
    std::cerr << line.str() << std::flush;
    std::string from;
    quorPID::getModelFilename(from, _cl.strOutDir, winner);
    const std::string to = quor::modelFileName(_cl.strOutDir);
    // The winner's model replaces the model file as a save does: the synced
    // version kept first when the rename is not synced at once.
    std::string error;
    const bool unsynced = !kelvane::SaveRun::syncDue() && kelvane::SaveRun::keepSyncedVersion(to, error);
    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && (unsynced || kelvane::SaveRun::syncDescriptor(fd));
    if (ok && std::rename(from.c_str(), to.c_str()) != 0) {
      std::cerr << "Cannot rename " << from << " to " << to << ": " << std::strerror(errno) << std::endl;
      if (fd >= 0) ::close(fd);
      quor::stop(1, "Error renaming during model election!");
    }
    if (ok && unsynced) {
      ok = kelvane::SaveRun::deferRenamed(to, fd, error);
    } else if (ok) {
      ok = kelvane::SaveRun::syncFolderOf(to);
      if (ok) kelvane::SaveRun::savedSynced(to);
    }
    if (fd >= 0) ::close(fd);
    if (!ok) {
      std::cerr << "Cannot save " << to << " from " << from << ": "
                << (error.empty() ? std::strerror(errno) : error) << std::endl;
      quor::stop(1, "Error renaming during model election!");
    }
  }
  _comm->barrier();

  S.clearNetwork();
  InitModel(I);
}

int quorSA2::ChooseWinner(const std::vector<double>& scores) {
  double best = -std::numeric_limits<double>::infinity();
  int winner = -1;
  for (std::size_t r = 0; r < scores.size(); ++r)
    if (scores[r] > best) {
      best = scores[r];
      winner = static_cast<int>(r);
    }
  return winner;
}

void quorSA2::ReportInstrumentation(const TimeInfo& info, unsigned int k, unsigned int steps) {
  std::ostream& log = std::cerr;
  // A stage, a round or the whole work may take no measurable time: its
  // share is then 0, never a division by 0.
  const auto per = [](double part, double whole) { return whole > 0 ? part / whole : 0.0; };
  const double R = _cl.nRounds;
  log << "Iteration(" << k << ") Init took " << info.init << " s." << std::endl;
  log << "Iteration(" << k << ") Work took " << info.total << " s for " << steps << " steps within " << _cl.nRounds
      << " rounds. " << std::endl;
  log << "Inner Iterations took " << 1000.0 * per(info.inner, static_cast<double>(steps)) << " ms/i." << std::endl;
  log << "MPI Part and model adjustment took " << 1000.0 * per(info.mpi, R) << " ms/i." << std::endl;
  log << "UpdateModel_1 (REVERT) took " << 1000.0 * per(info.u1, R) << " ms/i. " << std::endl;
  log << "UpdateModel_2 took " << 1000.0 * per(info.u2, R) << " ms/i. " << std::endl;
  log << "Percentages(I,U1,U2): " << info.inner << "s," << 100.0 * per(info.inner, info.total) << "%, " << info.u1
      << "s," << 100.0 * per(info.u1, info.total) << "%, " << info.u2 << "s," << 100.0 * per(info.u2, info.total)
      << "%." << std::endl;
}
