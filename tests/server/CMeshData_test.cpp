/*
 * Exercises painting, colour reset, array export, geometry queries and VTK conversion on small
 * meshes whose results can be worked out by hand. Meshes are mostly built through Assign, which
 * checks triangle indices; requests then arrive as named arrays in one parameter map, and results
 * or an error text leave through another. A refused Paint, ResetColor or Assign must leave the
 * mesh as it was, while a refused VTK import must leave it empty. A filled error text does not by
 * itself mean failure, since some calls return true and still report something.
 */
#include "ActorTestSupport.h"
#include "CMeshData.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkUnsignedCharArray.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace actortest;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The expectation is not fatal: if Assign refuses the input, the test is marked failed with the
// error text and goes on with whatever mesh is left.
CMeshData MeshOf(const std::vector<MeshVertex>& v, const std::vector<MeshTriangle>& t = {}) {
  CMeshData mesh;
  std::string error;
  EXPECT_TRUE(mesh.Assign(v, t, &error)) << error;
  return mesh;
}

// Channels 0 to 3 are red, green, blue and alpha, and the index is not checked. Values are widened
// to int so that a failed comparison prints numbers, not characters.
std::vector<int> Channel(const CMeshData& mesh, int channel) {
  std::vector<int> out;
  for (int i = 0; i < mesh.GetVertexCount(); ++i) {
    const CColor& c = mesh.GetVertices()[i].color;
    const unsigned char values[4] = {c.r, c.g, c.b, c.a};
    out.push_back(values[channel]);
  }
  return out;
}

// ---- paint

TEST(MeshPaint, SingleColourBlendsEveryVertexMatchingAnyColumnByTruncation) {
  // Truncation goes toward zero. Vertex 0 has y = -0.4 and its column has 0.9; both become 0 and
  // match, whereas rounding down would give -1 and 0. Vertex 1 becomes (3, 0, 5) and misses on x
  // alone.
  CMeshData mesh = MeshOf({Vertex(2.7, -0.4, 5.0), Vertex(3.0, 0.0, 5.0), Vertex(-0.9, 0.2, 0.7), Vertex(9, 9, 9)});
  CParametersMap in, out;
  // (2.1, 0.9, 5.99) truncates to (2, 0, 5), as does (2.7, -0.4, 5.0); (-0.5, 0, 0) to (0, 0, 0).
  in.SetArray("coords", Array2(3, 2, {2.1, 0.9, 5.99, -0.5, 0, 0}));
  // A 1-D array of four values is one colour shared by all coordinate columns, so vertices 0 and 2
  // receive it although they match different columns.
  in.SetArray("colors", Array1({255, 0, 10, 20}));
  ASSERT_TRUE(mesh.Paint(in, out)) << Error(out);
  EXPECT_EQ(Channel(mesh, 0), (std::vector<int>{255, 100, 255, 100}));
  EXPECT_EQ(Channel(mesh, 1), (std::vector<int>{0, 100, 0, 100}));
  EXPECT_EQ(Channel(mesh, 3), (std::vector<int>{20, 255, 20, 255}));
}

TEST(MeshPaint, ColourColumnOfTheFirstMatchingCoordinateColumn) {
  CMeshData mesh = MeshOf({Vertex(1.5, 1.5, 1.5), Vertex(2, 2, 2), Vertex(7, 7, 7)});
  CParametersMap in, out;
  // Columns 0 and 2 both match vertex 0; column 0 wins.
  in.SetArray("coords", Array2(3, 3, {1.9, 1.1, 1.0, 2, 2, 2, 1, 1, 1}));
  // With a 4xK array each coordinate column has its own colour column. If the last match won
  // instead, vertex 0 would end up with red 30 rather than 10.
  in.SetArray("colors", Array2(4, 3, {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33}));
  ASSERT_TRUE(mesh.Paint(in, out));
  EXPECT_EQ(Channel(mesh, 0), (std::vector<int>{10, 20, 100}));
  EXPECT_EQ(Channel(mesh, 3), (std::vector<int>{13, 23, 255}));
}

TEST(MeshPaint, MixFactorTable) {
  struct Case {
    const char* mix;  // as text; null: absent
    int red;
  };
  // The blend starts from the fixture's red of 100: 100 + 0.5 * (255 - 100) = 177.5, stored as
  // 177. Factors outside 0 to 1 are clamped, so "2" acts as 1 and "-1" as 0, and an absent factor
  // replaces the colour completely.
  const Case cases[] = {{nullptr, 255}, {"0.5", 177}, {"0", 100}, {"2", 255}, {"-1", 100}};
  for (const Case& c : cases) {
    CMeshData mesh = MeshOf({Vertex(0, 0, 0)});
    CParametersMap in, out;
    in.SetArray("coords", Array2(3, 1, {0, 0, 0}));
    in.SetArray("colors", Array1({255, 255, 255, 255}));
    if (c.mix) in.SetString("mix_factor", c.mix);
    ASSERT_TRUE(mesh.Paint(in, out));
    EXPECT_EQ(Channel(mesh, 0)[0], c.red) << (c.mix ? c.mix : "absent");
  }
}

TEST(MeshPaint, RefusalsChangeNothing) {
  struct Case {
    const char* label;
    std::unique_ptr<CDoubleArray> coords;
    std::unique_ptr<CDoubleArray> colors;
    const char* mix;
    const char* error;
  };
  // The table cannot be const, because the loop moves each array into the parameter map. A null
  // pointer stands for a key that is not set at all. Both the rank and the sizes matter: colours
  // must be four values, or four rows with exactly as many columns as the coordinates, so three
  // colour columns for two points are refused.
  Case cases[] = {
      {"no coords", nullptr, Array1({1, 2, 3, 4}), nullptr, "'coords' or 'colors' array was not specified"},
      {"no colors", Array2(3, 1, {0, 0, 0}), nullptr, nullptr, "'coords' or 'colors' array was not specified"},
      {"coords 1-D", Array1({0, 0, 0}), Array1({1, 2, 3, 4}), nullptr, "Invalid arrays"},
      {"coords 4xK", Array2(4, 1, {0, 0, 0, 0}), Array1({1, 2, 3, 4}), nullptr, "Invalid arrays"},
      {"colors 3 values", Array2(3, 1, {0, 0, 0}), Array1({1, 2, 3}), nullptr, "Invalid arrays"},
      {"colors 4xK+1", Array2(3, 2, {0, 0, 0, 1, 1, 1}), Array2(4, 3, std::vector<double>(12, 1)), nullptr,
       "Invalid arrays"},
      {"colors 3xK", Array2(3, 2, {0, 0, 0, 1, 1, 1}), Array2(3, 2, std::vector<double>(6, 1)), nullptr,
       "Invalid arrays"},
      {"colour NaN", Array2(3, 1, {0, 0, 0}), Array1({1, kNaN, 3, 4}), nullptr, "Invalid arrays"},
      {"mix NaN", Array2(3, 1, {0, 0, 0}), Array1({1, 2, 3, 4}), "nan", "Invalid 'mix_factor'"},
  };
  for (Case& c : cases) {
    CMeshData mesh = MeshOf({Vertex(0, 0, 0)});
    CParametersMap in, out;
    if (c.coords) in.SetArray("coords", std::move(c.coords));
    if (c.colors) in.SetArray("colors", std::move(c.colors));
    if (c.mix) in.SetString("mix_factor", c.mix);
    EXPECT_FALSE(mesh.Paint(in, out)) << c.label;
    EXPECT_EQ(Error(out), c.error) << c.label;
    // The vertex lies at the origin, which most rows also name as a coordinate, so painting before
    // validating would show here. In the NaN colour row the red value is a valid 1; only checking
    // the whole colour before writing keeps red at 100.
    EXPECT_EQ(Channel(mesh, 0)[0], 100) << c.label;
  }
}

TEST(MeshPaint, EmptyMeshOrNoMatchStillSucceeds) {
  CMeshData empty;
  CParametersMap in, out;
  in.SetArray("coords", Array2(3, 1, {0, 0, 0}));
  in.SetArray("colors", Array1({1, 2, 3, 4}));
  EXPECT_TRUE(empty.Paint(in, out));
  // The second vertex agrees with the column (0, 0, 0) in y and z, so only its NaN x decides. NaN
  // must not be treated as zero, or this vertex would be painted.
  CMeshData mesh = MeshOf({Vertex(5, 5, 5), Vertex(kNaN, 0, 0)});
  EXPECT_TRUE(mesh.Paint(in, out));
  EXPECT_EQ(Channel(mesh, 0), (std::vector<int>{100, 100}));
}

TEST(MeshPaint, AgreesWithFindPointInArray) {
  // Paint's hash lookup and the column scan give the same first column.
  std::vector<MeshVertex> v;
  for (int i = 0; i < 60; ++i) v.push_back(Vertex(i * 0.37 - 10, (i % 7) * -0.6, i % 3));
  CMeshData mesh = MeshOf(v);
  std::vector<double> coords, colors;
  // The coordinates include duplicates after truncation: columns 0 and 1, (-9.7, 0.3, 0) and
  // (-9.29, -0.4, 0.9), both become (-9, 0, 0). The lookup therefore has to keep the first entry
  // for a key and not overwrite it.
  for (int k = 0; k < 40; ++k) {
    coords.insert(coords.end(), {k * 0.41 - 9.7, (k % 5) * -0.7 + 0.3, (k % 4) * 0.9});
    colors.insert(colors.end(), {double(k), double(k + 1), double(k + 2), double(k + 3)});
  }
  CParametersMap in, out;
  in.SetArray("coords", Array2(3, 40, coords));
  in.SetArray("colors", Array2(4, 40, colors));
  ASSERT_TRUE(mesh.Paint(in, out));
  int matched = 0;
  for (int i = 0; i < mesh.GetVertexCount(); ++i) {
    const int column = CMeshData::FindPointInArray(in.GetArray("coords"), v[i].position);
    const int red = mesh.GetVertices()[i].color.r;
    // Colour column k starts with red k, so the painted red directly names the column that was
    // used. Unmatched vertices keep 100, which no column from 0 to 39 can produce.
    EXPECT_EQ(red, column < 0 ? 100 : column) << i;
    matched += column >= 0;
  }
  EXPECT_GE(matched, 5);  // the fixture matches some vertices, not all
}

TEST(MeshGeometry, FindPointInArrayNeedsThreeRows) {
  // This point truncates to (1, 0, 4), the second column of the valid array. The 1-D and four-row
  // arrays below begin with the same three values, so their -1 comes from the shape check and not
  // from a failed match.
  const double p[3] = {1.2, -0.3, 4.9};
  auto good = Array2(3, 2, {0, 0, 0, 1, 0, 4});
  EXPECT_EQ(CMeshData::FindPointInArray(good.get(), p), 1);
  auto oneD = Array1({1, 0, 4});
  EXPECT_EQ(CMeshData::FindPointInArray(oneD.get(), p), -1);
  auto fourRows = Array2(4, 1, {1, 0, 4, 0});
  EXPECT_EQ(CMeshData::FindPointInArray(fourRows.get(), p), -1);
  EXPECT_EQ(CMeshData::FindPointInArray(nullptr, p), -1);
}

// ---- reset_color

TEST(MeshResetColor, Table) {
  struct Case {
    std::vector<double> color;
    bool ok;
    CColor expected;
    const char* error;
  };
  // Accepted values are truncated and then reduced modulo 256: 300 gives 44, -1 gives 255 and 1.9
  // gives 1. Three values imply alpha 255. A value such as 1e20 is refused although it is finite,
  // and one bad component rejects the whole colour.
  const Case cases[] = {
      {{10, 20, 30, 40}, true, {10, 20, 30, 40}, ""},
      {{10, 20, 30}, true, {10, 20, 30, 255}, ""},
      {{256, 300, -1, 1.9}, true, {0, 44, 255, 1}, ""},
      {{1, 2}, false, {100, 100, 100, 255}, "'color[4]' or 'color[3]' required"},
      {{1, 2, 3, 4, 5}, false, {100, 100, 100, 255}, "'color[4]' or 'color[3]' required"},
      {{1, kNaN, 3}, false, {100, 100, 100, 255}, "Invalid 'color' values"},
      {{1e20, 2, 3}, false, {100, 100, 100, 255}, "Invalid 'color' values"},
  };
  for (const Case& c : cases) {
    CMeshData mesh = MeshOf({Vertex(0, 0, 0), Vertex(1, 1, 1)});
    CParametersMap in, out;
    in.SetArray("color", Array1(c.color));
    EXPECT_EQ(mesh.ResetColor(in, out), c.ok);
    EXPECT_EQ(Error(out), c.error);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(mesh.GetVertices()[i].color, c.expected);
  }
  // A missing 'color' key gives the same error as an array of the wrong length.
  CMeshData mesh = MeshOf({Vertex(0, 0, 0)});
  CParametersMap in, out;
  EXPECT_FALSE(mesh.ResetColor(in, out));
  EXPECT_EQ(Error(out), "'color[4]' or 'color[3]' required");
}

// ---- "get" arrays

TEST(MeshGet, ArraysHoldOneColumnPerVertexOrTriangle) {
  CMeshData mesh = MeshOf({Vertex(1, 2, 3, {1, 2, 3, 4}), Vertex(4, 5, 6, {5, 6, 7, 8}), Vertex(7, 8, 9)},
                          {Triangle(0, 1, 2), Triangle(2, 1, 0)});
  CParametersMap out;
  ASSERT_TRUE(mesh.WriteVertices(out));
  ASSERT_TRUE(mesh.WriteNormals(out));
  ASSERT_TRUE(mesh.WriteColors(out));
  ASSERT_TRUE(mesh.WriteTriangles(out));
  // The arguments are the number of dimensions, the rows and the columns. Rows are components and
  // columns are vertices or triangles, so the flat values list one complete item after another.
  EXPECT_TRUE(out.GetArray("vertices")->CheckSizes(2, 3, 3));
  EXPECT_EQ(Values(out.GetArray("vertices")), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(Values(out.GetArray("normals")), (std::vector<double>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
  EXPECT_TRUE(out.GetArray("colors")->CheckSizes(2, 4, 3));
  EXPECT_EQ(Values(out.GetArray("colors")), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 100, 100, 100, 255}));
  EXPECT_TRUE(out.GetArray("triangles")->CheckSizes(2, 3, 2));
  EXPECT_EQ(Values(out.GetArray("triangles")), (std::vector<double>{0, 1, 2, 2, 1, 0}));
  EXPECT_EQ(Error(out), "");
}

TEST(MeshGet, EmptyMeshSaysSoAndLeavesTheKeysOut) {
  CMeshData mesh;
  CParametersMap out;
  EXPECT_TRUE(mesh.WriteVertices(out));
  EXPECT_TRUE(mesh.WriteNormals(out));
  EXPECT_TRUE(mesh.WriteColors(out));
  EXPECT_TRUE(mesh.WriteTriangles(out));
  // All four calls share one map, yet the text appears once: each call sets the message and does
  // not append to it. Emptiness is reported this way while the calls still return true.
  EXPECT_EQ(Error(out), "Mesh is empty");
  EXPECT_TRUE(out.ArrayParams().empty());
}

// ---- geometry and the index invariant

TEST(MeshGeometry, AssignRefusesIndicesAtOrAboveTheVertexCount) {
  CMeshData mesh = MeshOf({Vertex(0, 0, 0), Vertex(1, 0, 0), Vertex(0, 1, 0)}, {Triangle(0, 1, 2)});
  std::string error;
  // Index 3 is the smallest invalid one for three vertices. The vertices themselves are acceptable
  // here, so storing them before checking the triangles would leave a half-replaced mesh.
  EXPECT_FALSE(mesh.Assign({Vertex(0, 0, 0), Vertex(1, 0, 0), Vertex(0, 1, 0)}, {Triangle(0, 1, 3)}, &error));
  EXPECT_EQ(error, "Triangle index out of range");
  EXPECT_FALSE(mesh.Assign({}, {Triangle(0, 0, 0)}, &error));
  // Read as a signed 32-bit number this index would be -1 and pass a plain "less than count" test,
  // so the comparison has to be unsigned.
  EXPECT_FALSE(mesh.Assign({Vertex(0, 0, 0)}, {Triangle(0, 0xFFFFFFFFu, 0)}, &error));
  // The mesh is as it was.
  EXPECT_EQ(mesh.GetVertexCount(), 3);
  EXPECT_EQ(mesh.GetTriangleCount(), 1);
  EXPECT_EQ(mesh.GetTriangles()[0].v[2], 2u);
}

TEST(MeshGeometry, AssignClearsPadding) {
  MeshVertex v = Vertex(0, 0, 0);
  // The caller's 9 must not reach the stored vertex; Assign zeroes the padding in its own copy.
  v.padding[1] = 9;
  CMeshData mesh = MeshOf({v});
  EXPECT_EQ(mesh.GetVertices()[0].padding[1], 0);
}

TEST(MeshGeometry, ClosestVertexTakesTheLowestIndexAmongEquals) {
  // Vertices 1 and 2 are both at distance 1 from the origin, so the first query is a tie and index
  // 1 wins. A NaN query makes every distance NaN, which is never less than anything, so no vertex
  // is chosen and the result is -1.
  CMeshData mesh = MeshOf({Vertex(5, 0, 0), Vertex(-1, 0, 0), Vertex(1, 0, 0), Vertex(0, 3, 0)});
  EXPECT_EQ(mesh.FindClosestVertex(CVector(0, 0, 0)), 1);
  EXPECT_EQ(mesh.FindClosestVertex(CVector(0.9, 0, 0)), 2);
  EXPECT_EQ(mesh.FindClosestVertex(CVector(0, 10, 0)), 3);
  EXPECT_EQ(mesh.FindClosestVertex(CVector(kNaN, 0, 0)), -1);
  EXPECT_EQ(CMeshData().FindClosestVertex(CVector(0, 0, 0)), -1);
}

TEST(MeshGeometry, BoundsCoverAllVerticesAndLeaveTheArrayForAnEmptyMesh) {
  CMeshData mesh = MeshOf({Vertex(1, -2, 3), Vertex(-4, 5, 0.5), Vertex(0, 0, 9)});
  double b[6] = {0, 0, 0, 0, 0, 0};
  mesh.FindBounds(b);
  // The order is minimum then maximum for x, y and z in turn. The smallest z is 0.5 although the
  // array starts at zero, so the initial contents must not take part in the search.
  const double expected[6] = {-4, 1, -2, 5, 0.5, 9};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(b[i], expected[i]);
  double untouched[6] = {7, 7, 7, 7, 7, 7};
  CMeshData().FindBounds(untouched);
  for (double v : untouched) EXPECT_EQ(v, 7);
}

// ---- VTK conversions

vtkSmartPointer<vtkPolyData> Poly(const std::vector<std::array<double, 3>>& points,
                                  const std::vector<std::vector<vtkIdType>>& cells) {
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  auto pts = vtkSmartPointer<vtkPoints>::New();
  for (const auto& p : points) pts->InsertNextPoint(p.data());
  poly->SetPoints(pts);
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  // Cells go in with whatever size and point ids the caller gives, which lets the tests build
  // two-point cells, quads and ids beyond the last point.
  for (const auto& c : cells) polys->InsertNextCell(static_cast<vtkIdType>(c.size()), c.data());
  poly->SetPolys(polys);
  return poly;
}

TEST(MeshVtk, TooFewPointsOrNoPolygonsAreNotAValidMesh) {
  // The mesh starts out filled so that the zero counts below prove a refused import clears it and
  // does not merely fail to fill it.
  CMeshData mesh = MeshOf({Vertex(0, 0, 0), Vertex(1, 0, 0), Vertex(0, 1, 0)}, {Triangle(0, 1, 2)});
  // The cell has three ids, so this input does contain a polygon and is refused for its point
  // count alone.
  auto twoPoints = Poly({{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}});
  CParametersMap out;
  EXPECT_FALSE(mesh.CreateFromVtkPolyData(twoPoints, out));
  EXPECT_EQ(Error(out), "VTK mesh is not valid");
  EXPECT_EQ(mesh.GetVertexCount(), 0);
  EXPECT_EQ(mesh.GetTriangleCount(), 0);
  auto noPolys = Poly({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {});
  // Each attempt gets a fresh map; otherwise the message from the previous call could satisfy the
  // next check.
  CParametersMap out2;
  EXPECT_FALSE(mesh.CreateFromVtkPolyData(noPolys, out2));
  EXPECT_EQ(Error(out2), "VTK mesh is not valid");
  CParametersMap out3;
  EXPECT_FALSE(mesh.CreateFromVtkPolyData(nullptr, out3));
}

TEST(MeshVtk, KeepsExactlyTheTrianglesInOrder) {
  auto poly = Poly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 2, 2}},
                   {{0, 1, 2}, {0, 1, 2, 3}, {4, 3, 2}, {1, 2}, {3, 0, 4}});
  CMeshData mesh;
  CParametersMap out;
  ASSERT_TRUE(mesh.CreateFromVtkPolyData(poly, out));
  // Missing normals are only a notice: the import returns true and still writes this text.
  EXPECT_EQ(Error(out), "No normals in vtk data");
  ASSERT_EQ(mesh.GetTriangleCount(), 3);
  // The quad and the two-point cell are skipped, not split or padded, and the triangles after them
  // keep their relative order.
  const std::uint32_t expected[3][3] = {{0, 1, 2}, {4, 3, 2}, {3, 0, 4}};
  for (int t = 0; t < 3; ++t)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(mesh.GetTriangles()[t].v[c], expected[t][c]);
  // Without usable scalars every vertex gets the default colour.
  for (int i = 0; i < mesh.GetVertexCount(); ++i) EXPECT_EQ(mesh.GetVertices()[i].color, CMeshData::cDefaultColor);
  EXPECT_EQ(mesh.GetVertices()[4].position[2], 2);
}

TEST(MeshVtk, PointIdsOutsideThePointsAreRefused) {
  auto poly = Poly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 2}, {0, 1, 3}});
  CMeshData mesh;
  CParametersMap out;
  EXPECT_FALSE(mesh.CreateFromVtkPolyData(poly, out));
  // Only part of the text is compared, so the message may carry further detail. The first cell is
  // valid, but it is not kept either.
  EXPECT_NE(Error(out).find("VTK mesh is not valid"), std::string::npos);
  EXPECT_EQ(mesh.GetVertexCount(), 0);
}

TEST(MeshVtk, ThreeComponentScalarsBecomeColoursModulo256) {
  auto poly = Poly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 2}});
  auto scalars = vtkSmartPointer<vtkFloatArray>::New();
  scalars->SetNumberOfComponents(3);
  const float rgb[3][3] = {{10.7f, 300, -1}, {0, 255, 256}, {static_cast<float>(kNaN), 1, 2}};
  for (const auto& t : rgb) scalars->InsertNextTypedTuple(t);
  poly->GetPointData()->SetScalars(scalars);
  auto normals = vtkSmartPointer<vtkDoubleArray>::New();
  normals->SetNumberOfComponents(3);
  // The y component equals the vertex index, so a shifted normal would be noticed. These normals
  // are not unit length, and the value 2 checked below shows that they are copied without
  // normalising.
  for (int i = 0; i < 3; ++i) normals->InsertNextTuple3(0, i, 1);
  poly->GetPointData()->SetNormals(normals);
  CMeshData mesh;
  CParametersMap out;
  ASSERT_TRUE(mesh.CreateFromVtkPolyData(poly, out));
  EXPECT_EQ(Error(out), "");
  EXPECT_EQ(mesh.GetVertices()[0].color, (CColor{10, 44, 255, 255}));
  EXPECT_EQ(mesh.GetVertices()[1].color, (CColor{0, 255, 0, 255}));
  EXPECT_EQ(mesh.GetVertices()[2].color, (CColor{255, 1, 2, 255}));  // NaN keeps the new vertex's white
  EXPECT_EQ(mesh.GetVertices()[2].normal[1], 2);
}

TEST(MeshVtk, OneComponentScalarsAreNotColours) {
  auto poly = Poly({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 2}});
  auto scalars = vtkSmartPointer<vtkFloatArray>::New();
  // If the single component were taken as a colour, 5 would appear in some channel; instead the
  // import succeeds with the default colour.
  for (int i = 0; i < 3; ++i) scalars->InsertNextValue(5);
  poly->GetPointData()->SetScalars(scalars);
  CMeshData mesh;
  CParametersMap out;
  ASSERT_TRUE(mesh.CreateFromVtkPolyData(poly, out));
  EXPECT_EQ(mesh.GetVertices()[1].color, CMeshData::cDefaultColor);
}

TEST(MeshVtk, RoundTripKeepsGeometryAndRgbButNotAlpha) {
  CMeshData mesh = MeshOf({Vertex(1, 2, 3, {1, 2, 3, 4}), Vertex(4, 5, 6, {5, 6, 7, 8}), Vertex(7, 8, 9)},
                          {Triangle(0, 1, 2), Triangle(2, 1, 0)});
  // BuildVtkPolyDataTriangles returns an object the caller owns. TakeSmartPointer adopts that
  // reference without adding another, so the object is freed with the smart pointer.
  vtkSmartPointer<vtkPolyData> poly = vtk::TakeSmartPointer(mesh.BuildVtkPolyDataTriangles());
  ASSERT_NE(poly, nullptr);
  EXPECT_EQ(poly->GetNumberOfPoints(), 3);
  EXPECT_EQ(poly->GetNumberOfPolys(), 2);
  // The type is checked separately because the small whole-number coordinates used here would also
  // survive a trip through float, so comparing positions alone would not reveal lost precision.
  EXPECT_EQ(poly->GetPoints()->GetDataType(), VTK_DOUBLE);
  ASSERT_NE(poly->GetPointData()->GetNormals(), nullptr);
  ASSERT_NE(vtkUnsignedCharArray::SafeDownCast(poly->GetPointData()->GetScalars()), nullptr);
  CMeshData back;
  CParametersMap out;
  ASSERT_TRUE(back.CreateFromVtkPolyData(poly, out));
  EXPECT_EQ(Error(out), "");
  ASSERT_EQ(back.GetVertexCount(), 3);
  ASSERT_EQ(back.GetTriangleCount(), 2);
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(back.GetVertices()[i].position[k], mesh.GetVertices()[i].position[k]);
      EXPECT_EQ(back.GetVertices()[i].normal[k], mesh.GetVertices()[i].normal[k]);
    }
  }
  // The original alpha was 4; the import sets 255, so anyone who needs alpha has to carry it
  // outside the VTK data.
  EXPECT_EQ(back.GetVertices()[0].color, (CColor{1, 2, 3, 255}));
  EXPECT_EQ(back.GetTriangles()[1].v[0], 2u);
}

TEST(MeshVtk, EmptyMeshGivesEmptyPolyData) {
  vtkSmartPointer<vtkPolyData> poly = vtk::TakeSmartPointer(CMeshData().BuildVtkPolyDataTriangles());
  // An empty mesh still yields an object, so callers can read its counts without a special case
  // for null.
  ASSERT_NE(poly, nullptr);
  EXPECT_EQ(poly->GetNumberOfPoints(), 0);
  EXPECT_EQ(poly->GetNumberOfPolys(), 0);
}

}  // namespace
