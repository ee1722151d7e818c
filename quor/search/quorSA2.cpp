/*
 * Prepares one process of the annealing search and closes it down again. StartMPI comes first,
 * since the parser, the logging and the rank in the index file name depend on the communicator.
 * ParseCmdLine then fills and checks _cl, from which Init loads the observation and the
 * voxel-group index. InitModel builds the starting model and its score, with S, volScore and dSumQ
 * carrying the state from step to step. Two static-style helpers store and read back a single
 * score, and EndMPI reports the time and finalises.
 */
#include "quorSA2.h"

#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>

#include <tclap/CmdLine.h>

#include "AtomicFileWriter.h"
#include "ByteOrder.h"
#include "quorAlg.h"
#include "quorCmdLine.h"
#include "quorStop.h"

quorSA2::quorSA2() = default;

quorSA2::~quorSA2() = default;

// Null on every process but the master, so callers test the pointer before writing. They also pass
// log != nullptr to helpers as a flag.
std::ostream* quorSA2::masterLog() const { return isMaster() ? &std::cerr : nullptr; }

void quorSA2::StartMPI(std::unique_ptr<quor::Comm> comm) {
  QUOR_CHECK(comm != nullptr);
  _comm = std::move(comm);
  _size = _comm->size();
  _rank = _comm->rank();
  _comm->barrier();
  // With two or more processes rank 1 is the master; a single process has only rank 0 to choose.
  _master = _size >= 2 ? 1 : 0;
}

// Reads up to four numbers in a fixed order and stops at the first that does not parse. "5,100"
// sets nTrials to 5 and nVoxIters to 100 and leaves the other two as they were; an empty text
// changes nothing.
void quorSA2::ParseTrialSchedule(const std::string& text, cmdline& cl) {
  std::istringstream s(text);
  unsigned int* fields[] = {&cl.nTrials, &cl.nVoxIters, &cl.nRounds, &cl.nRoundIters};
  for (unsigned int* field : fields) {
    // Read into a local first, because a failed extraction can store 0 and would wipe out the
    // field's existing value.
    unsigned int v;
    if (!(s >> v)) break;
    *field = v;
    // Without this the next extraction would start at the comma and fail.
    s.get();  // one separator, whatever it is
  }
}

void quorSA2::ParseCmdLine(int argc, char** argv) {
  try {
    TCLAP::CmdLine cmd("Simulated annealing of fascicle network.", ' ', "0.1");
    TCLAP::ValueArg<unsigned int> convRunLength(
        "", "convRunLength", "Maximum number of steps to take to attempt to reduce error before converging.", false,
        50, "uint", cmd);
    TCLAP::ValueArg<float> convError("", "convError", "Minimum error must be reduced by before convergence.", false,
                                     0.01f, "float", cmd);
    TCLAP::ValueArg<unsigned int> convRunLengthVG(
        "", "convRunLengthVG",
        "Maximum number of steps to take to attempt to reduce error before converging for a voxel group.", false,
        5000, "uint", cmd);
    TCLAP::ValueArg<float> convErrorVG("", "convErrorVG",
                                       "Minimum error must be reduced by before convergence for each voxel group.",
                                       false, 0.02f, "float", cmd);
    TCLAP::ValueArg<float> sd("", "std", "Standard deviation of MRI noise.", false, 48.0f, "float", cmd);
    TCLAP::ValueArg<float> dc("", "dc", "Diffusivity of CSF.", false, 3.1f, "float", cmd);
    TCLAP::ValueArg<float> dl("", "dl", "Diffusivity of longitudinal axis of a fascicle.", false, 2.0f, "float", cmd);
    TCLAP::ValueArg<float> dr("", "dr", "Diffusivity of radial axis of a fascicle.", false, 0.275f, "float", cmd);
    TCLAP::ValueArg<float> dg("", "dg", "Diffusivity of unoriented cellular tissue.", false, 0.85f, "float", cmd);
    TCLAP::ValueArg<unsigned int> timeElect("", "time_elect", "Time before each election round (seconds).", false, 60,
                                            "uint", cmd);
    TCLAP::ValueArg<unsigned int> minpts("", "minpts", "Minimum points necessary in pathway to be attempted.", false,
                                         20, "uint", cmd);
    TCLAP::ValueArg<float> frac("f", "frac", "Target fraction of WM per voxel.", false, 200.0f, "float", cmd);
    TCLAP::ValueArg<float> fracWeight("w", "frac_weight", "Target fraction penalty weight of WM per voxel.", false,
                                      1.0f, "float", cmd);
    TCLAP::ValueArg<float> diameter("", "diameter", "Diameter of fascicle (mm).", false, 1.0f, "float", cmd);
    TCLAP::ValueArg<unsigned int> vox(
        "v", "vox", "Number of voxels per dimension per group,i.e., 3 will group 3x3x3 into a group.", false, 3,
        "unsigned int", cmd);
    TCLAP::ValueArg<std::string> trials(
        "t", "trials",
        "Number of trials, voxel iterations, number of rounds per voxel, iterations per round. NO SPACES.", false, "",
        "trial schedule", cmd);
    TCLAP::ValueArg<std::string> sub("s", "sub",
                                     "Only run QUOR on the subvolume, i.e. minx,maxx,miny,maxy,minz,maxz NO SPACES.",
                                     false, "", "coords", cmd);
    // Accepted for existing scripts; neither has an effect.
    TCLAP::ValueArg<std::string> log("l", "log", "Log filename for optimization stats.", false, "", "filename", cmd);
    TCLAP::ValueArg<std::string> err("e", "err", "Error image filename.", false, "", "filename", cmd);
    // Takes cmd like the options above, so it must be built before the command line is parsed;
    // copyTo can hand over values only afterwards.
    const quor::ObservationArgs files(cmd, true, true);
    quor::parseCommandLine(cmd, argc, argv, *_comm);

    files.copyTo(_cl);
    _cl.strLog = log.getValue();
    _cl.strErr = err.getValue();
    _cl.vSub = quor::parseSubBoxSigned(sub.getValue());
    // Works directly on _cl, so numbers missing from the option keep the values _cl already holds.
    ParseTrialSchedule(trials.getValue(), _cl);
    _cl.nVox = vox.getValue();
    _cl.fFrac = frac.getValue();
    _cl.fFracWeight = fracWeight.getValue();
    _cl.fDiameter = diameter.getValue();
    _cl.nMinPts = minpts.getValue();
    _cl.fConvError = convError.getValue();
    _cl.nConvRunLength = convRunLength.getValue();
    _cl.fConvErrorVG = convErrorVG.getValue();
    _cl.nConvRunLengthVG = convRunLengthVG.getValue();
    _cl.fStd = sd.getValue();
    _cl.fDc = dc.getValue();
    _cl.fDl = dl.getValue();
    _cl.fDr = dr.getValue();
    _cl.fDg = dg.getValue();
    _cl.nTimeElect = timeElect.getValue();
  } catch (TCLAP::ArgException& e) {
    quor::declarationFailed(e, *_comm);
  }
  // Runs once all values are in _cl, so nothing is loaded with options that fail the checks.
  CheckOptions();
}

// Reports only the first rule broken. The float tests are written as !(x > 0) so that a NaN is
// refused along with zero and negative values.
void quorSA2::CheckOptions() {
  // Every process reads the same command line, so all decide alike and leave
  // together; only one of them says why.
  std::ostringstream why;
  if (_cl.nMinPts < 2)
    // Anchors one point apart would be cut into a fascicle of no segment.
    why << "The option --minpts must be at least 2 (given " << _cl.nMinPts << ").";
  else if (!(_cl.fDiameter > 0.0f))
    // A thin voxelisation does not give the candidates the tube's point count.
    why << "The option --diameter must be greater than 0 mm (given " << _cl.fDiameter << ").";
  else if (!(_cl.fStd > 0.0f))
    // The misfit divides by the noise variance.
    why << "The option --std must be greater than 0 (given " << _cl.fStd << ").";
  else if (_cl.nVox == 0)
    why << "The option --vox must be at least 1 (given 0).";
  if (why.str().empty()) return;
  if (isMaster()) std::cerr << why.str() << std::endl;
  quor::finishAndExit(*_comm, 1);
}

// Loads what the search reads, in an order that matters: the observation determines the number of
// voxel groups, and that number must be known before the index is loaded.
void quorSA2::Init() {
  std::ostream* log = masterLog();
  quor::seedFromClock(_rank, _size, log != nullptr);
  if (log) *log << "Loading observation parameters..." << std::endl;
  quor::loadObservation(I, _cl);
  // Assigned after loadObservation, so the diffusivities given as options are the ones that stand.
  I.dDcsf = _cl.fDc;
  I.dDl = _cl.fDl;
  I.dDr = _cl.fDr;
  I.dDgm = _cl.fDg;

  const unsigned int N = I.getNumVoxGroups(_cl.nVox);
  // Sets the number of groups the index file has to match; a file holding another number comes
  // back from the load as WrongCount.
  _walk.setGroupCount(N);
  // Each process opens the index of its own rank, for example voxels/vox_2.off for rank 2.
  LoadOffFile(quorVoxelGroupIndex::fileName(_cl.strOutDir, _rank).c_str());
  _walk.start();

  if (log) {
    *log << "SA Parameters: " << std::endl;
    *log << "Num Vox Grps:  " << N << std::endl;
    *log << "Vox / Grp:     " << _cl.nVox << std::endl;
    *log << "WM Diameter:   " << _cl.fDiameter << std::endl;
    *log << "Dcsf: " << _cl.fDc << std::endl;
    *log << "Dgm: " << _cl.fDg << std::endl;
    *log << "Dl: " << _cl.fDl << std::endl;
    *log << "Dr: " << _cl.fDr << std::endl;
    *log << "Target WM frac: " << _cl.fFrac << std::endl;
    *log << "Target WM frac weight: " << _cl.fFracWeight << std::endl;
    *log << "Min Points: " << _cl.nMinPts << std::endl;
    *log << "Convergence Q: " << _cl.fConvError << std::endl;
    *log << "Convergence Run-length: " << _cl.nConvRunLength << std::endl;
  }
}

void quorSA2::LoadOffFile(const char* name) {
  _indexName = name;
  // Cleared first, so that after a successful load no problem from an earlier one remains.
  _indexProblem.clear();
  std::string message;
  // An index that cannot be used leaves every group empty; the walk then
  // stops the run, and says there which file is at fault and why.
  switch (_walk.load(name, message)) {
    case quorVoxelGroupIndex::Status::Ok:
      break;
    // Printed by whichever process meets it, not just the master, since each reads a different
    // file. The stored text adds the file name, which this message lacks.
    case quorVoxelGroupIndex::Status::WrongCount:
      std::cerr << message << std::endl;
      _indexProblem = "Voxel-group index " + _indexName + ": " + message + ".";
      break;
    // The other failure messages already name the file, so they are kept unchanged.
    default:
      _indexProblem = message;
  }
}

// The cache and the total start afresh together: S.init and addModelFascicles are handed both, and
// a total left from an earlier cache would not belong to the new one.
void quorSA2::InitScoreCache(const quorData& d) {
  volScore = quor::newScoreCache(d);
  dSumQ = 0.0;
}

// Scores the starting model in two stages: S.init works from the observations alone, then
// addModelFascicles brings in the fascicles whose ids were loaded from the model file. The score
// is logged after each stage, so the log shows what the fascicles changed.
void quorSA2::InitModel(const quorData& d) {
  std::ostream* log = masterLog();
  if (log) *log << "PDB Loading and Initialization ... " << std::endl;
  double t0 = now();
  const std::string file = quor::modelFileName(_cl.strOutDir);
  quor::loadModelIds(_pdbMan, file);
  const std::size_t n = _pdbMan.getNumPathwayPIDs();
  if (log) {
    *log << "PDB " << file << " Init took " << static_cast<float>(now() - t0) << "s." << std::endl;
    *log << "PDB has " << n << " fascicles." << std::endl;
  }
  InitScoreCache(d);
  if (log) *log << "Setting model parameters from observations and calculating initial score..." << std::endl;
  // Not restarted before the fascicles are added, so the second time logged covers both stages.
  t0 = now();
  S.init(d, volScore.get(), dSumQ, log != nullptr);
  if (log) {
    // Fixed with two decimals from here on, for every later number.
    *log << std::fixed << std::setprecision(2) << "Model score: " << dSumQ << std::endl;
    *log << "Initial score calculation took " << static_cast<float>(now() - t0) << "s." << std::endl;
    *log << "Loading current model..." << std::endl;
  }
  quor::addModelFascicles(S, _pdbMan, d, volScore.get(), dSumQ, _cl.fDiameter, file, log != nullptr);
  if (log) {
    *log << "Model score: " << dSumQ << std::endl;
    *log << "Initial score calculation took " << static_cast<float>(now() - t0) << "s." << std::endl;
  }
  // Only now may the ids go, as addModelFascicles is given _pdbMan to work from.
  _pdbMan.clearPathwayPIDs();
}

// Stores the score as exactly eight big-endian bytes, the form ReadScoreFile accepts on a machine
// of either byte order. error is set only on failure.
bool quorSA2::WriteScoreFile(const std::string& name, double score, std::string& error) {
  unsigned char bytes[8];
  kelvane::storeBE<double>(bytes, score);
  kelvane::AtomicFileWriter out(name);
  // The commit is tried only after a complete write; a failure of either falls through to the
  // error below.
  if (out.write(bytes, sizeof bytes) && out.commit()) return true;
  error = out.error();
  return false;
}

double quorSA2::ReadScoreFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  // One byte more than a score needs, so that a file that is too long shows up as a count of 9. A
  // missing file gives 0 and a short one less than 8, and all of these return minus infinity.
  unsigned char bytes[9];
  in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
  if (in.gcount() != 8) return -std::numeric_limits<double>::infinity();
  return kelvane::loadBE<double>(bytes);
}

void EndMPI(quorSA2& alg, Timer& t) {
  // Waiting for all processes first makes the time reported include the slowest one. finalize
  // comes last because the barrier still needs the communicator.
  alg.comm().barrier();
  if (alg.isMaster()) std::cerr << "SA took " << t.elapsed() << "s." << std::endl;
  alg.comm().finalize();
}
