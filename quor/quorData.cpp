#include "quorData.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>

#include "DTIMath.h"
#include "DTIVolumeGrid.h"
#include "DTIVolumeIO.h"
#include "quorFileCheck.h"
#include "quorStop.h"

namespace {

using VolumePtr = std::unique_ptr<DTIVolume<float>>;
using Loader = DTIVolume<float>* (*)(const char*, int*, DTIVolumeIO::LoadReport*, DTIVolumeIO::Values);

// Announces the load on the error stream; an empty name loads nothing. Only
// a file that is not there may leave a volume out: one that is there but
// cannot be used (a damaged or inconsistent header, data cut short) ends the
// run, naming it. A box with no voxel in the image is told by the caller.
// The report tells the caller how the name itself could be opened: the
// reader's own descriptor, not a second look at the name.
VolumePtr loadAnnounced(const char* text, const char* what, const std::string& name, Loader loader, int* box,
                        DTIVolumeIO::LoadReport& report,
                        DTIVolumeIO::Values values = DTIVolumeIO::Values::Measured) {
  std::cerr << text << name << "\n";
  report = DTIVolumeIO::LoadReport();
  if (name.empty()) return nullptr;
  VolumePtr volume(loader(name.c_str(), box, &report, values));
  // (A file that cannot even be opened is named with the system's reason by
  // the caller's checks.)
  if (!volume && report.failure == DTIVolumeIO::LoadFailure::Unusable &&
      report.file == kelvane::InputFile::State::Readable)
    quor::stop(1, std::string("Cannot load the ") + what + " volume: " + report.message);
  return volume;
}

// Reads numbers from one line with the stream's extraction, stopping at the
// first token that is not a number.
template <class T>
std::vector<T> numbersOf(const std::string& line) {
  std::istringstream s(line);
  std::vector<T> out;
  double v;
  while (s >> v) out.push_back(static_cast<T>(v));
  return out;
}

// floor(q) as an integer; false when q is not finite or far outside any
// image. Truncation is exact here (beyond 2^23 every float is whole).
inline bool floorOf(float q, std::int64_t& v) {
  if (!(std::fabs(q) < 1e18f)) return false;
  v = static_cast<std::int64_t>(q);
  if (static_cast<float>(v) > q) --v;
  return true;
}


// "Cannot read the <what> volume <name>." with the system's reason when the
// file could not even be opened (otherwise the reader has said why).
std::string cannotRead(const char* what, const std::string& name, const DTIVolumeIO::LoadReport& report) {
  return std::string("Cannot read the ") + what + " volume " + name +
         (report.file == kelvane::InputFile::State::Readable ? "" : ": " + report.fileReason) + ".";
}

std::string cannotRead(const char* what, const std::string& name) {
  const quorFileCheck file = quorFileCheck::of(name);
  DTIVolumeIO::LoadReport report;
  report.file = file.state();
  report.fileReason = file.reason();
  return cannotRead(what, name, report);
}

std::string boxText(const int* box) {
  std::ostringstream s;
  s << box[0] << "," << box[1] << "," << box[2] << "," << box[3] << "," << box[4] << "," << box[5];
  return s.str();
}

}  // namespace

quorData::quorData() = default;
quorData::~quorData() = default;

void quorData::loadVol(std::string raw, std::string tensor, std::string i0, std::string mask, std::string gm,
                       std::vector<int> sub) {
  if (sub.size() != 6) quor::stop(-1, "Subcoordinate format is xmin,xmax,ymin,ymax,zmin,zmax!");
  // The readers clamp the box in place to their image. Each volume gets its
  // own copy, so that a volume on a smaller grid cannot narrow the box of
  // another and hide the difference; on one grid all copies clamp alike.
  struct Box {
    int v[6];
  };
  Box raw_box, tensor_box, i0_box, mask_box, gm_box;
  for (Box* b : {&raw_box, &tensor_box, &i0_box, &mask_box, &gm_box})
    for (int a = 0; a < 6; ++a) b->v[a] = sub[a];

  DTIVolumeIO::LoadReport rawReport, tensorReport, i0Report, maskReport, gmReport;
  volRaw = loadAnnounced("Loading raw volume ... ", "raw", raw, &DTIVolumeIO::loadVectorVolumeNifti, raw_box.v,
                         rawReport);
  volTensor = loadAnnounced("Loading tensors volume ... ", "tensors", tensor, &DTIVolumeIO::loadTensorVolumeNifti,
                            tensor_box.v, tensorReport);
  volI0 = loadAnnounced("Loading I0 volume ... ", "I0", i0, &DTIVolumeIO::loadScalarVolumeNifti, i0_box.v, i0Report);
  volMask = loadAnnounced("Loading mask volume ... ", "mask", mask, &DTIVolumeIO::loadScalarVolumeNifti, mask_box.v,
                          maskReport, DTIVolumeIO::Values::Mask);
  volGM = loadAnnounced("Loading GM volume ... ", "GM", gm, &DTIVolumeIO::loadScalarVolumeNifti, gm_box.v, gmReport,
                        DTIVolumeIO::Values::Mask);

  const int* box = i0_box.v;
  for (int a = 0; a < 3; ++a)
    if (box[2 * a] > box[2 * a + 1])
      quor::stop(-1, "Sub box " + boxText(box) + " is empty within the image.");
  if (!volI0) quor::stop(-1, cannotRead("I0", i0, i0Report) + "\nExiting because of missing volume.");
  // A mistyped name must not silently mean "no mask" or "all gray matter".
  const struct {
    const char* what;
    const std::string& name;
    const VolumePtr& vol;
    const DTIVolumeIO::LoadReport& report;
  } named[] = {{"tensors", tensor, volTensor, tensorReport}, {"mask", mask, volMask, maskReport},
               {"GM", gm, volGM, gmReport}};
  for (const auto& n : named)
    if (!n.name.empty() && !n.vol) quor::stop(1, cannotRead(n.what, n.name, n.report));
  // Only a missing raw volume means "no signal"; one that is there is read.
  if (!raw.empty() && !volRaw && rawReport.file != kelvane::InputFile::State::Missing)
    quor::stop(1, cannotRead("raw", raw, rawReport));

  const DTIVolume<float>& ref = *volI0;
  const struct {
    const char* what;
    const std::string& name;
    const VolumePtr& vol;
  } others[] = {{"raw", raw, volRaw}, {"tensors", tensor, volTensor}, {"mask", mask, volMask}, {"GM", gm, volGM}};
  for (const auto& o : others) {
    if (!o.vol) continue;
    if (o.vol->iDim != ref.iDim || o.vol->jDim != ref.jDim || o.vol->kDim != ref.kDim) {
      std::ostringstream s;
      s << "Volume " << o.name << " has " << o.vol->iDim << " x " << o.vol->jDim << " x " << o.vol->kDim
        << " voxels in the sub box, the I0 volume " << ref.iDim << " x " << ref.jDim << " x " << ref.kDim
        << ": the grids differ.";
      quor::stop(-1, s.str());
    }
    // Within the observation box the sizes agree; voxel sizes and
    // transforms are those of the whole files.
    std::string error;
    if (!DTIVolumeGrid::same(DTIVolumeGrid::of(*o.vol), std::string(o.what) + " volume", o.name,
                             DTIVolumeGrid::of(ref), "I0 volume", i0, error))
      quor::stop(-1, error);
  }
  if (volTensor && volTensor->lDim < 6) {
    std::ostringstream s;
    s << "Tensor volume " << tensor << " has " << volTensor->lDim << " components per voxel; 6 are needed.";
    quor::stop(-1, s.str());
  }

  vSubCoords.assign(box, box + 6);
  nDim[0] = ref.iDim;
  nDim[1] = ref.jDim;
  nDim[2] = ref.kDim;
  for (int a = 0; a < 3; ++a) dVoxSize[a] = ref.voxSize[a];
}

void quorData::loadQVecs(std::string bvalFile, std::string bvecFile) {
  const quorFileCheck valCheck = quorFileCheck::of(bvalFile);
  if (!valCheck.readable())
    quor::stop(-1, "Cannot read the b-value file " + bvalFile + ": " + valCheck.reason() + ".\nAll bvals <= 0.");
  std::string why;
  {
    std::ifstream in(bvalFile);
    why = readBValues(in, bvalFile);
  }
  if (!why.empty()) quor::stop(-1, why);

  const quorFileCheck vecCheck = quorFileCheck::of(bvecFile);
  if (!vecCheck.readable()) quor::stop(-1, "Cannot read the b-vector file " + bvecFile + ": " + vecCheck.reason() + ".");
  std::ifstream in(bvecFile);
  why = readBVectors(in, bvecFile);
  if (!why.empty()) quor::stop(-1, why);
}

std::string quorData::readBValues(std::istream& in, const std::string& name) {
  std::string line;
  const bool empty = !std::getline(in, line);
  const std::vector<double> values = numbersOf<double>(line);
  vBVals.insert(vBVals.end(), values.begin(), values.end());
  const double* b1 = nullptr;
  for (const double& b : vBVals)
    if (b > 0) {
      b1 = &b;
      break;
    }
  if (!b1) {
    // The file and what is wrong with it, then the usual words.
    std::string why;
    if (empty)
      why = "The b-value file " + name + " is empty.";
    else if (values.empty())
      why = "The b-value file " + name + " is malformed at line 1: it does not start with a number.";
    else
      why = "Line 1 of the b-value file " + name + " holds no b-value above 0.";
    return why + "\nAll bvals <= 0.";
  }
  dQ = std::sqrt(*b1 / dTau);
  return "";
}

std::string quorData::readBVectors(std::istream& in, const std::string& name) {
  const std::size_t K = vBVals.size();
  std::vector<float> axis[3];
  for (int l = 0; l < 3; ++l) {
    std::string line;
    std::getline(in, line);
    axis[l] = numbersOf<float>(line);
    if (axis[l].size() < K) {
      std::ostringstream s;
      s << "Line " << l + 1 << " of the b-vector file " << name << " holds " << axis[l].size() << " numbers; " << K
        << " are needed (one per b-value).";
      return s.str();
    }
  }
  vQVecs.clear();
  vQVecs.reserve(K);
  for (std::size_t m = 0; m < K; ++m) vQVecs.emplace_back(axis[0][m], axis[1][m], axis[2][m]);
  return "";
}

void quorData::requireRaw(const std::string& rawName) const {
  if (!volRaw) quor::stop(1, cannotRead("raw", rawName));
  if (volRaw->lDim != numMeasurements()) {
    std::ostringstream s;
    s << "Raw volume " << rawName << " has " << volRaw->lDim << " components per voxel; the b-value file gives "
      << numMeasurements() << " measurements.";
    quor::stop(1, s.str());
  }
}

void quorData::deleteTens() { volTensor.reset(); }

TNT::Array1D<float> quorData::getRawVec(unsigned i, unsigned j, unsigned k) const {
  if (!volRaw) return TNT::Array1D<float>(0);
  return volRaw->getVector(i, j, k);
}

const float* quorData::getRawPtr(unsigned i, unsigned j, unsigned k) const {
  return volRaw ? volRaw->getVectorPtr(i, j, k) : nullptr;
}

double quorData::getI0(unsigned i, unsigned j, unsigned k) const {
  return volI0 ? static_cast<double>(volI0->getScalar(i, j, k)) : 0.0;
}

TNT::Array2D<float> quorData::getTensor(unsigned i, unsigned j, unsigned k) const {
  if (!volTensor) return TNT::Array2D<float>();
  return volTensor->getTensor(i, j, k);
}

Vector3<float> quorData::getPDD(unsigned i, unsigned j, unsigned k) const {
  if (!volTensor) {
    std::cerr << "Warning: No tensor data loaded.\n";
    return Vector3<float>();
  }
  return DTIMath::getMajorEigenvector(volTensor->getTensor(i, j, k));
}

bool quorData::isMasked(unsigned i, unsigned j, unsigned k) const {
  return volMask && volMask->getScalar(i, j, k) == 0.0f;
}

bool quorData::isUserGM(unsigned i, unsigned j, unsigned k) const {
  return !volGM || volGM->getScalar(i, j, k) != 0.0f;
}

unsigned int quorData::getDimension(unsigned int i) const {
  QUOR_CHECK(i<3);
  return nDim[i];
}

double quorData::getVoxelSize(unsigned int i) const {
  QUOR_CHECK(i<3);
  return dVoxSize[i];
}

bool quorData::convertMM2SubVolInd(const Vector3<float>& mm, quorVoxel& ind) const {
  QUOR_CHECK(vSubCoords.size() == 6);
  // Divided in double, rounded to float, then floored: the image voxel. The
  // three divisions do not depend on each other, so they are issued together.
  const float q[3] = {static_cast<float>(static_cast<double>(mm.x) / dVoxSize[0]),
                      static_cast<float>(static_cast<double>(mm.y) / dVoxSize[1]),
                      static_cast<float>(static_cast<double>(mm.z) / dVoxSize[2])};
  for (int a = 0; a < 3; ++a) {
    std::int64_t v;
    if (!floorOf(q[a], v)) return false;  // not finite
    if (v < vSubCoords[2 * a] || v > vSubCoords[2 * a + 1]) {
      ind[a] = static_cast<unsigned int>(v);
      return false;
    }
    ind[a] = static_cast<unsigned int>(v - vSubCoords[2 * a]);
  }
  return true;
}

bool quorData::convertMM2SubVolInd(const Vector3<float>& mm, TNT::Array1D<unsigned int>& ind) const {
  QUOR_CHECK(ind.dim() == 3);
  quorVoxel v = {ind[0], ind[1], ind[2]};
  const bool inside = convertMM2SubVolInd(mm, v);
  for (int a = 0; a < 3; ++a) ind[a] = v[a];
  return inside;
}

bool quorData::convertSubVolInd2MM(const quorVoxel& ind, Vector3<float>& mm) const {
  QUOR_CHECK(vSubCoords.size() == 6);
  float out[3];
  for (int a = 0; a < 3; ++a) {
    if (ind[a] >= nDim[a]) {
      mm.set(-1.0f, -1.0f, -1.0f);
      return false;
    }
    out[a] = static_cast<float>((static_cast<double>(ind[a]) + vSubCoords[2 * a] + 0.5) * dVoxSize[a]);
  }
  mm.set(out[0], out[1], out[2]);
  return true;
}

bool quorData::convertSubVolInd2MM(const TNT::Array1D<unsigned int>& ind, Vector3<float>& mm) const {
  QUOR_CHECK(ind.dim() == 3);
  return convertSubVolInd2MM(quorVoxel{ind[0], ind[1], ind[2]}, mm);
}

void quorData::groupCounts(unsigned int v, unsigned int& a, unsigned int& b, unsigned int& c) const {
  QUOR_CHECK(v >= 1);
  const float fv = static_cast<float>(v);
  a = static_cast<unsigned int>(std::ceil(static_cast<float>(nDim[0]) / fv));
  b = static_cast<unsigned int>(std::ceil(static_cast<float>(nDim[1]) / fv));
  c = static_cast<unsigned int>(std::ceil(static_cast<float>(nDim[2]) / fv));
}

unsigned int quorData::getNumVoxGroups(unsigned int v) const {
  unsigned int a, b, c;
  groupCounts(v, a, b, c);
  return a * b * c;
}

void quorData::ijk2vgrp(unsigned int i, unsigned int j, unsigned int k, unsigned int& g, unsigned int v) const {
  unsigned int a, b, c;
  groupCounts(v, a, b, c);
  const float fv = static_cast<float>(v);
  const auto block = [fv](unsigned int x) { return static_cast<unsigned int>(std::floor(static_cast<float>(x) / fv)); };
  g = block(i) + a * block(j) + a * b * block(k);
}

void quorData::vgrp2ijk(unsigned int& i, unsigned int& j, unsigned int& k, unsigned int g, unsigned int v) const {
  unsigned int a, b, c;
  groupCounts(v, a, b, c);
  const unsigned int ab = a * b;
  QUOR_CHECK(ab > 0);
  k = v * static_cast<unsigned int>(std::floor(static_cast<float>(g) / static_cast<float>(ab)));
  const unsigned int r = g % ab;
  j = v * static_cast<unsigned int>(std::floor(static_cast<float>(r) / static_cast<float>(a)));
  i = v * (r % a);
}
