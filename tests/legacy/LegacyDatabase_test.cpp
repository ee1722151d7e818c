// The 520-byte statistic header, the older pathway and database, and the
// version-less database format with its side files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ByteOrder.h"
#include "SaveRun.h"
#include "TempDir.h"
#include "legacy/pathlib/DTIFatalError.h"
#include "legacy/pathlib/DTIPathwayIO.h"

using kelvane::loadLE;
using kelvane::test::readFileBytes;
using kelvane::test::TempDir;
using kelvane::test::writeFileBytes;
using legacy::makeVector;

namespace {

// Point j is (j + shift, 2j, -0.5j). With the shifts used here these are small multiples of 0.25,
// which float holds exactly, so they survive the trip through the file's doubles and can be
// compared with ==.
std::shared_ptr<legacy::DTIPathway> pathway(int points, float shift, int seed = 0) {
  auto p = std::make_shared<legacy::DTIPathway>(legacy::PATHWAY_ALGORITHM_METROPOLIS);
  for (int j = 0; j < points; ++j) p->append(makeVector(j + shift, 2.0f * j, -0.5f * j));
  p->setSeedPointIndex(seed);
  return p;
}

// S statistics; those listed as per point have the flag.
std::unique_ptr<legacy::DTIPathwayDatabase> database(int S, std::vector<int> perPoint, int pathways, int points = 4) {
  // Builds a database whose values reveal their origin. Pathway i has points + i points, so record
  // sizes differ, and its seed index is i % 3. Statistic s has the id 100 + s; its first filter
  // flag is set for even s, its second for all but s = 1.
  auto db = std::make_unique<legacy::DTIPathwayDatabase>();
  for (int s = 0; s < S; ++s) {
    const bool pp = std::find(perPoint.begin(), perPoint.end(), s) != perPoint.end();
    db->addStatisticHeader(std::make_unique<legacy::DTIPathwayStatisticHeader>("Stat" + std::to_string(s), "Local", s % 2 == 0,
                                                                       pp, s != 1, 100 + s));
  }
  const unsigned dims[3] = {10, 11, 12};
  const double voxel[3] = {1.9, 2.2, 2.5};
  db->setSceneDimension(dims);
  db->setVoxelSize(voxel);
  for (int i = 0; i < pathways; ++i) {
    auto p = pathway(points + i, 0.25f * i, i % 3);
    // Has to precede the setters: it sizes the lists from the headers, and a point value set
    // beyond its list is dropped.
    p->initializePathStatistics(S, db->getStatisticHeaders(), true);
    for (int s = 0; s < S; ++s) {
      // Pathway 1, statistic 1 gives 10 * 1 + 1 = 11, a number the side-file test looks for.
      p->setPathStatistic(s, 10.0 * i + s);
      // Pathway 1, statistic 0, point 0 gives 0.5. The call is made for unflagged statistics too,
      // but their lists are empty, so those values vanish and read back as 0.
      for (int j = 0; j < p->getNumPoints(); ++j) p->setPointStatistic(j, s, 1000.0 * s + j + 0.5 * i);
    }
    db->addPathway(p);
  }
  return db;
}

std::string saved(const legacy::DTIPathwayDatabase& db, const double* origin) {
  std::ostringstream out(std::ios::binary);
  EXPECT_TRUE(legacy::DTIPathwayIO::saveDatabase(&db, origin, out));
  return out.str();
}

// A caller that doesn't care about the origin gets a local array instead, since the loader needs
// somewhere to put it. The result is null when the bytes are refused.
std::unique_ptr<legacy::DTIPathwayDatabase> loaded(const std::string& bytes, double* origin = nullptr) {
  std::istringstream in(bytes, std::ios::binary);
  double o[3];
  return legacy::DTIPathwayIO::loadDatabase(in, origin ? origin : o, false);
}

// Offsets are in bytes from the start of the file and are not range-checked, so they must lie
// within the saved string.
std::int32_t i32(const std::string& b, std::size_t at) { return loadLE<std::int32_t>(reinterpret_cast<const unsigned char*>(b.data() + at)); }
double f64(const std::string& b, std::size_t at) { return loadLE<double>(reinterpret_cast<const unsigned char*>(b.data() + at)); }

// Compares pathways and statistics but not origin, dimensions or header texts, which the tests
// check separately. The size assertions protect the indexing below; a failing one leaves this
// helper only, and the calling test goes on.
void expectSame(const legacy::DTIPathwayDatabase& a, const legacy::DTIPathwayDatabase& b) {
  ASSERT_EQ(a.getNumFibers(), b.getNumFibers());
  ASSERT_EQ(a.getNumPathStatistics(), b.getNumPathStatistics());
  const int S = a.getNumPathStatistics();
  for (int i = 0; i < a.getNumFibers(); ++i) {
    const legacy::DTIPathway& p = *a.getPathway(i);
    const legacy::DTIPathway& q = *b.getPathway(i);
    ASSERT_EQ(p.getNumPoints(), q.getNumPoints());
    EXPECT_EQ(p.getSeedPointIndex(), q.getSeedPointIndex());
    EXPECT_EQ(p.getAlgorithmID(), q.getAlgorithmID());
    for (int j = 0; j < p.getNumPoints(); ++j) EXPECT_TRUE(p.points()[j] == q.points()[j]);
    for (int s = 0; s < S; ++s) {
      EXPECT_EQ(p.getPathStatistic(s), q.getPathStatistic(s));
      // Unflagged statistics lose their point values on saving, so comparing them would say
      // nothing about the format.
      if (a.getPathStatisticHeader(s)->isPerPoint()) {
        for (int j = 0; j < p.getNumPoints(); ++j) EXPECT_EQ(p.getPointStatistic(j, s), q.getPointStatistic(j, s));
      }
    }
  }
}

}  // namespace

TEST(LegacyStatisticHeader, GoldenRecordAndConversion) {
  // The four bytes of the id all differ, so a wrong byte order could not pass unnoticed.
  legacy::DTIPathwayStatisticHeader h("Length", "Distance along path", true, false, true, 0x01020304);
  unsigned char rec[520];
  // Prefilling with a nonzero pattern exposes any byte that serialize leaves unwritten, in the
  // name padding and in the gap before the id as well.
  std::memset(rec, 0xAB, sizeof rec);
  h.serialize(rec);
  EXPECT_EQ(rec[0], 1);
  EXPECT_EQ(rec[1], 0);
  EXPECT_EQ(rec[2], 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 3)), "Length");
  // The three flag bytes are followed by two name fields of 255 bytes each: 3 + 255 = 258 and 258
  // + 255 = 513. Three zero bytes then bring the id to offset 516, and the record ends at 520.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 258)), "Distance along path");
  for (int i = 3 + 6; i < 258; ++i) ASSERT_EQ(rec[i], 0) << i;
  for (int i = 513; i < 516; ++i) EXPECT_EQ(rec[i], 0);
  EXPECT_EQ(loadLE<std::int32_t>(rec + 516), 0x01020304);

  unsigned char current[528];
  // The current header class reads a 528-byte record. The conversion must carry over flags, names
  // and id, and going back must reproduce the 520 bytes exactly, padding included.
  legacy::DTIPathwayStatisticHeader::to528(rec, current);
  ::DTIPathwayStatisticHeader c;
  c.deserialize(current);
  EXPECT_EQ(c._filter_flag_1, 1);
  EXPECT_EQ(c._per_point_flag, 0);
  EXPECT_EQ(c._filter_flag_2, 1);
  EXPECT_EQ(c.getPointName(), "Distance along path");
  EXPECT_EQ(c._stat_id, 0x01020304);
  unsigned char back[520];
  legacy::DTIPathwayStatisticHeader::to520(current, back);
  EXPECT_EQ(std::memcmp(back, rec, 520), 0);

  // Unterminated names are cut at 254 characters on reading.
  unsigned char wild[520];
  // No byte is zero, so a reader that searched for a terminator would run on through the second
  // name and past the record.
  std::memset(wild, 'x', sizeof wild);
  legacy::DTIPathwayStatisticHeader r;
  r.deserialize(wild);
  EXPECT_EQ(r.getPathName().size(), 254u);
  EXPECT_EQ(r.getPointName().size(), 254u);

  legacy::DTIPathwayDatabase db;
  // The flags in order are first filter, per point, second filter. "a" passes the first filter,
  // "c" the second and "e" both, so each filter counts 2 of the 3 headers; the per-point flag
  // plays no part.
  db.addStatisticHeader(std::make_unique<legacy::DTIPathwayStatisticHeader>("a", "b", true, true, false, 1));
  db.addStatisticHeader(std::make_unique<legacy::DTIPathwayStatisticHeader>("c", "d", false, false, true, 2));
  db.addStatisticHeader(std::make_unique<legacy::DTIPathwayStatisticHeader>("e", "f", true, false, true, 3));
  EXPECT_EQ(db.getNumPathStatistics(STAT_ANY), 3);
  EXPECT_EQ(db.getNumPathStatistics(STAT_FILTER_1), 2);
  EXPECT_EQ(db.getNumPathStatistics(STAT_FILTER_2), 2);
  db.clearStatisticHeaders();
  EXPECT_EQ(db.getNumPathStatistics(), 0);
}

TEST(LegacyPathway, EditsTangentsAndStatistics) {
  legacy::DTIPathway p(legacy::PATHWAY_ALGORITHM_METROPOLIS);
  // A new pathway has use count 1 and record index -1, which marks it as not read from a file;
  // loading sets the index to the record's position.
  EXPECT_EQ(p.getAlgorithmID(), 3);
  EXPECT_EQ(p.getUseCount(), 1);
  EXPECT_EQ(p.getRecordIndex(), -1);
  p.append(makeVector(0, 0, 0));
  p.append(makeVector(2, 0, 0));
  p.append(makeVector(2, 2, 0));
  p.insertBefore(makeVector(1, 0, 0), 1);
  p.insertBefore(makeVector(9, 9, 9), 7);  // outside: nothing
  ASSERT_EQ(p.getNumPoints(), 4);
  EXPECT_EQ(p.getPointV(1)[0], 1.0f);
  // The points are now (0,0,0), (1,0,0), (2,0,0) and (2,3,0). The tangent expectations below are
  // worked out from these.
  p.setPoint(3, makeVector(2, 3, 0));
  EXPECT_EQ(p.getTangentV(0)[0], 1.0f);
  const legacy::DTIVector last = p.getTangentV(3);
  // The last point has no successor, so the difference is previous minus last: (2,0,0) - (2,3,0) =
  // (0,-3,0), or -1 in y once normalised. Callers that need a forward direction there have to flip
  // it.
  EXPECT_EQ(last[1], -1.0f) << "the last tangent points back along the pathway";
  const legacy::DTIVector mid = p.getTangentV(2);
  // An interior tangent spans both neighbours: (2,3,0) - (1,0,0) = (1,3,0), whose length is
  // sqrt(10).
  EXPECT_FLOAT_EQ(mid[0], 1 / std::sqrt(10.0f));
  try {
    // Index 3 is a valid point, but no segment starts there. The error is thrown with an exit
    // status instead of ending the process, which lets the test catch it.
    p.getDirectionV(3);
    ADD_FAILURE() << "no error";
  } catch (const legacy::DTIFatalError& e) {
    EXPECT_EQ(e.status(), 1);
    EXPECT_STREQ(e.what(), "Accessing bad index of pathway. Exiting.");
  }
  legacy::DTIPathway one(legacy::PATHWAY_ALGORITHM_METROPOLIS);
  // A single point has no neighbour to take a difference with, so even index 0 is an error.
  one.append(makeVector(1, 1, 1));
  EXPECT_THROW(one.getTangentV(0), legacy::DTIFatalError);

  legacy::DTIStatisticHeaderList headers;
  headers.push_back(std::make_unique<legacy::DTIPathwayStatisticHeader>("a", "b", true, true, true, 0));
  headers.push_back(std::make_unique<legacy::DTIPathwayStatisticHeader>("c", "d", true, false, true, 1));
  // The last argument asks for one extra slot after the two from the headers, giving 2 + 1 = 3
  // path values and lists. Of the lists, the flagged statistic 0 and the extra one get an entry
  // for each of the 4 points; the unflagged one stays empty.
  p.initializePathStatistics(2, &headers, true);
  EXPECT_EQ(p.getNumPathStatistics(), 3) << "one more per-pathway value";
  EXPECT_EQ(p.store().getNumPointStatisticLists(), 3) << "one more per-point list";
  EXPECT_EQ(p.store().getNumPointStatisticValues(0), 4);
  EXPECT_EQ(p.store().getNumPointStatisticValues(1), 0);
  EXPECT_EQ(p.store().getNumPointStatisticValues(2), 4);
  p.append(makeVector(5, 5, 5));
  EXPECT_EQ(p.store().getNumPointStatisticValues(2), 5) << "append adds a 0 to the trailing list";
  p.setPointStatistic(1, 0, 7.5);
  p.setPointStatistic(2, -1, 1.0);  // nothing
  p.setPointStatistic(9, 0, 1.0);   // beyond the list: nothing
  EXPECT_EQ(p.getPointStatistic(1, 0), 7.5);
  EXPECT_EQ(p.getPointStatistic(9, 0), 0.0);
  // Initialising again replaces the earlier layout, and without the extra slot the count drops
  // back to the two headers.
  p.initializePathStatistics(2, &headers, false);
  EXPECT_EQ(p.getNumPathStatistics(), 2);

  legacy::DTIPathwayFactory factory;
  p.setSeedPointIndex(2);
  // The copy takes points and seed index but no statistics, so whoever needs those has to
  // initialise them on the copy.
  std::unique_ptr<legacy::DTIPathway> copy = p.deepCopy(&factory);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getNumPoints(), p.getNumPoints());
  EXPECT_EQ(copy->getSeedPointIndex(), 2);
  EXPECT_EQ(copy->getNumPathStatistics(), 0);
  copy->setPoint(0, makeVector(8, 8, 8));
  EXPECT_EQ(p.getPointV(0)[0], 0.0f) << "a deep copy";
  // The pathway has 5 points after the append, hence 4 segments, and the model holds one triangle
  // for each.
  EXPECT_EQ(p.getRAPIDModel()->numTriangles(), 4);
}

TEST(LegacyDatabaseFormat, GoldenBytesWithoutStatistics) {
  auto db = database(0, {}, 2, 2);
  const double origin[3] = {-11.5, 6, 1.5};
  const std::string b = saved(*db, origin);
  // The fixed part is 4 bytes of header size, 3 ints of dimensions, 3 doubles of voxel size, 3
  // doubles of origin and the statistic count: 4 + 12 + 24 + 24 + 4 = 68. The pathway count comes
  // after it and is not included.
  EXPECT_EQ(i32(b, 0), 68);
  EXPECT_EQ(i32(b, 4), 10);
  EXPECT_EQ(i32(b, 12), 12);
  EXPECT_EQ(f64(b, 24), 2.2);
  EXPECT_EQ(f64(b, 40), -11.5);
  EXPECT_EQ(i32(b, 64), 0);
  EXPECT_EQ(i32(b, 68), 2);
  // Record 0: R, P, algorithm, seed, points.
  EXPECT_EQ(i32(b, 72), 12);
  // R, the integer before this one, is 12: it covers point count, algorithm and seed index, but
  // neither itself nor the points.
  EXPECT_EQ(i32(b, 76), 2);
  EXPECT_EQ(i32(b, 80), 3);
  EXPECT_EQ(i32(b, 84), 0);
  EXPECT_EQ(f64(b, 88 + 24 + 8), 2.0);  // point 1, y
  // The first record is 4 bytes of R, 12 bytes it covers and two points of three doubles, so the
  // second starts at 72 + 16 + 48 = 136. With its three points the file must end at 136 + 16 + 72
  // = 224.
  const std::size_t second = 72 + 16 + 2 * 24;
  EXPECT_EQ(i32(b, second + 4), 3);
  EXPECT_EQ(i32(b, second + 12), 1);
  EXPECT_EQ(b.size(), second + 16 + 3 * 24);
  double back[3];
  auto again = loaded(b, back);
  ASSERT_TRUE(again);
  EXPECT_EQ(back[0], -11.5);
  expectSame(*db, *again);
  EXPECT_EQ(again->getPathway(1)->getRecordIndex(), 1);
  unsigned dims[3];
  again->getSceneDimension(dims);
  EXPECT_EQ(dims[1], 11u);
}

TEST(LegacyDatabaseFormat, GoldenBytesWithPerPointStatistic) {
  auto db = database(3, {1}, 2, 3);
  const std::string b = saved(*db, nullptr);
  // Three statistic headers of 520 bytes follow the fixed 68, so the pathway count sits at 68 +
  // 1560 = 1628.
  EXPECT_EQ(i32(b, 0), 1628);
  EXPECT_EQ(i32(b, 64), 3);
  EXPECT_EQ(b[68 + 520 + 1], 1) << "second header: per point";
  EXPECT_EQ(std::string(&b[68 + 520 + 3]), "Stat1");
  EXPECT_EQ(i32(b, 1628), 2);
  const std::size_t r = 1632;
  // R now includes one double per statistic: 12 + 3 * 8 = 36. The path statistics start 16 bytes
  // into the record, before the points.
  EXPECT_EQ(i32(b, r), 36);
  EXPECT_EQ(i32(b, r + 4), 3);
  EXPECT_EQ(f64(b, r + 16 + 8), 1.0);  // path statistic 1 of pathway 0
  // Skips R itself, the 36 bytes it covers and 3 points of 24 bytes. R does not count the
  // per-point block, so a reader has to derive its length from the headers' flags and the point
  // count.
  const std::size_t perPoint = r + 4 + 36 + 3 * 24;
  EXPECT_EQ(f64(b, perPoint), 1000.0);
  EXPECT_EQ(f64(b, perPoint + 16), 1002.0);
  EXPECT_EQ(i32(b, perPoint + 24), 36) << "the next record follows P extra doubles";
  auto again = loaded(b);
  ASSERT_TRUE(again);
  expectSame(*db, *again);
  EXPECT_EQ(again->getPathStatisticHeader(1)->getPathName(), "Stat1");
  // The fixture set 1.0 here, but statistic 0 is unflagged, so the value was never written.
  EXPECT_EQ(again->getPathway(0)->getPointStatistic(1, 0), 0.0) << "no per-point values for unflagged statistics";
  // Bytes after the last counted record are ignored.
  EXPECT_TRUE(loaded(b + std::string(13, '\x7f')));
}

TEST(LegacyDatabaseFormat, RecordsWriteExactlyOneValuePerPoint) {
  auto db = database(1, {0}, 1, 3);
  // If the writer followed the list's length instead of the point count, the record would be 16
  // bytes short and whatever follows would be misread. The missing entries are written as 0, so
  // point 2 reads back 0 and not the 2 that the fixture had put there.
  db->getPathway(0)->store().pointStatisticList(0).resize(1);  // a list shorter than the points
  auto again = loaded(saved(*db, nullptr));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->getPathway(0)->getPointStatistic(2, 0), 0.0);
}

// A power cut may write a file's unsynced pages in any order: the records
// reach the disk before the count in every append, due or not (the count
// itself is left to the caller's run).
TEST(LegacyDatabaseFormat, AppendsInARunSyncTheirRecordsBeforeTheCount) {
  TempDir dir;
  const std::string file = dir.file("db.pdb"), whole = dir.file("whole.pdb");
  auto db = database(2, {0}, 3);
  int syncs = 0;
  // The run reads its time from this variable by reference, so the test moves the clock without
  // waiting. The second hook stands in for the sync, counting calls and returning 0 for success.
  kelvane::SaveRun::Clock::time_point now{};
  kelvane::SaveRun run(std::chrono::seconds(5), {[&] { return now; }, [&](int) {
                                                   ++syncs;
                                                   return 0;
                                                 }});
  ASSERT_TRUE(legacy::DTIPathwayIO::saveDatabase(db.get(), nullptr, file.c_str()));
  auto grow = [&](int n) {
    for (int i = 0; i < n; ++i) {
      auto p = pathway(5, 3.0f * db->getNumFibers());
      p->initializePathStatistics(2, db->getStatisticHeaders(), true);
      db->addPathway(p);
    }
  };
  // With a 5 second interval the clock stands at 1, 2, 5 and 6 seconds, so only the third append
  // reaches the interval. The expected count is still 1 each time, since the sync that orders
  // records before the count may not depend on the run being due.
  const struct {
    int advance;  // seconds on the run's clock before the append
    int syncs;    // syncs the append made: its records', before the count
  } steps[] = {{1, 1}, {1, 1}, {3, 1}, {1, 1}};
  for (const auto& step : steps) {
    now += std::chrono::seconds(step.advance);
    grow(2);
    // Taken right before the append, so that syncs from the whole save at the end of the previous
    // round are not counted.
    const int before = syncs;
    ASSERT_TRUE(legacy::DTIPathwayIO::appendDatabaseFile(db.get(), nullptr, nullptr, file.c_str()));
    EXPECT_EQ(syncs - before, step.syncs);
    // Synced or not, the file is the whole database.
    ASSERT_TRUE(legacy::DTIPathwayIO::saveDatabase(db.get(), nullptr, whole.c_str()));
    EXPECT_EQ(readFileBytes(file), readFileBytes(whole));
  }
}

TEST(LegacyDatabaseFormat, AppendCases) {
  TempDir dir;
  const std::string file = dir.file("db.pdb");
  auto db = database(2, {0}, 3);
  ASSERT_TRUE(legacy::DTIPathwayIO::saveDatabase(db.get(), nullptr, file.c_str()));
  const auto original = readFileBytes(file);
  // k = n: unchanged.
  EXPECT_TRUE(legacy::DTIPathwayIO::appendDatabaseFile(db.get(), nullptr, nullptr, file.c_str()));
  EXPECT_EQ(readFileBytes(file), original);
  // n + m: the count and m records, the same bytes as a whole save.
  for (int i = 0; i < 4; ++i) {
    // The shifts give the new pathways points of their own, so a record written twice or out of
    // order would show in the byte comparison.
    auto p = pathway(5, 7.0f + i);
    p->initializePathStatistics(2, db->getStatisticHeaders(), true);
    db->addPathway(p);
  }
  ASSERT_TRUE(legacy::DTIPathwayIO::appendDatabaseFile(db.get(), nullptr, nullptr, file.c_str()));
  ASSERT_TRUE(legacy::DTIPathwayIO::saveDatabase(db.get(), nullptr, dir.file("whole.pdb").c_str()));
  EXPECT_EQ(readFileBytes(file), readFileBytes(dir.file("whole.pdb")));
  const auto seven = readFileBytes(file);
  // A file holding more than the database (k > n): refused, untouched.
  auto fewer = database(2, {0}, 2);
  // The file holds 7 pathways and this database 2, so appending could only mean dropping records.
  EXPECT_FALSE(legacy::DTIPathwayIO::appendDatabaseFile(fewer.get(), nullptr, nullptr, file.c_str()));
  EXPECT_EQ(readFileBytes(file), seven);
  // Another statistic count: refused, untouched.
  auto other = database(3, {0}, 9);
  EXPECT_FALSE(legacy::DTIPathwayIO::appendDatabaseFile(other.get(), nullptr, nullptr, file.c_str()));
  EXPECT_EQ(readFileBytes(file), seven);
  EXPECT_FALSE(legacy::DTIPathwayIO::appendDatabaseFile(db.get(), nullptr, nullptr, dir.file("none.pdb").c_str()));

  // An append cut short after the records leaves a readable file of the old
  // count; the next append writes over the stray bytes.
  auto cut = seven;
  // Imitates records written without the count being updated: the header still says 7, so the 300
  // extra bytes lie beyond the last counted record.
  cut.insert(cut.end(), 300, 0x55);
  writeFileBytes(file, cut);
  {
    std::ifstream in(file, std::ios::binary);
    double o[3];
    auto d = legacy::DTIPathwayIO::loadDatabase(in, o, false);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->getNumFibers(), 7);
  }
  // The new record takes 4 + 28 + 48 + 16 = 96 bytes, fewer than the 300 stray ones. The file can
  // equal a whole save only if the append also cuts off the remaining 204.
  auto p = pathway(2, 1.0f);
  p->initializePathStatistics(2, db->getStatisticHeaders(), true);
  db->addPathway(p);
  ASSERT_TRUE(legacy::DTIPathwayIO::appendDatabaseFile(db.get(), nullptr, nullptr, file.c_str()));
  ASSERT_TRUE(legacy::DTIPathwayIO::saveDatabase(db.get(), nullptr, dir.file("whole.pdb").c_str()));
  EXPECT_EQ(readFileBytes(file), readFileBytes(dir.file("whole.pdb")));
}

TEST(LegacyDatabaseFormat, LoadAndAppend) {
  auto db = database(2, {1}, 2);
  auto more = database(2, {1}, 3);
  std::istringstream in(saved(*more, nullptr), std::ios::binary);
  double origin[3];
  // The final argument asks for the RAPID models to be built while loading, which the check on
  // pathway 4 confirms.
  ASSERT_TRUE(legacy::DTIPathwayIO::loadAndAppendDatabase(db.get(), in, origin, true));
  ASSERT_EQ(db->getNumFibers(), 5);
  EXPECT_EQ(db->getPathway(4)->getRecordIndex(), 2) << "position within the appended file";
  EXPECT_TRUE(db->getPathway(4)->store().hasRAPIDModel());
  auto other = database(1, {}, 3);
  std::istringstream in2(saved(*other, nullptr), std::ios::binary);
  EXPECT_FALSE(legacy::DTIPathwayIO::loadAndAppendDatabase(db.get(), in2, origin, false));
  EXPECT_EQ(db->getNumFibers(), 5);
  // A corrupt file appends nothing at all.
  std::string bad = saved(*more, nullptr);
  // The 5 bytes are missing from the last record, while the first two are intact. The count must
  // stay at 5 even so: the whole file has to be read before anything is added.
  bad.resize(bad.size() - 5);
  std::istringstream in3(bad, std::ios::binary);
  EXPECT_FALSE(legacy::DTIPathwayIO::loadAndAppendDatabase(db.get(), in3, origin, false));
  EXPECT_EQ(db->getNumFibers(), 5);
}

TEST(LegacyDatabaseFormat, SideFiles) {
  TempDir dir;
  auto db = database(2, {0}, 2, 3);  // 3 and 4 points
  std::ostringstream perPath(std::ios::binary), perPoint(std::ios::binary), zeros(std::ios::binary);
  ASSERT_TRUE(legacy::DTIPathwayIO::savePerPathwayStatFile(db.get(), 1, perPath));
  EXPECT_EQ(i32(perPath.str(), 0), 2);
  // A side file is an int32 count followed by doubles, so entry 1 lies at 4 + 8. Its value is 10 *
  // 1 + 1 = 11.
  EXPECT_EQ(f64(perPath.str(), 4 + 8), 11.0);
  ASSERT_TRUE(legacy::DTIPathwayIO::savePerPointPathwayStatFile(db.get(), 0, perPoint));
  EXPECT_EQ(i32(perPoint.str(), 0), 7);
  EXPECT_EQ(perPoint.str().size(), 4u + 7 * 8);
  // Pathway 0 takes the first three entries, so pathway 1 begins at entry 3 with 0 + 0 + 0.5.
  EXPECT_EQ(f64(perPoint.str(), 4 + 3 * 8), 0.5);  // pathway 1, point 0
  // An unflagged statistic is not refused: it still yields one entry per point, all zero, so the
  // length stays 7.
  ASSERT_TRUE(legacy::DTIPathwayIO::savePerPointPathwayStatFile(db.get(), 1, zeros));
  for (int t = 0; t < 7; ++t) EXPECT_EQ(f64(zeros.str(), 4 + 8 * t), 0.0);
  // Index S: message, nothing written.
  const std::string name = dir.file("past.bin");
  {
    // Opening the stream already creates the file, so the test can only ask that it stay empty.
    // The call by file name below goes further: the index is checked before anything is created.
    std::ofstream out(name, std::ios::binary);
    EXPECT_FALSE(legacy::DTIPathwayIO::savePerPathwayStatFile(db.get(), 2, out));
  }
  EXPECT_TRUE(readFileBytes(name).empty());
  EXPECT_FALSE(legacy::DTIPathwayIO::savePerPointPathwayStatFile(db.get(), 2, dir.file("byname.bin").c_str()));
  EXPECT_FALSE(kelvane::test::fileExists(dir.file("byname.bin")));
  ASSERT_TRUE(legacy::DTIPathwayIO::savePerPathwayStatFile(db.get(), 0, dir.file("ok.bin").c_str()));
  EXPECT_EQ(readFileBytes(dir.file("ok.bin")).size(), 4u + 16);
}

TEST(LegacyDatabaseFormat, CorruptFilesAreRefused) {
  auto db = database(2, {0, 1}, 3);
  const std::string good = saved(*db, nullptr);
  // Every truncation, and damaged counts and sizes, give null without reading
  // outside the data (the sanitizer build checks that).
  for (std::size_t n = 0; n < good.size(); n += 3) EXPECT_FALSE(loaded(good.substr(0, n))) << n;
  struct Damage {
    std::size_t at;
    std::int32_t value;
  };
  // Offset of the first record's R, after the two headers and the pathway count; the point count
  // follows 4 bytes later.
  const std::size_t rec = 68 + 2 * 520 + 4;
  // The pairs hit header size, statistic count, pathway count, R and point count. Small values
  // fall just below a minimum, such as 67 under 68 or 11 under 12. Large ones overflow 32-bit size
  // arithmetic: 1 << 27 points at 24 bytes each need 3221225472 bytes, beyond a signed int, so a
  // reader must check against the data left before multiplying or allocating.
  const Damage damages[] = {{0, 67}, {0, 1 << 30}, {64, -1}, {64, 1 << 28}, {68 + 1040, -2},
                            {68 + 1040, 1 << 29}, {rec, 11}, {rec, 1 << 30}, {rec + 4, -1}, {rec + 4, 1 << 27}};
  for (const Damage& d : damages) {
    // Starting from a fresh copy keeps the damage to one field per case.
    std::string bad = good;
    kelvane::storeLE<std::int32_t>(reinterpret_cast<unsigned char*>(&bad[d.at]), d.value);
    EXPECT_FALSE(loaded(bad)) << d.at << " " << d.value;
  }
}

TEST(LegacyDatabaseFormat, GroupsAndVectors) {
  auto db = database(2, {1}, 4);
  // The group is a subset in reverse order, so the file must follow the vector and not the
  // database, which only supplies headers and dimensions.
  std::vector<std::shared_ptr<legacy::DTIPathway>> group = {db->getPathwayShared(3), db->getPathwayShared(1)};
  std::ostringstream out(std::ios::binary);
  ASSERT_TRUE(legacy::DTIPathwayIO::saveDatabaseGroup(db.get(), nullptr, group, out));
  legacy::DTIStatisticHeaderList headers;
  std::vector<std::shared_ptr<legacy::DTIPathway>> read;
  std::istringstream in(out.str(), std::ios::binary);
  double origin[3];
  ASSERT_TRUE(legacy::DTIPathwayIO::loadDatabaseAsVector(in, origin, headers, read));
  ASSERT_EQ(read.size(), 2u);
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_TRUE(read[0]->points() == db->getPathway(3)->points());
  EXPECT_EQ(read[1]->getPathStatistic(1), db->getPathway(1)->getPathStatistic(1));
  // The first stream has been consumed, so each further read needs a new one over the same bytes.
  std::istringstream again(out.str(), std::ios::binary);
  ASSERT_TRUE(legacy::DTIPathwayIO::loadAndAppendDatabaseAsVector(headers, again, origin, read));
  EXPECT_EQ(read.size(), 4u);
  // The list now has one header against the file's two. The append must be refused before the
  // vector is touched, so it keeps its 4 pathways.
  headers.pop_back();
  std::istringstream other(out.str(), std::ios::binary);
  EXPECT_FALSE(legacy::DTIPathwayIO::loadAndAppendDatabaseAsVector(headers, other, origin, read));
  EXPECT_EQ(read.size(), 4u);
}
