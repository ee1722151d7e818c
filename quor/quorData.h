// The observation: diffusion-weighted signal, I0, tensors, exclusion mask and
// gray-matter map of one box-shaped subvolume, with the b-values and
// b-vectors and the diffusion constants of the signal model. Each program
// fills one at start-up and then only reads it.
//
// Subvolume voxel (i, j, k) is image voxel (i + xmin, j + ymin, k + zmin); a
// position in millimetres is taken in the full image grid with no transform.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include <tnt_array1d.h>
#include <tnt_array2d.h>

#include "DTIVolume.h"
#include "Vector3.h"

// A voxel of the subvolume: indices i, j, k.
using quorVoxel = std::array<unsigned int, 3>;

inline bool sameVoxel(const quorVoxel& a, const quorVoxel& b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

class quorData {
 public:
  quorData();
  ~quorData();
  quorData(const quorData&) = delete;
  quorData& operator=(const quorData&) = delete;

  double dTau = 40.0;                 // b = q·q·τ
  double dQ = 0.1414213562373095;     // sqrt(b1 / dTau) after loadQVecs
  double dSigma = 48.0;               // noise deviation, signal units
  double dDcsf = 3.1;                 // free water
  double dDl = 2.0;                   // fascicle, along its axis
  double dDr = 0.275;                 // fascicle, across its axis
  double dDgm = 0.85;                 // gray matter
  std::vector<int> vSubCoords;        // the sub box after clamping to the image
  unsigned int nDim[3] = {0, 0, 0};   // subvolume size in voxels
  double dVoxSize[3] = {0, 0, 0};     // voxel size, mm
  std::vector<Vector3<float>> vQVecs; // one b-vector per measurement, as read
  std::vector<double> vBVals;         // the b-values as read (K = their number)
  std::unique_ptr<DTIVolume<float>> volRaw;     // K components
  std::unique_ptr<DTIVolume<float>> volTensor;  // six components: xx, xy, yy, xz, yz, zz
  std::unique_ptr<DTIVolume<float>> volI0;
  std::unique_ptr<DTIVolume<float>> volMask;    // 0 excludes a voxel
  std::unique_ptr<DTIVolume<float>> volGM;      // not 0: gray matter

  // Loads the volumes cut to the sub box (xmin, xmax, ymin, ymax, zmin, zmax,
  // clamped to the image). Stops the run (status -1) on a sub box that is
  // not six numbers or is empty, a missing I0 volume, a volume whose grid
  // differs from I0's or a tensor volume of fewer than six components; a
  // named mask, gray-matter or tensor file that cannot be read stops it with
  // status 1 (an empty name means none), and so does a raw volume that is
  // there but cannot be read. A missing raw volume leaves volRaw null;
  // programs that score call requireRaw. A volume file that cannot be opened
  // is named with the system's reason.
  void loadVol(std::string raw, std::string tensor, std::string i0, std::string mask, std::string gm,
               std::vector<int> sub);
  // Reads the first line of the b-value file and the first three lines of
  // the b-vector file. Stops the run (status -1) when no b-value is positive
  // ("All bvals <= 0.", after a line naming the file and why: it cannot be
  // read, with the system's reason, it is empty, line 1 is malformed or
  // holds no positive value), when the b-vector file cannot be read (with
  // the system's reason) or one of its lines holds fewer than K numbers.
  void loadQVecs(std::string bvalFile, std::string bvecFile);
  // loadQVecs's reading of the file contents, its files named by name: the
  // values of the first line appended to vBVals and dQ set; then the
  // b-vectors of the first three lines. Empty when they can be used, else
  // why (for b-values, ending in "All bvals <= 0.").
  std::string readBValues(std::istream& in, const std::string& name);
  std::string readBVectors(std::istream& in, const std::string& name);
  // Stops the run (status 1) unless a raw volume of exactly K components is
  // loaded; rawName is the name it was loaded from.
  void requireRaw(const std::string& rawName) const;
  void deleteTens();

  unsigned int numMeasurements() const { return static_cast<unsigned int>(vBVals.size()); }

  TNT::Array1D<float> getRawVec(unsigned i, unsigned j, unsigned k) const;
  // The K raw values in place (null without a raw volume).
  const float* getRawPtr(unsigned i, unsigned j, unsigned k) const;
  double getI0(unsigned i, unsigned j, unsigned k) const;
  TNT::Array2D<float> getTensor(unsigned i, unsigned j, unsigned k) const;
  // Principal direction of the voxel's tensor; the zero vector (with a
  // warning) when no tensor volume is loaded.
  Vector3<float> getPDD(unsigned i, unsigned j, unsigned k) const;
  bool isMasked(unsigned i, unsigned j, unsigned k) const;
  bool isUserGM(unsigned i, unsigned j, unsigned k) const;
  unsigned int getDimension(unsigned int i) const;
  double getVoxelSize(unsigned int i) const;

  // The subvolume voxel that holds a position in millimetres; false when it
  // lies outside the sub box or is not finite.
  bool convertMM2SubVolInd(const Vector3<float>& mm, quorVoxel& ind) const;
  bool convertMM2SubVolInd(const Vector3<float>& mm, TNT::Array1D<unsigned int>& ind) const;
  // The voxel's centre; false (all -1) for an index outside the subvolume.
  bool convertSubVolInd2MM(const quorVoxel& ind, Vector3<float>& mm) const;
  bool convertSubVolInd2MM(const TNT::Array1D<unsigned int>& ind, Vector3<float>& mm) const;

  // Groups of v x v x v voxels covering the subvolume (v >= 1); the groups at
  // the high end of an axis may be partial.
  unsigned int getNumVoxGroups(unsigned int v) const;
  void ijk2vgrp(unsigned int i, unsigned int j, unsigned int k, unsigned int& g, unsigned int v) const;
  void vgrp2ijk(unsigned int& i, unsigned int& j, unsigned int& k, unsigned int g, unsigned int v) const;

 private:
  void groupCounts(unsigned int v, unsigned int& a, unsigned int& b, unsigned int& c) const;
};
