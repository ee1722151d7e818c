/*
 * Checks the stream format made of big-endian float words, both plain and with points compressed
 * to B-spline control points. Expected streams are assembled by hand, so the writer is not merely
 * compared with its own reader. Records written to memory are read back singly, by segment or as
 * whole databases. Records follow each other with no index, so each read must stop exactly at the
 * record's end, and the loader keeps a clean end of stream apart from a corrupt record by its
 * return value.
 */
#include "DTIPathwayIO.h"

#include "Wm5BSplineCurveFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace {

using Bytes = std::vector<unsigned char>;

// Big-endian float words, assembled by hand for the expected streams.
struct BE {
  // Bytes gathered so far. Both this and the calls that extend it can be chained, as f() returns
  // the object.
  Bytes b;
  BE& f(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    // Shifts take the highest byte first, so the output does not depend on the host's byte order:
    // 1.0f is 0x3F800000 and gives 3F 80 00 00.
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<unsigned char>((u >> (8 * i)) & 0xFF));
    return *this;
  }
};

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The points lie on a curve and not on a line, so a spline fit has something to approximate. The
// header list is null here, so a pathway can carry statistics without a database.
std::unique_ptr<DTIPathway> path(int n, std::initializer_list<double> stats = {}) {
  auto p = std::make_unique<DTIPathway>(0);
  for (int i = 0; i < n; ++i) p->append(Vector3<float>(0.5f * i, std::sin(0.3f * i), 1.0f + 0.01f * i * i));
  p->initializePathStatistics(static_cast<int>(stats.size()), nullptr, false);
  int s = 0;
  for (double v : stats) p->setPathStatistic(s++, v);
  return p;
}

// Radius 5 with 0.05 radians a step: 0.25 along the circle and 0.04 upwards, about 0.253 between
// neighbours. Being smooth and evenly sampled, it fits well with few control points.
std::unique_ptr<DTIPathway> helix(int n) {
  auto p = std::make_unique<DTIPathway>(0);
  for (int i = 0; i < n; ++i) {
    const float t = 0.05f * i;
    p->append(Vector3<float>(5.0f * std::cos(t), 5.0f * std::sin(t), 0.8f * t));
  }
  return p;
}

// Uses EXPECT and not ASSERT because GoogleTest's fatal assertions can only be used in functions
// that return void.
Bytes written(DTIPathway& p, bool compressed) {
  std::ostringstream os(std::ios::binary);
  EXPECT_TRUE(DTIPathwayIO::savePathwayBFLOAT(&p, os, compressed));
  const std::string s = os.str();
  return Bytes(s.begin(), s.end());
}

}  // namespace

TEST(DTIPathwayIOBfloat, DefaultRecordBytes) {
  auto p = std::make_unique<DTIPathway>(0);
  p->append(Vector3<float>(1, 2, 3));
  p->append(Vector3<float>(-4, 5.5f, 6));
  p->append(Vector3<float>(7, 8, 0.25f));
  p->initializePathStatistics(2, nullptr, false);
  p->setPathStatistic(0, 1.0);
  p->setPathStatistic(1, -3.5);
  const Bytes got = written(*p, false);
  BE e;
  // Word order of a plain record: statistic count, point count, the statistics, then x, y, z for
  // each point.
  e.f(2).f(3).f(1.0f).f(-3.5f).f(1).f(2).f(3).f(-4).f(5.5f).f(6).f(7).f(8).f(0.25f);
  ASSERT_EQ(got.size(), 13u * 4);  // s, n, 2 statistics, 9 coordinates
  EXPECT_EQ(got, e.b);
  // Bytes 8 to 11 are the third word, the first statistic, which follows the two counts.
  const Bytes one(got.begin() + 8, got.begin() + 12);
  EXPECT_EQ(one, (Bytes{0x3F, 0x80, 0x00, 0x00}));  // 1.0f big-endian
}

TEST(DTIPathwayIOBfloat, ShortCompressedRecordIsStoredAsIs) {
  auto p = path(3, {7, 8});
  const Bytes got = written(*p, true);
  BE e;
  // A compressed record starts with a statistic count of 0, the original point count and the
  // number of stored points. The two statistics 7 and 8 are not written.
  e.f(0).f(3).f(3);
  for (const auto& v : p->points()) e.f(v.x).f(v.y).f(v.z);
  EXPECT_EQ(got, e.b);
  std::istringstream is(str(got), std::ios::binary);
  DTIPathway back(2);
  EXPECT_EQ(DTIPathwayIO::loadPathwayBFLOAT(&back, is, true, false), 0);
  EXPECT_EQ(back.points(), p->points());
}

TEST(DTIPathwayIOBfloat, ControlPointCounts) {
  // The control count is a tenth of the points, rounded, but at least 5: 54 gives 5, 55 gives 6,
  // and 30 is lifted from 3 to 5. Pathways with fewer than five points keep their own points.
  struct Case { int n, controls; } cases[] = {{4, 4}, {30, 5}, {54, 5}, {55, 6}, {100, 10}};
  for (const Case& c : cases) {
    auto p = path(c.n);
    // 0.1 is the share of points to keep as control points, and the negative last argument means
    // that no error bound is set.
    std::unique_ptr<DTIPathway> q(DTIPathwayIO::CompressPathway(p.get(), 0.1f, -1.0f));
    EXPECT_EQ(q->getNumPoints(), c.controls) << c.n;
    const Bytes got = written(*p, true);
    // Three leading words plus three for each control point: 100 points shrink to 33 words, or 132
    // bytes.
    EXPECT_EQ(got.size(), (3u + 3u * c.controls) * 4) << c.n;
    std::istringstream is(str(got), std::ios::binary);
    DTIPathway back(2);
    ASSERT_EQ(DTIPathwayIO::loadPathwayBFLOAT(&back, is, true, false), 0);
    // The original point count is stored in the record, so reading back samples the curve at as
    // many points as went in.
    EXPECT_EQ(back.getNumPoints(), c.n);
    // Only the uncompressed short case comes back exactly. Fitted pathways return points that are
    // merely close.
    if (c.n < 5) {
      EXPECT_EQ(back.points(), p->points());
    }
  }
}

TEST(DTIPathwayIOBfloat, HelixRoundTripStaysClose) {
  auto h = helix(300);  // step about 0.25
  std::unique_ptr<DTIPathway> ctrl(DTIPathwayIO::CompressPathway(h.get(), 0.1f, -1.0f));
  ASSERT_EQ(ctrl->getNumPoints(), 30);
  // Starting from -1 makes the checks below fail if CalculateError does not fill its outputs.
  float mean = -1, rms = -1, max = -1;
  ASSERT_TRUE(DTIPathwayIO::CalculateError(ctrl.get(), h.get(), mean, rms, max));
  EXPECT_LT(max, 0.05f);
  // The mean of absolute values cannot exceed their root mean square, nor that the maximum, so a
  // wrong order would show a mix-up of the three outputs.
  EXPECT_LE(mean, rms);
  EXPECT_LE(rms, max);
  EXPECT_GT(max, 0.0f);
  // The ends of an open spline are the fitted curve's ends.
  DTIPathway back(0);
  ASSERT_TRUE(DTIPathwayIO::DecompressPathway(&back, ctrl.get(), 300, 3));
  // The interior is covered by the error check above. The end points are tested separately because
  // a wrong knot or parameter range shows up there first.
  EXPECT_LT((back.points().front() - h->points().front()).length(), 0.05f);
  EXPECT_LT((back.points().back() - h->points().back()).length(), 0.05f);

  // With an error bound, fewer control points are used while the fit stays within it.
  std::unique_ptr<DTIPathway> tight(DTIPathwayIO::CompressPathway(h.get(), 0.1f, 0.2f));
  ASSERT_TRUE(DTIPathwayIO::CalculateError(tight.get(), h.get(), mean, rms, max));
  EXPECT_LE(max, 0.2f);
  EXPECT_LT(tight->getNumPoints(), 30);
  std::unique_ptr<DTIPathway> impossible(DTIPathwayIO::CompressPathway(h.get(), 0.1f, 0.0f));
  EXPECT_EQ(impossible->getNumPoints(), 30);  // nothing fits exactly: the first fit
}

TEST(DTIPathwayIOBfloat, OwnCurveMatchesTheFitToTheBit) {
  // The sizes give 4, 10 and 25 control points by integer division. Four is the smallest number a
  // cubic curve can have.
  for (int n : {40, 100, 257}) {
    auto p = helix(n);
    std::vector<float> samples;
    // The fit takes one flat array of x, y, z triples, and samples has to stay alive while it is
    // used.
    for (const auto& v : p->points()) samples.insert(samples.end(), {v.x, v.y, v.z});
    const int k = n / 10;
    Wm5::BSplineCurveFit<float> fit(3, n, samples.data(), 3, k);
    // The control points come from the library's fit, so the comparison covers evaluation alone: a
    // difference here cannot come from the fitting step.
    std::unique_ptr<DTIPathwayIO::BSplineCurve> own =
        DTIPathwayIO::BSplineCurve::create(3, 3, fit.GetControlQuantity(), fit.GetControlData());
    ASSERT_NE(own, nullptr);
    const float h = 1.0f / static_cast<float>(n - 1);
    for (int j = 0; j <= n; ++j) {
      // Parameters run from 0 to about 1 in n - 1 steps, and one further round uses a literal a
      // third.
      const float t = j == n ? 0.3333333f : static_cast<float>(j) * h;
      float a[3], b[3];
      fit.GetPosition(t, a);
      own->GetPosition(t, b);
      // Compares bit patterns, since an equality test on floats would accept 0.0 for -0.0.
      EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << n << " " << j;
    }
  }
  // Twelve floats are four control points in three dimensions. The refused cases are degree 4,
  // which needs at least five control points, dimension 0 and degree 0.
  const float data[12] = {};
  EXPECT_EQ(DTIPathwayIO::BSplineCurve::create(3, 4, 4, data), nullptr);
  EXPECT_EQ(DTIPathwayIO::BSplineCurve::create(0, 3, 4, data), nullptr);
  EXPECT_EQ(DTIPathwayIO::BSplineCurve::create(3, 0, 4, data), nullptr);
}

TEST(DTIPathwayIOBfloat, StreamPositionIsExactAfterEachRecord) {
  std::ostringstream os(std::ios::binary);
  std::vector<std::size_t> ends;
  // The sizes mix records stored as they are, including one without points, with records long
  // enough to be compressed, so a wrong length in one would shift those after it.
  const int sizes[] = {3, 120, 1, 0, 56};
  for (bool compressed : {false, true}) {
    // Clearing the buffer also sets the write position back to 0, so the offsets collected for the
    // second format start afresh.
    os.str("");
    ends.clear();
    for (int n : sizes) {
      auto p = path(n, {1.5, 2.5, 3.5});
      ASSERT_TRUE(DTIPathwayIO::savePathwayBFLOAT(p.get(), os, compressed));
      ends.push_back(static_cast<std::size_t>(os.tellp()));
    }
    std::istringstream is(os.str(), std::ios::binary);
    for (std::size_t r = 0; r < ends.size(); ++r) {
      DTIPathway p(2);
      ASSERT_EQ(DTIPathwayIO::loadPathwayBFLOAT(&p, is, compressed, false), 0) << r;
      EXPECT_EQ(p.getNumPoints(), sizes[r]);
      // With a plain record of 3 points and 3 statistics, the position must be 14 words, or 56
      // bytes. For the last record, a reader that had run into the end of the stream would get -1
      // from tellg.
      EXPECT_EQ(static_cast<std::size_t>(is.tellg()), ends[r]) << compressed << " " << r;
    }
    DTIPathway extra(2);
    // Nothing is left at this point, which must count as a normal end and not as a corrupt record.
    EXPECT_EQ(DTIPathwayIO::loadPathwayBFLOAT(&extra, is, compressed, false), DTIPathwayIO::streamEnd);
  }
}

TEST(DTIPathwayIOBfloat, CaminoLayout) {
  BE e;
  // In this layout the first word is the point count. The second, 77 here, is not a statistic
  // count: two points still follow directly after it.
  e.f(2).f(77).f(1).f(2).f(3).f(4).f(5).f(6);
  std::istringstream is(str(e.b), std::ios::binary);
  DTIPathway p(2);
  ASSERT_EQ(DTIPathwayIO::loadPathwayBFLOAT(&p, is, false, true), 0);
  ASSERT_EQ(p.getNumPoints(), 2);
  EXPECT_EQ(p.getPointV(1), Vector3<float>(4, 5, 6));
  std::istringstream again(str(e.b), std::ios::binary);
  // The Camino layout has no compressed form, so asking for both reports the end of the stream and
  // not a misread record.
  EXPECT_EQ(DTIPathwayIO::loadPathwayBFLOAT(&p, again, true, true), DTIPathwayIO::streamEnd);
}

TEST(DTIPathwayIOBfloat, DatabaseReadersAndSelection) {
  DTIPathwayDatabase db;
  // The point counts cycle through 3, 4, 5 and 6, so equal points at the same index show that no
  // record was skipped or swapped.
  for (int i = 0; i < 25; ++i) db.addPathway(path(3 + i % 4, {static_cast<double>(i)}).release());
  std::ostringstream os(std::ios::binary);
  ASSERT_TRUE(DTIPathwayIO::saveDatabaseBFLOAT(&db, os, nullptr, false, false));
  const std::string all = os.str();

  std::istringstream is0(all, std::ios::binary);
  // A limit of 0 still returns a database with the default algorithm headers, while -1 below reads
  // to the end.
  std::unique_ptr<DTIPathwayDatabase> none(DTIPathwayIO::loadDatabaseBFLOAT(is0, 0, false, false));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->getNumFibers(), 0);
  ASSERT_EQ(none->getNumAlgorithms(), 3);
  EXPECT_EQ(none->getPathAlgorithmHeader(0)->getName(), "STT");
  EXPECT_EQ(none->getPathAlgorithmHeader(1)->getName(), "TEND");

  std::istringstream is1(all, std::ios::binary);
  std::unique_ptr<DTIPathwayDatabase> whole(DTIPathwayIO::loadDatabaseBFLOAT(is1, -1, false, false));
  ASSERT_EQ(whole->getNumFibers(), 25);
  EXPECT_EQ(whole->getPathway(24)->getAlgorithmID(), 2);
  // The single statistic written with each pathway is passed over on reading: the database has no
  // header that could describe it.
  EXPECT_EQ(whole->getPathway(24)->getNumPathStatistics(), 0);
  EXPECT_EQ(whole->getPathway(6)->points(), db.getPathway(6)->points());

  std::istringstream is2(all, std::ios::binary);
  DTIPathwayDatabase portions;
  // All three calls share one stream, which has to stay at the next record between them. The last
  // call finds only 5 of the 10 it asked for and returns that number.
  EXPECT_EQ(DTIPathwayIO::loadAndAppendDatabaseBFLOAT(&portions, is2, 10, false, false), 10);
  EXPECT_EQ(DTIPathwayIO::loadAndAppendDatabaseBFLOAT(&portions, is2, 10, false, false), 10);
  EXPECT_EQ(DTIPathwayIO::loadAndAppendDatabaseBFLOAT(&portions, is2, 10, false, false), 5);
  ASSERT_EQ(portions.getNumFibers(), 25);
  EXPECT_EQ(portions.getPathway(9)->getPathwayID(), 9);
  // Pathway ids start again at 0 with each portion, so the list index and the id differ from the
  // second portion on.
  EXPECT_EQ(portions.getPathway(10)->getPathwayID(), 0);
  EXPECT_EQ(portions.getPathway(19)->getPathwayID(), 9);
  EXPECT_EQ(portions.getPathway(21)->points(), db.getPathway(21)->points());

  DTIPathwaySelection sel(25, false);
  sel.setSelected(3, true);
  sel.setSelected(20, true);
  std::ostringstream os2(std::ios::binary);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(DTIPathwayIO::saveDatabaseBFLOAT(&db, os2, &sel, true, true));
  const std::string out = testing::internal::GetCapturedStdout();
  // rfind with position 0 can match only at the start, so nothing may be printed before this
  // message.
  EXPECT_EQ(out.rfind("Saving pathways in lossy BSpline compressed format...\n", 0), 0u);
  EXPECT_NE(out.find("100.00%\r\n"), std::string::npos);
  std::istringstream is3(os2.str(), std::ios::binary);
  std::unique_ptr<DTIPathwayDatabase> picked(DTIPathwayIO::loadDatabaseBFLOAT(is3, -1, true, false));
  ASSERT_EQ(picked->getNumFibers(), 2);
  // Exact equality holds although the file is compressed, because pathway 20 has 3 points and is
  // stored as it is. Pathway 3 has 6 points and goes through the fit.
  EXPECT_EQ(picked->getPathway(1)->points(), db.getPathway(20)->points());
}

TEST(DTIPathwayIOBfloat, Segments) {
  auto p = path(10);
  const std::string rec = str(written(*p, false));
  // Both ends are inclusive and -1 leaves an end open: {2, 4} keeps points 2, 3 and 4, and {7, -1}
  // keeps 7 to 9.
  struct Case { short first, last; int status; std::vector<int> kept; } cases[] = {
      {2, 4, 0, {2, 3, 4}}, {-1, -1, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {7, -1, 0, {7, 8, 9}},
      {-1, 1, 0, {0, 1}},   {0, 12, -1, {}},                              {5, 3, -1, {}},
      // The segment must lie inside the record: b = n and a = n are refused.
      {9, 9, 0, {9}},       {0, 10, -1, {}},                              {10, -1, -1, {}},
      {10, 10, -1, {}},     {-1, 10, -1, {}}};
  for (const Case& c : cases) {
    std::istringstream is(rec, std::ios::binary);
    DTIPathway seg(2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(DTIPathwayIO::loadPathwaySegmentBFLOAT(&seg, is, c.first, c.last, false), c.status);
    // The capture is ended before the continue below, because GoogleTest allows only one active
    // capture per stream.
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.status != 0) {
      EXPECT_NE(err.find("isLE: 1\nnumPoints: 10\np1: "), std::string::npos) << err;
      EXPECT_NE(err.find("Unable to load pathway segment.\n"), std::string::npos);
      continue;
    }
    ASSERT_EQ(seg.getNumPoints(), static_cast<int>(c.kept.size())) << c.first << " " << c.last;
    for (std::size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(seg.getPointV(static_cast<int>(i)), p->getPointV(c.kept[i]));
  }
  std::istringstream empty("");
  DTIPathway seg(2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(DTIPathwayIO::loadPathwaySegmentBFLOAT(&seg, empty, 0, 1, false), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: We have reached the end of the pathway file...perhaps prematurely.\n");
}

// Counts that are not finite whole numbers, or larger than the data, are
// refused with a message; the stream is left failed so a loop stops.
TEST(DTIPathwayIOBfloat, CorruptCountsAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The words start with the statistic count, the point count and, when compressed, the control
  // count. Most cases damage one of these. In "huge expansion" all 15 words for the five control
  // points are present, so only the claimed million points can give it away.
  struct Case { const char* what; std::vector<float> words; bool compressed, camino; } cases[] = {
      {"NaN statistic count", {nan, 1, 0, 0, 0}, false, false},
      {"infinite point count", {0, inf, 0, 0, 0}, false, false},
      {"negative point count", {0, -1, 0, 0, 0}, false, false},
      {"fractional point count", {0, 1.5f, 0, 0, 0}, false, false},
      {"huge point count", {0, 3.0e7f, 0, 0, 0}, false, false},
      {"more points than data", {0, 1.0e6f, 0, 0, 0}, false, false},
      {"more statistics than data", {1.0e6f, 1, 0, 0, 0}, false, false},
      {"one point, five control points", {0, 1, 5, 0, 0, 0}, true, false},
      {"NaN control count", {0, 10, nan}, true, false},
      {"huge expansion", {0, 1.0e6f, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, false},
      {"huge Camino count", {1.0e9f, 0}, false, true},
      {"record cut inside a word", {0}, false, false},
  };
  for (const Case& c : cases) {
    BE e;
    for (float w : c.words) e.f(w);
    std::string bytes = str(e.b);
    // Two bytes after a whole word make the point count unreadable, which must count as corrupt
    // and not as the end of the stream.
    if (std::string(c.what) == "record cut inside a word") bytes += "\x3f\x80";
    std::istringstream is(bytes, std::ios::binary);
    DTIPathway p(2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(DTIPathwayIO::loadPathwayBFLOAT(&p, is, c.compressed, c.camino), DTIPathwayIO::streamCorrupt) << c.what;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Corrupt pathway record"), std::string::npos) << c.what;
    // No partly read points may remain in the caller's pathway.
    EXPECT_EQ(p.getNumPoints(), 0) << c.what;
    EXPECT_EQ(DTIPathwayIO::loadPathwayBFLOAT(&p, is, c.compressed, c.camino), DTIPathwayIO::streamEnd) << c.what;

    // A fresh stream is needed because the first one was left failed. The database loader gives up
    // the whole load on the first corrupt record.
    std::istringstream again(bytes, std::ios::binary);
    testing::internal::CaptureStderr();
    std::unique_ptr<DTIPathwayDatabase> db(DTIPathwayIO::loadDatabaseBFLOAT(again, -1, c.compressed, c.camino));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(db, nullptr) << c.what;
  }
}
