/*
 * Registers small meshes with the shared render buffer and checks the vertex and triangle ranges
 * they occupy, their transformed positions and the drawing order by depth. Registering appends a
 * mesh's range and unregistering closes the gap, so the arrays stay contiguous. The fixture ties a
 * camera and the buffer to one SceneInfo. A derived fixture starts with three one-triangle meshes
 * at different depths, to test sorting and the detection of changed poses.
 */
#include "ActorTestSupport.h"
#include "CMeshData.h"
#include "CPolyDataBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

using namespace actortest;

namespace {

// Base fixture with an unrotated camera and an empty buffer. Its constructor completes the cycle:
// camera and buffer are built from the scene info, which then gets pointers back to both.
class Buffer : public ::testing::Test {
 protected:
  Buffer() {
    info.pCameraActor = &camera;
    info.pBuffer = &buffer;
  }

  // Registration passes the address of `data` to the buffer, so a Mesh lives behind a unique_ptr
  // and does not move while it is registered.
  struct Mesh {
    std::unique_ptr<TestActor> actor;
    CMeshData data;
  };
  std::unique_ptr<Mesh> MakeMesh(int id, int nVertices, int nTriangles) {
    auto m = std::make_unique<Mesh>();
    m->actor = std::make_unique<TestActor>(&info, id);
    m->data = StripMesh(nVertices, nTriangles);
    return m;
  }
  bool Register(Mesh& m) { return buffer.RegisterObject(m.actor.get(), &m.data); }

  // The order expected when no triangle has to move, as with equal depths.
  std::vector<int> Identity(int n) {
    std::vector<int> v(n);
    std::iota(v.begin(), v.end(), 0);
    return v;
  }

  // Must be declared before camera and buffer, which are constructed with its address.
  SceneInfo info;
  TestActor camera{&info, 0};
  CPolyDataBuffer buffer{&info};
};

TEST_F(Buffer, RegistrationTilesTheSharedArrays) {
  auto a = MakeMesh(32, 10, 4);
  auto b = MakeMesh(33, 6, 2);
  auto c = MakeMesh(34, 8, 3);
  ASSERT_TRUE(Register(*a));
  EXPECT_EQ(buffer.GetVertexCount(), 10);
  EXPECT_EQ(buffer.GetTriangleCount(), 4);
  EXPECT_EQ(buffer.GetOrder(), Identity(4));  // all at depth 0: nothing moves
  ASSERT_TRUE(Register(*b));
  ASSERT_TRUE(Register(*c));

  struct Range {
    Mesh* mesh;
    int firstVertex, firstTriangle;
  };
  // Each start is the running total of the meshes before it: vertices 10 and 10 + 6 = 16,
  // triangles 4 and 4 + 2 = 6.
  for (const Range& r : {Range{a.get(), 0, 0}, Range{b.get(), 10, 4}, Range{c.get(), 16, 6}}) {
    const auto* o = buffer.FindObject(r.mesh->actor.get());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->iFirstVertex, r.firstVertex);
    EXPECT_EQ(o->iFirstTriangle, r.firstTriangle);
  }
  EXPECT_EQ(buffer.GetVertexCount(), 24);
  EXPECT_EQ(buffer.GetTriangleCount(), 9);
  for (int t = 0; t < 9; ++t) {
    const auto& tri = buffer.GetTriangles()[t];
    // iTriangle counts within its own mesh. Shared index 5 is triangle 5 - 4 = 1 of the second
    // mesh, and index 8 is triangle 2 of the third.
    EXPECT_EQ(tri.iTriangle, t < 4 ? t : t < 6 ? t - 4 : t - 6);
  }

  // Removing the middle mesh moves the third one down by 6 vertices and 2 triangles, from 16 to 10
  // and from 6 to 4.
  ASSERT_TRUE(buffer.UnregisterObject(b->actor.get()));
  const auto* oc = buffer.FindObject(c->actor.get());
  ASSERT_NE(oc, nullptr);
  EXPECT_EQ(oc->iFirstVertex, 10);
  EXPECT_EQ(oc->iFirstTriangle, 4);
  EXPECT_EQ(buffer.GetVertexCount(), 18);
  EXPECT_EQ(buffer.GetTriangleCount(), 7);
  // The order must be renumbered too; an old index of 7 or 8 would point past the 7 triangles
  // left.
  EXPECT_EQ(buffer.GetOrder(), Identity(7));
  // Triangle records point to their object's entry, so after a removal they have to agree with
  // what FindObject now returns.
  for (int t = 4; t < 7; ++t) EXPECT_EQ(buffer.GetTriangles()[t].pObject, oc);
}

TEST_F(Buffer, RegisterTwiceOrUnregisterUnknownChangesNothing) {
  auto a = MakeMesh(32, 10, 4);
  auto b = MakeMesh(33, 6, 2);
  ASSERT_TRUE(Register(*a));
  EXPECT_FALSE(Register(*a));
  EXPECT_EQ(buffer.GetVertexCount(), 10);
  EXPECT_EQ(buffer.GetTriangleCount(), 4);
  EXPECT_FALSE(buffer.UnregisterObject(b->actor.get()));
  EXPECT_EQ(buffer.GetObjectCount(), 1);
  EXPECT_EQ(buffer.GetTriangleCount(), 4);
}

TEST_F(Buffer, MeshWithoutTrianglesIsNotRegistered) {
  auto a = MakeMesh(32, 3, 0);
  // Three vertices alone do not make an object: without triangles the call returns false and
  // records nothing.
  EXPECT_FALSE(Register(*a));
  EXPECT_EQ(buffer.GetObjectCount(), 0);
}

TEST_F(Buffer, UnregisteringTheLastMeshEmptiesEverything) {
  auto a = MakeMesh(32, 10, 4);
  ASSERT_TRUE(Register(*a));
  ASSERT_TRUE(buffer.UnregisterObject(a->actor.get()));
  EXPECT_EQ(buffer.GetVertexCount(), 0);
  EXPECT_EQ(buffer.GetTriangleCount(), 0);
  EXPECT_TRUE(buffer.GetOrder().empty());
  // Checks capacity rather than size: the storage itself is given up, not just emptied.
  EXPECT_EQ(buffer.GetVertices().capacity(), 0u);
}

TEST_F(Buffer, TransformAppliesMeshPoseThenCameraRotationButNotCameraOrigin) {
  CMeshData data;
  std::string error;
  MeshVertex v0 = Vertex(1, 0, 0), v1 = Vertex(0, 2, 0), v2 = Vertex(0, 0, 3);
  // One normal points along x while the others point along z, so both rotations leave a visible
  // trace in the normals.
  v0.normal[0] = 1, v0.normal[2] = 0;
  ASSERT_TRUE(data.Assign({v0, v1, v2}, {Triangle(0, 1, 2)}, &error));
  TestActor mesh(&info, 32);
  mesh.SetRotation(CMatrix3x3::RotationZ(90));
  mesh.SetOrigin(CVector(10, 20, 30));
  camera.SetRotation(CMatrix3x3::RotationX(90));
  // Far larger than the other coordinates, so a camera origin that entered the transform would
  // show at once.
  camera.SetOrigin(CVector(1000, 1000, 1000));
  ASSERT_TRUE(buffer.RegisterObject(&mesh, &data));

  // eye = Rx90 (Rz90 p + o); Rz90 (x, y, z) = (-y, x, z); Rx90 (x, y, z) = (x, -z, y).
  struct Expect {
    double pos[3];
    double normal[3];
  };
  const Expect expected[3] = {
      {{10, -30, 21}, {0, 0, 1}},   // p (1,0,0): w (10, 21, 30); n (1,0,0) -> (0,1,0) -> (0,0,1)
      {{8, -30, 20}, {0, -1, 0}},   // p (0,2,0): w (8, 20, 30); n (0,0,1) -> (0,0,1) -> (0,-1,0)
      {{10, -33, 20}, {0, -1, 0}},  // p (0,0,3): w (10, 20, 33)
  };
  for (int v = 0; v < 3; ++v) {
    for (int k = 0; k < 3; ++k) {
      // The tolerance absorbs rounding, since the cosine of 90 degrees is not exactly 0 in
      // floating point.
      EXPECT_NEAR(buffer.GetVertices()[v].position[k], expected[v].pos[k], 1e-12) << v << " " << k;
      EXPECT_NEAR(buffer.GetVertices()[v].normal[k], expected[v].normal[k], 1e-12) << v << " " << k;
    }
  }
  // The depth is the sum of the three eye z values, not their mean; the order is the same either
  // way.
  EXPECT_NEAR(buffer.GetTriangles()[0].dDepth, 21 + 20 + 20, 1e-12);
}

// Three meshes of one triangle each, at eye depths given by their origins' z.
class SortedBuffer : public Buffer {
 protected:
  // The meshes are flat at z = 0, so each triangle's depth is three times its origin's z: 15, -21
  // and 3.
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      meshes.push_back(MakeMesh(32 + i, 3, 1));
      meshes[i]->actor->SetOrigin(CVector(0, 0, depths[i]));
      ASSERT_TRUE(Register(*meshes[i]));
    }
  }
  // Lists the depths in drawing order, which should never decrease from one entry to the next.
  std::vector<double> OrderedDepths() {
    std::vector<double> d;
    for (int i : buffer.GetOrder()) d.push_back(buffer.GetTriangles()[i].dDepth);
    return d;
  }
  const double depths[3] = {5, -7, 1};
  std::vector<std::unique_ptr<Mesh>> meshes;
};

TEST_F(SortedBuffer, FarthestTriangleComesFirst) {
  EXPECT_EQ(buffer.GetOrder(), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(OrderedDepths(), (std::vector<double>{-21, 3, 15}));
}

TEST_F(SortedBuffer, ClientMovesMarkTheBufferStale) {
  EXPECT_FALSE(buffer.NeedsUpdate());
  // Returns false when there was nothing to do, and true below once a changed pose made it
  // recompute.
  EXPECT_FALSE(buffer.BringUpToDate());
  // A camera turned half round puts the far triangle nearest.
  camera.SetRotation(CMatrix3x3::RotationY(180));
  // Half a turn about y negates z, so the depths become -15, 21 and -3 and the order 0, 2, 1.
  EXPECT_TRUE(buffer.NeedsUpdate());
  EXPECT_TRUE(buffer.BringUpToDate());
  EXPECT_EQ(buffer.GetOrder(), (std::vector<int>{0, 2, 1}));
  EXPECT_FALSE(buffer.NeedsUpdate());
  // A mesh moved by a client.
  meshes[1]->actor->SetOrigin(CVector(0, 0, 50));
  // With the camera still turned, z = 50 becomes a depth of -150, which puts mesh 1 first.
  EXPECT_TRUE(buffer.NeedsUpdate());
  EXPECT_TRUE(buffer.BringUpToDate());
  EXPECT_EQ(buffer.GetOrder(), (std::vector<int>{1, 0, 2}));
  meshes[2]->actor->SetRotation(CMatrix3x3::RotationX(180));
  EXPECT_TRUE(buffer.NeedsUpdate());
  buffer.UpdateTransform();  // a transform (the view's drag) brings the poses up to date
  EXPECT_FALSE(buffer.NeedsUpdate());
  // Forces an update even though no pose has changed since the last transform.
  buffer.MarkDirty();
  EXPECT_TRUE(buffer.NeedsUpdate());
}

TEST_F(SortedBuffer, SortStartsFromTheLastOrder) {
  // The seed has to be a permutation of the triangle indices, because sorting only rearranges what
  // is there. The depths are distinct, so the result does not depend on the seed.
  buffer.GetOrder() = {2, 0, 1};
  buffer.SortTriangles();
  EXPECT_EQ(buffer.GetOrder(), (std::vector<int>{1, 2, 0}));
}

TEST_F(SortedBuffer, ObjectWhoseMeshChangedUnderItIsSkipped) {
  // Replacing the arrays of a registered mesh without leaving the buffer is a
  // caller's mistake; the buffer then never reads the new arrays.
  meshes[0]->data = StripMesh(2, 0);
  // The entry was registered with 3 vertices and 1 triangle, and the mesh now has 2 and 0.
  EXPECT_FALSE(CPolyDataBuffer::IsIntact(*buffer.FindObject(meshes[0]->actor.get())));
  buffer.UpdateTransform();
  // The depth is reset to 0 instead of keeping the 15 from registration.
  EXPECT_EQ(buffer.GetTriangles()[0].dDepth, 0);
}

TEST_F(SortedBuffer, ClearForgetsEveryMesh) {
  buffer.Clear();
  EXPECT_EQ(buffer.GetObjectCount(), 0);
  EXPECT_EQ(buffer.GetTriangleCount(), 0);
  // After Clear the actor is unknown to the buffer, so a late unregistration just returns false.
  EXPECT_FALSE(buffer.UnregisterObject(meshes[0]->actor.get()));
}

// The first two arguments are indices into the array. The comparison is strict: triangles 1 and 2
// share depth 2.0 and give false, so a tie is no reason to swap.
TEST(BufferCompare, GreaterDepthIsGreater) {
  std::vector<CPolyDataBuffer::PolyTriangle> t = {{nullptr, 0, 1.0}, {nullptr, 1, 2.0}, {nullptr, 2, 2.0}};
  EXPECT_TRUE(CPolyDataBuffer::CompareTrianglesZ(1, 0, t.data()));
  EXPECT_FALSE(CPolyDataBuffer::CompareTrianglesZ(0, 1, t.data()));
  EXPECT_FALSE(CPolyDataBuffer::CompareTrianglesZ(1, 2, t.data()));
}

}  // namespace
