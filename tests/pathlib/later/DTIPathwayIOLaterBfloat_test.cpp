// Float streams of the later revision: Camino-layout records carrying the
// pathway's id, compressed ones and their reader, and the writer chosen by
// the output name.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "ByteOrder.h"
#include "DTIPathwayIOLater.h"
#include "TempDir.h"

using kelvane::test::readFileBytes;
using kelvane::test::TempDir;

namespace {

// Decodes the stream's big-endian floats whatever the byte order of the machine. One to three
// bytes left over at the end are dropped, so ten bytes give two words.
std::vector<float> words(const std::string& bytes) {
  std::vector<float> out;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
    out.push_back(kelvane::loadBE<float>(reinterpret_cast<const unsigned char*>(bytes.data()) + i));
  return out;
}

// The inverse of words, used to build record heads that a writer would not produce.
std::string bytesOf(const std::vector<float>& w) {
  std::string out(4 * w.size(), '\0');
  for (std::size_t i = 0; i < w.size(); ++i)
    kelvane::storeBE<float>(reinterpret_cast<unsigned char*>(out.data()) + 4 * i, w[i]);
  return out;
}

// A pathway of n points along a gentle curve, with two statistics.
DTIPathway* curve(int n, int id = DTIPathway::unnumberedID) {
  auto* p = new DTIPathway(3);
  // The y and z terms bend the path, so the control points of a compressed record have a real
  // curve to follow instead of a straight line.
  for (int j = 0; j < n; ++j)
    p->append(Vector3<float>(0.5f * j, 3.0f * std::sin(0.05f * j), 1.0f + 0.01f * j * j));
  p->initializePathStatistics(2, nullptr, false);
  p->setPathStatistic(0, 4.5);
  p->setPathStatistic(1, -1.25);
  p->setPathwayID(id);
  return p;
}

DTIPathwayDatabase* streamDatabase() {
  auto* db = new DTIPathwayDatabase();
  // The .pdb writer refuses a database without an algorithm header. No statistic headers are
  // added, so a .pdb file written from this database holds no statistics, although the pathways
  // from curve carry two.
  db->addAlgorithmHeader(new DTIPathwayAlgorithmHeader("Velquist"));
  return db;
}

TEST(CaminoStream, RecordsCarryTheIdsOfTheirPathways) {
  std::unique_ptr<DTIPathwayDatabase> db(streamDatabase());
  db->addPathway(curve(3, 7));
  db->addPathway(curve(2, 9));
  std::ostringstream os(std::ios::binary);
  ASSERT_TRUE(DTIPathwayIOLater::saveDatabaseBFLOAT(db.get(), os, nullptr, false, false));
  // A record is the point count, the id and then x, y, z of each point: 2 + 9 words for the first
  // pathway and 2 + 6 for the second, 19 in all.
  std::vector<float> expected = {3, 7};
  for (const Vector3<float>& v : db->getPathway(0)->points()) expected.insert(expected.end(), {v.x, v.y, v.z});
  expected.insert(expected.end(), {2, 9});
  for (const Vector3<float>& v : db->getPathway(1)->points()) expected.insert(expected.end(), {v.x, v.y, v.z});
  EXPECT_EQ(words(os.str()), expected);

  // No statistics are written; the earlier reader's Camino flag reads the points back.
  std::istringstream is(os.str(), std::ios::binary);
  std::unique_ptr<DTIPathwayDatabase> back(DTIPathwayIOLater::loadDatabaseBFLOAT(is, -1, false, true));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->getNumFibers(), 2);
  EXPECT_EQ(back->getPathway(0)->points(), db->getPathway(0)->points());
  EXPECT_EQ(back->getPathway(1)->points(), db->getPathway(1)->points());
  EXPECT_EQ(back->getPathway(1)->getPathwayID(), 1);  // readers number by position
}

TEST(CaminoStream, APathwayNoReaderNumberedIsWrittenWithItsDefinedId) {
  DTIPathway fresh(3);
  EXPECT_EQ(fresh.getPathwayID(), DTIPathway::unnumberedID);
  std::unique_ptr<DTIPathway> p(curve(4));
  std::ostringstream os(std::ios::binary);
  ASSERT_TRUE(DTIPathwayIOLater::savePathwayBFLOAT(p.get(), os, false, true));
  const std::vector<float> w = words(os.str());
  // Two head words and four points of three coordinates make 14. The id travels as a float like
  // the other words, so it is compared after the same conversion.
  ASSERT_EQ(w.size(), 2u + 12);
  EXPECT_EQ(w[1], static_cast<float>(DTIPathway::unnumberedID));
}

TEST(CaminoStream, CompressedRecordsAreWrittenAndReadBack) {
  const struct {
    int points;
    std::size_t control;
  } cases[] = {{100, 10}, {30, 5}, {3, 3}, {55, 6}};
  // The expected control counts follow the length: 100 points give 10 and 55 give 6, while 30 stay
  // at the least number, five. A pathway of three points cannot fill five, so it gets three.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    std::unique_ptr<DTIPathway> p(curve(c.points, 12));
    std::ostringstream camino(std::ios::binary), plain(std::ios::binary);
    ASSERT_TRUE(DTIPathwayIOLater::savePathwayBFLOAT(p.get(), camino, true, true));
    ASSERT_TRUE(DTIPathwayIOLater::savePathwayBFLOAT(p.get(), plain, true, false));
    const std::vector<float> w = words(camino.str());
    ASSERT_EQ(w.size(), 3 + 3 * c.control);
    EXPECT_EQ(w[0], c.points);
    EXPECT_EQ(w[1], 12);
    EXPECT_EQ(w[2], c.control);
    // The control points are those of the earlier compressed layout (0, n, c, points).
    const std::vector<float> earlier = words(plain.str());
    // Both layouts put three words before the control points, so the same offset of 3 fits both.
    // For 100 points each record has 3 + 3 * 10 = 33 words.
    EXPECT_EQ(std::vector<float>(w.begin() + 3, w.end()), std::vector<float>(earlier.begin() + 3, earlier.end()));

    // Read back: the same points as the earlier layout expands to.
    DTIPathway fromCamino(2), fromEarlier(2);
    std::istringstream a(camino.str(), std::ios::binary), b(plain.str(), std::ios::binary);
    ASSERT_EQ(DTIPathwayIOLater::loadPathwayBFLOAT(&fromCamino, a, true, true), 0);
    ASSERT_EQ(DTIPathwayIO::loadPathwayBFLOAT(&fromEarlier, b, true, false), 0);
    EXPECT_EQ(fromCamino.getNumPoints(), c.points);
    EXPECT_EQ(fromCamino.points(), fromEarlier.points());
    // A second read meets the end of the stream, which shows that the first took exactly one
    // record. An end between records is reported as streamEnd, not as corruption.
    EXPECT_EQ(DTIPathwayIOLater::loadPathwayBFLOAT(&fromCamino, a, true, true), DTIPathwayIO::streamEnd);
  }
}

TEST(CaminoStream, ACompressedStreamReadsInPortions) {
  std::unique_ptr<DTIPathwayDatabase> db(streamDatabase());
  for (int k = 0; k < 25; ++k) db->addPathway(curve(20 + k, k));
  std::ostringstream os(std::ios::binary);
  ASSERT_TRUE(DTIPathwayIOLater::saveDatabaseBFLOAT(db.get(), os, nullptr, true, false));
  std::istringstream is(os.str(), std::ios::binary);
  std::unique_ptr<DTIPathwayDatabase> back(DTIPathwayIOLater::loadDatabaseBFLOAT(is, 10, true, true));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->getNumFibers(), 10);
  // Each call goes on where the stream stopped and returns how many pathways it added. The third
  // asks for ten, finds five and does not fail; the last pathway is the fifth of that call, hence
  // its id 4 below.
  EXPECT_EQ(DTIPathwayIOLater::loadAndAppendDatabaseBFLOAT(back.get(), is, 10, true, true), 10);
  EXPECT_EQ(DTIPathwayIOLater::loadAndAppendDatabaseBFLOAT(back.get(), is, 10, true, true), 5);
  ASSERT_EQ(back->getNumFibers(), 25);
  for (int k = 0; k < 25; ++k) EXPECT_EQ(back->getPathway(k)->getNumPoints(), 20 + k) << k;
  EXPECT_EQ(back->getPathway(24)->getPathwayID(), 4);  // numbered from 0 on every call
}

TEST(CaminoStream, CorruptCompressedRecordsAreRefused) {
  const struct {
    const char* what;
    std::vector<float> w;
  } cases[] = {
      {"cut inside the head", {10, 1}},
      {"negative point count", {-3, 1, 5}},
      {"fractional control count", {10, 1, 2.5f}},
      {"huge point count", {1.0e9f, 1, 5}},
      {"huge control count", {50, 1, 1.0e9f}},
      {"not a number", {std::nanf(""), 1, 5}},
      {"too few points for the control points", {1, 1, 6}},
      {"too many points per control point", {100000, 1, 5}},
      {"control points cut short", {20, 1, 5, 1, 2, 3}},
  };
  // The three head words are point count, id and control count. Two words alone are an end inside
  // a record, so the answer is streamCorrupt and not streamEnd. In the last case five control
  // points need 15 coordinates and three are there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DTIPathway p(2);
    std::istringstream is(bytesOf(c.w), std::ios::binary);
    testing::internal::CaptureStderr();
    EXPECT_EQ(DTIPathwayIOLater::loadPathwayBFLOAT(&p, is, true, true), DTIPathwayIO::streamCorrupt);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Corrupt pathway record in float stream: "),
              std::string::npos);
    // A refused record leaves the pathway without points, so a caller cannot take a partly read
    // one for a whole one.
    EXPECT_EQ(p.getNumPoints(), 0);
    // The first stream has been read from, so the database reader gets a fresh one. Its answer to
    // the same bytes is null, not an empty database.
    std::istringstream again(bytesOf(c.w), std::ios::binary);
    testing::internal::CaptureStderr();
    EXPECT_EQ(DTIPathwayIOLater::loadDatabaseBFLOAT(again, -1, true, true), nullptr);
    testing::internal::GetCapturedStderr();
  }
}

TEST(CaminoStream, TheOtherLayoutsAreTheEarlierRevisions) {
  std::unique_ptr<DTIPathway> p(curve(12, 3));
  for (bool compressed : {false, true}) {
    std::ostringstream a(std::ios::binary), b(std::ios::binary);
    // With the last flag off, the output must equal that of DTIPathwayIO byte for byte, compressed
    // or not.
    ASSERT_TRUE(DTIPathwayIOLater::savePathwayBFLOAT(p.get(), a, compressed, false));
    ASSERT_TRUE(DTIPathwayIO::savePathwayBFLOAT(p.get(), b, compressed));
    EXPECT_EQ(a.str(), b.str());
  }
}

TEST(CaminoStream, SaveAnyWritesVersion3AndCaminoRecords) {
  TempDir dir;
  std::unique_ptr<DTIPathwayDatabase> db(streamDatabase());
  db->addPathway(curve(6, 7));
  double acpc[3] = {0, 0, 0};
  ASSERT_TRUE(DTIPathwayIOLater::saveDatabaseAny(db.get(), true, dir.file("o.pdb"), acpc, nullptr, false));
  const std::vector<unsigned char> pdb = readFileBytes(dir.file("o.pdb"));
  // The header part is 660 bytes, which is the fixtures' 1716 less two statistic headers of 528.
  // The pathway count, one point count and six points of 24 bytes follow, 812 bytes in all.
  ASSERT_EQ(pdb.size(), 660u + 4 + 4 + 6 * 24);
  EXPECT_EQ(kelvane::loadLE<std::int32_t>(pdb.data() + 656), 3);

  for (const char* name : {"o.Bfloat", "o.SBfloat"}) {
    SCOPED_TRACE(name);
    // The first call, with true, starts the file afresh and the second, with false, adds to it, so
    // two equal records are expected.
    ASSERT_TRUE(DTIPathwayIOLater::saveDatabaseAny(db.get(), true, dir.file(name), acpc, nullptr, false));
    ASSERT_TRUE(DTIPathwayIOLater::saveDatabaseAny(db.get(), false, dir.file(name), acpc, nullptr, false));
    const std::vector<unsigned char> b = readFileBytes(dir.file(name));
    const bool compressed = std::string(name) == "o.SBfloat";
    // Six points are fitted with the least number of control points, five.
    const std::size_t record = 4 * (compressed ? 3 + 3 * 5 : 2 + 3 * 6);
    ASSERT_EQ(b.size(), 2 * record);
    EXPECT_EQ(kelvane::loadBE<float>(b.data()), 6.0f);
    EXPECT_EQ(kelvane::loadBE<float>(b.data() + 4), 7.0f);
    EXPECT_EQ(kelvane::loadBE<float>(b.data() + record + 4), 7.0f);
  }
}

}  // namespace
