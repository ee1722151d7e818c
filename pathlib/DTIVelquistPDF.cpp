/*
 * Unpacks one voxel's raw values into PDFParams; the array overload only forwards its storage to
 * the pointer overload, which tells the two layouts apart by count.
 */
#include "DTIVelquistPDF.h"

PDFParams DTIVelquistPDF::getPDFParams(const TNT::Array1D<float>& voxelValues) {
  const int n = voxelValues.dim();
  // An empty array has no first element to point at, so null is passed and the invalid-length
  // result comes back.
  if (n <= 0) return getPDFParams(nullptr, 0);
  return getPDFParams(&voxelValues[0], static_cast<unsigned>(n));
}

PDFParams DTIVelquistPDF::getPDFParams(const float* v, unsigned count) {
  PDFParams p;
  if (!validLength(count) || !v) {
    p.e1 = Vector3<float>(-1, -1, -1);
    return p;
  }
  p.e1 = Vector3<float>(v[0], v[1], v[2]);
  p.e2 = Vector3<float>(v[3], v[4], v[5]);
  p.e3 = Vector3<float>(v[6], v[7], v[8]);
  if (count == 14) {
    p.k = -v[10];
    p.cl = v[11];
    p.spreadE2 = v[12];
    p.spreadE1 = v[13];
  } else {
    p.k = v[9];
    p.cl = v[10];
    p.spreadE2 = v[11];
    p.spreadE1 = v[12];
  }
  return p;
}
