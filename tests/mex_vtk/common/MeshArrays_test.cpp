/*
 * Pins down how flat numeric arrays become vertex and triangle lists, how a mesh goes to
 * vtkPolyData and back, and which bad inputs are refused with which text. Arrays are read column
 * by column through a MatrixView, one point or triangle per column, and indices count from 0.
 * Failures are compared as exact strings through Failure, so rewording a message in the code under
 * test breaks a test here. The tests share only constants, so they can run in any order.
 */
#include "MeshArrays.h"

#include "MeshTestShapes.h"
#include "MexError.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkDoubleArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkUnsignedCharArray.h>

#include <limits>
#include <string>
#include <vector>

using namespace kelvane::mexvtk;
using meshshapes::At;
using meshshapes::Tri;

namespace {

// Both need their own refusal as indices: comparisons with NaN are false, so a plain "below 0 or
// past the end" test lets it through, and converting either value to an integer is undefined.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using meshshapes::Failure;

// The corners of a unit square, one per column, so coordinate a of point i is entry 3 * i + a: the
// y of point 2 is entry 7, a 1.
const std::vector<double> kSquare = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};  // 3 x 4

TEST(CreateVertices, PositionsNormalsAndDefaultColour) {
  // Four different directions, so that a normal given to the wrong vertex or a swapped component
  // shows up.
  const std::vector<double> normals = {0, 0, 1, 0, 0, -1, 1, 0, 0, 0, 1, 0};
  const MatrixView v{kSquare.data(), 3, 4}, n{normals.data(), 3, 4};
  const std::vector<Vertex> out = CreateVerticesFromArrays(v, nullptr, &n);
  ASSERT_EQ(out.size(), 4u);
  for (int i = 0; i < 4; ++i)
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(out[i].position[a], kSquare[3 * i + a]);
      EXPECT_EQ(out[i].normal[a], normals[3 * i + a]);
    }
  for (const Vertex& x : out) EXPECT_EQ(x.color, (CColor{192, 192, 192, 255}));
  // Without a normals array the vertices must still hold defined values, as an uninitialised
  // normal would make this sum arbitrary.
  const std::vector<Vertex> bare = CreateVerticesFromArrays(v, nullptr, nullptr);
  for (const Vertex& x : bare) EXPECT_EQ(x.normal[0] + x.normal[1] + x.normal[2], 0.0);
}

TEST(CreateVertices, ColourBytesAreTruncatedToTheirLowEightBits) {
  // One column of r, g, b, a per vertex. The fraction goes first, towards zero, then the value
  // wraps modulo 256: 300 gives 44, 255.9 gives 255, -1 gives 255 and -256.5 becomes -256, which
  // gives 0.
  const std::vector<double> colors = {300, 255.9, -1, 0.5, 256, 511, -256.5, 1e20};
  const MatrixView v{kSquare.data(), 3, 2}, c{colors.data(), 4, 2};
  const std::vector<Vertex> out = CreateVerticesFromArrays(v, &c, nullptr);
  EXPECT_EQ(out[0].color, (CColor{44, 255, 255, 0}));
  // 1e20 = 2^20 5^20: its low eight bits are 0.
  EXPECT_EQ(out[1].color, (CColor{0, 255, 0, 0}));
}

TEST(CreateVertices, ShapeAndValueChecks) {
  // Shared by the views below, the largest of which spans 4 x 4 = 16 entries, so a check that came
  // too late would still read within the buffer.
  const std::vector<double> values(40, 1.0);
  std::vector<double> bad(8, 1.0);
  // Entry 5 is row 1 of column 1 (0-based) in the 4 x 2 colour view, so looking at the first
  // column alone would miss it.
  bad[5] = kNaN;
  const struct {
    MatrixView v;
    MatrixView c;
    bool withColors;
    MatrixView n;
    bool withNormals;
    const char* text;
  } cases[] = {
      {{values.data(), 2, 4}, {}, false, {}, false, "The field vertices must have 3 rows"},
      {{values.data(), 4, 4}, {}, false, {}, false, "The field vertices must have 3 rows"},
      {{values.data(), 3, 2}, {values.data(), 4, 3}, true, {}, false,
       "The number of columns of the fields vertices and colors must be the same"},
      {{values.data(), 3, 2}, {values.data(), 3, 2}, true, {}, false,
       "The number of columns of the fields vertices and colors must be the same"},
      {{values.data(), 3, 2}, {}, false, {values.data(), 3, 3}, true,
       "The dimensions of the fields vertices and normals must be the same"},
      {{values.data(), 3, 2}, {}, false, {values.data(), 2, 2}, true,
       "The dimensions of the fields vertices and normals must be the same"},
      {{values.data(), 3, 2}, {bad.data(), 4, 2}, true, {}, false, "The field colors must hold finite values"},
  };
  // The flags turn an unused view into a null pointer, which means the field is absent; an empty
  // view passed by address would count as a field of the wrong size.
  for (const auto& c : cases)
    EXPECT_EQ(Failure([&] { CreateVerticesFromArrays(c.v, c.withColors ? &c.c : nullptr, c.withNormals ? &c.n : nullptr); }),
              c.text);
}

TEST(CreateTriangles, IndicesAreTruncatedAndCheckedAgainstTheVertices) {
  // Two columns that truncate to the triangles (0, 1, 2) and (3, 0, 1), with 3 the highest index
  // four vertices allow.
  const std::vector<double> t = {0, 1, 2.9, 3.5, -0.5, 1};
  const std::vector<Triangle> out = CreateTrianglesFromArray({t.data(), 3, 2}, 4, "refused");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].v[2], 2u);
  EXPECT_EQ(out[1].v[0], 3u);
  EXPECT_EQ(out[1].v[1], 0u);  // -0.5 truncates to 0, a vertex

  // Truncation comes before the range check: 4.2 becomes 4, one past the last vertex, whereas 3.5
  // above becomes 3 and passes.
  for (double bad : {4.0, 4.2, -1.0, 1e300, kNaN, kInf, -kInf}) {
    const std::vector<double> u = {0, 1, bad};
    EXPECT_EQ(Failure([&] { CreateTrianglesFromArray({u.data(), 3, 1}, 4, "index refused"); }), "index refused")
        << bad;
  }
  // The same six values seen as 2 x 3. The shape has its own fixed message; the caller's text is
  // for bad indices only.
  EXPECT_EQ(Failure([&] { CreateTrianglesFromArray({t.data(), 2, 3}, 4, "x"); }), "The field triangles must have 3 rows");
  // No columns means no triangles, which is valid even with a null pointer and no vertices to
  // refer to.
  EXPECT_TRUE(CreateTrianglesFromArray({nullptr, 3, 0}, 0, "x").empty());
}

TEST(VtkConversions, RoundTripKeepsVerticesNormalsRgbAndTriangles) {
  std::vector<Vertex> v = {At(0, 0, 0, {10, 20, 30, 40}), At(1, 0, 0, {50, 60, 70, 80}),
                           At(1, 1, 0, {90, 100, 110, 120}), At(0, 1, 0.5, {130, 140, 150, 160})};
  // The unit normals run x, y, z, x over the four vertices, so a swapped axis cannot go unnoticed
  // on the way back.
  for (int i = 0; i < 4; ++i) v[i].normal[i % 3] = 1;
  const CMeshData mesh = CreateMesh(v, {Tri(0, 1, 2), Tri(0, 2, 3)});
  const vtkSmartPointer<vtkPolyData> data = BuildVtkPolyDataTriangles(mesh);
  EXPECT_EQ(data->GetPoints()->GetDataType(), VTK_DOUBLE);
  ASSERT_EQ(data->GetPointData()->GetScalars()->GetNumberOfComponents(), 3);  // alpha is not carried

  const CMeshData back = VtkToArrays(data);
  ASSERT_EQ(back.GetVertexCount(), 4);
  ASSERT_EQ(back.GetTriangleCount(), 2);
  for (int i = 0; i < 4; ++i) {
    const MeshVertex& a = back.GetVertices()[i];
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(a.position[k], v[i].position[k]);
      EXPECT_EQ(a.normal[k], v[i].normal[k]);
    }
    // The poly data holds three colour components, so the alphas 40, 80, 120 and 160 are lost and
    // come back as 255.
    EXPECT_EQ(a.color, (CColor{v[i].color.r, v[i].color.g, v[i].color.b, 255}));
  }
  EXPECT_EQ(back.GetTriangles()[1].v[2], 3u);
}

// Builds a poly data with cells of whatever size is listed, over points that zigzag between y = 0
// and y = 1. The normals are optional because VtkToArrays refuses data without them; their value,
// 0.5 in each component, is only a filler.
vtkSmartPointer<vtkPolyData> Polys(int points, const std::vector<std::vector<vtkIdType>>& cells, bool normals) {
  auto data = vtkSmartPointer<vtkPolyData>::New();
  vtkNew<vtkPoints> p;
  for (int i = 0; i < points; ++i) p->InsertNextPoint(i, i % 2, 0);
  data->SetPoints(p);
  vtkNew<vtkCellArray> polys;
  for (const auto& c : cells) polys->InsertNextCell(static_cast<vtkIdType>(c.size()), c.data());
  data->SetPolys(polys);
  if (normals) {
    vtkNew<vtkDoubleArray> n;
    n->SetNumberOfComponents(3);
    n->SetNumberOfTuples(points);
    n->Fill(0.5);
    data->GetPointData()->SetNormals(n);
  }
  return data;
}

TEST(VtkConversions, EveryTrianglePastAPolygonOfOtherSizeIsKept) {
  // The quad in second place is skipped without ending the walk: three of the four cells remain,
  // and the last of them, (3, 4, 5), becomes triangle 2.
  const CMeshData m = VtkToArrays(Polys(6, {{0, 1, 2}, {0, 1, 2, 3}, {2, 3, 4}, {3, 4, 5}}, true));
  ASSERT_EQ(m.GetTriangleCount(), 3);
  EXPECT_EQ(m.GetTriangles()[2].v[0], 3u);
  for (int i = 0; i < m.GetVertexCount(); ++i) EXPECT_EQ(m.GetVertices()[i].color, cDefaultColor);  // no scalars
}

TEST(VtkConversions, NoTriangleAndNoNormals) {
  // A cell of three ids is not enough: this one repeats point 1 and has only two points to draw
  // on. Normals are present here and in the next case, so the missing triangle is what gets
  // reported.
  EXPECT_EQ(Failure([] { VtkToArrays(Polys(2, {{0, 1, 1}}, true)); }), "No triangle");
  EXPECT_EQ(Failure([] { VtkToArrays(Polys(4, {}, true)); }), "No triangle");
  EXPECT_EQ(Failure([] { VtkToArrays(nullptr); }), "No triangle");
  EXPECT_EQ(Failure([] { VtkToArrays(Polys(4, {{0, 1, 2}}, false)); }), "No normals");
}

TEST(VtkConversions, WindowMeshHoldsPointsAndTrianglesOnly) {
  const std::vector<double> p = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // The second triangle is the first one reversed, so its leading index 2 shows that winding and
  // order survive.
  const auto data = BuildVtkPolyDataPoints({p.data(), 3, 3}, {Tri(0, 1, 2), Tri(2, 1, 0)});
  EXPECT_EQ(data->GetNumberOfPoints(), 3);
  const auto t = meshshapes::Triangles(data);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1][0], 2);
  EXPECT_EQ(data->GetPointData()->GetScalars(), nullptr);
  double q[3];
  data->GetPoint(1, q);
  EXPECT_EQ(q[0], 1.0);
}

TEST(Clamp, KeepsValuesInRange) {
  for (const auto& [in, out] : std::vector<std::pair<double, double>>{{-1, 0}, {0.5, 0.5}, {300, 255}, {255, 255}}) {
    double v = in;
    // Clamp changes its argument in place, so a copy is passed; the pair 255, 255 covers the upper
    // limit itself.
    Clamp(v, 0.0, 255.0);
    EXPECT_EQ(v, out);
  }
}

}  // namespace
