// The baselines of the VTK mesh extensions' benchmark (benchmark only): each
// mode builds its VTK data straight from the MATLAB arrays, runs the same VTK
// filters (and the same curvature measure) as the module it stands beside,
// and returns the same arrays, with nothing of the module's own conversions,
// checks or records in between.
//
//   out = mex_vtk_baseline('curvature', mesh)             lumtravic's work
//   out = mex_vtk_baseline('smooth', mesh)                sendorval's work (mesh.smooth_iterations)
//   out = mex_vtk_baseline('volume', labels)              grevalost's work
//   out = mex_vtk_baseline('isosurface', volume, dims, iso)  tamberlov's work, no window
//   mex_vtk_baseline('window', vertices, faces)           a bare VTK window titled "Baseline", rendered once
//   mex_vtk_baseline('close')                             closes it
#include "CGrayVolume.h"
#include "MeshCurvature.h"
#include "CDoubleArray.h"
#include "Isosurface.h"
#include "MexArgs.h"
#include "MexHost.h"

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkMarchingCubes.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataConnectivityFilter.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataNormals.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSmoothPolyDataFilter.h>
#include <vtkStructuredPoints.h>
#include <vtkUnsignedCharArray.h>

#include <cstring>
#include <string>
#include <vector>

namespace mex = kelvane::mex;

namespace {

// Keeps the window open between calls of the module, until it is closed, replaced or the module is
// unloaded.
vtkSmartPointer<vtkRenderWindow> g_window;

// Drops the module's reference; with no window open this does nothing.
void CloseWindow() { g_window = nullptr; }

// Takes points and triangles as 3 x n and 3 x m matrices by columns, the layout VTK itself uses,
// so coordinates are copied in one block. Triangle indices are passed on unchanged and must be
// 0-based.
vtkSmartPointer<vtkPolyData> PolyData(const double* xyz, std::size_t n, const double* tri, std::size_t m,
                                      bool attributes) {
  auto data = vtkSmartPointer<vtkPolyData>::New();
  vtkNew<vtkDoubleArray> coordinates;
  coordinates->SetNumberOfComponents(3);
  coordinates->SetNumberOfTuples(static_cast<vtkIdType>(n));
  std::memcpy(coordinates->GetPointer(0), xyz, 3 * n * sizeof(double));
  vtkNew<vtkPoints> points;
  points->SetData(coordinates);
  data->SetPoints(points);
  vtkNew<vtkIdTypeArray> offsets, connectivity;
  // One more offset than triangles, as the last one marks the end: two triangles give 0, 3, 6.
  offsets->SetNumberOfValues(static_cast<vtkIdType>(m + 1));
  connectivity->SetNumberOfValues(static_cast<vtkIdType>(3 * m));
  vtkIdType* o = offsets->GetPointer(0);
  vtkIdType* c = connectivity->GetPointer(0);
  for (std::size_t t = 0; t <= m; ++t) o[t] = static_cast<vtkIdType>(3 * t);
  for (std::size_t k = 0; k < 3 * m; ++k) c[k] = static_cast<vtkIdType>(tri[k]);
  vtkNew<vtkCellArray> polys;
  polys->SetData(offsets, connectivity);
  data->SetPolys(polys);
  // Gives the points zero normals and a uniform grey. The grey is what MeshStruct later reads back
  // as the colour; the normals are replaced when Normals runs.
  if (attributes) {
    vtkNew<vtkDoubleArray> normals;
    normals->SetNumberOfComponents(3);
    normals->SetNumberOfTuples(static_cast<vtkIdType>(n));
    normals->Fill(0);
    data->GetPointData()->SetNormals(normals);
    vtkNew<vtkUnsignedCharArray> colors;
    colors->SetNumberOfComponents(3);
    colors->SetNumberOfTuples(static_cast<vtkIdType>(n));
    colors->Fill(192);
    data->GetPointData()->SetScalars(colors);
  }
  return data;
}

vtkSmartPointer<vtkPolyData> MeshArgument(const mxArray* s) {
  const mxArray* v = mxGetField(s, 0, "vertices");
  const mxArray* t = mxGetField(s, 0, "triangles");
  return PolyData(mxGetPr(v), mex::columns(v), mxGetPr(t), mex::columns(t), true);
}

// The shallow copy shares the arrays but is an object of its own, so the result stays valid after
// the filter is gone.
template <class Filter, class Input>
vtkSmartPointer<vtkPolyData> Run(Filter* filter, Input* input) {
  filter->SetInputData(input);
  filter->Update();
  auto out = vtkSmartPointer<vtkPolyData>::New();
  out->ShallowCopy(filter->GetOutput());
  return out;
}

vtkSmartPointer<vtkPolyData> Normals(vtkPolyData* input) {
  vtkNew<vtkPolyDataNormals> normals;
  normals->ComputePointNormalsOn();
  // Splitting would duplicate points along sharp edges; without it points keep their number and
  // order.
  normals->SplittingOff();
  return Run(normals.Get(), input);
}

// The mesh structure: triangles, normals, vertices, colors [, curvature].
mxArray* MeshStruct(vtkPolyData* data, const CDoubleArray* curvature) {
  const std::size_t n = static_cast<std::size_t>(data->GetNumberOfPoints());
  const char* names[] = {"triangles", "normals", "vertices", "colors", "curvature"};
  // Without curvature the count of 4 leaves out the last name, so curvature must stay at the end
  // of the list.
  mxArray* out = mxCreateStructMatrix(1, 1, curvature ? 5 : 4, names);
  std::vector<double> ids;
  ids.reserve(3 * static_cast<std::size_t>(data->GetNumberOfPolys()));
  // NewIterator hands over a reference, which the smart pointer takes without adding another, so
  // it is released on return.
  auto it = vtk::TakeSmartPointer(data->GetPolys()->NewIterator());
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell()) {
    vtkIdType count = 0;
    const vtkIdType* p = nullptr;
    it->GetCurrentCell(count, p);
    // Cells of another size are skipped, which is why the matrix below is sized from ids and not
    // from the number of polygons. The indices stay 0-based.
    if (count == 3) ids.insert(ids.end(), {double(p[0]), double(p[1]), double(p[2])});
  }
  mxArray* triangles = mex::newDoubleMatrix(3, ids.size() / 3);
  std::memcpy(mex::doubleData(triangles), ids.data(), ids.size() * sizeof(double));
  mxArray* normals = mex::newDoubleMatrix(3, n);
  mxArray* vertices = mex::newDoubleMatrix(3, n);
  mxArray* colors = mex::newDoubleMatrix(4, n);
  // The normals are read without a fallback, so callers pass data that has been through Normals.
  vtkDataArray* nd = data->GetPointData()->GetNormals();
  vtkDataArray* sd = data->GetPointData()->GetScalars();
  double* pn = mex::doubleData(normals);
  double* pv = mex::doubleData(vertices);
  double* pc = mex::doubleData(colors);
  for (std::size_t i = 0; i < n; ++i) {
    const auto id = static_cast<vtkIdType>(i);
    // Writes three doubles straight into column i of the result.
    nd->GetTuple(id, pn + 3 * i);
    data->GetPoint(id, pv + 3 * i);
    // Used when the data has no scalars, as in the volume mode, where marching cubes is told not
    // to make them.
    unsigned char rgb[3] = {192, 192, 192};
    if (sd) {
      double c[3];
      sd->GetTuple(id, c);
      for (int k = 0; k < 3; ++k) rgb[k] = static_cast<unsigned char>(c[k]);
    }
    // Comes after the base colour is read and before it is stored, as it works on rgb.
    if (curvature) ModulateColorByCurvature(rgb, curvature->fValues[i], 0.25);
    for (int k = 0; k < 3; ++k) pc[4 * i + k] = rgb[k];
    // The fourth row is a constant 255 beside the three colour bytes.
    pc[4 * i + 3] = 255;
  }
  mxSetFieldByNumber(out, 0, 0, triangles);
  mxSetFieldByNumber(out, 0, 1, normals);
  mxSetFieldByNumber(out, 0, 2, vertices);
  mxSetFieldByNumber(out, 0, 3, colors);
  if (curvature) {
    mxArray* c = mex::newDoubleMatrix(1, n);
    std::memcpy(mex::doubleData(c), curvature->fValues, n * sizeof(double));
    mxSetFieldByNumber(out, 0, 4, c);
  }
  return out;
}

// Contours, decimates, smooths and keeps the largest connected piece, then returns vertices and
// faces as n x 3 and m x 3 matrices, the transpose of MeshStruct's layout.
mxArray* Isosurface(const double* volume, const int dims[3], double iso) {
  const vtkIdType total = vtkIdType(dims[0]) * dims[1] * dims[2];
  vtkNew<vtkFloatArray> scalars;
  scalars->SetNumberOfValues(total);
  float* f = scalars->GetPointer(0);
  for (vtkIdType i = 0; i < total; ++i) f[i] = static_cast<float>(volume[i]);
  vtkNew<vtkStructuredPoints> image;
  image->SetDimensions(dims[0], dims[1], dims[2]);
  image->GetPointData()->SetScalars(scalars);
  vtkNew<vtkMarchingCubes> cubes;
  cubes->SetInputData(image);
  // The level is rounded to float like the samples, so a voxel equal to iso in double is still
  // equal after conversion.
  cubes->SetValue(0, static_cast<float>(iso));
  cubes->Update();
  // Decimation within its error bound is the extension's own step (vertex by
  // vertex, BoundedDecimation): the baseline takes it as it is.
  const vtkSmartPointer<vtkPolyData> decimated = kelvane::mexvtk::DecimateWithinBound(cubes->GetOutput(), {});
  vtkNew<vtkSmoothPolyDataFilter> smooth;
  smooth->SetInputData(decimated);
  smooth->SetNumberOfIterations(10);
  smooth->SetRelaxationFactor(0.1);
  smooth->SetFeatureAngle(60);
  smooth->FeatureEdgeSmoothingOff();
  smooth->BoundarySmoothingOn();
  // A zero threshold keeps smoothing from ending early while points still move, so the iteration
  // count sets the work.
  smooth->SetConvergence(0);
  vtkNew<vtkPolyDataConnectivityFilter> largest;
  largest->SetInputConnection(smooth->GetOutputPort());
  largest->SetExtractionModeToLargestRegion();
  // Updating the last filter also runs the smoothing connected before it.
  largest->Update();
  vtkPolyData* out = largest->GetOutput();

  // Only the points the kept faces use, in their order.
  const vtkIdType n = out->GetNumberOfPoints();
  // Holds -1 for an unused point, then 0 for a used one, and finally the point's new number.
  std::vector<vtkIdType> id(static_cast<std::size_t>(n), -1);
  std::vector<vtkIdType> faces;
  auto it = vtk::TakeSmartPointer(out->GetPolys()->NewIterator());
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell()) {
    vtkIdType count = 0;
    const vtkIdType* p = nullptr;
    it->GetCurrentCell(count, p);
    if (count < 3) continue;
    // Takes the first three points of a cell, which is the whole cell for the triangles of this
    // pipeline.
    faces.insert(faces.end(), p, p + 3);
    for (int k = 0; k < 3; ++k) id[static_cast<std::size_t>(p[k])] = 0;
  }
  vtkIdType kept = 0;
  // Marks become consecutive numbers in point order: if points 0, 2 and 5 are used they become 0,
  // 1 and 2. The first number equals the mark, which is harmless because an entry is visited once.
  for (vtkIdType& i : id)
    if (i == 0) i = kept++;
  const std::size_t m = faces.size() / 3;
  mxArray* vertices = mex::newDoubleMatrix(static_cast<std::size_t>(kept), 3);
  mxArray* f3 = mex::newDoubleMatrix(m, 3);
  double* pv = mex::doubleData(vertices);
  double* pf = mex::doubleData(f3);
  for (vtkIdType i = 0; i < n; ++i) {
    const vtkIdType j = id[static_cast<std::size_t>(i)];
    if (j < 0) continue;
    double p[3];
    out->GetPoint(i, p);
    // Columns are stored one after another, so coordinate a of vertex j lies kept * a places
    // further on.
    for (int a = 0; a < 3; ++a) pv[j + kept * a] = p[a];
  }
  for (std::size_t t = 0; t < m; ++t)
    for (int c = 0; c < 3; ++c) pf[t + m * c] = static_cast<double>(id[static_cast<std::size_t>(faces[3 * t + c])] + 1);
  const char* names[] = {"vertices", "faces"};
  mxArray* s = mxCreateStructMatrix(1, 1, 2, names);
  mxSetFieldByNumber(s, 0, 0, vertices);
  mxSetFieldByNumber(s, 0, 1, f3);
  return s;
}

void gateway(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  // Registered before the mode is looked at, so a window opened by this call is released when the
  // module is unloaded.
  mex::atUnload(CloseWindow);
  if (nrhs < 1) throw mex::Error("Mode required.");
  const std::string mode = mex::stringValue(prhs[0], "mode");
  if (mode == "curvature") {
    // Normals run first, and the curvature is computed on their output, so its values match the
    // points MeshStruct walks through.
    auto data = Normals(MeshArgument(prhs[1]));
    const auto curvature =
        GetOstrelCurvature(data, CurvatureOptions{LengthPrecision::Double, LengthPrecision::Single});
    plhs[0] = MeshStruct(data, curvature.get());
  } else if (mode == "smooth") {
    vtkNew<vtkSmoothPolyDataFilter> smooth;
    // The count comes from the mesh structure itself; the other settings are fixed here.
    smooth->SetNumberOfIterations(static_cast<int>(mxGetScalar(mxGetField(prhs[1], 0, "smooth_iterations"))));
    smooth->SetRelaxationFactor(0.1);
    smooth->SetFeatureAngle(45);
    smooth->SetEdgeAngle(15);
    smooth->BoundarySmoothingOn();
    smooth->FeatureEdgeSmoothingOff();
    const auto mesh = MeshArgument(prhs[1]);
    // Normals are computed after smoothing, since moving the points changes them.
    plhs[0] = MeshStruct(Normals(Run(smooth.Get(), mesh.Get())), nullptr);
  } else if (mode == "volume") {
    const mxArray* labels = prhs[1];
    const std::int64_t dims[3] = {std::int64_t(mex::dimension(labels, 0)), std::int64_t(mex::dimension(labels, 1)),
                                  std::int64_t(mex::dimension(labels, 2))};
    vtkNew<vtkStructuredPoints> image;
    // One extra voxel on each side, so a label touching the volume's edge still gets a closed
    // surface.
    image->SetDimensions(int(dims[0] + 2), int(dims[1] + 2), int(dims[2] + 2));
    // Cancels the shift of the border: label voxel (0, 0, 0) is image voxel (1, 1, 1) and lies at
    // coordinate 0.
    image->SetOrigin(-1, -1, -1);
    image->AllocateScalars(VTK_UNSIGNED_CHAR, 1);
    auto* voxels = static_cast<unsigned char*>(image->GetScalarPointer());
    // The border and the background are 1 and labelled voxels become 0 below, so the object is the
    // low side of the contour.
    std::memset(voxels, 1, static_cast<std::size_t>((dims[0] + 2) * (dims[1] + 2) * (dims[2] + 2)));
    const double* src = mxGetPr(labels);
    for (std::int64_t z = 0; z < dims[2]; ++z)
      for (std::int64_t y = 0; y < dims[1]; ++y) {
        // Skips the border in z, y and x. For a 4 x 3 x 2 volume the first label goes to (1 * 5 +
        // 1) * 6 + 1 = 37, which is voxel (1, 1, 1) of the 6 x 5 x 4 image.
        unsigned char* row = voxels + ((z + 1) * (dims[1] + 2) + y + 1) * (dims[0] + 2) + 1;
        for (std::int64_t x = 0; x < dims[0]; ++x) row[x] = *src++ > 0 ? 0 : 1;
      }
    vtkNew<vtkMarchingCubes> cubes;
    cubes->SetValue(0, 0.5);
    cubes->ComputeGradientsOff();
    cubes->ComputeNormalsOff();
    cubes->ComputeScalarsOff();
    auto surface = Run(cubes.Get(), image.Get());
    // The triangles are turned before Normals runs, because the normals' direction is derived from
    // their winding.
    CGrayVolume::ReverseTriangles(surface);
    plhs[0] = MeshStruct(Normals(surface), nullptr);
  } else if (mode == "isosurface") {
    int dims[3];
    // The dimensions are copied as raw ints, so the argument must be an int32 array of at least
    // three values, not doubles.
    std::memcpy(dims, mxGetData(prhs[2]), sizeof dims);
    plhs[0] = Isosurface(mxGetPr(prhs[1]), dims, mxGetScalar(prhs[3]));
  } else if (mode == "window") {
    auto data = PolyData(mxGetPr(prhs[1]), mex::columns(prhs[1]), mxGetPr(prhs[2]), mex::columns(prhs[2]), false);
    vtkNew<vtkPolyDataMapper> mapper;
    mapper->SetInputData(data);
    vtkNew<vtkActor> actor;
    actor->SetMapper(mapper);
    vtkNew<vtkRenderer> renderer;
    renderer->AddActor(actor);
    renderer->SetBackground(1, 1, 1);
    // Assigning a new window releases an earlier one. The window then holds the renderer, and
    // through it the actor, mapper and data, after these locals are gone.
    g_window = vtkSmartPointer<vtkRenderWindow>::New();
    g_window->AddRenderer(renderer);
    g_window->SetSize(500, 500);
    g_window->SetWindowName("Baseline");
    g_window->Render();
  } else if (mode == "close") {
    CloseWindow();
  } else {
    throw mex::Error("Unknown mode '%s'.", mode.c_str());
  }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  // The gateway runs inside mex::run, so an error thrown for a missing or unknown mode goes there
  // first and not straight into the host.
  mex::run([&] { gateway(nlhs, plhs, nrhs, prhs); });
}
