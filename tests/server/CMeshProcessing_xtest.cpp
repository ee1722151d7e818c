// The mesh commands that build, load and filter geometry, run on a mesh actor
// in-process (no window: nothing here draws).
#include "CMesh.h"
#include "CPolyDataBuffer.h"
#include "MeshTestData.h"
#include "SceneInfo.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>

using namespace meshtest;
using kelvane::test::TempDir;
using kelvane::test::writeFileBytes;

namespace {

// Drives a mesh actor through its text commands and checks the geometry, colours, reply text and
// render buffer registration that each command leaves. A test fills one parameter map, MeshActor
// passes it to ProcessCommand, and the result is read back through the mesh getters or the reply
// map. Tests that build from voxels often switch smoothing and decimation off, so that the raw
// surface has exact, predictable values. Files writes small class and gray volumes to a temporary
// directory for the commands that load from disk. Filters such as smooth work on the mesh already
// in the actor, so a build command has to run first.
std::string Text(const CParametersMap& m, const char* key) {
  std::string s;
  m.GetString(key, &s);
  return s;
}

// A mesh actor in a scene whose render buffer it can join.
struct MeshActor {
  // Declared before the buffer and the mesh because both are constructed with its address; it also
  // outlives them, as members are destroyed in reverse order.
  SceneInfo info;
  CPolyDataBuffer buffer{&info};
  CMesh mesh{&info, 32};
  // The buffer is hooked into the scene only in the body, after all members exist. With
  // transparency on, a mesh that gets geometry is expected to register itself in that buffer.
  explicit MeshActor(bool transparency = false) {
    info.pBuffer = &buffer;
    info.bTransparency = transparency;
  }

  // Two results are kept apart: ProcessCommand's return value must be true even for a request that
  // fails, while the flag it fills is the success status handed back to the test.
  bool Run(const char* command, CParametersMap& in, CParametersMap& out) {
    bool handled = false;
    EXPECT_TRUE(mesh.ProcessCommand(command, &handled, in, out)) << command;
    return handled;
  }
  // Drops the reply, so use the three-argument form where a test needs the error text or returned
  // arrays.
  bool Run(const char* command, CParametersMap& in) {
    CParametersMap out;
    return Run(command, in, out);
  }
  bool Run(const char* command) {
    CParametersMap in;
    return Run(command, in);
  }
  // Returns a copy, so a snapshot taken before a command can still be compared after the command
  // has replaced the mesh. An actor without vertices gives an empty vector.
  std::vector<MeshVertex> Vertices() const {
    const MeshVertex* v = mesh.GetVertices();
    return v ? std::vector<MeshVertex>(v, v + mesh.GetVertexCount()) : std::vector<MeshVertex>();
  }
};

void SetInts(CParametersMap& in, std::initializer_list<std::pair<const char*, int>> values) {
  for (const auto& [k, v] : values) in.SetInt(k, v);
}

// A ball of radius n/2.5 in an n^3 voxel array.
std::unique_ptr<CDoubleArray> Ball(int n) {
  // For n = 16 the centre is 7.5 and the radius 6.4, so filled voxels run from 2 to 13 on each
  // axis and two empty layers remain on every side.
  const double c = (n - 1) / 2.0, r = n / 2.5;
  return Voxels(n, n, n, [=](int i, int j, int k) {
    return (i - c) * (i - c) + (j - c) * (j - c) + (k - c) * (k - c) <= r * r;
  });
}

// ---------------------------------------------------------------- build_mesh

TEST(BuildMeshCommand, SingleVoxelWithEveryStepOffIsTheOctahedron) {
  MeshActor a;
  CParametersMap in, out;
  // One filled voxel centred on the origin gives one vertex per voxel face, six in all, joined by
  // eight triangles.
  in.SetArray("voxels", Voxels(1, 1, 1, [](int, int, int) { return true; }));
  SetInts(in, {{"do_smooth_pre", 0}, {"do_decimate", 0}, {"do_smooth", 0}});
  ASSERT_TRUE(a.Run("build_mesh", in, out)) << Text(out, "error");
  ASSERT_EQ(a.mesh.GetVertexCount(), 6);
  ASSERT_EQ(a.mesh.GetTriangleCount(), 8);
  for (const MeshVertex& v : a.Vertices()) {
    // On an axis, half a voxel out, with a unit normal pointing out along it.
    const double r = std::hypot(v.position[0], v.position[1], v.position[2]);
    EXPECT_NEAR(r, 0.5, 1e-12);
    // The projection of the normal on the outward direction; dividing by r removes the vertex's
    // own length of 0.5, leaving 1 for a unit normal that points straight out.
    const double dot = (v.normal[0] * v.position[0] + v.normal[1] * v.position[1] + v.normal[2] * v.position[2]) / r;
    EXPECT_NEAR(dot, 1.0, 1e-6);
    EXPECT_EQ(v.color, CMesh::cDefaultColor);
  }
  // Triangles face out of the voxel.
  const MeshVertex* v = a.mesh.GetVertices();
  // The cross product of two edges, dotted with the sum of the corners, is positive when the
  // winding faces away from the origin. For corners (0.5,0,0), (0,0.5,0), (0,0,0.5) the product is
  // (0.25,0.25,0.25) and the dot 0.375; swapping two corners would turn it negative.
  for (int t = 0; t < a.mesh.GetTriangleCount(); ++t) {
    const MeshTriangle& tri = a.mesh.GetTriangles()[t];
    const double* p0 = v[tri.v[0]].position;
    const double* p1 = v[tri.v[1]].position;
    const double* p2 = v[tri.v[2]].position;
    const double u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const double w[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    EXPECT_GT(n[0] * (p0[0] + p1[0] + p2[0]) + n[1] * (p0[1] + p1[1] + p2[1]) + n[2] * (p0[2] + p1[2] + p2[2]), 0);
  }
  EXPECT_EQ(Text(out, "error"), "");
}

TEST(BuildMeshCommand, DefaultStepsSmoothAndDecimate) {
  // Both actors get the same ball; only the first switches the steps off, so any difference in
  // triangle count comes from the defaults.
  MeshActor raw, full;
  CParametersMap in1, in2;
  in1.SetArray("voxels", Ball(16));
  SetInts(in1, {{"do_smooth_pre", 0}, {"do_decimate", 0}, {"do_smooth", 0}});
  in2.SetArray("voxels", Ball(16));
  ASSERT_TRUE(raw.Run("build_mesh", in1));
  ASSERT_TRUE(full.Run("build_mesh", in2));
  EXPECT_LT(full.mesh.GetTriangleCount(), raw.mesh.GetTriangleCount() / 4);
  // The lower bound catches a decimation that collapses the ball to almost nothing, which the
  // upper bound alone would accept.
  EXPECT_GT(full.mesh.GetTriangleCount(), 20);
  // Decimation with "decimate_reduction" 0 keeps every triangle.
  MeshActor kept;
  // The smoothing steps stay on here, so the equal count below also shows that smoothing moves
  // vertices without adding or dropping triangles.
  CParametersMap in3;
  in3.SetArray("voxels", Ball(16));
  in3.SetString("decimate_reduction", "0");
  ASSERT_TRUE(kept.Run("build_mesh", in3));
  EXPECT_EQ(kept.mesh.GetTriangleCount(), raw.mesh.GetTriangleCount());
}

TEST(BuildMeshCommand, ScaleStretchesTheSurface) {
  MeshActor a;
  CParametersMap in;
  in.SetArray("voxels", Voxels(1, 1, 1, [](int, int, int) { return true; }));
  // The voxel surface reaches 0.5 from the centre, so factors 2 and 3 must give 0.5 x 2 = 1 in x
  // and 0.5 x 3 = 1.5 in z. The bounds come as min, max pairs per axis.
  in.SetArray("scale", Values(3, 0, {2, 2, 3}));
  SetInts(in, {{"do_smooth_pre", 0}, {"do_decimate", 0}, {"do_smooth", 0}});
  ASSERT_TRUE(a.Run("build_mesh", in));
  double b[6];
  a.mesh.FindBounds(b);
  EXPECT_DOUBLE_EQ(b[0], -1);
  EXPECT_DOUBLE_EQ(b[1], 1);
  EXPECT_DOUBLE_EQ(b[4], -1.5);
  EXPECT_DOUBLE_EQ(b[5], 1.5);
}

// ---------------------------------------------------------------- files

struct Files {
  // Must stay the first member: the path initialisers below call dir.file(), and members are
  // initialised in declaration order.
  TempDir dir;
  std::string classPath = dir.file("brain.class");
  std::string badHeader = dir.file("bad.class");
  std::string grayPath = dir.file("brain.gray");
  std::string hostileGray = dir.file("hostile.gray");
  Files() {
    ClassFields f;
    // The volume is 14 x 12 x 10 and the voi box leaves a border of one voxel on each side, so box
    // coordinates and file coordinates differ by 1.
    f.xsize = 14;
    f.ysize = 12;
    f.zsize = 10;
    f.voi_xmin = 1;
    f.voi_xmax = 12;
    f.voi_ymin = 1;
    f.voi_ymax = 10;
    f.voi_zmin = 1;
    f.voi_zmax = 8;
    // Concentric shells round the middle of the volume, (14 - 1) / 2 = 6.5 and so on. Voxel
    // (6,5,4) lies at 0.87 and gets 0x10; voxel (9,5,4) lies at 2.60 and gets 0x20.
    const auto voxel = [](int x, int y, int z) -> unsigned char {
      const double dx = x - 6.5, dy = y - 5.5, dz = z - 4.5;
      const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
      return r < 2.5 ? 0x10 : (r < 3.6 ? 0x20 : 0x30);
    };
    writeFileBytes(classPath, ClassFile(f, voxel));
    // Same bytes as the good file except one, so a refusal can only come from the damaged header
    // word.
    auto bad = ClassFile(f, voxel);
    bad[2] = '!';  // "ve!sion"
    writeFileBytes(badHeader, bad);
    // A block of 3 x 3 x 3 = 27 nodes with coordinates 3 to 5, well inside the 9 x 9 x 9 volume.
    std::vector<std::array<std::int32_t, 3>> nodes;
    for (int z = 3; z < 6; ++z)
      for (int y = 3; y < 6; ++y)
        for (int x = 3; x < 6; ++x) nodes.push_back({x, y, z});
    writeFileBytes(grayPath, GrayFile(9, 9, 9, static_cast<std::int32_t>(nodes.size()), nodes));
    // Valid coordinates run from 0 to 8, so x = 9 is the first one outside; the declared count of
    // 1 matches the single node.
    writeFileBytes(hostileGray, GrayFile(9, 9, 9, 1, {{9, 0, 0}}));
  }
};

TEST(OpenClassCommand, BuildsTheChosenClassInFileCoordinates) {
  Files files;
  // The two names are spelt in different letter case, and the command has to take both.
  const struct {
    const char* matter;
    double maxRadius;
  } cases[] = {{"white", 2.5}, {"GRAY", 3.6}};
  for (const auto& c : cases) {
    // A fresh actor per case, so that triangles left from the first class cannot satisfy the check
    // for the second.
    MeshActor a;
    CParametersMap in, out;
    in.SetString("filename", files.classPath);
    in.SetString("matter_class", c.matter);
    SetInts(in, {{"do_smooth_pre", 0}, {"do_decimate", 0}, {"do_smooth", 0}});
    ASSERT_TRUE(a.Run("open_class", in, out)) << Text(out, "error");
    ASSERT_GT(a.mesh.GetTriangleCount(), 0);
    for (const MeshVertex& v : a.Vertices()) {
      // Measured from the centre in file coordinates; positions relative to the voi box would be
      // shifted by its minimum of 1. The limit allows one voxel beyond the shell radius for the
      // surface around the outer voxels.
      const double r = std::hypot(v.position[0] - 6.5, v.position[1] - 5.5, v.position[2] - 4.5);
      EXPECT_LT(r, c.maxRadius + 1) << c.matter;
    }
  }
}

TEST(OpenGrayCommand, BuildsTheNodeBlock) {
  Files files;
  MeshActor a;
  CParametersMap in, out;
  in.SetString("filename", files.grayPath);
  SetInts(in, {{"do_smooth_pre", 0}, {"do_decimate", 0}, {"do_smooth", 0}});
  ASSERT_TRUE(a.Run("open_gray", in, out)) << Text(out, "error");
  double b[6];
  a.mesh.FindBounds(b);
  // The surface lies half a voxel outside the outermost nodes: 3 - 0.5 = 2.5 and 5 + 0.5 = 5.5.
  EXPECT_DOUBLE_EQ(b[0], 2.5);
  EXPECT_DOUBLE_EQ(b[1], 5.5);
  EXPECT_DOUBLE_EQ(b[4], 2.5);
  EXPECT_DOUBLE_EQ(b[5], 5.5);
}

// ---------------------------------------------------------------- failures: what each leaves behind

// Each case starts from the grid shape (25 vertices, in the render buffer).
TEST(MeshCommandFailures, OldMeshKeptOrActorEmptied) {
  Files files;
  // One refused request: fill the map, run the command, then compare the complete error text.
  // Where two messages are joined by a comma, the inner cause comes first.
  struct Case {
    const char* what;
    const char* command;
    std::function<void(CParametersMap&)> request;
    const char* error;
    // True where the request itself is rejected before any work on the mesh. False where loading
    // or building had begun: the actor then ends up empty and out of the render buffer.
    bool keepsOldMesh;
  };
  // Some request functions capture the files object by reference and run only in the loop below,
  // so it has to outlive this table. In the "no run of two" case the 999 column separates two
  // single points, leaving no segment to build a tube on.
  const Case cases[] = {
      {"build_mesh without voxels", "build_mesh", [](CParametersMap&) {}, "No array named 'voxels' supplied", true},
      {"build_mesh with a flat array", "build_mesh",
       [](CParametersMap& in) { in.SetArray("voxels", Values(2, 2, {1, 1, 1, 1})); },
       "Array must be in 3-dimensional", true},
      {"build_mesh of nothing", "build_mesh",
       [](CParametersMap& in) { in.SetArray("voxels", Voxels(3, 3, 3, [](int, int, int) { return false; })); },
       "VTK mesh is not valid, Cannot convert VTK data", false},
      {"open_gray without a name", "open_gray", [](CParametersMap&) {}, "No filename specified", true},
      {"open_class without a name", "open_class", [](CParametersMap&) {}, "No filename specified", true},
      {"open_gray of a missing file", "open_gray",
       [&](CParametersMap& in) { in.SetString("filename", files.dir.file("none.gray")); },
       "Cannot open file, Failed to load file", false},
      {"open_class with a bad header", "open_class",
       [&](CParametersMap& in) { in.SetString("filename", files.badHeader); },
       "Failed to read header, Failed to load file", false},
      {"open_gray with a node outside", "open_gray",
       [&](CParametersMap& in) { in.SetString("filename", files.hostileGray); },
       "Node outside the volume, Failed to load file", false},
      {"open_class of a gray file", "open_class",
       [&](CParametersMap& in) { in.SetString("filename", files.grayPath); },
       "Failed to read header, Failed to load file", false},
      {"tube without points", "tube", [](CParametersMap&) {}, "No points given", true},
      {"tube with 2 x K points", "tube", [](CParametersMap& in) { in.SetArray("points", Values(2, 2, {0, 0, 1, 1})); },
       "Invalid points array- must be 3xN", true},
      {"tube with absurd sides", "tube",
       [](CParametersMap& in) {
         // The points are a valid two-point line, so the side count is the only thing to refuse.
         in.SetArray("points", Values(3, 2, {0, 0, 0, 0, 0, 10}));
         in.SetInt("sides", 2000000000);
       },
       "Invalid 'sides' value - must be at most 1000", true},
      {"tube with no run of two", "tube",
       [](CParametersMap& in) { in.SetArray("points", Values(3, 3, {0, 0, 0, 999, 999, 999, 1, 1, 1})); },
       "VTK mesh is not valid", false},
      {"curvatures with nothing asked", "curvatures",
       [](CParametersMap& in) {
         // Colour modulation is on by default, so it has to be switched off explicitly before the
         // request asks for nothing.
         in.SetInt("modulate_color", 0);
         in.SetInt("get_values", 0);
       },
       "No action requested", true},
  };
  for (const Case& c : cases) {
    // Transparency is on so that the grid registers in the buffer; without that the registration
    // checks below could not tell the two outcomes apart.
    MeshActor a(true);
    ASSERT_TRUE(a.Run("grid"));
    ASSERT_TRUE(a.buffer.IsRegistered(&a.mesh));
    CParametersMap in, out;
    c.request(in);
    EXPECT_FALSE(a.Run(c.command, in, out)) << c.what;
    EXPECT_EQ(Text(out, "error"), c.error) << c.what;
    if (c.keepsOldMesh) {
      // The grid has 5 x 5 vertices and 4 x 4 cells of two triangles each, hence 25 and 32.
      EXPECT_EQ(a.mesh.GetVertexCount(), 25) << c.what;
      EXPECT_EQ(a.mesh.GetTriangleCount(), 32) << c.what;
      EXPECT_TRUE(a.buffer.IsRegistered(&a.mesh)) << c.what;
    } else {
      EXPECT_EQ(a.mesh.GetVertexCount(), 0) << c.what;
      EXPECT_EQ(a.mesh.GetTriangleCount(), 0) << c.what;
      EXPECT_FALSE(a.buffer.IsRegistered(&a.mesh)) << c.what;
    }
  }
}

TEST(MeshCommandFailures, FiltersOnAnEmptyActor) {
  // The filters need an existing mesh. On an actor that never got one they must report failure,
  // with smooth and decimate naming the conversion step and curvatures giving its own message.
  const struct {
    const char* command;
    const char* error;
  } cases[] = {
      {"smooth", "VTK mesh is not valid, Failed to convert vtk mesh"},
      {"decimate", "VTK mesh is not valid, Failed to convert vtk mesh"},
      {"curvatures", "Error calculating curvatures"},
  };
  for (const auto& c : cases) {
    MeshActor a;
    CParametersMap in, out;
    EXPECT_FALSE(a.Run(c.command, in, out)) << c.command;
    EXPECT_EQ(Text(out, "error"), c.error) << c.command;
  }
}

// ---------------------------------------------------------------- smooth and decimate

TEST(SmoothCommand, MovesVerticesAndResetsAlpha) {
  MeshActor a(true);
  CParametersMap build;
  build.SetArray("voxels", Ball(12));
  // Built without smoothing, so the surface still has its voxel steps and the smooth command has
  // something to move.
  SetInts(build, {{"do_smooth_pre", 0}, {"do_decimate", 0}, {"do_smooth", 0}});
  ASSERT_TRUE(a.Run("build_mesh", build));
  CParametersMap paint;
  // An alpha other than 255 makes the reset visible; the three colour values must come through the
  // smoothing unchanged.
  paint.SetArray("color", Values(4, 0, {10, 20, 30, 120}));
  ASSERT_TRUE(a.Run("reset_color", paint));
  const auto before = a.Vertices();

  CParametersMap in, out;
  in.SetInt("smooth_iterations", 10);
  ASSERT_TRUE(a.Run("smooth", in, out)) << Text(out, "error");
  const auto after = a.Vertices();
  ASSERT_EQ(after.size(), before.size());
  // Tracks the largest shift over all vertices, since single vertices may stay almost where they
  // were. Comparing by index relies on smoothing keeping the vertex count, asserted just above.
  double moved = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    moved = std::max(moved, std::hypot(after[i].position[0] - before[i].position[0],
                                       after[i].position[1] - before[i].position[1],
                                       after[i].position[2] - before[i].position[2]));
    EXPECT_EQ(after[i].color, (CColor{10, 20, 30, 255}));
    EXPECT_NEAR(std::hypot(after[i].normal[0], after[i].normal[1], after[i].normal[2]), 1.0, 1e-6);
  }
  EXPECT_GT(moved, 0.01);
  EXPECT_TRUE(a.buffer.IsRegistered(&a.mesh));
}

TEST(DecimateCommand, ReducesTriangles) {
  MeshActor a;
  CParametersMap build;
  build.SetArray("voxels", Ball(16));
  SetInts(build, {{"do_smooth_pre", 0}, {"do_decimate", 0}, {"do_smooth", 0}});
  ASSERT_TRUE(a.Run("build_mesh", build));
  const int before = a.mesh.GetTriangleCount();
  CParametersMap in, out;
  // The value is the fraction of triangles to remove. A band of 40 to 60 percent is accepted
  // because decimation need not hit the requested half exactly.
  in.SetString("decimate_reduction", "0.5");
  ASSERT_TRUE(a.Run("decimate", in, out)) << Text(out, "error");
  EXPECT_LT(a.mesh.GetTriangleCount(), before * 0.6);
  EXPECT_GT(a.mesh.GetTriangleCount(), before * 0.4);
}

// ---------------------------------------------------------------- tube

TEST(TubeCommand, TwoTubesInDefaultGrey) {
  MeshActor a(true);
  CParametersMap in, out;
  // Columns of 999 end a run: (0,0,0)-(0,0,10) is the first tube, the lone point (5,0,0) makes
  // none, the doubled break adds nothing, and (1,1,1)-(1,1,5) is the second.
  in.SetArray("points", Values(3, 8, {0, 0, 0, 0, 0, 10, 999, 999, 999, 5, 0, 0, 999, 999, 999, 999, 999, 999,
                                      1, 1, 1, 1, 1, 5}));
  in.SetString("radius", "0.25");
  in.SetInt("sides", 2);                                   // becomes 3
  in.SetArray("color", Values(3, 0, {255, 0, 0}));         // not 4 values: ignored
  ASSERT_TRUE(a.Run("tube", in, out)) << Text(out, "error");
  ASSERT_GT(a.mesh.GetTriangleCount(), 0);
  std::set<int> tubes;
  for (const MeshVertex& v : a.Vertices()) {
    EXPECT_EQ(v.color, CMesh::cDefaultColor);
    // Sorts each vertex by its distance from the two tube axes, x = y = 0 and x = y = 1. Geometry
    // built round the lone point at x = 5 would match neither and be reported.
    if (v.position[2] <= 10 + 1e-9 && std::hypot(v.position[0], v.position[1]) < 0.25 + 1e-9) tubes.insert(0);
    else if (std::hypot(v.position[0] - 1, v.position[1] - 1) < 0.25 + 1e-9) tubes.insert(1);
    else ADD_FAILURE() << "vertex away from both tubes";
  }
  EXPECT_EQ(tubes.size(), 2u);
  EXPECT_TRUE(a.buffer.IsRegistered(&a.mesh));
}

TEST(TubeCommand, FourValueColourIsTruncatedModulo256) {
  MeshActor a;
  CParametersMap in;
  in.SetArray("points", Values(3, 2, {0, 0, 0, 0, 0, 10}));
  // The fraction is cut off and the low byte kept: 10.9 gives 10, 256 gives 0, 300 gives 300 - 256
  // = 44, and -1 wraps to 255.
  in.SetArray("color", Values(4, 0, {10.9, 256, 300, -1}));
  ASSERT_TRUE(a.Run("tube", in));
  for (const MeshVertex& v : a.Vertices()) EXPECT_EQ(v.color, (CColor{10, 0, 44, 255}));
}

// ---------------------------------------------------------------- curvatures

TEST(CurvaturesCommand, ValuesWithoutModulation) {
  MeshActor a;
  CParametersMap build;
  build.SetArray("voxels", Ball(10));
  ASSERT_TRUE(a.Run("build_mesh", build));
  const auto before = a.Vertices();
  CParametersMap in, out;
  // Switching modulation off separates the two effects of the command: values must be returned
  // while the vertex colours stay as they were.
  in.SetInt("modulate_color", 0);
  in.SetInt("get_values", 1);
  ASSERT_TRUE(a.Run("curvatures", in, out)) << Text(out, "error");
  const CDoubleArray* values = out.GetArray("values");
  ASSERT_NE(values, nullptr);
  ASSERT_EQ(values->nTotalItems, a.mesh.GetVertexCount());
  int positive = 0;
  for (int i = 0; i < values->nTotalItems; ++i) {
    EXPECT_GE(values->fValues[i], -1);
    EXPECT_LE(values->fValues[i], 1);
    positive += values->fValues[i] > 0;
  }
  EXPECT_GT(positive, values->nTotalItems / 2);  // a ball is mostly convex
  const auto after = a.Vertices();
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].color, before[i].color);
}

TEST(CurvaturesCommand, FlatGridColoursScaleByThreeQuarters) {
  MeshActor a;
  ASSERT_TRUE(a.Run("grid"));
  CParametersMap in, out;
  ASSERT_TRUE(a.Run("curvatures", in, out)) << Text(out, "error");
  EXPECT_EQ(out.GetArray("values"), nullptr);  // "get_values" is off by default
  // Zero curvature maps to a factor of 0.75 on the colour channels; the grid's alpha of 200 is not
  // scaled.
  for (const MeshVertex& v : a.Vertices()) EXPECT_EQ(v.color, (CColor{120, 120, 120, 200}));  // 160 x 0.75
}

TEST(CurvaturesCommand, LoneVertexGetsZero) {
  MeshActor a;
  std::vector<MeshVertex> vertices(4);
  // The fourth point belongs to no triangle, so it has no surrounding surface from which to work
  // out a curvature.
  const double p[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) vertices[i].position[k] = p[i][k];
  for (auto& v : vertices) v.color = CColor{200, 100, 50, 255};
  MeshTriangle t;
  t.v[0] = 0;
  t.v[1] = 1;
  t.v[2] = 2;
  std::string error;
  ASSERT_TRUE(a.mesh.ReplaceMesh(vertices, {t}, &error));
  CParametersMap in, out;
  in.SetInt("get_values", 1);
  ASSERT_TRUE(a.Run("curvatures", in, out)) << Text(out, "error");
  const CDoubleArray* values = out.GetArray("values");
  ASSERT_NE(values, nullptr);
  ASSERT_EQ(values->nTotalItems, 4);
  EXPECT_EQ(values->fValues[3], 0);
  // Zero curvature again gives the factor 0.75: 200 becomes 150, 100 becomes 75, and 50 becomes
  // 37.5, cut to 37.
  EXPECT_EQ(a.Vertices()[3].color, (CColor{150, 75, 37, 255}));
}

// ---------------------------------------------------------------- shapes and normals

TEST(ShapeCommands, GridAndCube) {
  MeshActor a(true);
  ASSERT_TRUE(a.Run("grid"));
  ASSERT_EQ(a.mesh.GetVertexCount(), 25);
  ASSERT_EQ(a.mesh.GetTriangleCount(), 32);
  // With five vertices to a row, index 6 is the second vertex of the second row.
  const MeshVertex& v6 = a.mesh.GetVertices()[6];
  EXPECT_EQ(v6.position[0], -5);
  EXPECT_EQ(v6.position[1], -5);
  EXPECT_EQ(v6.color, (CColor{160, 160, 160, 200}));
  const MeshTriangle* t = a.mesh.GetTriangles();
  // The first cell has corners 0, 1, 5 and 6. Its two triangles share the edge between 1 and 5,
  // which they run through in opposite directions, so both face the same way.
  EXPECT_EQ(std::vector<std::uint32_t>(t[0].v, t[0].v + 3), (std::vector<std::uint32_t>{0, 1, 5}));
  EXPECT_EQ(std::vector<std::uint32_t>(t[1].v, t[1].v + 3), (std::vector<std::uint32_t>{5, 1, 6}));
  EXPECT_TRUE(a.buffer.IsRegistered(&a.mesh));

  // Run on the same actor, so the counts also show that a shape command replaces the grid instead
  // of adding to it.
  ASSERT_TRUE(a.Run("cube"));
  ASSERT_EQ(a.mesh.GetVertexCount(), 3);
  ASSERT_EQ(a.mesh.GetTriangleCount(), 1);
  EXPECT_EQ(a.mesh.GetVertices()[2].color, (CColor{200, 250, 30, 50}));
  EXPECT_NEAR(a.mesh.GetVertices()[1].normal[2], -0.9300, 1e-4);
  EXPECT_TRUE(a.buffer.IsRegistered(&a.mesh));
}

TEST(BuildNormalsViaVTK, RecomputesNormalsInPlace) {
  MeshActor a;
  ASSERT_TRUE(a.Run("grid"));
  MeshVertex* v = a.mesh.GetVertices();
  // Written straight into the mesh's own storage; zeroed normals make sure the values checked
  // below were really recomputed.
  for (int i = 0; i < a.mesh.GetVertexCount(); ++i) v[i].normal[0] = v[i].normal[1] = v[i].normal[2] = 0;
  CParametersMap out;
  ASSERT_TRUE(a.mesh.BuildNormalsViaVTK(out));
  for (const MeshVertex& x : a.Vertices()) {
    EXPECT_NEAR(x.normal[2], 1.0, 1e-12);
    EXPECT_EQ(x.color, (CColor{160, 160, 160, 200}));  // colours untouched
  }
  EXPECT_EQ(Text(out, "warning"), "");
}

}  // namespace
