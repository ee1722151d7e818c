// The older library's mathematics: the current library's densities,
// normalisers and samplers, taken on DTIVector through adapters. Only what
// differs is repeated: the uniform draw never returns 0 or 1, and the major
// eigenvector is of a double-precision matrix.
#pragma once

#include "legacy/pathlib/DTIVector.h"
#include "pathlib/DTIMath.h"

namespace legacy {

class DTIMath : public ::DTIMath {
 public:
  using ::DTIMath::angle;
  using ::DTIMath::logFB5PDF;
  using ::DTIMath::perturbVector;
  using ::DTIMath::randFB5Vector;
  using ::DTIMath::randWatsonVector;

  // rand() / 2147483647, drawn again while rand() gives 0 or 2147483647: the
  // value lies strictly between 0 and 1.
  static double randzeroone();

  static DTIVector rand_point_sphere();
  static DTIVector randWatsonVector(const DTIVector& mean, double kappa);
  static DTIVector randFB5Vector(const DTIVector& a, const DTIVector& b, const DTIVector& c, double k1, double k2);
  static double logFB5PDF(const DTIVector& x, const DTIVector& a, const DTIVector& b, double k1, double k2);
  // Axial angle in [0, pi/2].
  static double angle(const DTIVector& a, const DTIVector& b);
  static DTIVector perturbVector(const DTIVector& v, double theta, double phi);
  // Unit eigenvector of the eigenvalue of largest magnitude (lower index on ties).
  static DTIVector getMajorEigenvector(const TNT::Array2D<double>& m);
  // The same from nine elements row by row, without building arrays of its own.
  static Vector3<float> majorEigenvector(const double* nine);
};

}  // namespace legacy
