// A registration that runs out of memory leaves the render buffer as it was.
// This program replaces the global allocator so that large allocations can be
// made to fail on demand.
#include "ActorTestSupport.h"
#include "CPolyDataBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
std::size_t g_failAbove = SIZE_MAX;  // allocations larger than this throw
}  // namespace

void* operator new(std::size_t n) {
  if (n > g_failAbove) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace actortest;

namespace {

struct Snapshot {
  int objects, vertices, triangles;
  std::vector<int> order;
  std::vector<double> depths, positions;
};

Snapshot Take(const CPolyDataBuffer& b) {
  Snapshot s{b.GetObjectCount(), b.GetVertexCount(), b.GetTriangleCount(), b.GetOrder(), {}, {}};
  for (const auto& t : b.GetTriangles()) s.depths.push_back(t.dDepth);
  for (const auto& v : b.GetVertices()) s.positions.insert(s.positions.end(), v.position, v.position + 3);
  return s;
}

TEST(BufferGrowth, FailedRegistrationChangesNothing) {
  SceneInfo info;
  TestActor camera(&info, 0);
  info.pCameraActor = &camera;
  CPolyDataBuffer buffer(&info);
  TestActor small(&info, 32), big(&info, 33);
  CMeshData smallData = StripMesh(10, 4);
  smallData.GetVertices()[3].position[2] = -5;  // some depth, so the order is not the identity
  CMeshData bigData = StripMesh(1000, 10000);
  ASSERT_TRUE(buffer.RegisterObject(&small, &smallData));
  const Snapshot before = Take(buffer);

  // The vertices (48 KB) fit, the triangle records (about 240 KB) do not.
  g_failAbove = 100 * 1024;
  const bool registered = buffer.RegisterObject(&big, &bigData);
  g_failAbove = SIZE_MAX;
  EXPECT_FALSE(registered);
  const Snapshot after = Take(buffer);
  EXPECT_EQ(after.objects, before.objects);
  EXPECT_EQ(after.vertices, before.vertices);
  EXPECT_EQ(after.triangles, before.triangles);
  EXPECT_EQ(after.order, before.order);
  EXPECT_EQ(after.depths, before.depths);
  EXPECT_EQ(after.positions, before.positions);
  EXPECT_FALSE(buffer.IsRegistered(&big));

  // With memory back, the same registration succeeds.
  EXPECT_TRUE(buffer.RegisterObject(&big, &bigData));
  EXPECT_EQ(buffer.GetTriangleCount(), 10004);
}

}  // namespace
