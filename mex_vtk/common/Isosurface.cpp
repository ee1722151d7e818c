#include "Isosurface.h"

#include "MexError.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkDecimatePro.h>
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
  const vtkIdType total = vtkIdType(dims[0]) * dims[1] * dims[2];
  vtkNew<vtkFloatArray> scalars;
  scalars->SetNumberOfValues(total);
  if (scalars->GetNumberOfValues() != total) throw mex::Error::verbatim(mex::kOutOfMemoryText);
  float* values = scalars->GetPointer(0);
  for (vtkIdType i = 0; i < total; ++i) values[i] = static_cast<float>(volume[i]);

  vtkNew<vtkStructuredPoints> image;
  image->SetDimensions(dims[0], dims[1], dims[2]);
  image->SetOrigin(0, 0, 0);
  image->SetSpacing(1, 1, 1);
  image->GetPointData()->SetScalars(scalars);

  vtkNew<vtkMarchingCubes> cubes;
  cubes->SetInputData(image);
  cubes->ComputeNormalsOn();
  cubes->ComputeScalarsOn();
  cubes->SetValue(0, static_cast<float>(isoValue));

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

double FarthestDistance(vtkPolyData* from, vtkPolyData* to) {
  if (!from || from->GetNumberOfPoints() == 0) return 0;
  if (!to || to->GetNumberOfCells() == 0) return std::numeric_limits<double>::infinity();
  vtkNew<vtkStaticCellLocator> locator;
  locator->SetDataSet(to);
  locator->BuildLocator();
  double farthest = 0;
  for (vtkIdType i = 0; i < from->GetNumberOfPoints(); ++i) {
    double point[3], closest[3], d2 = 0;
    from->GetPoint(i, point);
    vtkIdType cell = -1;
    int sub = 0;
    locator->FindClosestPoint(point, closest, cell, sub, d2);
    farthest = std::max(farthest, std::sqrt(d2));
  }
  return farthest;
}

namespace {

vtkSmartPointer<vtkPolyData> Decimate(vtkPolyData* mesh, const IsosurfaceSettings& settings, double maximumError,
                                      double reduction) {
  vtkNew<vtkDecimatePro> decimate;
  decimate->SetInputData(mesh);
  decimate->SetFeatureAngle(settings.decimateFeatureAngle);
  decimate->SetPreserveTopology(settings.decimatePreserveTopology);
  decimate->SetTargetReduction(reduction);
  decimate->SetMaximumError(maximumError);
  decimate->AccumulateErrorOn();
  decimate->Update();
  vtkSmartPointer<vtkPolyData> out = decimate->GetOutput();
  return out;
}

}  // namespace

vtkSmartPointer<vtkPolyData> DecimateWithinBound(vtkPolyData* mesh, const IsosurfaceSettings& settings) {
  if (!mesh || mesh->GetNumberOfPolys() == 0 || settings.decimateReduction <= 0) return mesh;
  const double allowed = settings.DecimateMaximumError() * mesh->GetLength();
  const double wanted = static_cast<double>(mesh->GetNumberOfPolys()) * (1 - settings.decimateReduction);
  // Rounds as the older filter ran them, each on the last one's result with
  // its error raised (a first round at error 0 takes the flat parts).
  // vtkDecimatePro's error is a removed vertex's distance to the plane of its
  // neighbours, which on a voxel staircase can be far less than how far the
  // surface then moves: each round's result is measured against the
  // undecimated surface, and the rounds stop before one that moves it
  // further than the bound.
  vtkSmartPointer<vtkPolyData> kept = mesh;
  for (int k = -1; k < settings.decimateIterations; ++k) {
    const double polys = static_cast<double>(kept->GetNumberOfPolys());
    if (polys <= wanted) break;
    const double error = k < 0 ? 0 : settings.decimateInitialError + k * settings.decimateErrorIncrement;
    vtkSmartPointer<vtkPolyData> result = Decimate(kept, settings, error, 1 - wanted / polys);
    if (result->GetNumberOfPolys() >= kept->GetNumberOfPolys()) continue;  // nothing more at this error
    if (FarthestDistance(mesh, result) > allowed) break;
    kept = result;
  }
  return kept;
}

vtkSmartPointer<vtkPolyData> KeepUsedPoints(vtkPolyData* data) {
  auto out = vtkSmartPointer<vtkPolyData>::New();
  vtkPoints* points = data ? data->GetPoints() : nullptr;
  vtkCellArray* polys = data ? data->GetPolys() : nullptr;
  if (!points || !polys || polys->GetNumberOfCells() == 0) return out;
  const vtkIdType n = points->GetNumberOfPoints();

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
  offsets->InsertNextValue(0);
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell()) {
    vtkIdType count = 0;
    const vtkIdType* ids = nullptr;
    it->GetCurrentCell(count, ids);
    bool valid = true;
    for (vtkIdType k = 0; k < count; ++k) valid = valid && ids[k] >= 0 && ids[k] < n;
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
      rows.insert(rows.end(), ids, ids + 3);
      for (vtkIdType k = 3; k < count; ++k)
        reporter.print("Warning: Face[%d] has more than 3 vertices[%d].\n", static_cast<int>(polygon + 1),
                       static_cast<int>(listPosition + 1 + k));
    }
    listPosition += 1 + count;
  }
  out.m = rows.size() / 3;
  out.faces.resize(3 * out.m);
  for (std::size_t f = 0; f < out.m; ++f)
    for (int c = 0; c < 3; ++c) out.faces[f + out.m * c] = static_cast<double>(rows[3 * f + c] + 1);
  return out;
}

}  // namespace kelvane::mexvtk
