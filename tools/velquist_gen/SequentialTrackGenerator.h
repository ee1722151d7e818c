// Grows one candidate pathway at a time between two regions of interest: a
// seed drawn in one region, then steps in directions drawn from the
// orientation distribution of the current voxel, until the pathway turns too
// sharply, leaves the image or the white matter, enters the other region or
// reaches the node limit. Only candidates that end in the other region with
// an acceptable length and no sharp turn are handed out.
//
// Positions are held in voxel coordinates of the orientation-distribution
// (PDF) volume; the points stored in a pathway are those positions times the
// voxel size (millimetres, voxel corner (0, 0, 0) at the origin). The PDF,
// white-matter and region volumes share one grid.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "DTIPathwayFactoryInterface.h"
#include "DTIPathwayInterface.h"
#include "DTISeedGenerator.h"
#include "DTIVelquistPDF.h"
#include "DTIVolume.h"
#include "Vector3.h"

class SequentialTrackGenerator {
 public:
  // None of the pointed-to objects is owned. The node limits, seed sources,
  // labels, threshold, cutoff and axial flag are set by the caller afterwards.
  SequentialTrackGenerator(DTIPathwayFactoryInterface* factory, DTIVolume<float>* voiMaskVol,
                           DTIVolume<float>* wmVol, DTIVolume<float>* pdfVol, double stepSize,
                           double concentration);

  // A new accepted pathway owned by the caller, or null when the candidate
  // was rejected or no seed could be drawn.
  DTIPathwayInterface* generatePathway();
  // Draws a seed whose voxel carries a distribution: 0, or 1 when there is
  // nowhere to start.
  int setupGrow(Vector3<float>& seed);
  // Picks the start region (exchanging the regions as needed) and draws a seed there.
  void getStartpoint(Vector3<float>& seed);
  // Grows from the seed into the pathway: 0 accept, 1 reject.
  int goGrow(DTIPathwayInterface* pathway, Vector3<float>& seed);

  // Draws the next unit direction from the distribution of position's voxel
  // into out. False, with out unchanged, when the voxel's record is not a
  // PDF record (13 or 14 values); callers check the layout once at load
  // (hasPDFLayout), so growth never meets that case.
  static bool drawTangent(const DTIVolume<float>* pdfVol, const Vector3<float>& position,
                          const Vector3<float>& previous, Vector3<float>& out, double linMidCl,
                          double linWidthCl, double uniformS, double concentration);
  // The label of the position's voxel equals label.
  static bool satisfiedTerm(const DTIVolume<float>* voiMaskVol, const Vector3<float>& position, int label);

  // A volume whose voxels hold an orientation-distribution record.
  static bool hasPDFLayout(const DTIVolume<float>* pdfVol);
  // The voxel (i, j, k) lies in the volume and carries a distribution (its
  // first three values are not all zero) that the sampler can draw from
  // (usableRecord). A voxel whose record cannot be drawn from counts as one
  // without distribution: seeds there are thrown out, growth into it ends.
  static bool voxelHasDistribution(const DTIVolume<float>* pdfVol, long i, long j, long k);
  // Every value of the record is finite, and each of its three axes has a
  // squared length that is finite and not zero in single precision (the
  // sampler's arithmetic): the draws at a record of values that are not
  // numbers or overflow never end.
  static bool usableRecord(const float* record, unsigned length);
  // The two concentrations (k1 < k2 <= -1) the direction draw uses for one
  // voxel record, after the limits on k. Exposed for tests.
  static void concentrations(const float* record, unsigned length, double linMidCl, double linWidthCl,
                             double uniformS, double& k1, double& k2);

  // Messages (seed warnings, "no place to start") go here; the error stream by default.
  void setLog(std::ostream* log);

  // Work done so far, for throughput figures: candidates asked for and
  // growth steps taken.
  std::uint64_t numCandidates() const { return _num_candidates; }
  std::uint64_t numSteps() const { return _num_steps; }

  DTISeedGenerator* _start_gen = nullptr;
  DTISeedGenerator* _end_gen = nullptr;
  DTIVolume<float>* _wmVol;
  DTIVolume<float>* _pdfVol;
  DTIVolume<float>* _voiMaskVol;
  float _step_vox[3] = {0, 0, 0};
  float _voxel_size[3] = {0, 0, 0};
  unsigned _max_nodes = 0;
  unsigned _min_nodes = 0;
  DTIPathwayFactoryInterface* _factory;
  double _wm_threshold = 0.19;
  double _lin_mid_cl = 0.175;
  double _lin_width_cl = 0.15;
  double _uniform_s = 80;
  double _angle_cutoff;  // radians
  double _concentration;
  bool _reached_end_test = false;
  bool _axial = false;
  unsigned _stop_voi = 0;
  unsigned _start_voi = 0;

  // The algorithm index the candidates carry.
  static constexpr int algorithmIndex = 3;

 private:
  // drawTangent for the grower's own volume, with the voxel's concentrations cached.
  bool drawStep(const Vector3<float>& position, const Vector3<float>& previous, Vector3<float>& out);
  static void drawDirection(const PDFParams& r, double k1, double k2, const Vector3<float>& previous,
                            Vector3<float>& out, double concentration);

  std::ostream* _log;
  // k1, k2 per voxel of _k_cache_pdf (not-a-number until first computed),
  // for the shape parameters they were computed with.
  std::vector<double> _k_cache;
  const DTIVolume<float>* _k_cache_pdf = nullptr;
  double _k_cache_shape[3] = {0, 0, 0};
  std::uint64_t _num_candidates = 0;
  std::uint64_t _num_steps = 0;
};
