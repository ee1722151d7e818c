// quorSA: the search for the network of fascicles that best predicts the
// measured diffusion signal. Each process improves its own copy of the
// model one voxel group at a time, with candidate pathways of its own
// database partition (the group's offsets in the partition's voxel-group
// index): a step removes a fascicle, puts one back or adds a new
// sub-fascicle of a candidate, and stays only when the network score rises.
// Under MPI the processes hold elections: each writes its model and score
// to the shared output directory, process 0 moves the best model onto
// <out>/model.pid and every process reloads it.
//
// The master process (rank 1 with two or more processes, else rank 0)
// prints the progress, saves <out>/model.pid after every voxel iteration and
// decides both when to elect and when a trial has converged; it broadcasts
// its decisions so that every process takes the same collective steps.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "AlgCmdLine.h"
#include "Comm.h"
#include "DTIVolume.h"
#include "Timer.h"
#include "quorData.h"
#include "quorModel2.h"
#include "quorModelDelta.h"
#include "quorPDBManager.h"
#include "quorVoxelGroupWalk.h"

using VecVF = std::vector<quorVoxFasc>;
using VecVxType = std::vector<std::vector<unsigned int>>;

// The search's command line. The fields it shares with the algorithm base's
// record (files, output directory, sub box, vox, diameter, frac, frac_weight)
// come from AlgCmdLine, so that the shared loaders read it directly.
struct cmdline : AlgCmdLine {
  cmdline() {
    nVox = 3;
    fDiameter = 1.0f;
    fFrac = 200.0f;
    fFracWeight = 1.0f;
  }
  unsigned int nTrials = 1;        // trials
  unsigned int nVoxIters = 10000;  // voxel iterations per trial
  unsigned int nRounds = 100;      // rounds per voxel iteration
  unsigned int nRoundIters = 50;   // steps per round
  unsigned int nMinPts = 20;
  float fConvError = 0.01f;
  unsigned int nConvRunLength = 50;
  float fConvErrorVG = 0.02f;
  unsigned int nConvRunLengthVG = 5000;
  float fStd = 48.0f;
  float fDc = 3.1f;
  float fDl = 2.0f;
  float fDr = 0.275f;
  float fDg = 0.85f;
  unsigned int nTimeElect = 60;  // seconds between elections
};

// The timing of one voxel iteration, seconds; u1 and u2 are never measured.
struct TimeInfo {
  double total = 0.0;
  double init = 0.0;
  double mpi = 0.0;
  double u1 = 0.0;
  double u2 = 0.0;
  double inner = 0.0;
};

class quorSA2 {
 public:
  quorSA2();
  ~quorSA2();
  quorSA2(const quorSA2&) = delete;
  quorSA2& operator=(const quorSA2&) = delete;

  // Joins the group main started (quor::startComm), waits at a barrier and
  // names the master.
  void StartMPI(std::unique_ptr<quor::Comm> comm);
  // The options into cl. TCLAP's own exits (help, version, a rejected
  // command line) and the refusals of options whose values the search
  // cannot work with end the process, alike on every rank.
  void ParseCmdLine(int argc, char** argv);
  // The trial schedule "trials,voxel iterations,rounds,steps": unsigned
  // numbers, each followed by one separator character; reading stops at the
  // first that cannot be read, and that field and the later ones keep their
  // values.
  static void ParseTrialSchedule(const std::string& text, cmdline& cl);
  // Seeds the generator, loads the observation and the voxel-group index of
  // this process, and starts the group walk.
  void Init();
  // A new all-zero score cache; network score 0.
  void InitScoreCache(const quorData& d);
  // The output directory's model file: its ids, the empty network's score,
  // then its fascicles added.
  void InitModel(const quorData& d);
  // The whole search (trials, voxel iterations, rounds, steps, elections).
  void Run();
  // The forward model and the starting model (the first steps of Run). A
  // partition that cannot be opened while the index lists candidates in it
  // ends the run (status 1). Every process has read the model file before
  // the master may save it again.
  void SetUpSearch();

  // ----- voxel groups -------------------------------------------------------
  // Fills the walk's groups from the index file. An index that cannot be
  // used (missing, unreadable, of another group count, corrupt) leaves them
  // empty; the first group walk then ends the run, naming the file and why.
  void LoadOffFile(const char* name);

  // ----- one voxel iteration --------------------------------------------------
  // Takes the next voxel group and loads its candidates; nVGID gets its id.
  // No group with candidates ends the run (status 1), after a line that
  // names the index and why.
  void FillModelDeltaFromVoxels(quorModelDelta& dS, VecOff& vVGOffsets, VecVF& vVGFasc, VecVxType& vvVGVoxType,
                                int& nVGID);
  // Reads and voxelises the candidates at vVGOffsets and lists the model's
  // fascicles that lie on them in dS.vIn. Candidates that cannot be read, or
  // whose tube has no voxels, are dropped from vVGOffsets too, so that the
  // three containers stay parallel. Always true.
  bool LoadVoxelPIDsFromOff(quorModelDelta& dS, VecVF& vVGFasc, VecVxType& vvVGVoxType, VecOff& vVGOffsets);
  // Steps until the round's count, or the group's convergence; the steps done.
  unsigned int RunInnerVoxSteps(const VecOff& vVGOffsets, const VecVF& vVGFasc, const VecVxType& vvVGVoxType,
                                quorModelDelta& dS);
  // One step: a removal, a return or a new sub-fascicle, kept only when the
  // network score rises (by more than 0 in single precision).
  void RunSAIteration(const VecOff& vVGOffsets, const VecVF& vVGFasc, const VecVxType& vvVGVoxType,
                      quorModelDelta& dS);
  // Files the step's fascicle in the change set.
  void UpdatePIDOnIteration(bool accepted, EvolveType e, spPID spid, spVFasc svf, quorModelDelta& dS);
  // The per-group convergence state, as at the start of a voxel iteration.
  void ResetGroupConvergence();

  // ----- elections and the report ------------------------------------------------
  void ModelElection();
  void ReportInstrumentation(const TimeInfo& info, unsigned int k, unsigned int steps);

  // The election's score file: 8 bytes, the score as a big-endian IEEE double,
  // replaced only when complete. False, with error, when it cannot be written.
  static bool WriteScoreFile(const std::string& name, double score, std::string& error);
  // The rank of the highest score, the lowest rank on a tie; -1 when every
  // score is minus infinity (no process could save its model).
  static int ChooseWinner(const std::vector<double>& scores);
  // The score of a file of exactly 8 bytes; minus infinity for a file that is
  // missing, unreadable or of another size.
  static double ReadScoreFile(const std::string& name);

  // ----- access --------------------------------------------------------------------
  cmdline& cl() { return _cl; }
  const cmdline& cl() const { return _cl; }
  quor::Comm& comm() { return *_comm; }
  int rank() const { return _rank; }
  int size() const { return _size; }
  int master() const { return _master; }
  bool isMaster() const { return _rank == _master; }
  const quorModel2& model() const { return S; }
  const quorData& observation() const { return I; }
  const DTIVolume<float>* scoreCache() const { return volScore.get(); }
  double networkScore() const { return dSumQ; }
  quorVoxelGroupWalk& walk() { return _walk; }
  bool groupConverged() const { return _bVGConverged; }
  unsigned int groupStall() const { return _nVGStall; }
  // 0, or 1 when the master's last save of the model file failed.
  int exitStatus() const { return _exitStatus; }

 private:
  // The master's stream for progress lines; null on the other processes.
  std::ostream* masterLog() const;
  double now() const { return _comm->wallTime(); }
  // Refuses (status 1 on every rank) option values the search cannot use.
  void CheckOptions();
  // The sub-fascicles of candidate o, listed once per voxel iteration.
  const std::vector<quorPID>& SubFascicles(std::size_t o, const VecOff& vVGOffsets, const VecVF& vVGFasc,
                                           const VecVxType& vvVGVoxType);
  void CheckCandidates(const VecOff& vVGOffsets, const VecVF& vVGFasc, const VecVxType& vvVGVoxType) const;
  // One voxel iteration k of a trial of V; true when the trial ends here.
  bool RunVoxelIteration(unsigned int k, unsigned int V, double& tElect);
  // The master's convergence decision after a voxel iteration.
  bool Converged(bool elected);
  void SaveModelFile();

  cmdline _cl;
  quorModel2 S;
  quorData I;
  quorPDBManager _pdbMan;
  quorVoxelGroupWalk _walk;
  int _rank = 0;
  int _size = 1;
  int _master = 0;
  std::unique_ptr<DTIVolume<float>> volScore;
  double dSumQ = 0.0;

  bool _bVGConverged = false;
  double _dVGRefQ = 0.0;
  unsigned int _nVGStall = 0;
  double _dConvErrorVG = 0.0;
  unsigned int _nConvRunLengthVG = 0;

  // The master's convergence state of the current trial.
  double _prevQ = 0.0;
  int _nStall = 0;

  // Each candidate's sub-fascicles, listed on its first draw in a voxel
  // iteration (emptied when the candidates are loaded).
  std::vector<std::vector<quorPID>> _vSubFasc;
  std::vector<char> _vSubFascListed;

  std::string _indexName;     // this process's voxel-group index
  std::string _indexProblem;  // why it could not be used; empty when it could

  std::unique_ptr<quor::Comm> _comm;
  bool _bLastSaveFailed = false;
  int _exitStatus = 0;
};

// Barrier; the master writes "SA took <s>s."; the group is finalised.
void EndMPI(quorSA2& alg, Timer& t);
