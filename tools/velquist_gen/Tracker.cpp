/*
 * Runs a sampling job from parameters file to output file. Setup loads the volumes and parameters,
 * refuses settings under which no pathway could be accepted, and builds the generator, factory and
 * database. Generation then asks the generator for candidates until enough are accepted, collects
 * them in the database and writes them out in batches; a successful save empties the database
 * again. Setup must succeed before anything is generated, because later steps share its volumes,
 * parameters and generator. Failures are reported by a false (or -1) result with the message kept
 * in _error.
 */
#include "Tracker.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <climits>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>
#include <unistd.h>

#include "AtomicFileWriter.h"
#include "SaveRun.h"
#include "ByteOrder.h"
#include "DTIPathwayIO.h"
#include "DTIPdbAppendJournal.h"
#include "DTIRandomSeedGenerator.h"
#include "DTIRandomSeedGeneratorMask.h"

namespace {

// Must equal the number of statistic headers added in setupGenerator and of values set in
// innerGenerateLoop. checkExistingPdb compares a database's own count with it before appending.
constexpr int kNumStatistics = 2;

// A null source gives a shared empty list, so callers can bind the reference and loop over it
// without a null test. The list is static, so the reference outlives the call.
const std::vector<Vector3<float>>& voxelList(const DTIRandomSeedGeneratorMask* source) {
  static const std::vector<Vector3<float>> none;
  return source ? source->getVoxelList() : none;
}

// Follows the generator's own rounding, so checks here and growth there agree on a point's voxel:
// 2.7 gives 2, -0.3 gives -1. The range is tested before the cast because converting a double that
// does not fit is undefined; a value that is not a number fails both comparisons and gives -1.
long floorIndex(double v) {
  const double f = std::floor(v);
  return (f >= -1.0 && f < 2147483647.0) ? static_cast<long>(f) : -1;
}

// Number of listed voxels that lie in the volume and carry a distribution.
std::size_t voxelsWithDistribution(const DTIRandomSeedGeneratorMask* source, const DTIVolume<float>* pdf) {
  std::size_t n = 0;
  for (const Vector3<float>& v : voxelList(source))
    if (SequentialTrackGenerator::voxelHasDistribution(pdf, floorIndex(v.x), floorIndex(v.y), floorIndex(v.z))) ++n;
  return n;
}

std::string voxelText(const Vector3<float>& v) {
  std::ostringstream os;
  os << "[" << v.x << "," << v.y << "," << v.z << "]";
  return os.str();
}

}  // namespace

Tracker::Tracker(std::ostream& log) : _log(log) {}

Tracker::~Tracker() { cleanupGenerator(); }

// The result is false whatever the message, so a check can end with "return fail(...)". A later
// failure replaces the message of an earlier one.
bool Tracker::fail(const std::string& message) {
  _error = message;
  return false;
}

// The length is tested first: for a name shorter than the ending, the unsigned subtraction would
// wrap and compare would throw. The match is case-sensitive.
bool Tracker::isPdbName(const std::string& name) {
  const std::string ending = ".pdb";
  return name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

// The mark counts anywhere in the string, directories included. Writing in saveStream and reading
// back in getLastSavedID both ask here, so one name gives the same record form both ways.
bool Tracker::isCompressedName(const std::string& name) { return name.find(".SBfloat") != std::string::npos; }

// The mode flags are stored before anything is loaded because setupGenerator and its checks read
// them from the members, not from arguments.
bool Tracker::setupFromOptionsFile(const std::string& paramsFile, const std::string& outFile, bool voxelMode,
                                   bool isPdb, bool verbose, bool axial, bool appendToFile) {
  _outFile = outFile;
  _paramsFile = paramsFile;
  _voxelMode = voxelMode;
  _isPdb = isPdb;
  _verbose = verbose;
  _axial = axial;
  _appendToFile = appendToFile;
  _numSaves = 0;

  if (verbose) _log << "Fetching parameters from disk ... (file: " << paramsFile << ")\n";
  _tData = std::make_unique<DTITrackingData>();
  std::string error;
  if (!_format->loadTrackingData(*_tData, paramsFile, voxelMode, verbose, error)) return fail(error);
  _tParams = _tData->_params;
  return setupGenerator();
}

// Runs before the other checks, which use all three volumes without testing for null. The pdf
// comes first because the other two are measured against its grid.
bool Tracker::checkVolumes() {
  const DTIVolume<float>* pdf = _tData->_pdfVol;
  const DTIVolume<float>* wm = _tData->_wmVol;
  const DTIVolume<float>* roi = _tData->_voiMaskVol;
  // A volume that is not there is named with the key of the parameters file
  // that gave its name.
  const auto missing = [&](const char* message, const char* key, const std::string& name) {
    return fail(std::string(message) + "\nTracking parameters file " + _paramsFile + ": \"" + key + ":\" names " +
                name + ", which cannot be read.");
  };
  const DTITractParamsFile& p = *_tParams;
  if (!pdf) return missing("Tracker failing because there is no pdf image!", "PDF Filename", p._pdf_filename);
  if (!SequentialTrackGenerator::hasPDFLayout(pdf))
    return fail("FATAL: PDF parameters image does not have the right dimensions.");
  if (!wm) return missing("Tracker failing because there is no white matter image!", "WM Mask Filename", p._wm_filename);
  if (!roi)
    return missing("Tracker failing because there is no VOI mask image!", "ROI Mask Filename", p._voi_mask_filename);
  for (const DTIVolume<float>* v : {wm, roi}) {
    // Growth holds positions in voxel coordinates of the pdf and looks up the other volumes with
    // the same indices, so a different size would read the wrong voxel or none.
    if (v->iDim != pdf->iDim || v->jDim != pdf->jDim || v->kDim != pdf->kDim || v->lDim < 1)
      return fail("The white matter, VOI mask and pdf images must share one grid.");
  }
  for (int a = 0; a < 3; ++a) {
    // Written as a negated comparison so that a size that is not a number is refused too. The
    // generator divides the step by this size, and getLastSavedID divides stored points by it.
    if (!(pdf->voxSize[a] > 0.0) || !std::isfinite(pdf->voxSize[a]))
      return fail("The pdf image's voxel size must be positive.");
  }
  return true;
}

// Refuses values with which the sampling loop could only reject candidates. It relies on
// checkVolumes having passed, since the step is compared with the pdf's extent.
bool Tracker::checkParameters() {
  const DTITractParamsFile& p = *_tParams;
  // The spacing is the divisor of the remainder tests in innerGenerateLoop, where zero would be
  // undefined.
  if (p._save_out_spacing < 1) return fail("Save Out Spacing must be at least 1.");
  if (!(p._step_size > 0.0) || !std::isfinite(p._step_size))
    return fail("Step Size (mm) must be a positive number: pathways could not move.");
  // Every step ends a distance of the step from where it began: a step as
  // long as the image's diagonal leaves the image from anywhere.
  const DTIVolume<float>* pdf = _tData->_pdfVol;
  // For 100 x 100 x 60 voxels of 2 mm the sides are 200, 200 and 120 mm and the diagonal is about
  // 307 mm; a step of 307.5 mm is refused, one of 300 mm passes.
  const double diagonal = std::sqrt(std::pow(pdf->iDim * pdf->voxSize[0], 2) + std::pow(pdf->jDim * pdf->voxSize[1], 2) +
                                    std::pow(pdf->kDim * pdf->voxSize[2], 2));
  if (p._step_size >= diagonal) {
    std::ostringstream os;
    os << "Step Size (mm) " << std::setprecision(12) << p._step_size << std::setprecision(6) << " is not shorter than the image's extent (a diagonal of " << diagonal
       << " mm): every step would leave the image, so no pathway could be accepted.";
    return fail(os.str());
  }
  if (!(p._smoothness_kappa_s2k > 0.0) || !std::isfinite(p._smoothness_kappa_s2k))
    return fail("Local Path Segment Smoothness Standard Deviation gives a concentration the direction sampler "
                "cannot draw from.");
  // Every pathway's first step is measured as a turn of exactly 90 degrees.
  if (!(std::acos(0.0) <= p._angle_cutoff))
    return fail("Local Path Segment Angle Cutoff must be at least 90 degrees: every first step turns by 90 "
                "degrees, so no pathway could be accepted.");
  // goGrow rejects fewer points than the minimum and also a count that reaches the maximum. With a
  // minimum of 10 and a maximum of 11 only pathways of exactly 10 points remain; with both at 10
  // there are none.
  if (p._max_nodes <= p._min_nodes)
    return fail("Max Pathway Nodes (" + std::to_string(p._max_nodes) + ") must be above Min Pathway Nodes (" +
                std::to_string(p._min_nodes) + "): no pathway could be accepted.");
  if (p._max_nodes <= 2)
    return fail("Max Pathway Nodes must be at least 3: a pathway of one step already reaches the limit.");
  return true;
}

// Goes from cheap to costly: a settled journal, the header fields, then the whole file. Recovery
// has to come before the file is opened, because it may change what the file holds.
bool Tracker::checkExistingPdb() {
  // Appending needs a version-2 database with this program's two statistics;
  // finding out after sampling would lose every pathway of the run. An
  // append that a crash stopped is settled first.
  const std::string refuse = "Cannot append to " + _outFile + ": ";
  // The text serves both outcomes: a notice for the log when recovery worked, the error message
  // when it did not.
  std::string settled;
  const bool recovered = DTIPdbAppendJournal::recover(_outFile, settled);
  if (!settled.empty() && recovered) _log << settled << "\n";
  if (!recovered) return fail(settled);
  std::ifstream in(_outFile, std::ios::binary);
  if (!in) return fail(refuse + "it cannot be opened for reading.");
  // Long enough for the header length in bytes 0 to 3 and the statistics count in bytes 132 to
  // 135.
  unsigned char head[136];
  if (!in.read(reinterpret_cast<char*>(head), sizeof head))
    return fail(refuse + "it is too short for a pathway database.");
  const std::int32_t H = kelvane::loadLE<std::int32_t>(head);
  const std::int32_t S = kelvane::loadLE<std::int32_t>(head + 132);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // The version fills the last four bytes of the header, so a length of 144 puts it at bytes 140
  // to 143, past the fields already read. The length is widened before 4 is added, so a huge value
  // in a damaged file cannot overflow.
  if (H < 144 || static_cast<std::streamoff>(H) + 4 > size)
    return fail(refuse + "it is not a version-2 pathway database.");
  unsigned char versionBytes[4];
  in.seekg(H - 4);
  std::string why;
  // The version is decoded only if the read worked. After a failed read the reason is still empty,
  // which selects the general message.
  if (!in.read(reinterpret_cast<char*>(versionBytes), 4) ||
      !_format->canAppendToPdb(kelvane::loadLE<std::int32_t>(versionBytes), why))
    return fail(refuse + (why.empty() ? "it is not a version-2 pathway database." : why));
  if (S != kNumStatistics)
    return fail(refuse + "it holds " + std::to_string(S) + " statistics per pathway, this program writes " +
                std::to_string(kNumStatistics) + ".");
  if (!DTIPathwayIO::countAndTableAgree(_outFile.c_str(), why)) return fail(refuse + why + ".");
  // Every pathway it holds is checked as a reader of the finished file will.
  if (!_format->readsWholePdb(_outFile, why)) return fail(refuse + why);
  return true;
}

// Needs the generator's start sources, so setupGenerator calls it last. Passing does not prove
// that a pathway exists, only that none of these obstacles rules it out; giveUp covers the rest at
// run time.
bool Tracker::checkRegions() {
  const DTIVolume<float>* pdf = _tData->_pdfVol;
  if (_voxelMode) {
    // In this mode each labelled voxel is a start in its own job and an end in the others.
    // generatePathways relabels the start voxel, so a pathway cannot end where it began and a
    // second usable voxel is needed.
    if (voxelsWithDistribution(_tData->_start_seeds, pdf) < 2)
      return fail("Voxelwise generation needs at least two labelled voxels with an orientation distribution: "
                  "no pathway could be accepted.");
    return checkWhiteMatter();
  }
  if (!_generator->_start_gen && !_generator->_end_gen)
    return fail("Tracker failing because there is no place to start!");
  const struct {
    const DTIRandomSeedGeneratorMask* source;
    int label;
  } regions[2] = {{_tData->_start_seeds, _tData->_start_voi}, {_tData->_end_seeds, _tData->_stop_voi}};
  // Every pathway runs from one region to the other and must end in a voxel
  // with a distribution, so both regions need one.
  for (const auto& r : regions) {
    const std::string label = std::to_string(r.label);
    if (voxelList(r.source).empty())
      return fail("The VOI mask has no voxel labelled " + label + ": no pathway could join the two regions.");
    if (voxelsWithDistribution(r.source, pdf) == 0)
      return fail("No voxel labelled " + label +
                  " carries an orientation distribution that the direction sampler can draw from (finite values, "
                  "axes of finite length): no pathway could join the two regions.");
  }
  return checkWhiteMatter();
}

bool Tracker::oneStepJoinsTheRegions() const {
  // A pathway of two points is a seed and one step that lands in the region
  // the pathway heads for: some start voxel and some end voxel (both with a
  // distribution) must lie a step apart. Directions are drawn from the whole
  // sphere, so any distance between the nearest and the farthest points of
  // the two voxels can be stepped.
  const DTIVolume<float>* pdf = _tData->_pdfVol;
  const double step = _tParams->_step_size;
  const auto usable = [&](const Vector3<float>& v) {
    return SequentialTrackGenerator::voxelHasDistribution(pdf, floorIndex(v.x), floorIndex(v.y), floorIndex(v.z));
  };
  const auto joins = [&](const std::vector<Vector3<float>>& from, const std::vector<Vector3<float>>& to) {
    // Regions this large are taken as joined rather than searched pair by pair.
    if (static_cast<double>(from.size()) * static_cast<double>(to.size()) > 1e8) return true;
    for (const Vector3<float>& a : from) {
      if (!usable(a)) continue;
      for (const Vector3<float>& b : to) {
        // Voxel mode passes one list as both arguments, so equal addresses mean the same voxel,
        // which is no end for its own pathways.
        if (&a == &b || !usable(b)) continue;
        double nearest = 0, farthest = 0;
        for (int axis = 0; axis < 3; ++axis) {
          // Two voxels n apart along an axis have points from n - 1 to n + 1 voxels apart. With 2
          // mm voxels and a gap of 3 along x alone, the nearest points are 4 mm apart and the
          // farthest sqrt(64 + 4 + 4), about 8.5 mm, so a 5 mm step joins them and a 3 mm step
          // does not.
          const double gap = std::fabs(static_cast<double>(a[axis]) - b[axis]);  // whole voxels apart
          const double size = pdf->voxSize[axis];
          nearest += std::pow(std::max(0.0, gap - 1) * size, 2);
          farthest += std::pow((gap + 1) * size, 2);
        }
        if (std::sqrt(nearest) <= step && step <= std::sqrt(farthest)) return true;
      }
    }
    return false;
  };
  const auto& starts = voxelList(_tData->_start_seeds);
  const auto& ends = voxelList(_tData->_end_seeds);
  // Voxel mode has no start source yet at this point, so its labelled voxels are paired among
  // themselves. Otherwise a direction counts only if its starting region is allowed to give seeds.
  if (_voxelMode) return joins(starts, starts);
  return (_generator->_start_gen && joins(starts, ends)) || (_generator->_end_gen && joins(ends, starts));
}

bool Tracker::checkWhiteMatter() {
  // An accepted pathway has at least "Min Pathway Nodes" and fewer than "Max
  // Pathway Nodes" points. One of more than two points passes, after its
  // first step, through voxels that stop nothing: white matter above the
  // threshold, a label that is neither negative nor the label of the region
  // it heads for, and a distribution to draw the next step from.
  const bool twoPoints = _tParams->_min_nodes <= 2;
  // A pathway of three points is accepted only when the limit is above three, because reaching the
  // limit rejects it.
  const bool morePoints = _tParams->_max_nodes >= 4;
  const DTIVolume<float>* pdf = _tData->_pdfVol;
  const DTIVolume<float>* wm = _tData->_wmVol;
  const DTIVolume<float>* roi = _tData->_voiMaskVol;
  const double threshold = _tParams->_wm_threshold;
  const bool towardsEnd = _voxelMode || _generator->_start_gen;  // pathways that end in the end region
  const bool towardsStart = !_voxelMode && _generator->_end_gen;   // pathways that end in the start region
  bool aboveThreshold = false;
  float largest = -std::numeric_limits<float>::infinity();
  for (unsigned k = 0; k < wm->kDim; ++k)
    for (unsigned j = 0; j < wm->jDim; ++j)
      for (unsigned i = 0; i < wm->iDim; ++i) {
        const float w = wm->getScalar(i, j, k, 0);
        // A value that is not a number never becomes the largest and never passes the threshold
        // test below. If no voxel gives a usable maximum, it stays at minus infinity and the
        // message leaves it out.
        if (w > largest) largest = w;
        if (!(w > threshold)) continue;
        aboveThreshold = true;
        const int label = DTITrackingData::labelOf(roi->getScalar(i, j, k, 0));
        if (label < 0) continue;
        // In voxel mode every labelled voxel is an end, but the start voxel
        // of each job is a start: any label may be passed through.
        const bool passable = _voxelMode || (towardsEnd && label != _tData->_stop_voi) ||
                              (towardsStart && label != _tData->_start_voi);
        if (morePoints && passable && SequentialTrackGenerator::voxelHasDistribution(pdf, i, j, k)) return true;
      }
  // Tried after the voxel scan because the pair search can be far longer, and the scan returns at
  // its first suitable voxel.
  if (twoPoints && oneStepJoinsTheRegions()) return true;
  std::ostringstream os;
  if (!morePoints) {
    os << "With Max Pathway Nodes " << _tParams->_max_nodes << " only pathways of two points could be accepted";
  } else if (!aboveThreshold) {
    os << "WM Mask Threshold " << threshold << " is at or above every value of the white matter volume";
    if (largest > -std::numeric_limits<float>::infinity()) os << " (the largest is " << largest << ")";
    os << ": no pathway of more than two points could pass through white matter";
  } else {
    os << "No voxel whose white matter lies above the WM Mask Threshold " << threshold
       << " carries an orientation distribution outside the region pathways end in: no pathway of more than two "
          "points could pass through white matter";
  }
  if (twoPoints)
    os << ", and no single step of Step Size (mm) " << _tParams->_step_size << " joins the two regions";
  os << ".";
  return fail(os.str());
}

// Takes the offset column of the image's voxel-to-space matrix, preferring the sform when its code
// is set and the qform otherwise. Rotation and scale are not used. Both callers negate the result.
void Tracker::pdfTranslation(double out[3]) const {
  const DTIVolume<float>* pdf = _tData->_pdfVol;
  const auto& T = pdf->sform_code >= 1 ? pdf->sto_xyz : pdf->qto_xyz;
  for (int r = 0; r < 3; ++r) out[r] = T[r][3];
}

bool Tracker::checkOutputIsNotAnInput() {
  // The output is appended to when it exists: it must not be one of the inputs.
  const DTITractParamsFile& p = *_tParams;
  // The comparison is by file identity, so another spelling of the path or a symbolic link is
  // caught as well. An output that does not exist yet gives false or an error, and both let it
  // pass.
  for (const std::string& input : {_paramsFile, p._pdf_filename, p._wm_filename, p._voi_mask_filename}) {
    std::error_code ec;
    if (!input.empty() && std::filesystem::equivalent(_outFile, input, ec) && !ec)
      return fail("The output file " + _outFile + " is one of the input files.");
  }
  return true;
}

// The checks come before any object is built, so a refused setup leaves the output unsampled and
// the generator only ever gets volumes of matching size.
bool Tracker::setupGenerator() {
  if (!_tData || !_tParams) return fail("Failed to load tracking parameters.");
  if (!checkVolumes() || !checkParameters() || !checkOutputIsNotAnInput()) return false;
  if (_isPdb && _appendToFile && !checkExistingPdb()) return false;

  DTIVolume<float>* pdf = _tData->_pdfVol;
  _factory = std::make_unique<DTIPathwayFactory>();
  _database = std::make_unique<DTIPathwayDatabase>();

  const float voxelSize[3] = {static_cast<float>(pdf->voxSize[0]), static_cast<float>(pdf->voxSize[1]),
                              static_cast<float>(pdf->voxSize[2])};
  _database->setVoxelSize(voxelSize);
  const unsigned int dims[3] = {pdf->iDim, pdf->jDim, pdf->kDim};
  _database->setSceneDimension(dims);
  _database->addAlgorithmHeader(new DTIPathwayAlgorithmHeader("Velquist"));
  double t[3];
  pdfTranslation(t);
  // Written row by row, so the negated offsets land in elements 3, 7 and 11. An image offset of
  // (-90, -126, -72) is stored as 90, 126, 72.
  const double xform[16] = {1, 0, 0, -t[0], 0, 1, 0, -t[1], 0, 0, 1, -t[2], 0, 0, 0, 1};
  _database->setTransformMatrix(xform);
  _database->clearStatisticHeaders();
  // The order fixes the positions: innerGenerateLoop stores the time at 0 and the candidate count
  // at 1.
  _database->addStatisticHeader(new DTIPathwayStatisticHeader("Time", "NA", false, 0));
  _database->addStatisticHeader(new DTIPathwayStatisticHeader("Num. paths to first accepted", "NA", false, 1));

  _generator = std::make_unique<SequentialTrackGenerator>(_factory.get(), _tData->_voiMaskVol, _tData->_wmVol,
                                                          pdf, _tParams->_step_size,
                                                          _tParams->_smoothness_kappa_s2k);
  _generator->setLog(&_log);
  _generator->_max_nodes = _tParams->_max_nodes;
  _generator->_min_nodes = _tParams->_min_nodes;

  // Voxel mode leaves both sources null; generatePathways installs one for each voxel job. With
  // one source set, seeds come from that region alone; with both, the generator picks a side for
  // each candidate.
  if (!_voxelMode) {
    // One probe draw from each region's source (an empty list gives x = -1).
    Vector3<float> probe;
    _tData->_start_seeds->getNextSeed(probe);
    if (_tParams->_start_is_seed && probe.x > -1) _generator->_start_gen = _tData->_start_seeds;
    _tData->_end_seeds->getNextSeed(probe);
    if (_tParams->_end_is_seed && probe.x > -1) _generator->_end_gen = _tData->_end_seeds;
  }
  _generator->_start_voi = static_cast<unsigned>(_tData->_start_voi);
  _generator->_stop_voi = static_cast<unsigned>(_tData->_stop_voi);
  _generator->_wm_threshold = _tParams->_wm_threshold;
  _generator->_angle_cutoff = _tParams->_angle_cutoff;
  _generator->_axial = _axial;
  return checkRegions();
}

// An index outside the voxel list means an ordinary run between the regions. A valid index limits
// the seeds to that voxel for the length of the call.
bool Tracker::generatePathways(float timeLimit, int voxelIndex) {
  _timedOut = false;
  if (!_generator) return fail("The tracker has not been set up.");
  const std::vector<Vector3<float>>& voxels = voxelList(_tData->_start_seeds);
  if (voxelIndex < 0 || static_cast<std::size_t>(voxelIndex) >= voxels.size()) return innerGenerateLoop(timeLimit);

  const Vector3<float> v = voxels[static_cast<std::size_t>(voxelIndex)];
  const long i = floorIndex(v.x), j = floorIndex(v.y), k = floorIndex(v.z);
  DTIVolume<float>* roi = _tData->_voiMaskVol;
  if (!SequentialTrackGenerator::voxelHasDistribution(_tData->_pdfVol, i, j, k) || !roi->contains(i, j, k)) {
    // No seed could ever be drawn there.
    _log << "Warning: Skipping voxel " << voxelText(v) << " because it carries no orientation distribution.\n";
    // A skipped voxel counts as success, so a caller going through the voxels can carry on with
    // the next.
    return true;
  }
  const unsigned ui = static_cast<unsigned>(i), uj = static_cast<unsigned>(j), uk = static_cast<unsigned>(k);
  assert(DTITrackingData::labelOf(roi->getScalar(ui, uj, uk)) == _tData->_stop_voi &&
         "_tData->_voiMaskVol->getScalar(v[0],v[1],v[2])==_tData->_stop_voi");

  // The box lives on the stack, so the generator's start source must be put back before this
  // function returns.
  DTIRandomSeedGenerator box(v + Vector3<float>(0.5f, 0.5f, 0.5f), Vector3<float>(1, 1, 1));
  DTISeedGenerator* const previous = _generator->_start_gen;
  _generator->_start_gen = &box;
  // The generator reads this same volume, so the new label takes effect at once: the voxel now
  // counts as the start, not as an end. It is restored after the loop whether or not that
  // succeeded, since later jobs need this voxel as an end.
  roi->setScalar(static_cast<float>(_tData->_start_voi), ui, uj, uk);
  const bool ok = innerGenerateLoop(timeLimit);
  roi->setScalar(static_cast<float>(_tData->_stop_voi), ui, uj, uk);
  _generator->_start_gen = previous;
  return ok;
}

// Each turn of the outer loop yields one accepted pathway, drawing candidates until one passes.
// Results are saved after every S pathways and once more for the remainder: 250 samples with a
// spacing of 100 are saved after 100, 200 and 250.
bool Tracker::innerGenerateLoop(float timeLimit) {
  _timedOut = false;
  if (!_generator) return fail("The tracker has not been set up.");
  const long long N = _tParams->_desired_samples;
  const long long S = _tParams->_save_out_spacing;
  for (long long j = 0; j < N; ++j) {
    if (!_voxelMode && j % S == 0 && _verbose)
      _log << "Sampling pathways ... " << (100 * j) / N << "% done.\n";

    // std::clock counts processor time, so both the time limit and the stored time leave out
    // waiting.
    const std::clock_t t0 = std::clock();
    long long count = 0;
    unsigned long long failed = 0;
    float elapsed = 0.0f;
    DTIPathwayInterface* c = nullptr;
    do {
      c = _generator->generatePathway();
      // The generator clears this flag at the start of each candidate, so it describes the one
      // just drawn. The accepted candidate is counted too, which makes 1 the smallest stored
      // value.
      if (_generator->_reached_end_test) ++count;
      if (!c) {
        // The count starts again for each pathway, so the bound applies to rejections in a row. It
        // is tested for equality after the increment, so a bound of 0 is not met and leaves the
        // search unlimited.
        if (++failed == _maxFailedSeeds) return giveUp(j, N);
        if (_verbose && failed % kFailedSeedsProgressStep == 0)
          _log << "Sampling pathway " << j + 1 << " of " << N << ": " << failed
               << " seeds tried so far without an accepted pathway...\n";
      }
      elapsed = static_cast<float>(static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC);
      // Tested after each candidate, so one accepted just past the limit is dropped too, and has
      // to be deleted here because the generator handed over ownership. The result is still true;
      // _timedOut tells the caller what happened.
      if (timeLimit > 0 && elapsed > timeLimit) {
        delete c;
        _timedOut = true;
        _log << "Warning: Time limit of " << timeLimit << "s reached before a pathway was accepted; "
             << "nothing more is sampled in this job.\n";
        return true;
      }
    } while (!c);

    // The slots must exist before the two values are set.
    c->initializePathStatistics(kNumStatistics, _database->getStatisticHeaders(), false);
    c->setPathStatistic(0, elapsed);
    c->setPathStatistic(1, static_cast<double>(count));
    _database->addPathway(static_cast<DTIPathway*>(c));
    if ((j + 1) % S == 0 && !savePathways()) return false;
    // The limit covers only the wait for the first pathway: once one is accepted, a negative limit
    // turns the test off for the rest of this call.
    timeLimit = -1;
  }
  if (_database->getNumFibers() > 0) return savePathways();
  return true;
}

// Saves what is already accepted before reporting, so a long run that gets stuck does not lose its
// unsaved batch. The result is false either way.
bool Tracker::giveUp(long long sample, long long desired) {
  std::ostringstream os;
  os << "No pathway was accepted in " << _maxFailedSeeds << " seeds in a row (pathway " << sample + 1 << " of "
     << desired << (_voxelMode ? " of this voxel" : "") << "); giving up. Likely causes: the regions lie farther "
     << "apart than Max Pathway Nodes steps of Step Size (mm) reach, the white matter above the WM Mask Threshold "
     << "does not join them, the Local Path Segment Angle Cutoff is too tight for the way between them, or the "
     << "orientations lead elsewhere (--max-failed-seeds sets the bound).";
  // Read before the save, which empties the database.
  const std::size_t held = _database->getNumFibers();
  if (held > 0 && !savePathways())
    return fail(os.str() + " The " + std::to_string(held) + " pathway(s) accepted since the last save could not "
                "be kept: " + _error);
  if (_numSaves > 0 || held > 0) os << " The pathways accepted before are kept in " << _outFile << ".";
  return fail(os.str());
}

// The first save creates the file; later ones add to it. The database is put together in memory
// first, so a failure while formatting never touches the output.
bool Tracker::savePdb() {
  if (_appendToFile) {
    if (!_format->appendPdb(_database.get(), _outFile))
      return fail("Cannot append to output file " + _outFile);
    return true;
  }
  double acpc[3];
  pdfTranslation(acpc);
  for (double& a : acpc) a = -a;
  std::ostringstream buffer;
  if (!_format->writePdb(_database.get(), buffer, acpc))
    return fail("Cannot write output file " + _outFile);
  kelvane::AtomicFileWriter out(_outFile);
  if (!out.ok()) return fail("Cannot open output file " + _outFile + ": " + out.error());
  const std::string bytes = buffer.str();
  if (!out.write(bytes.data(), bytes.size()) || !out.commit())
    return fail("Cannot write output file " + _outFile + ": " + out.error());
  // Without this the next save would replace the file with its own batch alone.
  _appendToFile = true;
  return true;
}

// Appends the held pathways as one block and, if the write fails, cuts the file back to its former
// length.
bool Tracker::saveStream() {
  std::ostringstream buffer;
  if (!_format->writeStream(_database.get(), buffer, isCompressedName(_outFile)))
    return fail("Cannot write output file " + _outFile);
  // An append that does not sync at once keeps the stream's synced length
  // first: a power cut takes the stream back there, never into a record.
  std::string unkept;
  const bool unsynced = !kelvane::SaveRun::syncDue() && kelvane::SaveRun::keepSyncedLength(_outFile, unkept);
  std::FILE* out = std::fopen(_outFile.c_str(), "ab");
  if (!out) return fail("Cannot open output file " + _outFile + ": " + std::strerror(errno));
  // The position after opening for append is not fixed until a seek, so the end is sought
  // explicitly. A value of -1 means it is unknown, and then nothing is cut later.
  const off_t oldEnd = std::fseek(out, 0, SEEK_END) == 0 ? ::ftello(out) : -1;
  const std::string bytes = buffer.str();
  // Cleared so that a short write which sets no error is not reported with a stale reason.
  errno = 0;
  // fwrite may only fill the buffer; a full disk can first show up in the flush.
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
  int reason = ok ? 0 : errno;
  std::string unsyncedError;
  if (ok && !kelvane::SaveRun::syncOrDefer(_outFile, ::fileno(out), unsyncedError, unsynced)) {
    std::fclose(out);
    return fail("Cannot write output file " + _outFile + " (" + unsyncedError + ")");
  }
  // The file is closed even after a failed write, but an error from closing is recorded only when
  // no earlier one exists, so the first cause is reported.
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  if (!ok) {
    // A partial record would misalign every record appended after it.
    if (oldEnd >= 0 && ::truncate(_outFile.c_str(), oldEnd) != 0)
      _log << "Warning: cannot cut " << _outFile << " back to its last whole record.\n";
    return fail("Cannot write output file " + _outFile + (reason ? std::string(": ") + std::strerror(reason) : ""));
  }
  return true;
}

// The database is emptied only after the write succeeded; after a failure the pathways stay held.
bool Tracker::savePathways() {
  if (!_database) return fail("The tracker has not been set up.");
  if (!(_isPdb ? savePdb() : saveStream())) return false;
  _database->removeAllPathways();
  ++_numSaves;
  return true;
}

// Finds the voxel to resume from by matching the first point of the last stored pathway to the
// voxel list. That voxel itself is returned, so its job runs again. The result is 0 when there is
// nothing to match and -1 on an error.
int Tracker::getLastSavedID() {
  if (!_tData || !_tData->_pdfVol) {
    fail("The tracker has not been set up.");
    return -1;
  }
  const std::vector<Vector3<float>>& voxels = voxelList(_tData ? _tData->_start_seeds : nullptr);
  std::size_t index = voxels.size();
  if (_isPdb) {
    _log << "Warning: Cannot start where we left off with .pdb format!\n";
    index = 0;
  } else {
    _log << "Opening " << _outFile << " to find last voxel processed...\n";
    std::ifstream in(_outFile, std::ios::binary);
    if (!in.is_open()) {
      fail("Cannot open pathway file " + _outFile);
      return -1;
    }
    const bool compressed = isCompressedName(_outFile);
    std::unique_ptr<DTIPathway> last;
    long long records = 0;
    std::streamoff goodEnd = 0;
    int status = 0;
    for (;;) {
      auto p = std::make_unique<DTIPathway>(2);
      status = _format->readStreamRecord(p.get(), in, compressed);
      if (status != 0) break;
      ++records;
      // Noted after each whole record, so when reading stops this is the length that keeps every
      // complete record.
      goodEnd = in.tellg();
      last = std::move(p);
    }
    // A record after whole ones that does not end early is damaged where it
    // lies: cutting there would drop the records after it.
    if (status == DTIPathwayIO::streamCorrupt && records > 0 && !in.eof()) {
      fail("Cannot resume from " + _outFile + ": pathway record " + std::to_string(records) +
           " (counting from 0) cannot be used; the file is left as it is.");
      return -1;
    }
    if (status == DTIPathwayIO::streamCorrupt && records > 0) {
      // An interrupted write leaves a partial record; new records appended
      // after it could not be read back. The job it belonged to runs again.
      in.close();
      std::error_code ec;
      const std::uintmax_t size = std::filesystem::file_size(_outFile, ec);
      _log << "Warning: " << _outFile << " ends with an incomplete pathway record; cutting the file to the "
           << records << " complete records (" << goodEnd << " of " << size << " bytes).\n";
      std::filesystem::resize_file(_outFile, static_cast<std::uintmax_t>(goodEnd), ec);
      if (ec) {
        fail("Cannot cut the incomplete record from " + _outFile + ": " + ec.message());
        return -1;
      }
    }
    if (!last || last->getNumPoints() < 1) {
      _log << "Warning: No pathway could be read from " << _outFile << "; starting from the first voxel.\n";
      index = 0;
    } else {
      _log << "Found last pathway of " << records << "pathways.\n";
      const Vector3<float> p = last->getPointV(0);
      const DTIVolume<float>* pdf = _tData->_pdfVol;
      // Stored points are voxel coordinates times the voxel size, so the division undoes that:
      // with 2 mm voxels, 91 mm gives 45.5 and index 45.
      const long x = floorIndex(p.x / pdf->voxSize[0]);
      const long y = floorIndex(p.y / pdf->voxSize[1]);
      const long z = floorIndex(p.z / pdf->voxSize[2]);
      _log << "First point: " << x << "," << y << "," << z << "\n";
      for (index = 0; index < voxels.size(); ++index) {
        const Vector3<float>& v = voxels[index];
        if (std::fabs(v.x - x) < 0.001 && std::fabs(v.y - y) < 0.001 && std::fabs(v.z - z) < 0.001) break;
      }
    }
  }
  // A search without a match leaves the index at the list's size, which becomes 0 here: sampling
  // starts from the first voxel.
  const int result = index < voxels.size() ? static_cast<int>(index) : 0;
  _log << "Returning startID " << result << "\n";
  return result;
}

// The stored count is unsigned and can exceed an int, so it is capped at INT_MAX. Without loaded
// parameters the result is -1.
int Tracker::getNumDesiredPaths() const {
  if (!_tParams) return -1;
  return _tParams->_desired_samples > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX
                                                                         : static_cast<int>(_tParams->_desired_samples);
}

// A negative count, or a call before the parameters are loaded, changes nothing.
void Tracker::setNumDesiredPaths(int n) {
  if (_tParams && n >= 0) _tParams->_desired_samples = static_cast<std::uint32_t>(n);
}

int Tracker::getNumStartLocs() const {
  if (!_tData) return 0;
  const std::size_t n = voxelList(_tData->_start_seeds).size();
  return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

// The generator holds plain pointers to the factory and the volumes, so it goes before them. The
// parameters come from the data object and are cleared along with it. A second call finds
// everything null and does nothing, so the destructor can follow an explicit cleanup.
void Tracker::cleanupGenerator() {
  _database.reset();
  _generator.reset();
  _factory.reset();
  if (_tData) _tData->cleanup();
  _tData.reset();
  _tParams = nullptr;
}
