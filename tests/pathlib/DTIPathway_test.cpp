/*
 * Exercises a pathway as an ordered list of 3D points with statistics attached, from vector
 * arithmetic up to resampling, triangle models and affine transforms. Straight pathways on the x
 * axis keep the expected results easy to work out by hand, and a small header list decides which
 * statistics hold a value per point. An initialize call sizes the statistics before they are set
 * or read. Copies and resampled pathways are made through a factory and come back as raw pointers,
 * which the tests take into unique_ptr.
 */
#include "DTIPathway.h"
#include "DTIPathwayFactory.h"
#include "DTIPathwayStatisticHeader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Point i lies at (i * step, 0, 0), so n points span a length of (n - 1) * step; n = 0 gives an
// empty pathway.
std::unique_ptr<DTIPathway> line(int n, float step = 1.0f, int algo = 3) {
  auto p = std::make_unique<DTIPathway>(algo);
  for (int i = 0; i < n; ++i) p->append(Vector3<float>(i * step, 0, 0));
  return p;
}

// Owns the headers and offers the raw pointer list that the pathway calls take. The pointers stay
// valid while owned grows, because each header has its own heap allocation, but they die with this
// object.
struct Headers {
  std::vector<std::unique_ptr<DTIPathwayStatisticHeader>> owned;
  std::vector<DTIPathwayStatisticHeader*> list;
  explicit Headers(std::initializer_list<bool> perPoint) {
    int id = 0;
    for (bool pp : perPoint) {
      owned.push_back(std::make_unique<DTIPathwayStatisticHeader>("s" + std::to_string(id), pp ? "p" : "NA", pp, id));
      list.push_back(owned.back().get());
      ++id;
    }
  }
};

}  // namespace

TEST(Vector3, ArithmeticAndIndexing) {
  Vector3<float> a(1, 2, 3), b(4, 5, 6);
  EXPECT_EQ(a + b, Vector3<float>(5, 7, 9));
  EXPECT_EQ(b - a, Vector3<float>(3, 3, 3));
  EXPECT_EQ(a * 2.0f, Vector3<float>(2, 4, 6));
  EXPECT_EQ(-a, Vector3<float>(-1, -2, -3));
  EXPECT_FLOAT_EQ(dot(a, b), 32.0f);
  EXPECT_EQ(cross(Vector3<float>(1, 0, 0), Vector3<float>(0, 1, 0)), Vector3<float>(0, 0, 1));
  EXPECT_FLOAT_EQ(Vector3<float>(3, 4, 0).length(), 5.0f);
  EXPECT_FLOAT_EQ(Vector3<float>(0, 0, 7).normalized().z, 1.0f);
  a[1] = 9;
  EXPECT_EQ(a.y, 9);
  EXPECT_EQ(a[2], 3);
  static_assert(sizeof(Vector3<float>) == 3 * sizeof(float), "a point is three floats, no vtable");
#ifndef NDEBUG
  // The pattern is matched against the assertion's text, so rewording that condition breaks the
  // test; with NDEBUG there is no assertion to hit.
  EXPECT_DEATH(a[3], "idx > -1 && idx < 3");
#endif
}

TEST(DTIPathway, EmptyAndOnePointPathways) {
  DTIPathway empty(0);
  EXPECT_EQ(empty.getNumPoints(), 0);
  EXPECT_EQ(empty.getStepSize(), 0.0);
  EXPECT_EQ(empty.getSeedPointIndex(), 0);
  EXPECT_EQ(empty.getPathwayID(), DTIPathway::unnumberedID);
  auto one = line(1);
  EXPECT_EQ(one->getStepSize(), 0.0);
  // A single point has no neighbour to take a difference with, so this throws instead of returning
  // a zero vector.
  EXPECT_THROW(one->getTangentV(0), DTIPathwayIndexError);
}

TEST(DTIPathway, PointEditing) {
  auto p = line(3);
  p->insertBefore(Vector3<float>(9, 9, 9), 3);  // index n: nothing
  EXPECT_EQ(p->getNumPoints(), 3);
  p->insertBefore(Vector3<float>(-1, 0, 0), 0);
  EXPECT_EQ(p->getPointV(0), Vector3<float>(-1, 0, 0));
  p->prepend(Vector3<float>(-2, 0, 0));
  EXPECT_EQ(p->getNumPoints(), 5);
  // The range is half-open: of the x values -2, -1, 0, 1, 2 it drops indices 2 to 4 and keeps -2
  // and -1.
  p->remove(2, 5);
  ASSERT_EQ(p->getNumPoints(), 2);
  EXPECT_EQ(p->getPointV(0), Vector3<float>(-2, 0, 0));
  EXPECT_EQ(p->getPointV(1), Vector3<float>(-1, 0, 0));
  p->remove(7);  // out of range: nothing
  EXPECT_EQ(p->getNumPoints(), 2);
#ifndef NDEBUG
  EXPECT_DEATH(p->remove(1, 1), "pStart<pEnd");
  EXPECT_DEATH(p->remove(0, 3), "pEnd<=\\(int\\)_point_vector.size\\(\\)");
#else
  p->remove(1, 1);  // refused without assertions too
  p->remove(0, 3);
  EXPECT_EQ(p->getNumPoints(), 2);
#endif
  double d[3];
  p->setPoint(1, Vector3<float>(1, 2, 3));
  p->getPoint(1, d);
  EXPECT_EQ(d[0] + d[1] + d[2], 6.0);
}

TEST(DTIPathway, TangentsPointIntoThePathway) {
  auto p = line(3);
  EXPECT_EQ(p->getTangentV(0), Vector3<float>(1, 0, 0));
  EXPECT_EQ(p->getTangentV(1), Vector3<float>(1, 0, 0));
  // At the last point the tangent runs back to its predecessor, 1 - 2 = -1, so both end tangents
  // face inward.
  EXPECT_EQ(p->getTangentV(2), Vector3<float>(-1, 0, 0));
  // A direction needs a following point, so the last index is already out of range although
  // getTangentV accepts it.
  EXPECT_THROW(p->getDirectionV(2), DTIPathwayIndexError);
  EXPECT_THROW(p->getDirectionV(-1), DTIPathwayIndexError);
  EXPECT_DOUBLE_EQ(line(4, 2.5f)->getStepSize(), 2.5);
}

TEST(DTIPathway, Statistics) {
  // Statistic 0 has no per-point values, while 1 and 2 get one for each of the four points.
  Headers h({false, true, true});
  auto p = line(4);
  p->initializePathStatistics(3, &h.list, true);
  EXPECT_EQ(p->getNumPathStatistics(), 3);
  EXPECT_EQ(p->getNumPointStatisticValues(0), 0);
  EXPECT_EQ(p->getNumPointStatisticValues(1), 4);
  p->setPointStatistic(2, 1, 7.5);
  p->setPointStatistic(2, 0, 1.0);   // statistic 0 is not per point: ignored
  p->setPointStatistic(2, -1, 1.0);  // -1: compute without storing
  p->setPathStatistic(-1, 5.0);
  p->setPathStatistic(2, 4.0);
  EXPECT_EQ(p->getPointStatistic(2, 1), 7.5);
  EXPECT_EQ(p->getPointStatistic(2, 0), 0.0);
  EXPECT_EQ(p->getPointStatistic(4, 1), 0.0);  // at the list's length
  EXPECT_EQ(p->getPathStatistic(2), 4.0);
  EXPECT_EQ(p->getPathStatistic(0), 0.0);
  // Without per-point lists, and with more statistics than headers.
  p->initializePathStatistics(5, &h.list, false);
  // The count argument sets the number of statistics, not the length of the header list.
  EXPECT_EQ(p->getNumPathStatistics(), 5);
  EXPECT_EQ(p->getNumPointStatisticLists(), 0);
  p->initializePathStatistics(5, &h.list, true);
  // Statistics 3 and 4 have no header, so their lists exist but stay empty.
  EXPECT_EQ(p->getNumPointStatisticValues(4), 0);
}

// A reader's start of a new pathway makes what initializePathStatistics
// makes, with the path statistics in a slice of the carver's block.
TEST(DTIPathway, StatisticsFromABlockMatchTheOrdinaryOnes) {
  Headers h({false, true, false, true});
  DTIBlockCarver<double> carver(0, true);
  DTIPathway fromBlock(0), ordinary(0);
  fromBlock.initializePathStatisticsFrom(carver, 5, &h.list);
  ordinary.initializePathStatistics(5, &h.list, true);
  EXPECT_TRUE(fromBlock.pathStatistics().inSharedBlock());
  EXPECT_EQ(fromBlock.pathStatistics(), ordinary.pathStatistics());
  EXPECT_EQ(fromBlock.getNumPathStatistics(), 5);
  EXPECT_EQ(fromBlock.getNumPointStatisticLists(), ordinary.getNumPointStatisticLists());
  for (int s = 0; s < 5; ++s) {
    EXPECT_EQ(fromBlock.getPathStatistic(s), 0.0);
    EXPECT_EQ(fromBlock.getNumPointStatisticValues(s), ordinary.getNumPointStatisticValues(s));
  }
  fromBlock.setPathStatistic(4, 2.5);
  // The pathway has no points, so this list starts empty and the pushed value becomes the one for
  // point 0.
  fromBlock.pointStatisticList(3).push_back(1.5);
  EXPECT_EQ(fromBlock.getPathStatistic(4), 2.5);
  EXPECT_EQ(fromBlock.getPointStatistic(0, 3), 1.5);
}

TEST(DTIPathway, DeepCopyCopiesPointsAndSeedOnly) {
  Headers h({true});
  auto p = line(3, 1.0f, 7);
  p->setSeedPointIndex(2);
  p->initializePathStatistics(1, &h.list, true);
  DTIPathwayFactory factory;
  std::unique_ptr<DTIPathwayInterface> c(p->deepCopy(&factory));
  ASSERT_NE(c, nullptr);
  // Callers hold only the interface, so the cast checks which concrete type the factory made.
  EXPECT_NE(dynamic_cast<DTIPathway*>(c.get()), nullptr);
  EXPECT_EQ(c->points(), p->points());
  EXPECT_EQ(c->getSeedPointIndex(), 2);
  EXPECT_EQ(c->getAlgorithmID(), 7);
  EXPECT_EQ(c->getNumPathStatistics(), 0);
}

TEST(DTIPathway, ResampleSpacesPointsEvenly) {
  DTIPathwayFactory factory;
  auto p = line(11);  // length 10
  // The step is an upper limit here: 10 / 3 is rounded up to 4 segments, giving 5 points spaced
  // 2.5 apart, with both ends kept.
  std::unique_ptr<DTIPathwayInterface> r(p->resample(&factory, 3.0));
  ASSERT_EQ(r->getNumPoints(), 5);
  const float expect[] = {0.0f, 2.5f, 5.0f, 7.5f, 10.0f};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(r->getPointV(i).x, expect[i]) << i;
  // Coincident points at the start do not produce non-finite points.
  auto q = std::make_unique<DTIPathway>(0);
  q->append(Vector3<float>(0, 0, 0));
  q->append(Vector3<float>(0, 0, 0));
  q->append(Vector3<float>(4, 0, 0));
  std::unique_ptr<DTIPathwayInterface> rq(q->resample(&factory, 1.0));
  // The repeated point adds no length, so a length of 4 with step 1 gives 4 segments and 5 points.
  ASSERT_EQ(rq->getNumPoints(), 5);
  for (const auto& v : rq->points()) EXPECT_TRUE(std::isfinite(v.x));
}

TEST(DTIPathway, ResampleRefusesStepsWithoutACount) {
  DTIPathwayFactory factory;
  auto p = line(11);
  // Zero and negative steps give no usable count, NaN fails every ordered comparison, and 10 /
  // 1e-300 is finite but far too large for an int. All of them yield an empty pathway, not null.
  for (double step : {0.0, -1.0, std::nan(""), 1e-300}) {
    std::unique_ptr<DTIPathwayInterface> r(p->resample(&factory, step));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getNumPoints(), 0) << step;
  }
  std::unique_ptr<DTIPathwayInterface> single(line(1)->resample(&factory, 1.0));
  EXPECT_EQ(single->getNumPoints(), 1);
}

TEST(DTIPathway, RapidModelIsBuiltOnceWithOneTrianglePerSegment) {
  auto p = line(3);
  // The counter is shared beyond this pathway, so only its change is checked, not its absolute
  // value.
  const int before = tottris.load();
  DTIPathway::RAPIDModel* m = p->getRAPIDModel();
  EXPECT_EQ(m->numTriangles(), 2);
  EXPECT_EQ(m->firstId(), 1);
  EXPECT_EQ(m->lastId(), 2);
  EXPECT_EQ(tottris.load() - before, 6);
  p->append(Vector3<float>(5, 0, 0));
  // The first call fixes the model: a fourth point would mean three triangles, yet the same model
  // with two is returned. Points therefore have to be final before the model is first requested.
  EXPECT_EQ(p->getRAPIDModel(), m);
  EXPECT_EQ(m->numTriangles(), 2);
  EXPECT_EQ(line(1)->getRAPIDModel()->numTriangles(), 0);
}

TEST(DTIPathway, TransformAppliesAffineMatrix) {
  auto p = line(2);
  // Indices are row then column, with the translation in column 3. Point (1, 2, 3) becomes (2 +
  // 10, 1, 2 * 3) = (12, 1, 6), and the origin shows the translation alone.
  TNT::Array2D<float> m(4, 4, 0.0f);
  m[0][1] = 1;  // x' = y + 10
  m[1][0] = 1;  // y' = x
  m[2][2] = 2;  // z' = 2z
  m[3][3] = 1;
  m[0][3] = 10;
  p->setPoint(1, Vector3<float>(1, 2, 3));
  p->xformPathway(m);
  EXPECT_EQ(p->getPointV(1), Vector3<float>(12, 1, 6));
  EXPECT_EQ(p->getPointV(0), Vector3<float>(10, 0, 0));
  DTIPathway empty(0);
  empty.xformPathway(m);
  EXPECT_EQ(empty.getNumPoints(), 0);
}
