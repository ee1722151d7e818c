// "set_mesh", "modify_mesh" and "apply_roi" on a mesh actor; a transparent
// mesh drawn after "modify_mesh"; a view's region of interest reaching its
// mesh through the scene while the client removes or rebuilds it.
#include "CMesh.h"
#include "CPolyDataBuffer.h"
#include "GuiTestSupport.h"
#include "ROI.h"
#include "ROIMeshLookup.h"
#include "SceneInfo.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using kelvane::test::MakeArray;
using kelvane::test::TempDir;
using kelvane::test::writeFileText;

namespace {

// Uploads meshes from client arrays, changes them in place and paints regions on them, checking
// both the new state and that refused requests alter nothing. Most of this runs on a bare
// MeshActor, where Matrix supplies the arrays and Vertices and Triangles take copies to compare
// before and after a command. The view tests send the same commands through a window to an actor
// in its scene, then read pixels or a region object that looks its mesh up by actor id. set_mesh
// has to come first, since modify_mesh accepts only arrays that match the vertex count already
// there.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

std::string Text(const CParametersMap& m, const char* key) {
  std::string s;
  m.GetString(key, &s);
  return s;
}

// Each run of `rows` consecutive values is one column, meaning one vertex or one triangle: six
// values with three rows make a 3 x 2 array. The number of values must be a multiple of `rows`,
// because the column count is an integer division while the copy takes them all.
std::unique_ptr<CDoubleArray> Matrix(int rows, const std::vector<double>& values) {
  auto a = std::make_unique<CDoubleArray>();
  a->Create(2, rows, static_cast<int>(values.size()) / rows);
  std::copy(values.begin(), values.end(), a->fValues);
  return a;
}

// A mesh actor in a scene whose render buffer it can join.
struct MeshActor {
  // Has to precede the buffer and the mesh, which are constructed with its address.
  SceneInfo info;
  CPolyDataBuffer buffer{&info};
  CMesh mesh{&info, 32};
  explicit MeshActor(bool transparency = false) {
    info.pBuffer = &buffer;
    info.bTransparency = transparency;
  }
  // The command's status; the reply is left in `out`.
  bool Run(const char* command, CParametersMap& in, CParametersMap& out) {
    // Receives the success status; ProcessCommand's own return value is expected to be true for
    // failing requests too.
    bool handled = false;
    EXPECT_TRUE(mesh.ProcessCommand(command, &handled, in, out)) << command;
    return handled;
  }
  // A copy, so it stays usable after a later command replaces the mesh's arrays.
  std::vector<MeshVertex> Vertices() const {
    const MeshVertex* v = mesh.GetVertices();
    return v ? std::vector<MeshVertex>(v, v + mesh.GetVertexCount()) : std::vector<MeshVertex>();
  }
  // Plain nested vectors, so that gtest can compare index lists directly and print them when they
  // differ.
  std::vector<std::vector<std::uint32_t>> Triangles() const {
    std::vector<std::vector<std::uint32_t>> out;
    for (int t = 0; t < mesh.GetTriangleCount(); ++t) {
      const MeshTriangle& m = mesh.GetTriangles()[t];
      out.push_back({m.v[0], m.v[1], m.v[2]});
    }
    return out;
  }
};

// Compares raw bytes, stricter than comparing values: a NaN equals its own copy, while 0 and -0
// differ. That suits checks that nothing was written at all.
bool SameVertices(const std::vector<MeshVertex>& a, const std::vector<MeshVertex>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(MeshVertex)) != 0) return false;
  return true;
}

// The regular octahedron, triangles facing out: +x, -x, +y, -y, +z, -z.
const std::vector<double> kOctahedronVertices = {1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1};
// The first four faces surround +z, vertex 4, and the last four -z, vertex 5. Neighbouring faces
// run through their shared edge in opposite directions, for example 0 to 2 in the first and 2 to 0
// in the fifth, which keeps all of them facing out.
const std::vector<double> kOctahedronTriangles = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4,
                                                  2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};

// The optional normals (2, 2, 2) are deliberately not what the shape would give, so a test can
// tell kept normals from computed ones. A failed ASSERT here leaves only this helper; the calling
// test runs on.
void SetOctahedron(MeshActor& a, bool withNormals = false) {
  CParametersMap in, out;
  in.SetArray("vertices", Matrix(3, kOctahedronVertices));
  in.SetArray("triangles", Matrix(3, kOctahedronTriangles));
  if (withNormals) in.SetArray("normals", Matrix(3, std::vector<double>(18, 2.0)));
  ASSERT_TRUE(a.Run("set_mesh", in, out)) << Text(out, "error");
}

// ---------------------------------------------------------------- set_mesh

TEST(SetMesh, TriangleValuesAreRoundedAndColoursKeptModulo256) {
  MeshActor a;
  CParametersMap in, out;
  in.SetArray("vertices", Matrix(3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
  // Indices go to the nearest integer with halves upwards: 0.6 and 1.4 both give 1, 2.5 gives 3,
  // 3.4 gives 3. The first triangle thus names vertex 1 twice and is still stored.
  in.SetArray("triangles", Matrix(3, {0.6, 1.4, 2.5, 0, 1, 3.4}));
  // Colours are truncated towards zero, not rounded, and then reduced to the low byte: 12.9 gives
  // 12, -0.5 gives 0, 511.99 gives 511 and so 255, -255 gives 1.
  in.SetArray("colors", Matrix(4, {300, -1, 12.9, 255, 256, 0, -0.5, 511.99, 1, 2, 3, 4, -256, -255, 65535, 7}));
  ASSERT_TRUE(a.Run("set_mesh", in, out)) << Text(out, "error");
  EXPECT_EQ(a.Triangles(), (std::vector<std::vector<std::uint32_t>>{{1, 1, 3}, {0, 1, 3}}));
  const std::vector<MeshVertex> v = a.Vertices();
  ASSERT_EQ(v.size(), 4u);
  const CColor expected[] = {{44, 255, 12, 255}, {0, 0, 0, 255}, {1, 2, 3, 4}, {0, 1, 255, 7}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i].color, expected[i]) << i;
  EXPECT_EQ(v[3].position[0], 1);
  EXPECT_EQ(v[3].position[1], 1);
}

TEST(SetMesh, VerticesWithoutColoursAreWhite) {
  MeshActor a;
  SetOctahedron(a);
  for (const MeshVertex& v : a.Vertices()) EXPECT_EQ(v.color, (CColor{255, 255, 255, 255}));
  EXPECT_EQ(a.mesh.GetTriangleCount(), 8);
}

TEST(SetMesh, NormalsAreComputedOnlyWhenAbsent) {
  MeshActor computed;
  SetOctahedron(computed);
  // The octahedron's vertices lie at distance 1 from the origin, so the expected unit normal
  // equals the position itself.
  for (const MeshVertex& v : computed.Vertices()) {
    // Out along the vertex's own axis.
    EXPECT_NEAR(v.normal[0], v.position[0], 1e-6);
    EXPECT_NEAR(v.normal[1], v.position[1], 1e-6);
    EXPECT_NEAR(v.normal[2], v.position[2], 1e-6);
  }
  MeshActor given;
  SetOctahedron(given, true);
  // The supplied normals are not of unit length and must come back exactly, neither normalised nor
  // recomputed.
  for (const MeshVertex& v : given.Vertices())
    for (double c : v.normal) EXPECT_EQ(c, 2.0);
}

// Covers shapes, counts and values that set_mesh must turn down. With four vertices the valid
// indices are 0 to 3, so 4 fails and 3.5 fails because it rounds to 4. -0.3 would round to 0 but
// is refused all the same, so the sign counts before rounding.
TEST(SetMesh, RefusedRequestsKeepTheOldMesh) {
  struct Case {
    const char* name;
    std::function<void(CParametersMap&)> change;
    const char* error;
  };
  // Makes a change that puts one array into the base request. `make` is a plain function pointer,
  // so the lambdas passed in cannot capture anything; kNaN and kInf work there because they live
  // at namespace scope.
  const auto set = [](const char* key, std::unique_ptr<CDoubleArray> (*make)()) {
    return [key, make](CParametersMap& in) { in.SetArray(key, make()); };
  };
  // Base request: 4 vertices, 2 triangles.
  const Case cases[] = {
      {"no vertices", [](CParametersMap& in) { in.CleanupArrayParams(); in.SetArray("triangles", Matrix(3, {0, 1, 2})); },
       "Required parameter missing"},
      {"no triangles", [](CParametersMap& in) { in.CleanupArrayParams(); in.SetArray("vertices", Matrix(3, {0, 0, 0})); },
       "Required parameter missing"},
      {"colours for one vertex more", set("colors", [] { return Matrix(4, std::vector<double>(20, 1)); }),
       "One or more arrays have invalid size"},
      {"colours of three rows", set("colors", [] { return Matrix(3, std::vector<double>(12, 1)); }),
       "One or more arrays have invalid size"},
      {"normals for one vertex less", set("normals", [] { return Matrix(3, std::vector<double>(9, 1)); }),
       "One or more arrays have invalid size"},
      {"vertices of one dimension", set("vertices", [] { return MakeArray({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}); }),
       "One or more arrays have invalid size"},
      {"vertices of two rows", set("vertices", [] { return Matrix(2, {0, 0, 1, 0, 0, 1, 1, 1}); }),
       "One or more arrays have invalid size"},
      {"triangles of four rows", set("triangles", [] { return Matrix(4, {0, 1, 2, 3}); }),
       "One or more arrays have invalid size"},
      {"triangles of one dimension", set("triangles", [] { return MakeArray({0, 1, 2}); }),
       "One or more arrays have invalid size"},
      {"index N", set("triangles", [] { return Matrix(3, {0, 1, 4}); }), "Triangle index out of range"},
      {"index rounding to N", set("triangles", [] { return Matrix(3, {0, 1, 3.5}); }), "Triangle index out of range"},
      {"negative index", set("triangles", [] { return Matrix(3, {0, -1, 2}); }), "Triangle index out of range"},
      {"small negative index", set("triangles", [] { return Matrix(3, {0, -0.3, 2}); }),
       "Triangle index out of range"},
      {"NaN index", set("triangles", [] { return Matrix(3, {0, kNaN, 2}); }), "Triangle index out of range"},
      {"infinite index", set("triangles", [] { return Matrix(3, {kInf, 1, 2}); }), "Triangle index out of range"},
      {"huge index", set("triangles", [] { return Matrix(3, {0, 1e300, 2}); }), "Triangle index out of range"},
      {"NaN colour", set("colors", [] { return Matrix(4, {1, 1, 1, 1, 1, kNaN, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}); }),
       "Invalid 'colors' values"},
      {"colour beyond int", set("colors", [] { return Matrix(4, {1, 1, 1, 1, 1, 3e9, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}); }),
       "Invalid 'colors' values"},
  };
  // Each case runs with and without transparency, as a registered mesh has a second place, the
  // render buffer, that a refusal must leave alone.
  for (bool transparent : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (transparent ? " (transparent)" : ""));
      MeshActor a(transparent);
      SetOctahedron(a);
      const std::vector<MeshVertex> before = a.Vertices();
      const auto trianglesBefore = a.Triangles();
      CParametersMap in, out;
      // Valid as it stands, so a refusal can only come from the change applied next. Its counts
      // also differ from the octahedron's, which would reveal a partly applied upload.
      in.SetArray("vertices", Matrix(3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
      in.SetArray("triangles", Matrix(3, {0, 1, 3, 0, 3, 2}));
      c.change(in);
      EXPECT_FALSE(a.Run("set_mesh", in, out));
      EXPECT_EQ(Text(out, "error"), c.error);
      EXPECT_TRUE(SameVertices(a.Vertices(), before));
      EXPECT_EQ(a.Triangles(), trianglesBefore);
      // Registration must be just as before the request: present for the transparent actor, absent
      // for the opaque one.
      EXPECT_EQ(a.buffer.IsRegistered(&a.mesh), transparent);
    }
  }
}

TEST(SetMesh, TransparentMeshIsRegisteredWithItsNewGeometry) {
  MeshActor a(true);
  SetOctahedron(a);
  ASSERT_TRUE(a.buffer.IsRegistered(&a.mesh));
  EXPECT_EQ(a.buffer.GetTriangleCount(), 8);
  CParametersMap in, out;
  in.SetArray("vertices", Matrix(3, {0, 0, 0, 1, 0, 0, 0, 1, 0}));
  in.SetArray("triangles", Matrix(3, {0, 1, 2}));
  ASSERT_TRUE(a.Run("set_mesh", in, out));
  // The totals drop from 8 triangles to 1, so the buffer has to drop the octahedron rather than
  // add the new triangle to it.
  EXPECT_EQ(a.buffer.GetTriangleCount(), 1);
  EXPECT_EQ(a.buffer.GetVertexCount(), 3);
}

// ---------------------------------------------------------------- modify_mesh

TEST(ModifyMesh, EachArrayChangesOnlyItsPart) {
  struct Case {
    const char* name;
    bool vertices, normals, colors;
  };
  const Case cases[] = {{"vertices", true, false, false},
                        {"normals", false, true, false},
                        {"colors", false, false, true},
                        {"vertices and colors", true, false, true},
                        {"all three", true, true, true}};
  std::vector<double> moved = kOctahedronVertices;
  for (double& v : moved) v *= 3;
  // Scaling evenly and shifting leave a surface's normals alone. Vertex (1,0,0) moves to (13,0,0)
  // and (-1,0,0) to (7,0,0), yet their normals still point along +x and -x.
  for (int i = 0; i < 6; ++i) moved[3 * i] += 10;  // shifted along x: normals stay as they were
  const std::vector<double> normals(18, -0.5);
  std::vector<double> colors;
  // The red values 300 to 305 wrap to 44 to 49, giving each vertex its own colour, so values
  // assigned to the wrong vertex would show; the alpha of -1 wraps to 255.
  for (int i = 0; i < 6; ++i) colors.insert(colors.end(), {300.0 + i, 1, 2, -1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshActor a;
    SetOctahedron(a, true);  // normals (2, 2, 2): wrong, so that a recomputation shows
    const std::vector<MeshVertex> before = a.Vertices();
    CParametersMap in, out;
    if (c.vertices) in.SetArray("vertices", Matrix(3, moved));
    if (c.normals) in.SetArray("normals", Matrix(3, normals));
    if (c.colors) in.SetArray("colors", Matrix(4, colors));
    ASSERT_TRUE(a.Run("modify_mesh", in, out)) << Text(out, "error");
    const std::vector<MeshVertex> after = a.Vertices();
    for (int i = 0; i < 6; ++i) {
      // The expected normal depends on the request: supplied normals win, new positions alone
      // cause a recomputation, and a request with only colours keeps the old (2, 2, 2).
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(after[i].position[k], c.vertices ? moved[3 * i + k] : before[i].position[k]);
        // New positions without normals: computed, out along the vertex's axis.
        const double expectedNormal =
            c.normals ? -0.5 : (c.vertices ? kOctahedronVertices[3 * i + k] : before[i].normal[k]);
        EXPECT_NEAR(after[i].normal[k], expectedNormal, 1e-6) << i << " " << k;
      }
      const CColor expectedColor =
          c.colors ? CColor{static_cast<unsigned char>(44 + i), 1, 2, 255} : before[i].color;
      EXPECT_EQ(after[i].color, expectedColor);
    }
    // modify_mesh works on vertex data only, so the triangle list is expected to survive every
    // combination.
    EXPECT_EQ(a.mesh.GetTriangleCount(), 8);
  }
}

TEST(ModifyMesh, RefusedRequestsChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(CParametersMap&)> fill;
    const char* error;
  };
  const Case cases[] = {
      {"nothing", [](CParametersMap&) {}, "No modification requested"},
      {"only unrelated keys", [](CParametersMap& in) { in.SetArray("triangles", Matrix(3, {0, 1, 2})); },
       "No modification requested"},
      {"vertices for one vertex more", [](CParametersMap& in) { in.SetArray("vertices", Matrix(3, std::vector<double>(21, 0))); },
       "One or more of arrays have invalid size"},
      {"good colours, normals of four rows",
       [](CParametersMap& in) {
         // The colours are valid and the normals are not. Unchanged vertices afterwards show that
         // all arrays are checked before the first one is written.
         in.SetArray("colors", Matrix(4, std::vector<double>(24, 9)));
         in.SetArray("normals", Matrix(4, std::vector<double>(24, 9)));
       },
       "One or more of arrays have invalid size"},
      {"colours of one dimension", [](CParametersMap& in) { in.SetArray("colors", MakeArray({1, 2, 3, 4})); },
       "One or more of arrays have invalid size"},
      {"good vertices, NaN colour",
       [](CParametersMap& in) {
         in.SetArray("vertices", Matrix(3, std::vector<double>(18, 5)));
         std::vector<double> c(24, 9);
         // Element 7 is the alpha of the second vertex, so the vertices array and the colours
         // ahead of it are good when the bad value is met.
         c[7] = kNaN;
         in.SetArray("colors", Matrix(4, c));
       },
       "Invalid 'colors' values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshActor a;
    SetOctahedron(a);
    const std::vector<MeshVertex> before = a.Vertices();
    CParametersMap in, out;
    c.fill(in);
    EXPECT_FALSE(a.Run("modify_mesh", in, out));
    EXPECT_EQ(Text(out, "error"), c.error);
    EXPECT_TRUE(SameVertices(a.Vertices(), before));
  }
  // An empty actor has no vertex count any array could match.
  MeshActor empty;
  CParametersMap in, out;
  // A well-formed array for one vertex, against an actor that has none.
  in.SetArray("colors", Matrix(4, {1, 2, 3, 4}));
  EXPECT_FALSE(empty.Run("modify_mesh", in, out));
  EXPECT_EQ(Text(out, "error"), "One or more of arrays have invalid size");
}

TEST(ModifyMesh, TransparentMeshIsTransformedAgain) {
  // Positions and normals are both transformed for drawing, so a change to either must mark the
  // buffer as out of date.
  for (const char* key : {"vertices", "normals"}) {
    SCOPED_TRACE(key);
    MeshActor a(true);
    SetOctahedron(a);
    a.buffer.BringUpToDate();
    // Without this starting point, the check after modify_mesh would also pass on an update left
    // over from set_mesh.
    ASSERT_FALSE(a.buffer.NeedsUpdate());
    CParametersMap in, out;
    in.SetArray(key, Matrix(3, std::vector<double>(18, 7)));
    ASSERT_TRUE(a.Run("modify_mesh", in, out));
    EXPECT_TRUE(a.buffer.NeedsUpdate());
    a.buffer.BringUpToDate();
    const auto& eye = a.buffer.GetVertices();
    ASSERT_EQ(eye.size(), 6u);
    // Picks the transformed array that matches the one sent, and 7 is expected to come through the
    // transform unchanged in its first component.
    const double* expected = std::string(key) == "vertices" ? eye[0].position : eye[0].normal;
    EXPECT_NEAR(expected[0], 7, 1e-12);
  }
  // Colours are read when drawing: no new transform.
  MeshActor a(true);
  SetOctahedron(a);
  a.buffer.BringUpToDate();
  CParametersMap in, out;
  in.SetArray("colors", Matrix(4, std::vector<double>(24, 7)));
  ASSERT_TRUE(a.Run("modify_mesh", in, out));
  EXPECT_FALSE(a.buffer.NeedsUpdate());
}

// ---------------------------------------------------------------- apply_roi

struct ApplyFixture {
  // Comes before `file`, whose initialiser calls it, and keeps the directory in place for as long
  // as the tests need the region file.
  TempDir dir;
  std::string file = dir.file("region.txt");
  MeshActor a;
  // Vertices: three inside region voxels, one in the box outside the mask,
  // one outside the box.
  ApplyFixture() {
    // The first line carries the region's colour 200, 100, 50; each later line starts with a
    // voxel's x, y and z. The records span the box x 10 to 12, y 5, z 7 to 8.
    writeFileText(file, "0 200 100 50\n10 5 7 0\n11 5 7 0\n12 5 8 0\n");
    CParametersMap in, out;
    // Positions are matched to voxels by their whole part: (10.5, 5, 7.2) falls in voxel (10, 5,
    // 7). Voxel (11, 5, 8) is in the box but has no record, and x = 13 is past the box.
    in.SetArray("vertices", Matrix(3, {10.5, 5, 7.2, 11.9, 5.0, 7.5, 12, 5, 8, 11, 5, 8, 13, 5, 8}));
    in.SetArray("triangles", Matrix(3, {0, 1, 2, 2, 3, 4}));
    in.SetArray("colors", Matrix(4, std::vector<double>(20, 100)));
    // EXPECT rather than ASSERT, because gtest's fatal assertions return from the function and
    // cannot be used in a constructor.
    EXPECT_TRUE(a.Run("set_mesh", in, out)) << Text(out, "error");
  }
};

// Each channel moves from the old colour towards the region's by the mix factor, which is limited
// to 0 to 1 and defaults to 1. At 0.25 red becomes 100 + 0.25 x 100 = 125 and blue 100 - 0.25 x 50
// = 87.5, cut to 87. Alpha stays out of the blend: it is replaced when given, modulo 256, and
// otherwise kept.
TEST(ApplyRoi, BlendsTheVerticesInsideTheRegion) {
  struct Case {
    const char* name;
    const char* mix;   // null: default
    const char* alpha;  // null: not given
    CColor inside;
  };
  const Case cases[] = {
      {"default mix", nullptr, nullptr, {200, 100, 50, 100}},
      {"half", "0.5", nullptr, {150, 100, 75, 100}},
      {"mix 0 with alpha", "0", "300", {100, 100, 100, 44}},
      {"mix 2 as 1", "2", "-1", {200, 100, 50, 255}},
      {"mix -1 as 0", "-1", "0", {100, 100, 100, 0}},
      {"quarter", "0.25", nullptr, {125, 100, 87, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyFixture f;
    CParametersMap in, out;
    in.SetString("filename", f.file);
    if (c.mix) in.SetString("mix_factor", c.mix);
    if (c.alpha) in.SetString("alpha", c.alpha);
    ASSERT_TRUE(f.a.Run("apply_roi", in, out)) << Text(out, "error");
    const std::vector<MeshVertex> v = f.a.Vertices();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i].color, c.inside) << i;
    for (int i = 3; i < 5; ++i) EXPECT_EQ(v[i].color, (CColor{100, 100, 100, 100})) << i;
  }
}

TEST(ApplyRoi, FailuresChangeNothing) {
  // One fixture serves all the cases, so each failure has to leave the mesh fit for the next
  // comparison.
  ApplyFixture f;
  const std::vector<MeshVertex> before = f.a.Vertices();
  const std::string partial = f.dir.file("partial.txt");
  // The first record is complete and lies on a painted vertex, so a loader that applied records as
  // it read them would change a colour before meeting the broken one.
  writeFileText(partial, "0 200 100 50\n10 5 7 0\n11 5\n");
  struct Case {
    const char* name;
    std::string filename;  // empty: not given
    const char* error;
  };
  const Case cases[] = {{"no filename", "", "'filename' required"},
                        {"absent file", f.dir.file("absent.txt"), "Failed to load file"},
                        {"partial last record", partial, "Failed to load file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CParametersMap in, out;
    if (!c.filename.empty()) in.SetString("filename", c.filename);
    EXPECT_FALSE(f.a.Run("apply_roi", in, out));
    EXPECT_EQ(Text(out, "error"), c.error);
    EXPECT_TRUE(SameVertices(f.a.Vertices(), before));
  }
  // An empty mesh has nothing inside: still a success.
  MeshActor empty;
  CParametersMap in, out;
  in.SetString("filename", f.file);
  // Success here means that the region was loaded and applied, not that some vertex was coloured.
  EXPECT_TRUE(empty.Run("apply_roi", in, out));
}

// ---------------------------------------------------------------- in a view

class UploadViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<kelvane::test::ViewWindow>(200, 200);
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the window
    // without checking it again.
    ASSERT_TRUE(window->ready());
  }
  bool MeshCommand(int id, const char* command, CParametersMap& in, CParametersMap& out) {
    // Writes the target actor's id into the caller's own map, next to the arrays already there.
    in.SetInt("actor", id);
    return window->Command(command, in, out);
  }
  // A red square of side 40 centred at (cx, 0), facing the camera.
  static std::vector<double> Square(double cx) {
    // Corners run counter-clockwise as seen from +z, so that both triangles cut from the square
    // face the camera.
    return {cx - 20, -20, 0, cx + 20, -20, 0, cx + 20, 20, 0, cx - 20, 20, 0};
  }
  int AddSquare(double cx) {
    const int id = window->AddActor("mesh");
    CParametersMap in, out;
    in.SetArray("vertices", Matrix(3, Square(cx)));
    in.SetArray("triangles", Matrix(3, {0, 1, 2, 0, 2, 3}));
    in.SetArray("colors", Matrix(4, {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255}));
    EXPECT_TRUE(MeshCommand(id, "set_mesh", in, out)) << Text(out, "error");
    return id;
  }
  std::unique_ptr<kelvane::test::ViewWindow> window;
};

// Leaves room for small shifts from shading or rounding, while still rejecting the background and
// other hues.
bool IsRed(const kelvane::test::Rgb& c) { return c.r > 200 && c.g < 50 && c.b < 50; }

TEST_F(UploadViewTest, TransparentMeshShowsTheGeometryOfModifyMesh) {
  const int id = AddSquare(-50);
  // Transparency is switched on after the upload, so a mesh already in the scene must move to the
  // transparent drawing path.
  CParametersMap on, onOut;
  on.SetInt("enable", 1);
  ASSERT_TRUE(window->Command("transparency", on, onOut));
  // Pixel (x, y) from the top-left: world (x - 100, 100 - y).
  auto frame = window->Grab();
  // Pixel x 50 is world x -50 and pixel x 150 is world x 50, the centres of the old and new
  // squares. Testing both catches a square that is missing as well as one drawn in its former
  // place.
  EXPECT_TRUE(IsRed(kelvane::test::PixelAt(frame, 50, 100)));
  EXPECT_FALSE(IsRed(kelvane::test::PixelAt(frame, 150, 100)));

  CParametersMap in, out;
  // No normals are sent, so they are recomputed on the way; the last step below covers the request
  // where that does not happen.
  in.SetArray("vertices", Matrix(3, Square(50)));
  ASSERT_TRUE(MeshCommand(id, "modify_mesh", in, out)) << Text(out, "error");
  frame = window->Grab();
  EXPECT_FALSE(IsRed(kelvane::test::PixelAt(frame, 50, 100)));
  EXPECT_TRUE(IsRed(kelvane::test::PixelAt(frame, 150, 100)));

  // With normals given, no normal computation marks the mesh: the move must
  // show all the same.
  CParametersMap in2, out2;
  in2.SetArray("vertices", Matrix(3, Square(-50)));
  in2.SetArray("normals", Matrix(3, std::vector<double>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
  ASSERT_TRUE(MeshCommand(id, "modify_mesh", in2, out2)) << Text(out2, "error");
  frame = window->Grab();
  EXPECT_TRUE(IsRed(kelvane::test::PixelAt(frame, 50, 100)));
  EXPECT_FALSE(IsRed(kelvane::test::PixelAt(frame, 150, 100)));
}

TEST_F(UploadViewTest, RegionFollowsItsMeshThroughTheScene) {
  CScene* scene = window->scene();
  const int id = AddSquare(0);
  // The pointer stays good across set_mesh, which changes the mesh inside the same actor, but must
  // not be used once remove_actor has run.
  auto* mesh = static_cast<CMesh*>(scene->GetActor(id));
  // The region finds its mesh through a lookup by actor id, which is how it can notice that the
  // mesh was rebuilt or has gone.
  ROI roi(kelvane::SceneMeshLookup(scene), id);
  ASSERT_TRUE(roi.HasTriangleCopy());
  EXPECT_TRUE(roi.addConnectedPoint(0));
  EXPECT_TRUE(roi.addConnectedPoint(2));
  // Adding a point paints its vertex in the mesh itself, so the region holds colours that it would
  // put back when a point is removed.
  EXPECT_EQ(mesh->GetVertices()[2].color, ROI::cPointColor);
  CParametersMap reply;
  ASSERT_TRUE(ROI::WriteCurRoiReply(&roi, reply));
  EXPECT_EQ(reply.GetInt("actor", -1), id);

  // The client uploads another mesh into the actor: the entries go, the new
  // colours stay.
  CParametersMap in, out;
  in.SetArray("vertices", Matrix(3, {0, 0, 0, 10, 0, 0, 0, 10, 0}));
  in.SetArray("triangles", Matrix(3, {0, 1, 2}));
  ASSERT_TRUE(MeshCommand(id, "set_mesh", in, out));
  EXPECT_EQ(roi.GetPointCount(), 0);
  // The upload gave no colours, so the vertices are white. Anything else would mean that the
  // region had restored colours saved from the old mesh onto the new one.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mesh->GetVertices()[i].color, (CColor{255, 255, 255, 255}));
  // The region stays bound to the actor and takes points on the new geometry; index 1 exists in
  // the three-vertex mesh.
  EXPECT_TRUE(roi.addConnectedPoint(1));

  // The client removes the actor: the region is left with nothing to touch.
  CParametersMap removeIn, removeOut;
  removeIn.SetInt("actor", id);
  ASSERT_TRUE(window->Command("remove_actor", removeIn, removeOut));
  // The id falls back to -1 once the actor is gone, and the calls that follow must do nothing
  // instead of reaching for the removed mesh.
  EXPECT_EQ(roi.GetActorID(), -1);
  EXPECT_FALSE(roi.addConnectedPoint(0));
  // Has no result to check; with no mesh and no points left it simply has to return.
  roi.removeLastSegment();
  EXPECT_EQ(roi.fill(0), 0);
  CParametersMap after;
  EXPECT_FALSE(ROI::WriteCurRoiReply(&roi, after));
  EXPECT_EQ(Text(after, "error"), "Error copying ROI coords.");

  // An id that names an actor of another class is no mesh.
  const int light = window->AddActor("light");
  // The id is valid in the scene, but the actor behind it is not a mesh, so the region must refuse
  // it and stay unbound.
  EXPECT_FALSE(roi.setActor(light));
  EXPECT_EQ(roi.GetActorID(), -1);
}

}  // namespace

KELVANE_GUI_TEST_MAIN()
