// The float-stream database readers read ahead in large pieces; afterwards the
// stream must stand exactly where a record-by-record read of the same records
// leaves it, with the same end-of-file and failure flags, so that a caller
// reading a file a portion at a time (the scorer) goes on at the right record.
#include "ByteOrder.h"
#include "DTIPathwayIO.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <streambuf>

namespace {

std::unique_ptr<DTIPathway> path(int n, int stats) {
  auto p = std::make_unique<DTIPathway>(0);
  for (int i = 0; i < n; ++i)
    p->append(Vector3<float>(0.25f * i - 3.0f, std::sin(0.01f * i) * 40.0f, 1.0f + 0.001f * i));
  p->initializePathStatistics(stats, nullptr, false);
  for (int s = 0; s < stats; ++s) p->setPathStatistic(s, 0.5 * s - 1);
  return p;
}

// Records of many sizes; uncompressed, one of them larger than a read-ahead
// piece (1 MiB).
std::string stream(bool compressed, bool cutLast) {
  DTIPathwayDatabase db;
  const int sizes[] = {3, 120, 1, 0, 56, compressed ? 2000 : 100000, 7, 4, 300, 2};
  int s = 0;
  for (int n : sizes) db.addPathway(path(n, s++ % 3).release());
  std::ostringstream os(std::ios::binary);
  EXPECT_TRUE(DTIPathwayIO::saveDatabaseBFLOAT(&db, os, nullptr, compressed, false));
  std::string bytes = os.str();
  if (cutLast) bytes.resize(bytes.size() - 5);
  return bytes;
}

struct Outcome {
  std::vector<std::vector<Vector3<float>>> points;
  int status = 0;
  long long pos = -1;
  bool eof = false, fail = false;
};

Outcome afterBulk(std::istream& is, int count, bool compressed) {
  Outcome o;
  DTIPathwayDatabase db;
  testing::internal::CaptureStderr();
  o.status = DTIPathwayIO::loadAndAppendDatabaseBFLOAT(&db, is, count, compressed, false);
  testing::internal::GetCapturedStderr();
  for (int i = 0; i < db.getNumFibers(); ++i) o.points.push_back(db.getPathway(i)->points());
  o.eof = is.eof();
  o.fail = is.fail();
  o.pos = static_cast<long long>(is.tellg());
  return o;
}

// The same records one call each, reading exactly their bytes.
Outcome afterExact(std::istream& is, int count, bool compressed) {
  Outcome o;
  testing::internal::CaptureStderr();
  for (int j = 0; count < 0 || j < count; ++j) {
    DTIPathway p(2);
    const int status = DTIPathwayIO::loadPathwayBFLOAT(&p, is, compressed, false);
    if (status == DTIPathwayIO::streamEnd) break;
    if (status != 0) {
      o.status = -1;
      break;
    }
    o.points.push_back(p.points());
    ++o.status;
  }
  testing::internal::GetCapturedStderr();
  o.eof = is.eof();
  o.fail = is.fail();
  o.pos = static_cast<long long>(is.tellg());
  return o;
}

void expectSame(const Outcome& bulk, const Outcome& exact, const std::string& what) {
  EXPECT_EQ(bulk.status, exact.status) << what;
  EXPECT_EQ(bulk.points, exact.points) << what;
  EXPECT_EQ(bulk.eof, exact.eof) << what;
  EXPECT_EQ(bulk.fail, exact.fail) << what;
  EXPECT_EQ(bulk.pos, exact.pos) << what;
}

// A stream buffer over a string that cannot seek, as a pipe cannot.
class NoSeekBuf : public std::streambuf {
 public:
  explicit NoSeekBuf(std::string s) : _s(std::move(s)) { setg(_s.data(), _s.data(), _s.data() + _s.size()); }

 private:
  std::string _s;
};

}  // namespace

TEST(DTIFloatRecordReader, PortionsLeaveTheStreamWhereExactReadsWould) {
  for (bool compressed : {false, true}) {
    for (bool cut : {false, true}) {
      const std::string bytes = stream(compressed, cut);
      for (int count : {1, 3, 5, 6, 9, 10, 11, -1}) {
        std::istringstream a(bytes, std::ios::binary), b(bytes, std::ios::binary);
        const std::string what = std::to_string(compressed) + " cut " + std::to_string(cut) + " count " +
                                 std::to_string(count);
        expectSame(afterBulk(a, count, compressed), afterExact(b, count, compressed), what);
        // The next portion goes on from there.
        expectSame(afterBulk(a, 4, compressed), afterExact(b, 4, compressed), what + " then 4");
      }
    }
  }
}

// Files are read the way the scorer reads them: a new stream for each
// portion, placed where the last portion ended.
TEST(DTIFloatRecordReader, FilePortionsResumeAtTheNextRecord) {
  kelvane::test::TempDir dir;
  const std::string file = dir.file("paths.Bfloat");
  const std::string bytes = stream(false, false);
  std::ofstream(file, std::ios::binary) << bytes;
  std::istringstream whole(bytes, std::ios::binary);
  const Outcome all = afterExact(whole, -1, false);
  ASSERT_EQ(all.status, 10);

  std::vector<std::vector<Vector3<float>>> got;
  long long at = 0;
  bool ended = false;
  for (int round = 0; round < 10 && !ended; ++round) {
    std::ifstream is(file, std::ios::binary);
    is.seekg(at);
    const Outcome o = afterBulk(is, 3, false);
    got.insert(got.end(), o.points.begin(), o.points.end());
    ended = o.eof || o.fail || o.status < 3;
    at = o.pos;
  }
  EXPECT_EQ(got, all.points);
}

TEST(DTIFloatRecordReader, StreamsThatCannotSeekAreReadExactly) {
  for (bool compressed : {false, true}) {
    const std::string bytes = stream(compressed, false);
    NoSeekBuf buf(bytes);
    std::istream is(&buf);
    std::istringstream ref(bytes, std::ios::binary);
    const Outcome exact = afterExact(ref, 4, compressed);
    Outcome bulk = afterBulk(is, 4, compressed);
    EXPECT_EQ(bulk.status, 4);
    EXPECT_EQ(bulk.points, exact.points);
    bulk = afterBulk(is, -1, compressed);
    EXPECT_EQ(bulk.status, 6);
    EXPECT_TRUE(is.eof());
  }
}

// A count larger than what is left is refused before anything is allocated
// for it, also when the read-ahead holds the whole (small) file.
TEST(DTIFloatRecordReader, CountsBeyondTheDataAreRefusedWhateverTheReadAhead) {
  std::string bytes = stream(false, false);
  unsigned char word[4];
  kelvane::storeBE<float>(word, 16000000.0f);  // within the sane bound, far beyond the data
  std::string claim = bytes;
  claim.append("\0\0\0\0", 4);
  claim.append(reinterpret_cast<const char*>(word), 4);
  claim.append(24, '\0');
  std::istringstream is(claim, std::ios::binary);
  DTIPathwayDatabase db;
  testing::internal::CaptureStderr();
  EXPECT_EQ(DTIPathwayIO::loadAndAppendDatabaseBFLOAT(&db, is, -1, false, false), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Corrupt pathway record in float stream: the file ends inside a record"), std::string::npos)
      << err;
  EXPECT_EQ(db.getNumFibers(), 10);
  EXPECT_TRUE(is.fail());
}

// A point that is not finite, as stored or once a compressed record is
// expanded, makes its record corrupt whatever the layout and the read-ahead:
// the message names the byte where the record begins, no pathway of it is
// kept, and the records before it are.
TEST(DTIFloatRecordReader, PointsThatAreNotFiniteMakeTheRecordCorrupt) {
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  for (bool compressed : {false, true}) {
    for (float v : bad) {
      DTIPathwayDatabase db;
      db.addPathway(path(30, 1).release());
      auto second = path(30, 0);
      // The second record: its point (a control point when compressed) 2.
      std::ostringstream first(std::ios::binary);
      ASSERT_TRUE(DTIPathwayIO::saveDatabaseBFLOAT(&db, first, nullptr, compressed, false));
      db.addPathway(second.release());
      db.addPathway(path(12, 2).release());
      std::ostringstream os(std::ios::binary);
      ASSERT_TRUE(DTIPathwayIO::saveDatabaseBFLOAT(&db, os, nullptr, compressed, false));
      std::string bytes = os.str();
      const std::size_t at = first.str().size();
      const std::size_t point = at + (compressed ? 12 : 8) + 2 * 12 + 4;
      kelvane::storeBE<float>(reinterpret_cast<unsigned char*>(&bytes[point]), v);
      for (bool readAhead : {true, false}) {
        SCOPED_TRACE(std::string(compressed ? "compressed" : "plain") + ", " + std::to_string(v) +
                     (readAhead ? ", read ahead" : ", exact"));
        std::istringstream is(bytes, std::ios::binary);
        DTIPathwayDatabase got;
        testing::internal::CaptureStderr();
        int status = 0;
        if (readAhead) {
          status = DTIPathwayIO::loadAndAppendDatabaseBFLOAT(&got, is, -1, compressed, false);
        } else {
          for (int k = 0; k < 3 && status == 0; ++k) {
            auto p = std::make_unique<DTIPathway>(2);
            status = DTIPathwayIO::loadPathwayBFLOAT(p.get(), is, compressed, false);
            if (status == 0) got.addPathway(p.release());
          }
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, readAhead ? -1 : DTIPathwayIO::streamCorrupt);
        EXPECT_EQ(got.getNumFibers(), 1);
        EXPECT_NE(err.find("Corrupt pathway record in float stream: the record at byte " + std::to_string(at) +
                           ": point "),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find(" has a coordinate that is not finite\n"), std::string::npos) << err;
      }
    }
  }
}
