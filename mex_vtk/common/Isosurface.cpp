/*
 * Builds a triangle surface from a volume at one iso value and converts it to plain arrays. The
 * volume is range-checked and copied to single precision, then passes through marching cubes,
 * decimation, smoothing and the choice of the largest connected region, and finally loses the
 * points no polygon uses. Decimation may hand its input straight back, so its result can share the
 * mesh it was given. A separate measure gives the farthest distance from one mesh's points to
 * another's surface.
 */
#include "Isosurface.h"

#include "BoundedDecimation.h"
#include "MexError.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkMarchingCubes.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataConnectivityFilter.h>
#include <vtkSmoothPolyDataFilter.h>
#include <vtkStaticCellLocator.h>
#include <vtkStructuredPoints.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kelvane::mexvtk {

vtkSmartPointer<vtkPolyData> ExtractIsosurface(const double* volume, const int dims[3], double isoValue,
                                               const IsosurfaceSettings& settings) {
  // Marching cubes works in single precision: a value it cannot hold would
  // come back as coordinates that are not numbers.
  constexpr double kSingleMax = std::numeric_limits<float>::max();
  // Written as a negated comparison so that NaN, which fails every comparison, is rejected
  // together with infinities and values too large.
  if (!(std::fabs(isoValue) <= kSingleMax)) throw mex::Error::verbatim(kIsoValueRangeText);
  // The cast comes first so the product is formed in vtkIdType; 2048 x 2048 x 1024 is 2^32, too
  // large for a 32-bit int.
  const vtkIdType total = vtkIdType(dims[0]) * dims[1] * dims[2];
  for (vtkIdType i = 0; i < total; ++i)
    if (!(std::fabs(volume[i]) <= kSingleMax)) throw mex::Error::verbatim(kVolumeRangeText);
  vtkNew<vtkFloatArray> scalars;
  scalars->SetNumberOfValues(total);
  // Must precede the fill loop, which writes total values through the raw pointer.
  if (scalars->GetNumberOfValues() != total) throw mex::Error::verbatim(mex::kOutOfMemoryText);
  float* values = scalars->GetPointer(0);
  // Copied in storage order: VTK images run fastest along the first dimension, so volume must too.
  for (vtkIdType i = 0; i < total; ++i) values[i] = static_cast<float>(volume[i]);

  vtkNew<vtkStructuredPoints> image;
  image->SetDimensions(dims[0], dims[1], dims[2]);
  image->SetOrigin(0, 0, 0);
  // With unit spacing from the origin, surface coordinates are zero-based grid indices, from 0 to
  // dims - 1 on each axis.
  image->SetSpacing(1, 1, 1);
  image->GetPointData()->SetScalars(scalars);

  vtkNew<vtkMarchingCubes> cubes;
  cubes->SetInputData(image);
  cubes->ComputeNormalsOn();
  cubes->ComputeScalarsOn();
  cubes->SetValue(0, static_cast<float>(isoValue));

  // Decimation reads the output object directly, outside the pipeline, so marching cubes must have
  // run by now. Smoothing is connected by its port and runs when the connectivity filter updates.
  cubes->Update();
  const vtkSmartPointer<vtkPolyData> decimated = DecimateWithinBound(cubes->GetOutput(), settings);

  vtkNew<vtkSmoothPolyDataFilter> smooth;
  smooth->SetInputData(decimated);
  smooth->SetNumberOfIterations(settings.smoothIterations);
  smooth->SetRelaxationFactor(settings.smoothRelaxation);
  smooth->SetFeatureAngle(settings.smoothFeatureAngle);
  smooth->FeatureEdgeSmoothingOff();
  smooth->BoundarySmoothingOn();
  smooth->SetConvergence(settings.smoothConvergence);

  vtkNew<vtkPolyDataConnectivityFilter> largest;
  largest->SetInputConnection(smooth->GetOutputPort());
  largest->SetExtractionModeToLargestRegion();
  largest->Update();
  // The connectivity filter passes every input point through, those of the
  // dropped regions too.
  return KeepUsedPoints(largest->GetOutput());
}

// One-sided: only the points of `from` are measured, against the cells of `to`, so swapping the
// meshes can change the answer. An empty `from` gives 0 even when `to` is empty as well.
double FarthestDistance(vtkPolyData* from, vtkPolyData* to) {
  if (!from || from->GetNumberOfPoints() == 0) return 0;
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  if (!to || to->GetNumberOfCells() == 0) return kInfinity;
  // A point that is not finite is at no finite distance (and the locator's
  // bins cannot place it).
  auto finite = [](const double p[3]) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); };
  for (vtkIdType i = 0; i < to->GetNumberOfPoints(); ++i)
    if (!finite(to->GetPoint(i))) return kInfinity;
  vtkNew<vtkStaticCellLocator> locator;
  locator->SetDataSet(to);
  locator->BuildLocator();
  double farthest = 0;
  for (vtkIdType i = 0; i < from->GetNumberOfPoints(); ++i) {
    double point[3], closest[3] = {0, 0, 0}, d2 = kInfinity;
    from->GetPoint(i, point);
    if (!finite(point)) return kInfinity;
    vtkIdType cell = -1;
    int sub = 0;
    locator->FindClosestPoint(point, closest, cell, sub, d2);
    if (cell < 0) return kInfinity;  // no cell found
    // The locator returns a squared distance: a point 3 above a triangle gives d2 = 9 and counts
    // as 3.
    farthest = std::max(farthest, std::sqrt(d2));
  }
  return farthest;
}

vtkSmartPointer<vtkPolyData> DecimateWithinBound(vtkPolyData* mesh, const IsosurfaceSettings& settings) {
  // Returns the caller's own mesh, not a copy; a null mesh comes back as a null pointer.
  if (!mesh || mesh->GetNumberOfPolys() == 0 || settings.decimateReduction <= 0) return mesh;
  BoundedDecimation decimation(mesh, settings.decimateFeatureAngle);
  if (!decimation.Usable()) return mesh;
  // The older filter's rounds: the error allowed starts at the initial error
  // and rises by the increment each round, a fraction of the mesh's diagonal.
  const double diagonal = mesh->GetLength();
  std::vector<double> bounds;
  // With initial error 0, increment 0.005 and diagonal 200, three iterations give the bounds 0, 1
  // and 2. A count of zero or less gives no rounds.
  for (int k = 0; k < settings.decimateIterations; ++k)
    bounds.push_back((settings.decimateInitialError + k * settings.decimateErrorIncrement) * diagonal);
  const double faces = static_cast<double>(decimation.Faces());
  // Rounded up so the target never asks for more than the wanted reduction: 10 faces at 0.75 give
  // 2.5, hence 3. Capping the reduction at 1 keeps the value from going negative before the
  // unsigned cast.
  const double wanted = std::ceil(faces * (1 - std::min(settings.decimateReduction, 1.0)));
  decimation.Run(bounds, static_cast<std::size_t>(wanted));
  if (decimation.Faces() == static_cast<std::size_t>(faces)) return mesh;
  return decimation.Result();
}

vtkSmartPointer<vtkPolyData> KeepUsedPoints(vtkPolyData* data) {
  auto out = vtkSmartPointer<vtkPolyData>::New();
  vtkPoints* points = data ? data->GetPoints() : nullptr;
  vtkCellArray* polys = data ? data->GetPolys() : nullptr;
  if (!points || !polys || polys->GetNumberOfCells() == 0) return out;
  const vtkIdType n = points->GetNumberOfPoints();

  // Holds -1 for an unused point, 0 as a mark for a used one, then its new number. With five
  // points and one face (1, 3, 4) it goes from -1, 0, -1, 0, 0 to -1, 0, -1, 1, 2, so the kept
  // points stay in their order.
  std::vector<vtkIdType> newId(static_cast<std::size_t>(n), -1);
  auto it = vtk::TakeSmartPointer(polys->NewIterator());
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell()) {
    vtkIdType count = 0;
    const vtkIdType* ids = nullptr;
    it->GetCurrentCell(count, ids);
    for (vtkIdType k = 0; k < count; ++k)
      if (ids[k] >= 0 && ids[k] < n) newId[static_cast<std::size_t>(ids[k])] = 0;
  }
  vtkIdType kept = 0;
  for (vtkIdType& id : newId)
    if (id == 0) id = kept++;

  vtkNew<vtkPoints> keptPoints;
  keptPoints->SetDataType(points->GetDataType());
  keptPoints->SetNumberOfPoints(kept);
  vtkPointData* inData = data->GetPointData();
  vtkPointData* outData = out->GetPointData();
  // Sets up the output arrays to match the input's; CopyData below needs them in place.
  outData->CopyAllocate(inData, kept);
  for (vtkIdType i = 0; i < n; ++i) {
    const vtkIdType j = newId[static_cast<std::size_t>(i)];
    if (j < 0) continue;
    keptPoints->SetPoint(j, points->GetPoint(i));
    outData->CopyData(inData, i, j);
  }

  vtkNew<vtkIdTypeArray> offsets;
  vtkNew<vtkIdTypeArray> connectivity;
  offsets->Allocate(polys->GetNumberOfCells() + 1);
  connectivity->Allocate(polys->GetNumberOfConnectivityIds());
  // Offsets start at 0 and then record where each polygon ends: a triangle and a quad give 0, 3,
  // 7.
  offsets->InsertNextValue(0);
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell()) {
    vtkIdType count = 0;
    const vtkIdType* ids = nullptr;
    it->GetCurrentCell(count, ids);
    bool valid = true;
    for (vtkIdType k = 0; k < count; ++k) valid = valid && ids[k] >= 0 && ids[k] < n;
    // Skipped before anything is appended, so offsets and connectivity stay in step.
    if (!valid) continue;
    for (vtkIdType k = 0; k < count; ++k) connectivity->InsertNextValue(newId[static_cast<std::size_t>(ids[k])]);
    offsets->InsertNextValue(connectivity->GetNumberOfValues());
  }
  vtkNew<vtkCellArray> keptPolys;
  keptPolys->SetData(offsets, connectivity);
  out->SetPoints(keptPoints);
  out->SetPolys(keptPolys);
  return out;
}

SurfaceArrays SurfaceToArrays(vtkPolyData* surface, mex::Reporter& reporter) {
  SurfaceArrays out;
  vtkPoints* points = surface ? surface->GetPoints() : nullptr;
  vtkCellArray* polys = surface ? surface->GetPolys() : nullptr;
  const vtkIdType n = points ? points->GetNumberOfPoints() : 0;
  out.n = static_cast<std::size_t>(n);
  out.vertices.resize(3 * out.n);
  for (vtkIdType i = 0; i < n; ++i) {
    double p[3];
    points->GetPoint(i, p);
    // Column by column, as MATLAB stores a matrix: with n = 4, the y of point 1 goes to index 1 +
    // 4 * 1 = 5.
    for (int a = 0; a < 3; ++a) out.vertices[static_cast<std::size_t>(i) + out.n * a] = p[a];
  }
  if (!polys) return out;

  // Faces with at least three points, in order; each row's three ids.
  std::vector<vtkIdType> rows;
  rows.reserve(3 * static_cast<std::size_t>(polys->GetNumberOfCells()));
  auto it = vtk::TakeSmartPointer(polys->NewIterator());
  vtkIdType polygon = 0, listPosition = 0;  // the polygon list holds each count, then its ids
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell(), ++polygon) {
    vtkIdType count = 0;
    const vtkIdType* ids = nullptr;
    it->GetCurrentCell(count, ids);
    if (count >= 3) {
      // A larger polygon contributes its first three ids only, and each further id prints a
      // warning. A triangle followed by a quad prints Face[2] and [8], the quad's fourth id being
      // at zero-based place 8 of the polygon list.
      rows.insert(rows.end(), ids, ids + 3);
      for (vtkIdType k = 3; k < count; ++k)
        reporter.print("Warning: Face[%d] has more than 3 vertices[%d].\n", static_cast<int>(polygon + 1),
                       static_cast<int>(listPosition + 1 + k));
    }
    // Advances for polygons of fewer than three points too, so reported positions refer to the
    // full list.
    listPosition += 1 + count;
  }
  out.m = rows.size() / 3;
  out.faces.resize(3 * out.m);
  // Ids become one-based here, and rows turn into columns as for the vertices.
  for (std::size_t f = 0; f < out.m; ++f)
    for (int c = 0; c < 3; ++c) out.faces[f + out.m * c] = static_cast<double>(rows[3 * f + c] + 1);
  return out;
}

}  // namespace kelvane::mexvtk
