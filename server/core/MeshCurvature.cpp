/*
 * Estimates a signed curvature for each point of a triangle mesh and can shade colors by it.
 * GetOstrelCurvature sums the normals and centroids that CalculateNormal's areas weight, then
 * compares each point with the average plane of its triangles. The values lie between -1 and 1,
 * the range that ModulateColorByCurvature expects. The precision options select float or double
 * roots and so change the low digits of the results.
 */
#include "MeshCurvature.h"

#include "CDoubleArray.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <cmath>
#include <new>
#include <vector>

void CalculateNormal(const double p0[3], const double p1[3], const double p2[3], double normal[3], double* area,
                     LengthPrecision precision) {
  // The cross product of these two edges follows the winding: (0,0,0), (1,0,0), (0,1,0) gives a =
  // (-1,0,0), b = (1,-1,0) and the normal (0,0,1), with length 1 and area 0.5.
  const double a[3] = {p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]};
  const double b[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
  normal[0] = a[1] * b[2] - a[2] * b[1];
  normal[1] = a[2] * b[0] - a[0] * b[2];
  normal[2] = a[0] * b[1] - a[1] * b[0];
  const double squared = normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2];
  const double length = precision == LengthPrecision::Single
                            ? static_cast<double>(std::sqrt(static_cast<float>(squared)))
                            : std::sqrt(squared);
  if (area) *area = length / 2;
  // A degenerate triangle has length 0; its normal is left undivided, which avoids NaN, and its
  // area of 0 gives it no weight in the sums.
  if (length != 0) {
    normal[0] /= length;
    normal[1] /= length;
    normal[2] /= length;
  }
}

std::unique_ptr<CDoubleArray> GetOstrelCurvature(vtkPolyData* data, const CurvatureOptions& options) {
  if (!data || !data->GetPoints()) return nullptr;
  const vtkIdType n = data->GetNumberOfPoints();
  // The result array is sized with an int, so larger point counts are refused, as is an empty
  // mesh.
  if (n < 1 || n > 0x7FFFFFFF) return nullptr;
  try {
    auto result = std::make_unique<CDoubleArray>();
    if (!result->Create(1, static_cast<int>(n))) return nullptr;

    std::vector<double> position(static_cast<size_t>(3 * n));
    vtkPoints* points = data->GetPoints();
    for (vtkIdType i = 0; i < n; ++i) points->GetPoint(i, &position[static_cast<size_t>(3 * i)]);

    // Per point: area-weighted normal sum, area-weighted centroid sum and area.
    // Cells are walked in cell-id order (vertices, lines, polygons, strips), so
    // each point sums its triangles in the order its cell links list them.
    std::vector<double> normalSum(static_cast<size_t>(3 * n), 0.0);
    std::vector<double> centroidSum(static_cast<size_t>(3 * n), 0.0);
    std::vector<double> areaSum(static_cast<size_t>(n), 0.0);
    vtkCellArray* arrays[4] = {data->GetVerts(), data->GetLines(), data->GetPolys(), data->GetStrips()};
    for (vtkCellArray* cells : arrays) {
      if (!cells || cells->GetNumberOfCells() == 0) continue;
      auto it = vtk::TakeSmartPointer(cells->NewIterator());
      for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell()) {
        vtkIdType count = 0;
        const vtkIdType* ids = nullptr;
        it->GetCurrentCell(count, ids);
        // Only cells of exactly three points contribute, whichever array holds them. Larger
        // polygons and longer strips are skipped, not split, so meshes must be triangulated
        // beforehand for their faces to count.
        if (count != 3) continue;
        // An index outside the points would read and write beyond the vectors, so the whole cell
        // is dropped.
        if (ids[0] < 0 || ids[0] >= n || ids[1] < 0 || ids[1] >= n || ids[2] < 0 || ids[2] >= n) continue;
        const double* p0 = &position[static_cast<size_t>(3 * ids[0])];
        const double* p1 = &position[static_cast<size_t>(3 * ids[1])];
        const double* p2 = &position[static_cast<size_t>(3 * ids[2])];
        double normal[3], area = 0;
        CalculateNormal(p0, p1, p2, normal, &area, options.normalLength);
        for (int corner = 0; corner < 3; ++corner) {
          const size_t v = static_cast<size_t>(ids[corner]);
          for (int a = 0; a < 3; ++a) {
            normalSum[3 * v + a] += normal[a] * area;
            // The corners are summed without dividing by 3; the division by 3 * A further down
            // makes up for it.
            centroidSum[3 * v + a] += (p0[a] + p1[a] + p2[a]) * area;
          }
          areaSum[v] += area;
        }
      }
    }

    for (vtkIdType i = 0; i < n; ++i) {
      const size_t v = static_cast<size_t>(i);
      const double A = areaSum[v];
      double N[3], C[3];
      for (int a = 0; a < 3; ++a) {
        // The averaged normal is not brought back to unit length, so it is shorter than 1 where
        // neighboring triangles face different ways, which also shrinks d.
        N[a] = A != 0 ? normalSum[3 * v + a] / A : normalSum[3 * v + a];
        C[a] = A != 0 ? centroidSum[3 * v + a] / (3 * A) : centroidSum[3 * v + a];
      }
      const double* P = &position[3 * v];
      // The offset of the point from the average centroid along the average normal: positive when
      // the point stands out on the side the normals face, negative when it lies in a hollow.
      const double d = (P[0] - C[0]) * N[0] + (P[1] - C[1]) * N[1] + (P[2] - C[2]) * N[2];
      // The root of the area is a length like d, so scaling the mesh leaves the quotient
      // unchanged, apart from rounding. With d = 0.5 and A = 4 the result is 0.5 / (0.5 + 2 / 4) =
      // 0.5.
      const double denominator =
          options.denominator == LengthPrecision::Single
              ? static_cast<double>(std::fabs(static_cast<float>(d)) + std::sqrt(static_cast<float>(A)) / 4)
              : std::fabs(d) + std::sqrt(A) / 4;
      // A point in no triangle has d = 0 and A = 0; it counts as flat rather than 0/0.
      result->fValues[i] = denominator > 0 ? d / denominator : 0.0;
    }
    return result;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void ModulateColorByCurvature(unsigned char* rgb, double curvature, double depth) {
  // The factor runs from 1 - depth at curvature -1 to 1 at curvature 1. With depth 0.5, a flat
  // point gets 0.75, so a channel of 200 becomes 150. Depth 0 leaves colors unchanged.
  const double u = 1 - depth + (curvature + 1) * depth * 0.5;
  for (int c = 0; c < 3; ++c) {
    // A depth outside 0 to 1 can push the product out of the byte range, so it is clamped before
    // the conversion, which drops the fraction.
    const double v = rgb[c] * u;
    // NaN (a non-finite depth) lands on 0 instead of an undefined conversion.
    rgb[c] = !(v >= 0) ? 0 : v > 255 ? 255 : static_cast<unsigned char>(v);
  }
}
