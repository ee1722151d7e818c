// Per-vertex curvature of a triangle surface and the colour modulation the
// "curvatures" command applies with it.
//
// Free of wxWidgets and OpenGL: the VTK extensions for MATLAB compile it in.
#pragma once

#include <memory>

class CDoubleArray;
class vtkPolyData;

// Precision of the square roots taken for lengths. The server takes the
// triangle normal's length in single precision; the VTK extensions for MATLAB
// take it in double and the curvature's denominator in single.
enum class LengthPrecision { Single, Double };

struct CurvatureOptions {
  LengthPrecision normalLength = LengthPrecision::Single;
  LengthPrecision denominator = LengthPrecision::Double;
};

// normal = (p0 - p1) x (p1 - p2), scaled to unit length unless that length is
// 0 (then left as computed, the zero vector); *area, when given, is half the
// length: the triangle's area.
void CalculateNormal(const double p0[3], const double p1[3], const double p2[3], double normal[3], double* area,
                     LengthPrecision precision = LengthPrecision::Single);

// One value in [-1, 1] per point of `data`: the signed distance d of the point
// from the area-weighted centroid of its triangles (cells of exactly 3 points)
// along their area-weighted mean normal, as d / (|d| + sqrt(A) / 4), A their
// total area; independent of the mesh's scale. A point in no triangle (or only
// in triangles of zero area) gets 0. Null when `data` is null, has no point or
// memory runs out.
std::unique_ptr<CDoubleArray> GetOstrelCurvature(vtkPolyData* data, const CurvatureOptions& options = {});

// Darkens the R, G, B bytes at `rgb` by curvature: each channel is multiplied
// by 1 - depth + (curvature + 1) * depth / 2, kept within 0..255 and truncated.
// Curvature -1 scales by 1 - depth, +1 leaves the colour as it is.
void ModulateColorByCurvature(unsigned char* rgb, double curvature, double depth);
