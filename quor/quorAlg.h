// The base of the family's algorithm programs: the forward model, the
// observation, the partitioned database, the process's place in its group,
// the score cache and the network score, and the steps every such program
// shares (group start and end with a timing line, seeding and loading the
// observation, the score cache, the starting model from the output
// directory's model file). A derived program supplies its command line and
// its Run.
//
// The shared steps are also free functions below, for programs that repeat
// them in another order (the search).
#pragma once

#include <memory>
#include <string>

#include "AlgCmdLine.h"
#include "Comm.h"
#include "DTIVolume.h"
#include "Timer.h"
#include "quorData.h"
#include "quorModel2.h"
#include "quorPDBManager.h"

class quorAlg {
 public:
  quorAlg() = default;
  virtual ~quorAlg();
  quorAlg(const quorAlg&) = delete;
  quorAlg& operator=(const quorAlg&) = delete;

  // Joins the group that main started (quor::startComm: MPI_Init in the MPI
  // build, with "MPI initialization error" and status 1 when it fails):
  // stores rank and size, then waits at a barrier.
  virtual void StartMPI(std::unique_ptr<quor::Comm> comm);
  // Barrier; rank 0 stores the timer's end and writes "Alg took <s>s.";
  // the group is finalised.
  virtual void EndMPI(Timer& t);
  // Seeds the generator with rank + clock (rank 0 prints the seed list) and
  // loads the observation named by GetCL().
  virtual void Init();
  // The score cache, the empty network's score, then the fascicles of the
  // output directory's model file. A model file that cannot be loaded, or an
  // id whose fascicle cannot be read or added, ends the run (status 1).
  virtual void InitModel(const quorData& d);
  // A new all-zero score cache of the subvolume's size; network score 0.
  virtual void InitScoreCache(const quorData& d);
  virtual void Run() = 0;
  virtual void ParseCmdLine(int argc, char** argv) = 0;
  virtual AlgCmdLine* GetCL() = 0;

  quor::Comm& comm() { return *_comm; }
  // What main returns: 0, or 1 after a failure that let the group finish.
  int exitStatus() const { return _exitStatus; }

  // Read access for tests and derived programs.
  const quorModel2& model() const { return S; }
  const quorData& observation() const { return _I; }
  const DTIVolume<float>* scoreCache() const { return _volScore.get(); }
  double networkScore() const { return _dSumQ; }

 protected:
  quorModel2 S;
  quorData _I;
  quorPDBManager _pdbMan;
  int _rank = 0;
  int _size = 1;
  std::unique_ptr<DTIVolume<float>> _volScore;
  double _dSumQ = 0.0;
  std::unique_ptr<quor::Comm> _comm;
  int _exitStatus = 0;
};

namespace quor {

// A new score cache of the subvolume's size, every voxel 0.
std::unique_ptr<DTIVolume<float>> newScoreCache(const quorData& d);

// Seeds the process-wide generator with rank + the clock's seconds
// (KELVANE_TEST_SEED, for tests, replaces the clock) and, when print,
// writes "Seed(s): " and the seeds of all size processes. Returns the clock
// reading.
unsigned int seedFromClock(int rank, int size, bool print);

// loadQVecs, loadVol and requireRaw with the record's files and sub box.
void loadObservation(quorData& I, const AlgCmdLine& cl);

// The model file of an output directory (the directory as given, "/"
// included, followed by "model.pid").
std::string modelFileName(const std::string& outDir);

// Before the model file is read (by one process of the group): a model
// saved unsynced when the system stopped goes back to its last synced
// version, and the program says so (SyncedVersion). A writer (a resumed
// search) also settles what a killed run of this boot left. A record that
// does not match ends the run (status 1), naming it.
void recoverModelFile(const std::string& file, bool writer);

// Replaces the manager's id list by the ids of the model file (a missing
// file loads none). A file the manager refuses ends the run (status 1).
void loadModelIds(quorPDBManager& pdb, const std::string& file);

// Adds the fascicle of every id in the manager's list, in order, to the
// model as a tube of the diameter, updating the score cache and the network
// score. An id whose pathway cannot be read, or whose tube has no voxels,
// ends the run (status 1) naming the file and the id: skipping it would score
// another network than the file names. With showProgress a bar of width 40
// is drawn, ending at 100 and a line end on the standard output.
void addModelFascicles(quorModel2& S, quorPDBManager& pdb, const quorData& I, DTIVolume<float>* volScore,
                       double& dSumQ, float diameter, const std::string& file, bool showProgress);

}  // namespace quor
