// Closed-form proposal densities of the Metropolis sampler: draw a pathway's
// next tangent and give the log probability of a tangent under the same
// density (from the tensors, or from the 14 PDF parameters), draw a segment
// length and give its probability, absorption tests, the first direction of
// a regrown segment, the two-segment crank shaft, the rejection draw from the
// local scaled posterior, and the Ola direction set and lookup tables.
//
// Positions are voxel units; every lookup takes the nearest voxel through
// DTIVoxelLookup. A draw or probability that has no data (a position outside
// the grid) or whose spread or concentration is not finite (a NaN tensor)
// fails: it returns false with logp minus infinity, which callers treat as a
// step out of the volume. Every rejection and redraw loop is bounded.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "legacy/pathlib/DTIPathwayInterface.h"
#include "legacy/pathlib/DTIVector.h"
#include "legacy/pathlib/DTIVolumeInterface.h"
#include "pathlib/DTIMath.h"
#include "pathlib/DTITractParamsFile.h"  // DTIPathWeight

namespace legacy {

// The Ola direction set and its two tables, freed with the record.
struct DTIOlaTables {
  struct F2Free {
    void operator()(float** m) const { ::DTIMath::free_f2matrix(m); }
  };
  struct F4Free {
    void operator()(float**** m) const { ::DTIMath::free_f4matrix(m); }
  };
  std::vector<DTIVector> directions;
  std::unique_ptr<float*, F2Free> prior;          // [i][j], n x n
  std::unique_ptr<float***, F4Free> likelihood;  // [direction][z][y][x]
  float** priorTable() const { return prior.get(); }
  float**** likelihoodTable() const { return likelihood.get(); }
};

class DTIProbTractUtils {
 public:
  // Bound of the redraws of a polar angle (the accepted region holds at
  // least 90 % of each draw, so the bound is never met by a usable spread).
  static constexpr unsigned kMaxAngleDraws = 10000;
  // Bound of the scaled-posterior rejection loop.
  static constexpr unsigned long kMaxPosteriorDraws = 1000000;
  // Bound of the rejection draw of a tangent from a voxel's PDF parameters
  // (FB5 under its Watson envelope). A usable record accepts within a few
  // draws; meeting the bound raises DTIFatalError (status 1) naming the voxel.
  static constexpr unsigned long kMaxFB5Draws = 1000000;

  // Refuses (DTIFatalError, status 1, naming the file and the first such
  // voxel) a PDF-parameter volume holding a record the draws and densities
  // cannot use: a value that is not finite or of magnitude above 1e30, or,
  // unless all nine axis values are 0 (a voxel without data), axes A, B, C
  // (values 0-8) that are not unit vectors and pairwise orthogonal within
  // 0.01. The volume must hold 14 values a voxel (DTIStats::requirePDFVolume).
  static void requireUsablePDFRecords(const DTIVectorVolumeInterface& pdf, const std::string& file);

  // A length near center within [lo, hi] (lo > hi is taken as hi = lo).
  static unsigned drawClosedFormLength(unsigned center, unsigned lo, unsigned hi);
  static double getProbDrawClosedFormLength(unsigned value, unsigned center, unsigned lo, unsigned hi);

  static double computeCCBAbsorptionRate(const DTIScalarVolumeInterface* fa, const DTIVector& p, const DTIVector& pos,
                                         const DTIVector& size, int unused, double threshold);

  static bool drawTangentFromClosedCCB(const DTITensorVolumeInterface* tensors, const DTIScalarVolumeInterface* fa,
                                       const DTIVector& pos, const DTIVector& prev, DTIVector& out, double& logp,
                                       DTIPathWeight, bool noAxis, double std);
  static bool calcProbFromClosedCCB(const DTITensorVolumeInterface* tensors, const DTIScalarVolumeInterface* fa,
                                    const DTIVector& pos, const DTIVector& prev, const DTIVector& tangent, double& logp,
                                    DTIPathWeight, bool noAxis, double std);
  static bool drawTangentFromClosedECCBNoBounds(const DTITensorVolumeInterface* tensors,
                                                const DTIScalarVolumeInterface* fa, const DTIVector& pos,
                                                const DTIVector& endPoint, const DTIVector& prev, double, unsigned,
                                                unsigned, DTIVector& out, double& logp, DTIPathWeight w,
                                                const DTIVector&);
  static bool calcProbFromClosedECCBNoBounds(const DTITensorVolumeInterface* tensors,
                                             const DTIScalarVolumeInterface* fa, const DTIVector& pos,
                                             const DTIVector& endPoint, const DTIVector& prev,
                                             const DTIVector& tangent, double, unsigned, unsigned, double& logp,
                                             DTIPathWeight w, const DTIVector&);
  static bool drawTangentFromClosedCCBSph(const DTIVectorVolumeInterface* pdf, const DTIVector& pos,
                                          const DTIVector& prev, DTIVector& out, double& logp, DTIPathWeight, double,
                                          double linMidCl, double linWidthCl, double uniformS);
  static bool calcProbFromClosedCCBSph(const DTIVectorVolumeInterface* pdf, const DTIVector& pos,
                                       const DTIVector& prev, const DTIVector& tangent, double& logp, DTIPathWeight,
                                       double, double linMidCl, double linWidthCl, double uniformS);

  // Millimetre direction from the neighbouring pathway point to pos (voxel
  // units times voxelSize); the zero vector (a first step) when there is none.
  static DTIVector initFirstDir(bool fromFront, const DTIPathwayInterface* path, unsigned backIndex, int frontIndex,
                                const DTIVector& pos, const DTIVector& voxelSize);

  // The first of two segments of length segLength joining a to b. Raises
  // DTIFatalError("dEndppEnd < 2*seg_length + 0.1") when they cannot.
  static bool drawTangentFromClosedCrankShaft(const DTITensorVolumeInterface* tensors,
                                              const DTIScalarVolumeInterface* fa, const DTIVector& a,
                                              const DTIVector& b, const DTIVector&, double segLength, DTIVector& out,
                                              double& logp, DTIPathWeight, const DTIVector& voxelSize);
  static void calcProbFromClosedCrankShaft(const DTITensorVolumeInterface*, const DTIScalarVolumeInterface*,
                                           const DTIVector&, const DTIVector&, const DTIVector&, const DTIVector&,
                                           double, double& logp, DTIPathWeight, const DTIVector&);

  static bool drawTangentFromScaledPost(const DTITensorVolumeInterface* tensors, const DTIScalarVolumeInterface* fa,
                                        const DTIVector& pos, const DTIVector& prev, DTIVector& out,
                                        double& priorNew, double& priorMax, DTIPathWeight w);

  // ----- the same on the current library's vectors, allocating nothing (the
  // regrowth mutations' growth and reverse walks); identical arithmetic.
  static double computeCCBAbsorptionRate(const DTIScalarVolumeInterface* fa, const Vector3<float>& p,
                                         const Vector3<float>& pos, const Vector3<float>& size, double threshold);
  static bool drawTangentFromClosedCCB(const DTITensorVolumeInterface* tensors, const DTIScalarVolumeInterface* fa,
                                       const Vector3<float>& pos, const Vector3<float>& prev, Vector3<float>& out,
                                       double& logp, bool noAxis, double std);
  static bool calcProbFromClosedCCB(const DTITensorVolumeInterface* tensors, const DTIScalarVolumeInterface* fa,
                                    const Vector3<float>& pos, const Vector3<float>& prev,
                                    const Vector3<float>& tangent, double& logp, bool noAxis, double std);
  static bool drawTangentFromClosedCCBSph(const DTIVectorVolumeInterface* pdf, const Vector3<float>& pos,
                                          const Vector3<float>& prev, Vector3<float>& out, double& logp,
                                          double linMidCl, double linWidthCl, double uniformS);
  static bool calcProbFromClosedCCBSph(const DTIVectorVolumeInterface* pdf, const Vector3<float>& pos,
                                       const Vector3<float>& prev, const Vector3<float>& tangent, double& logp,
                                       double linMidCl, double linWidthCl, double uniformS);
  static Vector3<float> initFirstDir(bool fromFront, const DTIPathwayInterface* path, unsigned backIndex,
                                     int frontIndex, const Vector3<float>& pos, const Vector3<float>& voxelSize);
  static bool drawTangentFromClosedCrankShaft(const Vector3<float>& a, const Vector3<float>& b, double segLength,
                                              Vector3<float>& out, double& logp, const Vector3<float>& voxelSize);
  // The ECCB spread (noAxis, 0.314).
  static constexpr double kEccbStd = 0.314;

  // Reads the direction file and the likelihood table, or, when the table
  // file is not there, computes the table and writes it (whole or not at
  // all). Raises DTIFatalError: status -1 for an unreadable direction file,
  // no tensors, a table that is there but cannot be opened, or one that does
  // not match the directions or the tensor grid; 1 for a table that cannot be
  // created or allocated.
  static DTIOlaTables initOlaLookupTables(const DTITensorVolumeInterface* tensors, const DTIScalarVolumeInterface* fa,
                                          const char* directionFile, const char* tableFile);
};

// Four bytes in the host's order (little-endian here); false on a failed stream.
bool writeInt(std::int32_t v, std::ostream& out);
bool readInt(std::istream& in, std::int32_t& v);
bool readFloat(std::istream& in, float& v);

}  // namespace legacy
