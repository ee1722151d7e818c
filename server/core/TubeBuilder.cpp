/*
 * Turns a 3 x K point array into a triangle mesh through a chain of VTK filters. The columns are
 * split into runs, each run becomes one polyline, and the cleaned lines are swept into tubes and
 * cut into triangles. Shape, settings and size are checked before any VTK object is made, so a bad
 * request costs little.
 */
#include "TubeBuilder.h"

#include "CDoubleArray.h"

#include <vtkCellArray.h>
#include <vtkCleanPolyData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkTriangleFilter.h>
#include <vtkTubeFilter.h>

#include <cmath>
#include <new>

namespace kelvane {

namespace {

constexpr double kSeparator = 999;

// The comparison is exact and needs all three coordinates, so (999, 0, 0) is still an ordinary
// point.
bool IsSeparator(const double* column) {
  return column[0] == kSeparator && column[1] == kSeparator && column[2] == kSeparator;
}

bool IsPointsArray(const CDoubleArray& points) {
  return points.nDimensions == 2 && points.nSizes[0] == 3 && points.fValues != nullptr;
}

}  // namespace

std::vector<PolylineRun> SplitPolylines(const CDoubleArray& points) {
  std::vector<PolylineRun> runs;
  if (!IsPointsArray(points)) return runs;
  const int k = points.nSizes[1];
  int start = 0;
  // Runs one step past the last column so that the end of the array closes the final run as a
  // separator would. Testing i == k first keeps IsSeparator from reading beyond the data. With K =
  // 6 and a separator at column 3, the runs are {0, 3} and {4, 2}.
  for (int i = 0; i <= k; ++i) {
    if (i == k || IsSeparator(points.fValues + 3 * static_cast<long long>(i))) {
      if (i - start >= 2) runs.push_back({start, i - start});
      start = i + 1;
    }
  }
  return runs;
}

vtkPolyData* BuildTubePolyData(const CDoubleArray& points, const TubeSettings& settings, std::string* error) {
  if (!IsPointsArray(points)) {
    *error = "Invalid points array- must be 3xN";
    return nullptr;
  }
  const int sides = settings.sides < 3 ? 3 : settings.sides;
  if (sides > kMaxTubeSides) {
    *error = "Invalid 'sides' value - must be at most " + std::to_string(kMaxTubeSides);
    return nullptr;
  }
  if (!std::isfinite(settings.radius)) {
    *error = "Invalid 'radius' value";
    return nullptr;
  }
  // The point merging of the cleaning step cannot place non-finite points.
  for (int i = 0; i < points.nTotalItems; ++i)
    if (!std::isfinite(points.fValues[i])) {
      *error = "Points must be finite numbers";
      return nullptr;
    }
  // The product is taken in 64 bits, and separator columns count towards it. With 6 sides the
  // limit is 11184810 columns.
  if (static_cast<long long>(points.nSizes[1]) * sides > kMaxTubePoints) {
    *error = "Tube too large - fewer points or sides are needed";
    return nullptr;
  }

  try {
    const std::vector<PolylineRun> runs = SplitPolylines(points);
    auto vtkpts = vtkSmartPointer<vtkPoints>::New();
    vtkpts->SetDataTypeToDouble();
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    for (const PolylineRun& run : runs) {
      lines->InsertNextCell(run.count);
      for (int c = 0; c < run.count; ++c) {
        const double* column = points.fValues + 3 * static_cast<long long>(run.first + c);
        // InsertNextPoint returns the new point's id, which the current cell records, so exactly
        // run.count ids must follow each InsertNextCell.
        lines->InsertCellPoint(vtkpts->InsertNextPoint(column));
      }
    }
    auto polylines = vtkSmartPointer<vtkPolyData>::New();
    polylines->SetPoints(vtkpts);
    polylines->SetLines(lines);

    auto clean = vtkSmartPointer<vtkCleanPolyData>::New();
    clean->SetInputData(polylines);
    clean->SetAbsoluteTolerance(0.05);
    // A line whose points all merge into one becomes a vertex cell instead of a degenerate line.
    clean->ConvertLinesToPointsOn();

    auto tube = vtkSmartPointer<vtkTubeFilter>::New();
    tube->SetInputConnection(clean->GetOutputPort());
    tube->SetNumberOfSides(sides);
    tube->SetRadius(settings.radius);
    tube->SetCapping(settings.cap);
    tube->Update();

    auto surface = vtkSmartPointer<vtkPolyData>::New();
    surface->ShallowCopy(tube->GetOutput());
    auto triangles = vtkSmartPointer<vtkTriangleFilter>::New();
    triangles->SetInputData(surface);
    triangles->Update();
    auto result = vtkSmartPointer<vtkPolyData>::New();
    result->ShallowCopy(triangles->GetOutput());
    // Without this extra reference the smart pointer would free the mesh on return.
    result->Register(nullptr);  // the caller's reference
    return result.GetPointer();
  } catch (const std::bad_alloc&) {
    *error = "Not enough memory";
    return nullptr;
  }
}

}  // namespace kelvane
