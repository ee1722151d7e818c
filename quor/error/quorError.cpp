/*
 * Scores a fascicle network against the observed volumes and writes the results as maps. Run
 * builds the model S, then takes the pathways it already holds, or adds those of this rank's
 * partition under the database root, or with no root scores the tensors. Both scoring methods work
 * on _volScore and _dSumQ, which later supply the error map and the printed score. ParseCmdLine
 * has to run first, since outputFiles and Run depend on the names and options it stores.
 */
#include "quorError.h"

#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>

#include <boost/make_shared.hpp>
#include <tclap/CmdLine.h>

#include "ProgressBar.h"
#include "quorCmdLine.h"
#include "quorStop.h"
#include "quorSubvolumeMap.h"

void quorError::ParseCmdLine(int argc, char** argv) {
  try {
    TCLAP::CmdLine cmd("Scoring fascicle network.", ' ', "0.1");
    TCLAP::ValueArg<std::string> fraction("", "fraction", "Volume fraction filename.", false, "", "filename", cmd);
    TCLAP::ValueArg<std::string> density("", "density", "Volume density filename.", false, "", "filename", cmd);
    TCLAP::ValueArg<std::string> error("e", "error", "Error filename.", false, "", "filename", cmd);
    TCLAP::ValueArg<std::string> pred("p", "pred", "Prediction image filename.", false, "", "filename", cmd);
    TCLAP::ValueArg<std::string> rwm("", "rwm", "Ratio WM2Non.", false, "", "filename", cmd);
    TCLAP::ValueArg<float> diameter("", "diameter", "Diameter of fascicle (mm).", false, 0.1f, "float", cmd);
    TCLAP::ValueArg<float> frac("f", "frac", "Target fraction of WM per voxel.", false, 200.0f, "float", cmd);
    TCLAP::ValueArg<float> fracWeight("w", "frac_weight", "Target fraction penalty weight of WM per voxel.", false,
                                      1.0f, "float", cmd);
    TCLAP::ValueArg<unsigned int> vox(
        "v", "vox", "Number of voxels per dimension per group,i.e., 3 will group 3x3x3 into a group.", false, 3,
        "unsigned int", cmd);
    TCLAP::ValueArg<std::string> sub("s", "sub",
                                     "Only run QUOR on the subvolume, i.e. minx,maxx,miny,maxy,minz,maxz NO SPACES.",
                                     false, "", "coords", cmd);
    // Made before the parse because it takes cmd; its values are copied out only afterwards.
    const quor::ObservationArgs files(cmd, false, false);
    quor::parseCommandLine(cmd, argc, argv, *_comm);

    files.copyTo(_cl);
    _cl.vSub = quor::parseSubBoxUnsigned(sub.getValue());
    _cl.nVox = vox.getValue();
    _cl.fDiameter = diameter.getValue();
    _cl.fFrac = frac.getValue();
    _cl.fFracWeight = fracWeight.getValue();
    _strFraction = fraction.getValue();
    _strDensity = density.getValue();
    _strError = error.getValue();
    _strPred = pred.getValue();
    _strRatioWM = rwm.getValue();
  } catch (TCLAP::ArgException& e) {
    quor::declarationFailed(e, *_comm);
  }
  // A tube of diameter 0 has no volume and a negative one a positive volume.
  // Every process decides alike, so all leave together.
  if (!(_cl.fDiameter > 0.0f)) {
    // The test is written as "not greater than 0" so that NaN is refused as well. Only rank 0
    // prints, but every process goes on to leave.
    if (_rank == 0)
      std::cerr << "The fascicle diameter --diameter must be greater than 0 mm (given " << _cl.fDiameter << ")."
                << std::endl;
    quor::finishAndExit(*_comm, 1);
  }
}

// Gives each rank its own file by putting the rank before a known image ending: "err.nii.gz" for
// rank 2 of 4 becomes "err_2.nii.gz". Other names get it at the end, so "map.txt" becomes
// "map.txt_2". A group of one keeps the name as given.
std::string quorError::rankFileName(const std::string& name, int rank, int size) {
  if (size <= 1) return name;
  static const char* const endings[] = {".nii.gz", ".hdr.gz", ".img.gz", ".nii", ".hdr", ".img"};
  std::string ending;
  for (const char* e : endings) {
    const std::size_t n = std::strlen(e);
    if (name.size() > n && name.compare(name.size() - n, n, e) == 0) {
      ending = e;
      break;
    }
  }
  return name.substr(0, name.size() - ending.size()) + "_" + std::to_string(rank) + ending;
}

// Lists the files of all ranks, not just this one's, so that the caller can lock the whole job's
// output: two names given on 4 ranks make 8 entries.
std::vector<std::string> quorError::outputFiles() const {
  std::vector<std::string> files;
  for (int rank = 0; rank < _size; ++rank)
    for (const std::string* name : {&_strRatioWM, &_strDensity, &_strFraction, &_strError, &_strPred})
      if (!name->empty()) files.push_back(rankFileName(*name, rank, _size));
  return files;
}

// An empty name counts as success, so a map that was not asked for does not fail the run.
template <class T>
bool quorError::saveMap(const char* prefix, const std::string& reference, const std::string& nameIn,
                        const DTIVolume<T>& map) {
  if (nameIn.empty()) {
    std::cerr << prefix << "skipped: no file name given." << std::endl;
    return true;
  }
  const std::string name = rankFileName(nameIn, _rank, _size);
  std::cerr << prefix << name << "..." << std::endl;
  std::string message;
  if (SaveSubvolumeIntoVolume(reference, name, map, _I.vSubCoords, message)) return true;
  std::cerr << message << std::endl;
  return false;
}

// Reads this rank's partition pathway by pathway, voxelises each one and adds it to S, which
// updates the score volume and the sum. False means that the partition could not be read properly,
// and S may then hold part of it.
bool quorError::SetModelFromRoot() {
  std::cerr << "No model so using root PDB..." << std::endl;
  quorPID cursor;
  _pdbMan.initIncPDBAccess(static_cast<short>(_rank), cursor);
  ProgressBar bar(40);
  bar.setLabel("Searched: ");
  double lastReport = _comm->wallTime();
  std::uint64_t k = 0, skipped = 0;
  // One voxelisation reused for every pathway: the model keeps ids only.
  auto vf = boost::make_shared<quorVoxFasc>();
  for (;;) {
    // Copied before the call below moves the cursor on, so id belongs to the pathway about to be
    // read.
    const quorPID id = cursor;
    std::unique_ptr<DTIPathway> pathway = _pdbMan.getNextIncPDBPathway(cursor);
    // Null ends the loop both at the end of the data and on a read failure; the status checked
    // after the loop tells them apart.
    if (!pathway) break;
    if (pathway->getNumPoints() < 2) {
      ++skipped;  // no tangent: nothing to voxelise
    } else {
      // If the model still shares this voxelisation, refilling it would change data in use, so a
      // new one is made.
      if (!vf.unique()) vf = boost::make_shared<quorVoxFasc>();
      QUOR_CHECK(quorVoxFasc::voxelizeThickFascicle(pathway.get(), _I, *vf, _cl.fDiameter));
      S.addFascicle(vf, spPID(new quorPID(id)), _I, _volScore.get(), _dSumQ);
    }
    // Skipped pathways count too: k is the number read, not the number added.
    ++k;
    if (_rank == 0) {
      const double now = _comm->wallTime();
      // Reports come at least 20 seconds apart, measured from the last one.
      if (static_cast<float>(now - lastReport) > 20.0f) {
        bar.report(static_cast<float>(k));
        std::cerr << "Time: " << now - lastReport << "s." << std::endl;
        lastReport = now;
      }
    }
  }
  if (skipped > 0) std::cerr << "Skipped " << skipped << " pathways of fewer than two points (no tangent)." << std::endl;
  // A missing partition is an empty network; one that is there but cannot
  // be read is not.
  switch (_pdbMan.lastStatus()) {
    case quorPDBManager::ReadStatus::Unreadable:
    case quorPDBManager::ReadStatus::Corrupt:
    case quorPDBManager::ReadStatus::OffsetRange:
    case quorPDBManager::ReadStatus::BadSegment:
      std::cerr << _pdbMan.lastError() << std::endl;
      return false;
    default:
      return true;
  }
}

void quorError::SetErrorFromTensors() {
  std::cerr << "No model or root so using tensors..." << std::endl;
  S.calcTensorScore(_I, _volScore.get(), _dSumQ, _rank == 0);
}

void quorError::Run() {
  S.CreateFromI(_I, _cl.fFrac, _cl.fFracWeight, _cl.fDiameter);
  _volScore.reset();
  _pdbMan.setPDBRoot(_cl.strPDBRoot);
  // _volScore was emptied above and must exist once this returns, because the scoring and the sign
  // change below both dereference it.
  InitModel(_I);

  const unsigned X = _I.nDim[0], Y = _I.nDim[1], Z = _I.nDim[2];
  // The volume holds one value per q-vector in each voxel. It is made only on request, and later
  // steps test the pointer to see whether a prediction is wanted.
  if (!_strPred.empty())
    _volPred = std::make_unique<DTIVolume<float>>(X, Y, Z, static_cast<unsigned>(_I.vQVecs.size()), _I.dVoxSize[0],
                                                  _I.dVoxSize[1], _I.dVoxSize[2], 0.0f);

  bool networkOk = true;
  // A model that already holds pathways needs neither fallback.
  if (_pdbMan.getNumPathwayPIDs() == 0) {
    if (!_cl.strPDBRoot.empty())
      networkOk = SetModelFromRoot();
    else
      SetErrorFromTensors();
  }
  if (!networkOk) {
    // Maps of a partly scanned partition would describe no network at all.
    std::cerr << "No maps written for partition " << _rank << "." << std::endl;
    // The status is stored and the method returns instead of exiting, so that main still reaches
    // EndMPI on this process.
    _exitStatus = 1;
    _volScore.reset();
    _volPred.reset();
    return;
  }

  for (unsigned z = 0; z < Z; ++z)
    for (unsigned y = 0; y < Y; ++y)
      for (unsigned x = 0; x < X; ++x) {
        // Scoring must be finished by now, since this flips the sign in place: a score of -2.5 is
        // saved as an error of 2.5.
        _volScore->setScalar(-_volScore->getScalar(x, y, z), x, y, z);  // from here on the error
        if (_volPred)
          S.getCachedForwardModel(x, y, z, static_cast<float>(_I.getI0(x, y, z)), _volPred->getVectorPtr(x, y, z));
      }

  // Every map is attempted; one that cannot be written fails the run.
  bool saved = true;
  // The &= operator still calls saveMap after an earlier failure, where && would skip it.
  if (!_strRatioWM.empty()) saved &= saveMap("Saving WM ratio file ", _cl.strI0, _strRatioWM, *S.volRatioWM);
  saved &= saveMap("Saving WM density file ", _cl.strI0, _strDensity, *S.volFascCount);
  saved &= saveMap("Saving WM fraction file ", _cl.strI0, _strFraction, *S.volFascVolume);
  saved &= saveMap("Saving error file ", _cl.strI0, _strError, *_volScore);
  if (_volPred) saved &= saveMap("Saving predicted DWI file ", _cl.strRaw, _strPred, *_volPred);
  if (!saved) _exitStatus = 1;
  std::cerr << "Finished saving model analysis files." << std::endl;
  if (_rank == 0) std::cerr << std::fixed << std::setprecision(2) << "Model score: " << _dSumQ << std::endl;
  _volScore.reset();
  _volPred.reset();
}
