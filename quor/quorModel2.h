// The forward model of the diffusion signal and the network score.
//
// A voxel's signal mixes three compartments: the fascicles passing through it
// (each a cylindrically symmetric tensor along its tangent), free water and
// unoriented cellular tissue (gray matter). Per voxel the model keeps the
// number of fascicle passages, their total volume and the volume-weighted
// mean of their signals, and updates these when one passage enters or
// leaves, so that a change costs time in proportion to the voxels touched.
//
// Every voxel scores 0 or less (squared misfit to the measurement plus an
// overfill penalty); the network score is their sum. The caller owns the
// score cache (one float per voxel) and the network score (a double summed
// from the unrounded voxel scores).
//
// The search accepts a step on the sign of a score gain rounded to float, so
// each step below keeps its precision (single or double) and its summation
// order: scores must reproduce to the bit. The TNT forms allocate their
// results; the forms on raw buffers, used on the hot path (a passage, a
// voxel score, a fascicle change), give the same values and allocate nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <tnt_array1d.h>
#include <tnt_array2d.h>

#include "DTIVolume.h"
#include "Vector3.h"
#include "quorData.h"
#include "quorDistinctVoxels.h"
#include "quorPID.h"
#include "quorVecVoxFasc.h"
#include "quorVoxFasc.h"

class quorModel2 {
 public:
  quorModel2();
  ~quorModel2();
  quorModel2(const quorModel2&) = delete;
  quorModel2& operator=(const quorModel2&) = delete;

  double dRatioStep = 0.1;  // grid step of the fraction fit
  float fVoxVol = 0.0f;     // vx·vy·vz
  float fFracWeight = 0.0f; // weight w of the overfill penalty
  // Per voxel: the volume-weighted mean signal of its fascicles (K values),
  // their total volume, the number of passages, and the fitted fascicle
  // fraction and gray-matter share.
  std::unique_ptr<DTIVolume<float>> volFascSignal;
  std::unique_ptr<DTIVolume<float>> volFascVolume;
  // 32 bits: a 16-bit count wraps after 65,535 passages and the next passage
  // would empty a voxel that still holds fascicles.
  std::unique_ptr<DTIVolume<unsigned int>> volFascCount;
  std::unique_ptr<DTIVolume<float>> volRatioWM;
  std::unique_ptr<DTIVolume<float>> volRatioGM;
  TNT::Array1D<float> vCSFSignal;  // free water per measurement, S0 = 1
  TNT::Array1D<float> vGMSignal;   // gray matter per measurement, S0 = 1
  bool bPIDOnly = true;            // the network list keeps ids only
  quorVecVoxFasc _vvf;             // the network, in the order of addition

  // Sizes the model for the observation: maps of zeros, the isotropic
  // signals. frac and diameter play no part in the model.
  void CreateFromI(const quorData& data, float frac, float fracWeight, float diameter);
  // K, the number of measurements.
  std::size_t numMeasurements() const { return _K; }
  // b = dQ·(dQ·dTau), taken at creation.
  double bValue() const { return _b; }

  // ----- signals ------------------------------------------------------------

  // D = dl·t·tᵀ + dr·(p1·p1ᵀ + p2·p2ᵀ) with p1, p2 from
  // DTIMath::getPerpVectors (zero for the zero tangent); t is not normalised.
  static TNT::Array2D<float> getFascMatrix(const Vector3<float>& t, double dl, double dr);
  static void getFascMatrix(const Vector3<float>& t, double dl, double dr, float D[3][3]);
  // S0·exp(-b·gᵀDg) per b-vector g with D the fascicle tensor; S0 where g = 0.
  static TNT::Array1D<float> calcSingleWMForwardModel(const std::vector<Vector3<float>>& qvecs, double S0, double b,
                                                      double dl, double dr, const Vector3<float>& t);
  static void calcSingleWMForwardModel(const Vector3<float>* qvecs, std::size_t K, double S0, double b, double dl,
                                       double dr, const Vector3<float>& t, float* out);
  // The same with a given tensor.
  static TNT::Array1D<float> calcTensorModel(const std::vector<Vector3<float>>& qvecs, double S0, double b,
                                             const TNT::Array2D<float>& D);
  static void calcTensorModel(const Vector3<float>* qvecs, std::size_t K, double S0, double b, const float D[3][3],
                              float* out);

  // One passage of volume vf and tangent t enters (dir 1) or leaves (any
  // other dir) the voxel. A masked voxel or vf = 0 changes nothing; a zero or
  // non-finite tangent stops the run ("vTangent: ", status 1). Always true.
  bool deltaFascicleVoxel(const quorVoxel& vox, const Vector3<float>& t, float vf, const quorData& data, int dir);
  bool deltaFascicleVoxel(const TNT::Array1D<unsigned int>& vox, const Vector3<float>& t, float vf,
                          const quorData& data, int dir);

  // The predicted signal from explicit parts: rw·F + (1 - rw)·S0·(c·GM +
  // (1 - c)·CSF), rw the fascicles' share of the voxel (capped at 1), or dRw
  // when vVox <= 0. Empty when F, GM and CSF differ in length.
  static TNT::Array1D<float> getCachedForwardModel(float dRw, float c, float S0, const TNT::Array1D<float>& F,
                                                   const TNT::Array1D<float>& GM, const TNT::Array1D<float>& CSF,
                                                   float vWM, float vVox);
  static void getCachedForwardModel(float dRw, float c, float S0, const float* F, const float* GM, const float* CSF,
                                    std::size_t K, float vWM, float vVox, float* out);
  // The predicted signal of a voxel from the model's maps.
  TNT::Array1D<float> getCachedForwardModel(unsigned int i, unsigned int j, unsigned int k, float S0) const;
  void getCachedForwardModel(unsigned int i, unsigned int j, unsigned int k, float S0, float* out) const;

  // ----- scores ---------------------------------------------------------------

  // Misfit (weight 1 - w, noise variance sigma2) plus the overfill penalty;
  // only the penalty when obs and pred differ in length.
  static double calcScore(const TNT::Array1D<float>& obs, const TNT::Array1D<float>& pred, float vWM, float vVox,
                          float w, double sigma2);
  static double calcScore(const float* obs, std::size_t nObs, const float* pred, std::size_t K, float vWM, float vVox,
                          float w, double sigma2);
  // The current score of a voxel; 0 when it is masked.
  double getScore(unsigned int i, unsigned int j, unsigned int k, const quorData& data) const;
  double getScore(const quorVoxel& v, const quorData& data) const { return getScore(v[0], v[1], v[2], data); }

  // The grid fit of the gray-matter share c (no fascicles) and then of the
  // fascicle fraction rw (c fixed, only when n > 0); ties keep the smaller
  // fraction. Returns the best score; masked: 0, rw and c unchanged.
  static double optimizeRatios(bool masked, double S0, const TNT::Array1D<float>& obs, double& rw, double& c,
                               double step, unsigned int n, float vVox, float w, const TNT::Array1D<float>& F,
                               const TNT::Array1D<float>& GM, const TNT::Array1D<float>& CSF, double sigma2);
  // pred: K floats of scratch.
  static double optimizeRatios(bool masked, double S0, const float* obs, std::size_t nObs, double& rw, double& c,
                               double step, unsigned int n, float vVox, float w, const float* F, const float* GM,
                               const float* CSF, std::size_t K, double sigma2, float* pred);
  // The fit of one voxel from the maps (penalty weight 0); stores rw and c
  // in volRatioWM and volRatioGM unless the voxel is masked.
  double optimizeRatios(const quorVoxel& vox, const quorData& data);
  double optimizeRatios(const TNT::Array1D<unsigned int>& vox, const quorData& data);

  // Fits the fractions of every voxel (where tensors are loaded) and scores
  // every voxel of the current network into volScore and dSumQ.
  void init(const quorData& data, DTIVolume<float>* volScore, double& dSumQ, bool showProgress);

  // Adds (dir 1) or removes (dir -1) one voxelised fascicle with its id:
  // applies its passages, rescores the distinct voxels it touches (refit:
  // fits them again) and updates the network list. False, with nothing
  // changed, when the fascicle has no voxels. Removing an id that is not in
  // the network stops the run ("i!=_vvf.vPID.end()", status 1).
  bool deltaFascicle(const spVFasc& vf, const spPID& pid, const quorData& data, DTIVolume<float>* volScore,
                     double& dSumQ, int dir, bool refit);
  // deltaFascicle with refit false; a fascicle without voxels is a broken
  // invariant here and stops the run (status 1). Always true.
  bool addFascicle(const spVFasc& vf, const spPID& pid, const quorData& data, DTIVolume<float>* volScore,
                   double& dSumQ);
  bool removeFascicle(const spVFasc& vf, const spPID& pid, const quorData& data, DTIVolume<float>* volScore,
                      double& dSumQ);

  // Scores every voxel as if its signal were that of its measured tensor
  // (the maps then describe the tensors, not a network). Without tensors:
  // a message, dSumQ = 0 and nothing else changed.
  void calcTensorScore(const quorData& data, DTIVolume<float>* volScore, double& dSumQ, bool showProgress);

  // Empties the network list and the fascicle maps (signal, volume, count);
  // the fitted fractions stay. The caller rescores with init.
  void clearNetwork();

 private:
  void requireCreated() const;

  std::size_t _K = 0;
  double _b = 0.0;
  // Scratch for the hot path: a passage's signal, a voxel's prediction and
  // the distinct voxels of a fascicle change.
  mutable std::vector<float> _signal;
  mutable std::vector<float> _pred;
  quorDistinctVoxels _touched;
};
