// The per-voxel orientation-distribution parameters of the PDF volume, 13 or
// 14 values a voxel:
//   values 0-2 e1, 3-5 e2, 6-8 e3 (principal direction); then
//   14 values: 9 unused, 10 -k, 11 cl, 12 spreadE2, 13 spreadE1;
//   13 values: 9 k, 10 cl, 11 spreadE2, 12 spreadE1.
// A voxel whose first three values are all 0 carries no distribution.
#pragma once

#include "Vector3.h"

#include <tnt_array1d.h>
#include <tnt_array2d.h>
#include <tnt_array2d_utils.h>

struct PDFParams {
  Vector3<float> e1;
  Vector3<float> e2;
  Vector3<float> e3;
  float k = 0;
  float cl = 0;
  float spreadE2 = 0;
  float spreadE1 = 0;
};

class DTIVelquistPDF {
 public:
  // Copies the fields (k negated for the 14-value form); clamps nothing. Any
  // other length gives e1 = (-1, -1, -1) and zeros elsewhere.
  static PDFParams getPDFParams(const TNT::Array1D<float>& voxelValues);
  static PDFParams getPDFParams(const float* values, unsigned count);
  static bool hasDistribution(const float* values) {
    return !(values[0] == 0.0f && values[1] == 0.0f && values[2] == 0.0f);
  }
  static bool validLength(unsigned count) { return count == 13 || count == 14; }
};
