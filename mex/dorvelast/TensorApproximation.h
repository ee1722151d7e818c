// A continuous approximation of a tensor volume: per component a tensor
// product of cubic B-splines.
//
// Voxel (i, j, k) is centred at origin + (i, j, k) * voxelSize (millimetres).
// Along an axis of n voxels the spline has 1 + round((n - 1) * scale) knots,
// both end voxels among them, so knots lie about 1 / scale voxels apart. Scale
// 1 interpolates the voxel values; a smaller scale fits them by least squares
// (separable: one banded solve per line and axis). Beyond the end knots the
// coefficients continue as a point mirror through the end coefficient, so
// straight lines stay straight up to the edge of the volume.
//
// Samples: the six components Dxx, Dyy, Dzz, Dxy, Dxz, Dyz, or their partial
// derivatives in millimetres of orders 0 to 3 per axis (higher orders are
// zero); every value is zero outside the voxels' box (centres +- half a voxel).
#pragma once

#include <cstddef>
#include <vector>

namespace kelvane::mex {

class TensorApproximation {
 public:
  // tensors: six values per voxel in the component order above, voxels in
  // column-major order (x fastest). The approximation keeps its own
  // coefficients; tensors may be freed afterwards. Throws mex::Error for
  // dimensions below 1, a scale outside (0, 1], or a voxel size that is not
  // finite and positive.
  void build(const float* tensors, const int dims[3], double scale, const double voxelSize[3], const double origin[3]);

  bool empty() const { return m_coefficients.empty(); }
  void clear();

  void sample(const double point[3], const int derivs[3], double tensor[6]) const;

 private:
  struct Axis {
    std::size_t voxels = 0;
    std::size_t knots = 0;
    double spacing = 1;  // voxels between knots
    double voxelSize = 1;
    double origin = 0;
  };
  // Weights of the window of coefficients [first, first + count) that a
  // position (in voxels) reads for the given derivative order.
  struct Window {
    std::size_t first = 0;
    std::size_t count = 0;
    double weights[4] = {0, 0, 0, 0};
  };
  static Window window(const Axis& axis, double voxelPosition, int order);
  static void fitAxis(const Axis& axis, std::vector<double>& data, std::size_t before, std::size_t after,
                      std::vector<double>& out);

  Axis m_axes[3];
  std::vector<double> m_coefficients;  // six per knot, knot (i, j, k) at 6 * (i + Kx * (j + Ky * k))
};

// The approximation layer's interface, as the module calls it: one
// approximation per process, from one initialisation to the next.
void InitializeApproximation(const float* tensors, const int dims[3], float scale, const float voxelSize[3],
                             const float origin[3]);
// Throws mex::Error when nothing has been initialised.
void GetTensorAt(const float point[3], const int derivs[3], float tensor[6]);
bool isInitialised();
void resetApproximation();

}  // namespace kelvane::mex
