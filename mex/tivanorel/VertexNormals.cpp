/*
 * Gives each vertex a unit normal by summing its faces' normals, weighted by the face's angle at
 * that vertex. angleWeightedNormals picks one scale for all three axes, which leaves directions
 * unchanged, and passes the positions on to normalsAtWorkingScale. Face indices are 0-based and
 * must be below v.n.
 */
#include "VertexNormals.h"

#include "DoubleRange.h"
#include "MeshGeometry.h"

namespace kelvane::mex {

namespace {

void normalsAtWorkingScale(const std::vector<TriangleFace>& faces, const VertexPositions& v, double* nx, double* ny,
                           double* nz) {
  std::vector<double> sum(3 * v.n, 0.0);
  auto position = [&](std::size_t i) { return Vec3{v.x[i], v.y[i], v.z[i]}; };
  auto add = [&](std::size_t i, const Vec3& n) { (Vec3::at(sum.data(), i) + n).store(sum.data(), i); };
  for (const TriangleFace& f : faces) {
    const Vec3 a = position(f.a), b = position(f.b), c = position(f.c);
    const Vec3 u = direction(a - b), w = direction(b - c), vv = direction(c - a);
    // With a = (0,0,0), b = (1,0,0), c = (0,1,0), u is (-1,0,0) and vv is (0,1,0), so the normal
    // points along -z.
    const Vec3 normal = cross(u, vv);
    // The edges run head to tail round the face, so the dot product is negated to get the interior
    // angle.
    add(f.a, normal * clampedAcos(-dot(vv, u)));
    add(f.b, normal * clampedAcos(-dot(u, w)));
    add(f.c, normal * clampedAcos(-dot(w, vv)));
  }
  for (std::size_t i = 0; i < v.n; ++i) {
    const Vec3 s = Vec3::at(sum.data(), i);
    // A vertex in no face has a zero sum; the 1e-14 makes its normal 0 instead of 0 / 0.
    const Vec3 unit = s / (norm(s) + 1e-14);
    nx[i] = unit.x, ny[i] = unit.y, nz[i] = unit.z;
  }
}

}  // namespace

void angleWeightedNormals(const std::vector<TriangleFace>& faces, const VertexPositions& v, double* nx, double* ny,
                          double* nz) {
  // Unit normals do not depend on the mesh's scale: far from 1 the edge
  // lengths overflow or meet the 1e-14 guard, so work on a scaled copy.
  const PowerOfTwoScale scale = PowerOfTwoScale::forLargest(
      largestMagnitude(v.z, v.n, largestMagnitude(v.y, v.n, largestMagnitude(v.x, v.n))), kGuardedWindow);
  if (scale.isIdentity()) return normalsAtWorkingScale(faces, v, nx, ny, nz);
  const std::vector<double> x = scale.scaledCopy(v.x, v.n), y = scale.scaledCopy(v.y, v.n),
                            z = scale.scaledCopy(v.z, v.n);
  normalsAtWorkingScale(faces, VertexPositions{x.data(), y.data(), z.data(), v.n}, nx, ny, nz);
}

}  // namespace kelvane::mex
