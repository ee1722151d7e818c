/*
 * Pins down how the pathway container and the selection mask behave, down to cached value ranges
 * and who frees what. Helpers allocate headers and one-point pathways, the tests put them into a
 * database and read back counts, ranges and boxes. Statistic headers go in before pathways that
 * carry values, because a pathway is initialised from the database's header list. An owning
 * database frees its pathways, so a test deletes one only after taking it out of its slots.
 */
#include "DTIPathwayDatabase.h"
#include "DTIPathwaySelection.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The perPoint number picks the second constructor argument and, as a bool, marks the statistic as
// per point. The filter flags are set afterwards because the constructor call does not carry them.
DTIPathwayStatisticHeader* header(const char* name, int filter1, int perPoint, int filter2) {
  auto* h = new DTIPathwayStatisticHeader(name, perPoint ? "pp" : "NA", perPoint != 0, 0);
  h->_filter_flag_1 = filter1;
  h->_filter_flag_2 = filter2;
  return h;
}

// Takes the statistic count from the list and not from the headers, so pathway({4}, db) with two
// headers is one value short. The caller must hand the result to a database or delete it.
DTIPathway* pathway(std::initializer_list<double> stats, const DTIPathwayDatabase& db) {
  auto* p = new DTIPathway(0);
  p->append(Vector3<float>(0, 0, 0));
  p->initializePathStatistics(static_cast<int>(stats.size()), db.getStatisticHeaders(), false);
  int s = 0;
  for (double v : stats) p->setPathStatistic(s++, v);
  return p;
}

}  // namespace

TEST(DTIPathwayDatabase, NewDatabaseIsEmpty) {
  DTIPathwayDatabase db;
  double v[3];
  db.getVoxelSize(v);
  EXPECT_EQ(v[0], -1);
  EXPECT_EQ(v[1], -1);
  EXPECT_EQ(v[2], -1);
  EXPECT_EQ(db.getNumFibers(), 0);
  EXPECT_EQ(db.getNumPathStatistics(STAT_ANY), 0);
  EXPECT_EQ(db.getNumAlgorithms(), 0);
  double x[2], y[2], z[2];
  db.getBoundingBox(x, y, z);
  // In an empty box the lower bound lies above the upper one, 10000 against -10000, which no real
  // extent can give.
  for (double* r : {x, y, z}) {
    EXPECT_EQ(r[0], 10000);
    EXPECT_EQ(r[1], -10000);
  }
  // The range cache tolerates a database with headers and no pathways.
  db.addStatisticHeader(header("Length", 1, 0, 1));
  EXPECT_EQ(db.getMinValue(0), 0.0);
  EXPECT_EQ(db.getMaxValue(0), 0.0);
}

TEST(DTIPathwayDatabase, CountsAndIndexSearch) {
  DTIPathwayDatabase db;
  db.addStatisticHeader(header("Time", 1, 0, 0));
  db.addStatisticHeader(header("Score", 0, 1, 1));
  db.addStatisticHeader(header("Length", 1, 1, 1));
  struct Case { StatConstraint c; int path, point; } cases[] = {
      {STAT_ANY, 3, 2}, {STAT_FILTER_1, 2, 2}, {STAT_FILTER_2, 2, 2}, {static_cast<StatConstraint>(7), 0, 0}};
  // Time and Length carry the first filter flag, so STAT_FILTER_1 gives 2 path statistics. Point
  // counts do not follow the flags: Score still counts there although its first flag is 0. The
  // unknown constraint 7 gives 0 for both.
  for (const Case& k : cases) {
    EXPECT_EQ(db.getNumPathStatistics(k.c), k.path) << k.c;
    EXPECT_EQ(db.getNumPointStatistics(k.c), k.point) << k.c;
  }
  struct Idx { StatConstraint c; bool perPoint; int n, expect; } idx[] = {
      {STAT_ANY, true, 0, 1},       {STAT_ANY, true, 1, 2},  {STAT_ANY, true, 2, -1},
      {STAT_ANY, false, 0, 0},      {STAT_FILTER_1, false, 1, 2}, {STAT_FILTER_2, true, 0, 1},
      {static_cast<StatConstraint>(9), false, -1, 0}, {static_cast<StatConstraint>(9), false, 0, -1}};
  // The result is a position in the full header list, not in the filtered one: for STAT_FILTER_1
  // the matches are Time and Length, so n = 1 gives 2. Running out of matches gives -1.
  for (const Idx& k : idx) EXPECT_EQ(db.computeStatIndex(k.c, k.perPoint, k.n), k.expect) << k.c << " " << k.n;
  EXPECT_EQ(db.getStatisticIndex("Score"), 1);
  // The argument may be a prefix of the stored name, but not the other way round: "Lengthy" does
  // not find "Length".
  EXPECT_EQ(db.getStatisticIndex("Sc"), 1);
  EXPECT_EQ(db.getStatisticIndex("Lengthy"), -1);
  EXPECT_EQ(db.getStatisticIndex("Volume"), -1);
  DTIPathwayDatabase none;
  EXPECT_EQ(none.computeStatIndex(STAT_ANY, false, 0), -1);
}

TEST(DTIPathwayDatabase, RangeCacheFollowsAddAndRemove) {
  DTIPathwayDatabase db;
  db.addStatisticHeader(header("A", 1, 0, 1));
  db.addStatisticHeader(header("B", 1, 0, 1));
  db.addPathway(pathway({5, -1}, db));
  EXPECT_EQ(db.getMinValue(0), 5);
  db.addPathway(pathway({2, 3}, db));
  EXPECT_EQ(db.getMinValue(0), 2);
  EXPECT_EQ(db.getMaxValue(1), 3);
  EXPECT_EQ(db.getMinValue(2), 0);  // index past the headers
  // replacePathway does not mark the cache stale: the old value stays until
  // the next add or remove.
  DTIPathway* old = db.getPathway(1);
  db.replacePathway(1, pathway({-7, 0}, db));
  EXPECT_EQ(db.getMinValue(0), 2);
  delete old;
  DTIPathway* extra = pathway({100, 0}, db);
  db.addPathway(extra);
  EXPECT_EQ(db.getMinValue(0), -7);
  EXPECT_EQ(db.getMaxValue(0), 100);
  db.removePathway(extra);
  delete extra;
  // With 100 gone, column 0 holds 5 and -7, so the removal must have made the cache stale.
  EXPECT_EQ(db.getMaxValue(0), 5);
  EXPECT_DOUBLE_EQ(db.computeMinValue(0), -7);
}

TEST(DTIPathwayDatabase, RangeCacheToleratesNullSlotsAndShortPathways) {
  DTIPathwayDatabase db;
  db.addStatisticHeader(header("A", 1, 0, 1));
  db.addStatisticHeader(header("B", 1, 0, 1));
  db.addPathway(pathway({4}, db));  // fewer statistics than headers
  db.addPathway(pathway({1, 9}, db));
  db.addPathway(pathway({6, 2}, db));
  // Takes over ownership before the slot is set to null, since the database can no longer reach
  // this pathway afterwards.
  std::unique_ptr<DTIPathway> taken(db.getPathway(1));
  db.replacePathway(1, nullptr);  // as the scorer does when it takes a pathway over
  db.addPathway(pathway({8, 5}, db));
  EXPECT_EQ(db.getMinValue(0), 4);
  EXPECT_EQ(db.getMaxValue(0), 8);
  // The 9 went away with the nulled slot and the first pathway has no second value, which leaves 2
  // and 5.
  EXPECT_EQ(db.getMinValue(1), 2);
  EXPECT_EQ(db.getMaxValue(1), 5);
  double x[2], y[2], z[2];
  db.getBoundingBox(x, y, z);
  EXPECT_EQ(x[0], 0);
}

TEST(DTIPathwayDatabase, RemovePathwayTakesOnlyTheFirstSlot) {
  DTIPathwayDatabase db;
  DTIPathway* p = pathway({}, db);
  db.addPathway(p);
  db.addPathway(pathway({}, db));
  db.addPathway(p);
  // The list p, q, p becomes q, p. A second removal is needed before p may be deleted.
  db.removePathway(p);
  ASSERT_EQ(db.getNumFibers(), 2);
  EXPECT_EQ(db.getPathway(1), p);
  db.removePathway(p);  // the database no longer holds p twice
  delete p;
}

TEST(DTIPathwayDatabase, CopyListsTheSamePathwaysWithoutDoubleDelete) {
  auto db = std::make_unique<DTIPathwayDatabase>();
  db->addStatisticHeader(header("A", 1, 0, 1));
  const double voxel[3] = {2, 2, 2};
  db->setVoxelSize(voxel);
  db->addPathway(pathway({1}, *db));
  db->addPathway(pathway({2}, *db));
  std::unique_ptr<DTIPathwayDatabase> copy(db->copy());
  ASSERT_EQ(copy->getNumFibers(), 2);
  EXPECT_EQ(copy->getPathway(0), db->getPathway(0));
  // The copy shares the pathway pointers but takes over neither headers nor voxel size. It must
  // not be used once the original has freed the pathways.
  EXPECT_EQ(copy->getNumPathStatistics(), 0);
  double v[3];
  copy->getVoxelSize(v);
  EXPECT_EQ(v[0], -1);
  EXPECT_FALSE(copy->ownsPathways());
  copy.reset();                          // frees no pathway
  EXPECT_EQ(db->getPathway(1)->getPathStatistic(0), 2);  // still alive (ASan checks)
}

TEST(DTIPathwayDatabase, RemoveAllKeepsDescriptionAndClearStatisticHeadersForgetsThem) {
  DTIPathwayDatabase db;
  db.addStatisticHeader(header("A", 1, 0, 1));
  db.addAlgorithmHeader(new DTIPathwayAlgorithmHeader("Velquist"));
  const double m[16] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};
  db.setTransformMatrix(m);
  db.addPathway(pathway({1}, db));
  db.removeAllPathways();
  EXPECT_EQ(db.getNumFibers(), 0);
  EXPECT_EQ(db.getNumPathStatistics(), 1);
  double out[16];
  db.getTransformMatrix(out);
  // Element 7 is row 1, column 3 of the row-major matrix, the y translation.
  EXPECT_EQ(out[7], 6);
  db.clearStatisticHeaders();
  EXPECT_EQ(db.getNumPathStatistics(), 0);
  EXPECT_EQ(db.getNumAlgorithms(), 1);
  // A stack object, destroyed before db because it is declared later, so the database must have
  // let go of it by then without deleting it.
  DTIPathway kept(0);
  db.addPathway(&kept);
  db.clearAllPathways();  // the caller keeps its pathway
  EXPECT_EQ(db.getNumFibers(), 0);
}

TEST(DTIPathwaySelection, SetOperations) {
  DTIPathwaySelection all(5, true);
  EXPECT_EQ(all.getNumSelectedPathways(), 5);
  DTIPathwaySelection some(5, false);
  some.setSelected(0, true);
  some.setSelected(2, true);
  // Traced over five pathways: removing 0 and 2 leaves 3, appending them gives 5 again, and
  // intersecting leaves just those 2.
  all.remove(some);
  EXPECT_EQ(all.getNumSelectedPathways(), 3);
  EXPECT_FALSE(all.isSelected(2));
  all.append(some);
  EXPECT_EQ(all.getNumSelectedPathways(), 5);
  all.intersectWith(some);
  EXPECT_EQ(all.getNumSelectedPathways(), 2);
  DTIPathwaySelection none(5, false);
  all.replace(none);
  EXPECT_EQ(all.getNumSelectedPathways(), 0);
  std::unique_ptr<DTIPathwaySelection> c(some.copy());
  EXPECT_EQ(c->getNumSelectedPathways(), 2);
  EXPECT_TRUE(c->isSelected(2));
  // A shorter selection is read as clear beyond its end.
  DTIPathwaySelection shortSel(2, true);
  DTIPathwaySelection full(5, true);
  full.replace(shortSel);
  EXPECT_EQ(full.getNumSelectedPathways(), 2);
#ifndef NDEBUG
  // Unlike replace, intersectWith needs equal lengths. The check is an assert, so it exists only
  // in builds without NDEBUG.
  EXPECT_DEATH(full.intersectWith(shortSel), "other._num_pathways == _num_pathways");
#endif
}
