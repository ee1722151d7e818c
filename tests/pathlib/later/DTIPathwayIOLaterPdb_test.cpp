// The version-3 .pdb writer and the reader of versions 2 and 3: layout to the
// byte, round trips into new and filled databases, refused versions and
// statistics, corrupt and truncated files, the reader's progress line.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>

#include "DamagedDatabase.h"
#include "LaterPdbFixture.h"
#include "TempDir.h"

using namespace later_test;
using Result = DTIPathwayIOLater::LoadResult;

namespace {

// Reads bytes through the later reader, into db (or a new database).
DTIPathwayDatabase* readBytes(const std::string& bytes, DTIPathwayDatabase* db = nullptr, double* acpc = nullptr,
                              double* voxel = nullptr, Result* result = nullptr) {
  // With db null a successful read returns a new database that the caller owns. With db given the
  // same pointer comes back, or null for a corrupt file, and the caller goes on owning it; tests
  // must not wrap that pointer in a second owner.
  std::istringstream is(bytes, std::ios::binary);
  return DTIPathwayIOLater::loadAndAppendDatabasePDB(is, db, false, acpc, voxel, result);
}

void expectSamePathway(const DTIPathway& got, const FixturePath& want, const Vector3<float>& shift = {}) {
  // The counts are asserted before the loops because they bound the indexing into want. Of the two
  // fixture statistics the first has no per-point values and the second has one for each point. An
  // ASSERT that fails here leaves this helper, not the calling test.
  ASSERT_EQ(got.getNumPoints(), static_cast<int>(want.points.size()));
  for (int j = 0; j < got.getNumPoints(); ++j) EXPECT_EQ(got.getPointV(j), want.points[j] + shift) << j;
  ASSERT_EQ(got.getNumPathStatistics(), 2);
  EXPECT_EQ(got.getPathStatistic(0), want.time);
  EXPECT_EQ(got.getPathStatistic(1), want.length);
  EXPECT_EQ(got.getNumPointStatisticValues(0), 0);
  ASSERT_EQ(got.getNumPointStatisticValues(1), got.getNumPoints());
  for (int j = 0; j < got.getNumPoints(); ++j) EXPECT_EQ(got.getPointStatistic(j, 1), want.perPoint[j]) << j;
}

TEST(PdbVersion3, GoldenLayoutOfTwoPathways) {
  auto db = fixtureDatabase();
  const double voxel[3] = {2, 2, 2};
  db->setVoxelSize(voxel);
  double acpc[3] = {10, 20, 30};
  const std::string written = writeDatabase(*db, 3, acpc);

  // The stored translation is the negated sum of the offset and half the voxel size: -(10 + 2 / 2)
  // = -11 for x.
  const double translation[3] = {-11, -21, -31};
  LE body;
  // The pathway count comes first, then one point count per pathway, then all points. The
  // statistics follow by column: one statistic for all pathways before the next, and the per-point
  // values last. Swapping these loops would still give the right size, so the bytes are compared
  // too.
  body.i32(2).i32(3).i32(2);
  for (const FixturePath& f : fixturePaths())
    for (const Vector3<float>& v : f.points) body.f64(v.x).f64(v.y).f64(v.z);
  body.f64(0.5).f64(1.5);     // "Time" of both pathways
  body.f64(7.25).f64(2.0);    // "Length" of both pathways
  body.f64(0).f64(1.5).f64(3).f64(0.125).f64(0.25);  // "Length" per point, pathway after pathway
  // The parts are the count, two point counts, five points of 24 bytes, two columns of two doubles
  // and five per-point doubles, 204 bytes together.
  ASSERT_EQ(body.b.size(), 4u + 8 + 120 + 16 + 16 + 40);
  Bytes expected = fixtureHeaderPart(translation, 3);
  ASSERT_EQ(expected.size(), 1716u);
  expected.insert(expected.end(), body.b.begin(), body.b.end());
  EXPECT_EQ(toBytes(written), expected);

  // The caller's offset is raised by half of each voxel size.
  std::ostringstream os(std::ios::binary);
  // The call goes straight to the writer because writeDatabase takes the offset as const and could
  // not show a change to the caller's array.
  double raised[3] = {10, 20, 30};
  ASSERT_TRUE(DTIPathwayIOLater::saveDatabasePDB(db.get(), os, raised, nullptr));
  EXPECT_EQ(raised[0], 11);
  EXPECT_EQ(raised[1], 21);
  EXPECT_EQ(raised[2], 31);
}

TEST(PdbVersion3, ReadBackNumbersThePathwaysAndPlacesThemWithTheOffset) {
  auto db = fixtureDatabase();
  const double voxelSize[3] = {2, 2, 2};
  db->setVoxelSize(voxelSize);
  double acpc[3] = {10, 20, 30};
  const std::string bytes = writeDatabase(*db, 3, acpc);

  // With the same offset and voxel size the points come back as written.
  double readAcpc[3] = {10, 20, 30};
  // The reader raises the offset as the writer does, 10 + 1 = 11, and adds it to the stored -11.
  // The translation becomes zero, so the points must equal the fixture's exactly.
  double voxel[3] = {2, 2, 2};
  testing::internal::CaptureStderr();
  Result result;
  std::unique_ptr<DTIPathwayDatabase> back(readBytes(bytes, nullptr, readAcpc, voxel, &result));
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(back);
  EXPECT_EQ(result, Result::Loaded);
  EXPECT_EQ(readAcpc[0], 11);  // the caller's array is raised
  // With two pathways the first gives no percentage and the second gives 100%, so a single step is
  // printed over the four blanks.
  EXPECT_EQ(err, "Loaded     \b\b\b\b100%\nFinished loading pathways.\n");
  ASSERT_EQ(back->getNumFibers(), 2);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const DTIPathway* p = back->getPathway(k);
    EXPECT_EQ(p->getAlgorithmID(), 0);
    EXPECT_EQ(p->getSeedPointIndex(), 1);
    EXPECT_EQ(p->getPathwayID(), k);
    expectSamePathway(*p, fixturePaths()[k]);
  }
  double m[16];
  back->getTransformMatrix(m);
  // Elements 3, 7 and 11 of the row-major matrix are the x, y and z translations.
  EXPECT_EQ(m[3], 0);
  EXPECT_EQ(m[7], 0);
  EXPECT_EQ(m[11], 0);
  double vs[3];
  back->getVoxelSize(vs);
  EXPECT_EQ(vs[0], 2);
  ASSERT_EQ(back->getNumPathStatistics(), 2);
  EXPECT_EQ(back->getPathStatisticHeader(1)->getPathName(), "Length");
  ASSERT_EQ(back->getNumAlgorithms(), 1);
  EXPECT_EQ(back->getPathAlgorithmHeader(0)->getName(), "Velquist");
  ASSERT_EQ(back->getNumStatisticThresholds(), 2);
  // On the database, getPathStatistic gives the range of a statistic over its pathways. The
  // "Length" values are 7.25 and 2.0 in file order, so the lower bound comes from the second
  // pathway.
  EXPECT_EQ(back->getPathStatistic(0)->_lower, 0.5f);
  EXPECT_EQ(back->getPathStatistic(0)->_upper, 1.5f);
  EXPECT_EQ(back->getPathStatistic(1)->_lower, 2.0f);
  EXPECT_EQ(back->getPathStatistic(1)->_upper, 7.25f);

  // Without an offset the stored translation moves every point.
  testing::internal::CaptureStderr();
  std::unique_ptr<DTIPathwayDatabase> moved(readBytes(bytes));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(moved);
  // The file holds the points as they were in the database and the translation apart from them, so
  // reading without an offset applies -11, -21, -31 in full.
  expectSamePathway(*moved->getPathway(1), fixturePaths()[1], Vector3<float>(-11, -21, -31));
}

TEST(PdbVersion3, ReadingIntoAFilledDatabaseGivesTheStatisticsToTheAddedPathways) {
  auto db = fixtureDatabase(2);  // 4 pathways
  // The values 100 to 103 mark the pathways already held. The file's statistics come in columns
  // after all points, so the reader must count from the first added pathway, index 4; counting
  // from 0 would overwrite 100 and 101.
  for (int k = 0; k < 4; ++k) db->getPathway(k)->setPathStatistic(0, 100 + k);
  auto file = fixtureDatabase();
  const std::string bytes = writeDatabase(*file, 3);
  testing::internal::CaptureStderr();
  Result result;
  DTIPathwayDatabase* same = readBytes(bytes, db.get(), nullptr, nullptr, &result);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(same, db.get());
  EXPECT_EQ(result, Result::Loaded);
  ASSERT_EQ(db->getNumFibers(), 6);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(db->getPathway(k)->getPathStatistic(0), 100 + k);
  for (int k = 4; k < 6; ++k) {
    SCOPED_TRACE(k);
    // Ids restart with the file: the pathway at index 4 gets id 0, whatever the database held
    // before.
    EXPECT_EQ(db->getPathway(k)->getPathwayID(), k - 4);
    expectSamePathway(*db->getPathway(k), fixturePaths()[k - 4]);
  }
  // The ranges cover every pathway held.
  ASSERT_EQ(db->getNumStatisticThresholds(), 2);
  EXPECT_EQ(db->getPathStatistic(0)->_lower, 0.5f);
  // The lower bound 0.5 comes from the file and the upper bound 103 from a pathway held before, so
  // a range taken from either part alone would be wrong.
  EXPECT_EQ(db->getPathStatistic(0)->_upper, 103.0f);
}

TEST(PdbVersion3, RoundTripsOfBothVersionsIntoNewAndFilledDatabases) {
  for (int version : {2, 3}) {
    for (bool filled : {false, true}) {
      SCOPED_TRACE("version " + std::to_string(version) + (filled ? ", filled database" : ", new database"));
      auto source = fixtureDatabase(3);
      const std::string bytes = writeDatabase(*source, version);
      ASSERT_FALSE(bytes.empty());
      std::unique_ptr<DTIPathwayDatabase> target = filled ? fixtureDatabase() : nullptr;
      const int before = filled ? target->getNumFibers() : 0;
      testing::internal::CaptureStderr();
      DTIPathwayDatabase* got = readBytes(bytes, target.get());
      const std::string err = testing::internal::GetCapturedStderr();
      ASSERT_TRUE(got) << err;
      // Only a new database is handed to target. For a filled one got is the pointer target
      // already owns, and resetting to it would delete the database under test.
      if (!filled) target.reset(got);
      ASSERT_EQ(target->getNumFibers(), before + 6);
      for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const DTIPathway* p = target->getPathway(before + k);
        EXPECT_EQ(p->getPathwayID(), k);
        expectSamePathway(*p, fixturePaths()[k % 2]);
        // Version 2 records carry the algorithm and seed indices; version 3 does not.
        EXPECT_EQ(p->getAlgorithmID(), version == 2 ? 3 : 0);
        EXPECT_EQ(p->getSeedPointIndex(), version == 2 ? 0 : 1);
      }
      EXPECT_EQ(err.find("Pathway Transform"), std::string::npos);
      EXPECT_NE(err.find("Finished loading pathways.\n"), std::string::npos);
    }
  }
}

TEST(PdbVersion3, Version2FilesReadAsTheEarlierReaderReadsThem) {
  auto source = fixtureDatabase(2);
  const double voxelSize[3] = {1.5, 2, 2.5};
  source->setVoxelSize(voxelSize);
  double acpc[3] = {3, -4, 5};
  const std::string bytes = writeDatabase(*source, 2, acpc);
  // Each reader gets its own arrays because it raises the offset it is given. The offset differs
  // from the one written, so the transform is not trivial: for x the stored -(3 + 0.75) plus 1 +
  // 0.75 leaves -2, and the points compared below are moved ones.
  double a1[3] = {1, 2, 3}, v1[3] = {1.5, 2, 2.5};
  double a2[3] = {1, 2, 3}, v2[3] = {1.5, 2, 2.5};
  testing::internal::CaptureStderr();
  std::istringstream is(bytes, std::ios::binary);
  std::unique_ptr<DTIPathwayDatabase> earlier(DTIPathwayIO::loadDatabasePDB(is, false, a1, v1));
  const std::string earlierErr = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  std::unique_ptr<DTIPathwayDatabase> later(readBytes(bytes, nullptr, a2, v2));
  const std::string laterErr = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(earlier);
  ASSERT_TRUE(later);
  // The printed transform is the one difference expected: the earlier reader writes it to stderr,
  // the later one does not.
  EXPECT_NE(earlierErr.find("Pathway Transform"), std::string::npos);
  EXPECT_EQ(laterErr.find("Pathway Transform"), std::string::npos);
  EXPECT_EQ(a1[0], a2[0]);
  ASSERT_EQ(later->getNumFibers(), earlier->getNumFibers());
  for (int k = 0; k < later->getNumFibers(); ++k) {
    const DTIPathway* e = earlier->getPathway(k);
    const DTIPathway* l = later->getPathway(k);
    EXPECT_EQ(l->points(), e->points()) << k;
    EXPECT_EQ(l->getPathStatistic(0), e->getPathStatistic(0));
    EXPECT_EQ(l->getPathStatistic(1), e->getPathStatistic(1));
    EXPECT_EQ(l->pointStatisticList(1), e->pointStatisticList(1));
    EXPECT_EQ(l->getPathwayID(), e->getPathwayID());
  }
  double me[16], ml[16];
  earlier->getTransformMatrix(me);
  later->getTransformMatrix(ml);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(me[i], ml[i]) << i;
}

// Both revisions read the header part through one reader: H is where the
// count lies in the stream, counted from its first byte as the offsets of a
// version-2 table are. A file that starts after other bytes of a stream
// therefore reads only when its H still points at its count (never, for a
// well-formed file), and both refuse it the same way.
TEST(PdbVersion3, BothRevisionsCountTheHeaderSizeFromTheStreamStart) {
  auto source = fixtureDatabase();
  const std::string file = writeDatabase(*source, 2);
  ASSERT_FALSE(file.empty());
  for (std::size_t lead : {std::size_t{0}, std::size_t{8}}) {
    SCOPED_TRACE(lead);
    const std::string bytes = std::string(lead, 'x') + file;
    std::istringstream earlierIn(bytes, std::ios::binary), laterIn(bytes, std::ios::binary);
    // Both streams are set to the first byte of the file proper. With eight bytes in front the
    // count lies at 1724, while the header size still says 1716, so the two no longer agree.
    earlierIn.seekg(static_cast<std::streamoff>(lead));
    laterIn.seekg(static_cast<std::streamoff>(lead));
    testing::internal::CaptureStderr();
    std::unique_ptr<DTIPathwayDatabase> earlier(DTIPathwayIO::loadDatabasePDB(earlierIn, false, nullptr, nullptr));
    const std::string earlierErr = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    std::unique_ptr<DTIPathwayDatabase> later(
        DTIPathwayIOLater::loadAndAppendDatabasePDB(laterIn, nullptr, false, nullptr, nullptr));
    const std::string laterErr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(earlier != nullptr, lead == 0);
    EXPECT_EQ(later != nullptr, lead == 0);
    if (lead > 0) {
      const std::string why = "Cannot read pathway database: the header size 1716 lies outside the file\n";
      EXPECT_NE(earlierErr.find(why), std::string::npos) << earlierErr;
      EXPECT_NE(laterErr.find(why), std::string::npos) << laterErr;
    } else {
      ASSERT_TRUE(earlier && later);
      EXPECT_EQ(later->getPathway(1)->points(), earlier->getPathway(1)->points());
    }
  }
}

TEST(PdbVersion3, OtherVersionWordsAreRefused) {
  auto source = fixtureDatabase();
  const std::string good = writeDatabase(*source, 3);
  for (std::int32_t version : {1, 4, 0, -3}) {
    SCOPED_TRACE(version);
    std::string bytes = good;
    Bytes word = LE().i32(version).b;
    // The word replaced is the last of the header part; all else stays a valid version-3 file, so
    // the refusal can come from the version alone.
    bytes.replace(1716 - 4, 4, toString(word));
    // A new database: null, and nothing is left over.
    testing::internal::CaptureStderr();
    Result result;
    DTIPathwayDatabase* none = readBytes(bytes, nullptr, nullptr, nullptr, &result);
    // The wording is the same for 4 as for 1, 0 and -3, so callers tell this outcome by the result
    // and not by the text.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "version number must be at least 2!\n");
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(result, Result::OtherVersion);
    // A database given comes back with nothing added; it takes the file's transform.
    auto db = fixtureDatabase();
    // The header part has been taken over by the time the version is refused. The voxel size
    // becomes 3 and the x translation 0 + 3 / 2 = 1.5, although no pathway is added. A corrupt
    // file, by contrast, leaves the transform alone.
    double voxel[3] = {3, 3, 3};
    double acpc[3] = {0, 0, 0};
    testing::internal::CaptureStderr();
    EXPECT_EQ(readBytes(bytes, db.get(), acpc, voxel, &result), db.get());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, Result::OtherVersion);
    EXPECT_EQ(db->getNumFibers(), 2);
    double vs[3];
    db->getVoxelSize(vs);
    EXPECT_EQ(vs[0], 3);
    double m[16];
    db->getTransformMatrix(m);
    EXPECT_EQ(m[3], 1.5);
  }
}

TEST(PdbVersion3, DifferentStatisticsCancelTheRead) {
  auto source = fixtureDatabase();
  const std::string bytes = writeDatabase(*source, 3);
  struct Case {
    const char* what;
    std::function<void(DTIPathwayDatabase&)> headers;
    const char* message;
  };
  const Case cases[] = {
      {"one statistic", [](DTIPathwayDatabase& db) {
         db.addStatisticHeader(new DTIPathwayStatisticHeader("Time", "NA", false, 0));
       }, "The number of statistics should match in the old and new fibers. Cancelling\n"},
      {"three statistics", [](DTIPathwayDatabase& db) {
         addFixtureHeaders(db);
         db.addStatisticHeader(new DTIPathwayStatisticHeader("Score", "NA", false, 2));
       }, "The number of statistics should match in the old and new fibers. Cancelling\n"},
      {"other per-point statistic", [](DTIPathwayDatabase& db) {
         // The number of statistics agrees here, so the first comparison passes. The per-point
         // flags are the reverse of the file's, and the second comparison must catch that.
         db.addStatisticHeader(new DTIPathwayStatisticHeader("Time", "Local Time", true, 0));
         db.addStatisticHeader(new DTIPathwayStatisticHeader("Length", "NA", false, 1));
       }, "The statistics measured per point should match in the old and new fibers. Cancelling\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The target has headers but no pathways, so the headers alone decide whether the read may go
    // on.
    DTIPathwayDatabase db;
    c.headers(db);
    db.addAlgorithmHeader(new DTIPathwayAlgorithmHeader("Velquist"));
    // This message goes to stdout, unlike the reader's other refusals, so it is stdout that is
    // captured.
    testing::internal::CaptureStdout();
    Result result;
    EXPECT_EQ(readBytes(bytes, &db, nullptr, nullptr, &result), &db);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    EXPECT_EQ(result, Result::StatisticsDiffer);
    EXPECT_EQ(db.getNumFibers(), 0);
  }
}

TEST(PdbVersion3, ProgressOfOneAndOfElevenPathways) {
  // One pathway: no percentage (nothing to divide by), only the blanks.
  auto one = fixtureDatabase();
  // The pathway is deleted while the database can still hand out its pointer. The slot then holds
  // null, and the writer leaves it out, so one pathway is read back.
  delete one->getPathway(1);
  one->replacePathway(1, nullptr);
  testing::internal::CaptureStderr();
  std::unique_ptr<DTIPathwayDatabase> back(readBytes(writeDatabase(*one, 3)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Loaded     \nFinished loading pathways.\n");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->getNumFibers(), 1);

  // Eleven pathways: every tenth percentage, each overwriting the last four characters.
  auto many = std::make_unique<DTIPathwayDatabase>();
  addFixtureHeaders(*many);
  for (int k = 0; k < 11; ++k) many->addPathway(makePath(fixturePaths()[0], *many));
  testing::internal::CaptureStderr();
  back.reset(readBytes(writeDatabase(*many, 3)));
  std::string expected = "Loaded     ";
  // The pathways after the first give 10 to 100 in steps of ten. Each step is four backspaces and
  // four characters, so numbers below 100 get a leading blank: " 10%" and "100%" have the same
  // width.
  for (int q = 10; q <= 100; q += 10)
    expected += std::string("\b\b\b\b") + (q < 100 ? " " : "") + std::to_string(q) + "%";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected + "\nFinished loading pathways.\n");
}

TEST(PdbVersion3, AnEmptyDatabaseIsWrittenAndReadBack) {
  for (int version : {2, 3}) {
    SCOPED_TRACE(version);
    DTIPathwayDatabase empty;
    addFixtureHeaders(empty);
    const std::string bytes = writeDatabase(empty, version);
    // The body is the pathway count alone, which is zero, in both versions.
    EXPECT_EQ(bytes.size(), 1716u + 4);
    testing::internal::CaptureStderr();
    std::unique_ptr<DTIPathwayDatabase> back(readBytes(bytes));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Loaded     \nFinished loading pathways.\n");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getNumFibers(), 0);
    ASSERT_EQ(back->getNumStatisticThresholds(), 2);
    // With no pathway to take values from, the ranges are still present for both statistics and
    // run from 0 to 0.
    EXPECT_EQ(back->getPathStatistic(1)->_lower, 0.0f);
    EXPECT_EQ(back->getPathStatistic(1)->_upper, 0.0f);
  }
}

TEST(PdbVersion3, UnusualAlgorithmCountsGetTheDefaultHeaders) {
  auto source = fixtureDatabase();
  const std::string good = writeDatabase(*source, 3);
  for (std::int32_t count : {0, 11, -1}) {
    SCOPED_TRACE(count);
    std::string bytes = good;
    // The algorithm count follows 136 bytes and two statistic headers of 528 bytes, at 1192. The
    // algorithm header after it is left in place, so the count no longer matches what follows, yet
    // both pathways must still be found.
    bytes.replace(136 + 528 * 2, 4, toString(LE().i32(count).b));
    testing::internal::CaptureStderr();
    std::unique_ptr<DTIPathwayDatabase> back(readBytes(bytes));
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(back) << err;
    // Searching backwards from position 0 matches at the very start alone, so this checks that the
    // warning comes before the progress line.
    EXPECT_EQ(err.rfind("Warning: Unusual number of algorithms. Assuming old path format; will create default "
                        "algorithm headers.\n", 0), 0u);
    ASSERT_EQ(back->getNumAlgorithms(), 3);
    EXPECT_EQ(back->getPathAlgorithmHeader(0)->getName(), "STT");
    EXPECT_EQ(back->getPathAlgorithmHeader(2)->getName(), "STAT");
    EXPECT_EQ(back->getNumFibers(), 2);
    // Into a database given: neither warning nor headers.
    auto db = fixtureDatabase();
    testing::internal::CaptureStderr();
    readBytes(bytes, db.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Warning"), std::string::npos);
    EXPECT_EQ(db->getNumAlgorithms(), 1);
    EXPECT_EQ(db->getNumFibers(), 4);
  }
}

TEST(PdbVersion3, WritingWithoutAnAlgorithmHeaderWritesNothing) {
  DTIPathwayDatabase db;
  db.addStatisticHeader(new DTIPathwayStatisticHeader("Time", "NA", false, 0));
  std::ostringstream os(std::ios::binary);
  testing::internal::CaptureStderr();
  // The missing header is found before a byte is written, so the stream stays empty and holds no
  // half-written file.
  EXPECT_FALSE(DTIPathwayIOLater::saveDatabasePDB(&db, os, nullptr, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: Missing algorithm header information in database.\nCannot open database for writing...\n");
  EXPECT_TRUE(os.str().empty());
}

TEST(PdbVersion3, ASelectionWritesOnlyTheSelectedPathways) {
  auto db = fixtureDatabase(2);
  // The four pathways are fixtures 0, 1, 0, 1. Selecting indices 1 and 2 gives fixture 1 and then
  // fixture 0, so a writer that ignored the selection and took the first two would show the wrong
  // order.
  DTIPathwaySelection sel(4, false);
  sel.setSelected(1, true);
  sel.setSelected(2, true);
  std::ostringstream os(std::ios::binary);
  double acpc[3] = {0, 0, 0};
  ASSERT_TRUE(DTIPathwayIOLater::saveDatabasePDB(db.get(), os, acpc, &sel));
  testing::internal::CaptureStderr();
  std::unique_ptr<DTIPathwayDatabase> back(readBytes(os.str()));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(back);
  ASSERT_EQ(back->getNumFibers(), 2);
  expectSamePathway(*back->getPathway(0), fixturePaths()[1]);
  expectSamePathway(*back->getPathway(1), fixturePaths()[0]);
}

// Every prefix of a valid file, and files whose counts or offsets lie: each
// gives a message and null, and a database given keeps what it held.
TEST(PdbVersion3, CorruptAndTruncatedFilesGiveNull) {
  auto source = fixtureDatabase();
  for (int version : {2, 3}) {
    SCOPED_TRACE(version);
    const std::string good = writeDatabase(*source, version);
    // The cuts run from an empty file to one that lacks its last byte. Both versions go through
    // the same loop, so the version-2 table and the version-3 columns are each cut at every byte.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
      const std::string bytes = good.substr(0, cut);
      testing::internal::CaptureStderr();
      testing::internal::CaptureStdout();
      // The result starts as Loaded, the opposite of what is expected, so a path that returns
      // without setting it fails the check.
      Result result = Result::Loaded;
      DTIPathwayDatabase* db = readBytes(bytes, nullptr, nullptr, nullptr, &result);
      testing::internal::GetCapturedStdout();
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(db, nullptr) << "cut at " << cut;
      EXPECT_EQ(result, Result::Corrupt) << "cut at " << cut;
      EXPECT_NE(err.find("Cannot read pathway database: "), std::string::npos) << "cut at " << cut;
      delete db;
    }
  }

  const std::string good = writeDatabase(*source, 3);
  // The header part ends at H. The pathway count lies there, the point counts of the two pathways
  // at H + 4 and H + 8, the header size at 0 and the statistic count at 132.
  const std::size_t H = 1716;
  struct Lie {
    const char* what;
    std::size_t at;
    std::int32_t value;
  };
  const Lie lies[] = {
      {"negative pathway count", H, -1},
      {"pathway count beyond the file", H, 1 << 30},
      {"pathway count one too many", H, 3},
      {"negative point count", H + 4, -5},
      {"point count beyond the file", H + 4, 1 << 30},
      {"point counts that overflow together", H + 4, std::numeric_limits<std::int32_t>::max()},
      {"header size too small", 0, 100},
      {"header size beyond the file", 0, 1 << 30},
      {"negative header size", 0, -4},
      {"negative statistic count", 132, -1},
      {"statistic count beyond the file", 132, 1 << 28},
      {"algorithm count beyond the file", 136 + 2 * 528, 9},
  };
  for (const Lie& lie : lies) {
    SCOPED_TRACE(lie.what);
    std::string bytes = good;
    // One 32-bit word is replaced and the length of the file stays as it was. With a pathway count
    // of 3, for instance, the first half of the first coordinate would be read as a third point
    // count.
    bytes.replace(lie.at, 4, toString(LE().i32(lie.value).b));
    // One largest count still fits in 32 bits. Two of them add up to 4294967294, which wraps to -2
    // in a signed 32-bit sum, so the second pathway's count has to lie as well.
    if (std::string(lie.what) == "point counts that overflow together")
      bytes.replace(H + 8, 4, toString(LE().i32(lie.value).b));
    auto db = fixtureDatabase();
    // The transform is kept for comparison because a corrupt file must change nothing in the
    // database given, neither its pathways nor its transform. The null returned does not mean that
    // the database is gone; db still owns it.
    double before[16];
    db->getTransformMatrix(before);
    testing::internal::CaptureStderr();
    EXPECT_EQ(readBytes(bytes, db.get()), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot read pathway database: "), std::string::npos);
    EXPECT_EQ(db->getNumFibers(), 2);
    double after[16];
    db->getTransformMatrix(after);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(before[i], after[i]);
    testing::internal::CaptureStderr();
    EXPECT_EQ(readBytes(bytes), nullptr);
    testing::internal::GetCapturedStderr();
  }
}

TEST(PdbVersion3, BodyReadersReadAtTheStreamPosition) {
  // Version 3: the stream just after the version word; the database's
  // transform places the points.
  auto source = fixtureDatabase();
  const std::string v3 = writeDatabase(*source, 3);
  auto db = fixtureDatabase();
  const double shift[16] = {1, 0, 0, 100, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  db->setTransformMatrix(shift);
  std::istringstream is(v3, std::ios::binary);
  // The stream is placed on the pathway count by hand, since this reader does not look at the
  // header part. The shift of 100 in x comes from the database given, and the two pathways are
  // added behind the two it holds.
  is.seekg(1716);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(DTIPathwayIOLater::loadDatabasePDB2Ver3(is, db.get(), false));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(db->getNumFibers(), 4);
  expectSamePathway(*db->getPathway(2), fixturePaths()[0], Vector3<float>(100, 0, 0));

  // Version 2: from the count at h, with or without the transform.
  const std::string v2 = writeDatabase(*source, 2);
  for (bool apply : {true, false}) {
    auto target = fixtureDatabase();
    target->setTransformMatrix(shift);
    // This stream stays at its start: the version-2 reader is told where the count lies through
    // its last argument, and apply decides whether the points move by 100 or stay as stored.
    std::istringstream is2(v2, std::ios::binary);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(DTIPathwayIOLater::loadDatabasePDB2Ver2(is2, target.get(), apply, 1716));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(target->getNumFibers(), 4);
    expectSamePathway(*target->getPathway(3), fixturePaths()[1], Vector3<float>(apply ? 100 : 0, 0, 0));
    EXPECT_EQ(target->getPathway(3)->getPathwayID(), 1);
  }
}

}  // namespace

// The database-edit tables of versions 2 and 3: the reader of both refuses
// each edit, naming what is wrong, and a database it would add to stays as
// it was.
TEST(PdbVersion3, TheReaderRefusesEachDatabaseEditOfBothVersions) {
  using kelvane::test::DamagedDatabase;
  using kelvane::test::DatabaseFormat;
  kelvane::test::TempDir dir;
  DTIPathwayDatabase db;
  addFixtureHeaders(db);
  const std::vector<FixturePath> paths = fixturePaths();
  // The point counts are 2, 3 and 3, so the file has both neighbours that differ in length and
  // neighbours that agree.
  for (int k : {1, 0, 0}) db.addPathway(makePath(paths[static_cast<std::size_t>(k)], db));
  for (const auto& [format, version] : {std::pair{DatabaseFormat::PdbVersion2, 2}, {DatabaseFormat::PdbVersion3, 3}}) {
    const std::string valid = dir.file("valid.pdb"), edited = dir.file("edited.pdb");
    kelvane::test::writeFileBytes(valid, toBytes(writeDatabase(db, version)));
    // One target serves all edits of a version. A pathway that slipped in from one of them would
    // remain and show in the count of two checked after each edit.
    std::unique_ptr<DTIPathwayDatabase> into = fixtureDatabase();
    for (const auto& edit : DamagedDatabase::edits(format, valid)) {
      SCOPED_TRACE(std::to_string(version) + ", " + edit.name);
      // The edited file is made from the valid one each time, so edits do not pile up. An empty
      // string means that the edit was written.
      ASSERT_EQ(DamagedDatabase::write(format, valid, edited, edit.name), "");
      // The cast gives both list elements the same pointer type, without which the list could not
      // be deduced. Null asks for a new database, the other entry for adding to a filled one.
      for (DTIPathwayDatabase* target : {static_cast<DTIPathwayDatabase*>(nullptr), into.get()}) {
        std::ifstream in(edited, std::ios::binary);
        Result result = Result::Loaded;
        testing::internal::CaptureStderr();
        std::unique_ptr<DTIPathwayDatabase> got(
            DTIPathwayIOLater::loadAndAppendDatabasePDB(in, target, false, nullptr, nullptr, &result));
        const std::string err = testing::internal::GetCapturedStderr();
        // Here got holds null or the pointer that into owns. Without the release it would delete
        // that database at the end of this round, and into would later delete it again.
        if (target) got.release();  // a database given is never handed back to be owned
        EXPECT_EQ(result, Result::Corrupt);
        EXPECT_TRUE(target || !got);
        EXPECT_NE(err.find(edit.mention), std::string::npos) << err;
      }
      EXPECT_EQ(into->getNumFibers(), 2);
    }
  }
}
