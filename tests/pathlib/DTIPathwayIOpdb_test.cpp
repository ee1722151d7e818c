/*
 * Checks the binary pathway database file, whose offset table at the end points to each record,
 * against bytes built from the layout. A fixture makes the database in memory, and matching byte
 * builders make the file it should produce. Saving, loading and appending are compared with those
 * bytes, and damaged copies are fed to the readers. The fixture and the byte builders use the same
 * formulas, so a change to one needs the same change in the other. Refused or interrupted writes
 * must leave the old file as it was.
 */
#include "DTIPathwayIO.h"
#include "DamagedDatabase.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

using kelvane::test::TempDir;
using kelvane::test::readFileBytes;
using kelvane::test::writeFileBytes;

namespace {

using Bytes = std::vector<unsigned char>;

// Little-endian byte assembly for the expected files, written out field by
// field from the file layout.
struct LE {
  // Grows at the end, so its size is also the offset of the next field.
  Bytes b;
  // The value is made unsigned before shifting, so negative numbers come out in two's complement:
  // -1 becomes four FF bytes.
  LE& i32(std::int32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF)); return *this; }
  LE& u64(std::uint64_t v) { for (int i = 0; i < 8; ++i) b.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF)); return *this; }
  LE& f64(double d) { std::uint64_t u; std::memcpy(&u, &d, 8); return u64(u); }
  // Names fill a field of fixed width, padded with zeros. The text must not be longer than the
  // field, as the copy uses the text's own length.
  LE& name(const char* s, std::size_t field) { Bytes f(field, 0); std::memcpy(f.data(), s, std::strlen(s)); b.insert(b.end(), f.begin(), f.end()); return *this; }
  LE& zeros(std::size_t n) { b.insert(b.end(), n, 0); return *this; }
};

// The fixture database: S = 2 ("Length" per point, "Score" per pathway),
// A = 1, two pathways.
struct Fixture {
  // Owns the headers and pathways. It is passed to make() as well, so it has to hold its headers
  // before the first pathway is built.
  DTIPathwayDatabase db;
  // With 0 pathways the fixture has headers only, which suits tests of empty files or tests that
  // add their own pathways. The algorithm header is needed for saving, and a voxel size of 2 gives
  // the half voxel of 1 found in the expected offsets.
  Fixture(int numPathways = 2) {
    db.addStatisticHeader(new DTIPathwayStatisticHeader("Length", "Cumulative", true, 0));
    db.addStatisticHeader(new DTIPathwayStatisticHeader("Score", "NA", false, 1));
    db.addAlgorithmHeader(new DTIPathwayAlgorithmHeader("Velquist"));
    const double voxel[3] = {2, 2, 2};
    db.setVoxelSize(voxel);
    for (int k = 0; k < numPathways; ++k) db.addPathway(make(k));
  }
  // Even k gives two points and seed index 1, odd k one point and seed index 0, so the seed index
  // lies within the pathway. For k = 1 this means the point (11, 2, 3), path statistics 11.5 and
  // -4, and a point value of 1.25.
  DTIPathway* make(int k) {
    auto* p = new DTIPathway(3);
    p->setSeedPointIndex(k % 2 == 0 ? 1 : 0);
    const int n = k % 2 == 0 ? 2 : 1;
    for (int j = 0; j < n; ++j) p->append(Vector3<float>(1.0f + 3 * j + 10 * k, 2.0f + 3 * j, 3.0f + 3 * j));
    p->initializePathStatistics(2, db.getStatisticHeaders(), true);
    p->setPathStatistic(0, 10.5 + k);
    p->setPathStatistic(1, -2.0 * (k + 1));
    // Only statistic 0 is per point, so only that column gets values here and in the file.
    for (int j = 0; j < n; ++j) p->setPointStatistic(j, 0, 0.25 + 0.5 * j + k);
    return p;
  }
};

// Builds everything up to, but not including, the pathway count. S may be at most 2, as the name
// table has two rows. Other values of A and version let tests make headers that are well formed
// but unusual.
Bytes headerPartWith(const double xform[16], int S = 2, int A = 1, int version = 2) {
  LE e;
  // The length counts the whole header with this word: 4 + 128 for the matrix, 4 for S, 4 for A
  // and 4 for the version make 144. Two statistics and one algorithm bring it to 1716.
  e.i32(144 + 528 * S + 516 * A);
  for (int i = 0; i < 16; ++i) e.f64(xform[i]);
  e.i32(S);
  const char* names[2][2] = {{"Length", "Cumulative"}, {"Score", "NA"}};
  for (int s = 0; s < S; ++s) {
    // One statistic entry takes 12 + 510 + 2 + 4 = 528 bytes. The two zeros bring the last number
    // to a multiple of four. The second number marks a per-point statistic, which is 1 for the
    // first entry alone.
    e.i32(1).i32(s == 0 ? 1 : 0).i32(1).name(names[s][0], 255).name(names[s][1], 255).zeros(2).i32(s);
  }
  e.i32(A);
  // The name field of 255 and 261 zero bytes add up to the 516 bytes of an algorithm entry.
  for (int a = 0; a < A; ++a) e.name("Velquist", 255).zeros(261);
  e.i32(version);
  return e.b;
}

// An identity matrix with the translation in the last column, which in row-major order means
// elements 3, 7 and 11.
Bytes headerPart(const double translation[3], int S = 2, int A = 1, int version = 2) {
  double xform[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) xform[4 * r + c] = c == 3 && r < 3 ? translation[r] : (r == c ? 1.0 : 0.0);
  return headerPartWith(xform, S, A, version);
}

// The records of the fixture's pathways k = first..first+count-1.
Bytes record(int k, int extraHeaderBytes = 0) {
  // Has to repeat the choice made in Fixture::make, or the record would no longer describe the
  // same pathway.
  const int n = k % 2 == 0 ? 2 : 1;
  LE e;
  // 28 is the number of header bytes after this first word: three 4-byte numbers and two 8-byte
  // statistics. Record 0 is therefore 4 + 28 + 48 + 16 = 96 bytes long and record 1 is 64.
  e.i32(28 + extraHeaderBytes).i32(n).i32(3).i32(k % 2 == 0 ? 1 : 0).f64(10.5 + k).f64(-2.0 * (k + 1));
  // Additional header bytes stand between the statistics and the points and are counted in the
  // length word.
  e.zeros(static_cast<std::size_t>(extraHeaderBytes));
  // All coordinates come first and then all per-point values, not point by point.
  for (int j = 0; j < n; ++j) e.f64(1.0 + 3 * j + 10 * k).f64(2.0 + 3 * j).f64(3.0 + 3 * j);
  for (int j = 0; j < n; ++j) e.f64(0.25 + 0.5 * j + k);
  return e.b;
}

// The layout is header, pathway count, records and then one 8-byte offset per record. For two
// pathways the records start at 1720 and 1816, the table at 1880, and the file ends at 1896.
Bytes goldenFile(int numPathways, const double translation[3], int extraHeaderBytes = 0) {
  Bytes out = headerPart(translation);
  LE count;
  count.i32(numPathways);
  out.insert(out.end(), count.b.begin(), count.b.end());
  LE table;
  for (int k = 0; k < numPathways; ++k) {
    // Taken before the record is added, so that it is the offset of the record's first byte from
    // the start of the file.
    table.u64(out.size());
    Bytes r = record(k, extraHeaderBytes);
    out.insert(out.end(), r.begin(), r.end());
  }
  out.insert(out.end(), table.b.begin(), table.b.end());
  return out;
}

// Saving also changes acpc in the caller's array, so a second save with the same array would start
// from the raised values.
Bytes saveToBytes(DTIPathwayDatabase& db, double* acpc) {
  std::ostringstream os(std::ios::binary);
  EXPECT_TRUE(DTIPathwayIO::saveDatabasePDB(&db, os, acpc, nullptr));
  const std::string s = os.str();
  return Bytes(s.begin(), s.end());
}

// Returns null when the file is refused. Without acpc and voxel the points come back with the
// file's transform applied.
std::unique_ptr<DTIPathwayDatabase> loadBytes(const Bytes& b, double* acpc = nullptr, double* voxel = nullptr) {
  std::istringstream is(std::string(b.begin(), b.end()), std::ios::binary);
  return std::unique_ptr<DTIPathwayDatabase>(DTIPathwayIO::loadDatabasePDB(is, false, acpc, voxel));
}

std::int32_t i32At(const Bytes& b, std::size_t at) {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return static_cast<std::int32_t>(u);
}

// Overwrites in place and keeps the length, so the offsets elsewhere in the file stay as they
// were. There is no bounds check: at + 3 must lie inside the bytes.
void putI32(Bytes& b, std::size_t at, std::int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
}

// The translation stored for acpc {10, 20, 30} and voxel size 2: each value plus half a voxel,
// negated, as in -(10 + 1) = -11.
constexpr double acpcRaised[3] = {-11, -21, -31};
// Header length for two statistics and one algorithm, 144 + 2 * 528 + 516. It is also the offset
// of the pathway count, so the first record starts at H + 4.
constexpr std::size_t H = 1716;

}  // namespace

TEST(DTIPathwayIOpdb, WritesTheGoldenFile) {
  Fixture f;
  double acpc[3] = {10, 20, 30};
  const Bytes written = saveToBytes(f.db, acpc);
  // The writer adds half a voxel to the caller's offset and stores the negated sum in the matrix.
  EXPECT_EQ(acpc[0], 11);
  EXPECT_EQ(acpc[1], 21);
  EXPECT_EQ(acpc[2], 31);
  // Comparing sizes first gives a short message when the lengths differ, before the full byte
  // comparison.
  const Bytes expect = goldenFile(2, acpcRaised);
  ASSERT_EQ(written.size(), expect.size());
  EXPECT_EQ(i32At(written, 0), 1716);
  EXPECT_EQ(i32At(written, H + 4), 28);  // R of the first record
  EXPECT_EQ(written, expect);
}

TEST(DTIPathwayIOpdb, EmptyDatabaseIsHeaderAndCount) {
  Fixture f(0);
  f.db.addAlgorithmHeader(new DTIPathwayAlgorithmHeader("STAT"));
  // -1 marks a voxel size that was not set. There is then no half voxel to add, so the stored
  // translation is exactly -10.
  const double unset[3] = {-1, -1, -1};
  f.db.setVoxelSize(unset);
  double acpc[3] = {10, 20, 30};
  const Bytes written = saveToBytes(f.db, acpc);
  // The second algorithm adds another 516 bytes. With no pathways the file ends after the count,
  // as the offset table has no entries.
  EXPECT_EQ(written.size(), 144u + 2 * 528 + 2 * 516 + 4);
  EXPECT_EQ(acpc[0], 10);  // unset voxel sizes leave acpc alone
  double tx;
  // Skips the 4-byte length and three matrix elements to reach the x translation. The plain copy
  // of eight bytes reads the number in the host's byte order, which must be little-endian here.
  std::memcpy(&tx, written.data() + 4 + 3 * 8, 8);
  EXPECT_EQ(tx, -10);
  std::unique_ptr<DTIPathwayDatabase> back = loadBytes(written);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->getNumFibers(), 0);
  EXPECT_EQ(back->getNumAlgorithms(), 2);
  // The thresholds are set up on loading even when there are no values to take them from, one for
  // each statistic.
  EXPECT_EQ(back->getNumStatisticThresholds(), 2);
}

TEST(DTIPathwayIOpdb, WriterWithoutAlgorithmHeaderWritesNothing) {
  DTIPathwayDatabase db;
  std::ostringstream os;
  testing::internal::CaptureStderr();
  // The check has to come before the first byte is written, as the empty stream below shows.
  EXPECT_FALSE(DTIPathwayIO::saveDatabasePDB(&db, os, nullptr, nullptr));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERROR: Missing algorithm header information in database.\nCannot open database for writing...\n"),
            std::string::npos);
  EXPECT_TRUE(os.str().empty());
}

TEST(DTIPathwayIOpdb, ReadsBackWithAndWithoutOffset) {
  const Bytes file = goldenFile(2, acpcRaised);
  double acpc[3] = {10, 20, 30};
  double voxel[3] = {2, 2, 2};
  testing::internal::CaptureStderr();
  // The offset and half a voxel cancel the stored translation: -11 + 10 + 1 = 0. Points therefore
  // keep their stored values, and the printed first row ends in 0.
  std::unique_ptr<DTIPathwayDatabase> db = loadBytes(file, acpc, voxel);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(db, nullptr);
  EXPECT_NE(err.find("Pathway Transform  (to mm):\n1, 0, 0, 0, \n"), std::string::npos) << err;
  EXPECT_NE(err.find("Finished loading pathways.\n"), std::string::npos);
  ASSERT_EQ(db->getNumFibers(), 2);
  DTIPathway* p0 = db->getPathway(0);
  EXPECT_EQ(p0->getPointV(1), Vector3<float>(4, 5, 6));
  EXPECT_EQ(p0->getAlgorithmID(), 3);
  EXPECT_EQ(p0->getSeedPointIndex(), 1);
  EXPECT_EQ(p0->getPathStatistic(0), 10.5);
  EXPECT_EQ(p0->getPathStatistic(1), -2.0);
  EXPECT_EQ(p0->getPointStatistic(1, 0), 0.75);
  // Score is a per-pathway statistic, so its per-point column stays empty.
  EXPECT_EQ(p0->getNumPointStatisticValues(1), 0);
  EXPECT_EQ(db->getPathway(1)->getPathwayID(), 1);
  // The thresholds span the values that were loaded: 10.5 and 11.5 for the first statistic, -4 and
  // -2 for the second.
  EXPECT_FLOAT_EQ(db->getPathStatistic(0)->_lower, 10.5f);
  EXPECT_FLOAT_EQ(db->getPathStatistic(0)->_upper, 11.5f);
  EXPECT_FLOAT_EQ(db->getPathStatistic(1)->_lower, -4.0f);

  testing::internal::CaptureStderr();
  db = loadBytes(file);
  err = testing::internal::GetCapturedStderr();
  ASSERT_NE(db, nullptr);
  EXPECT_NE(err.find("Pathway Transform  (to AcPc):\n"), std::string::npos);
  // With no offset given, the file's own translation is applied, so the same point ends up at (-7,
  // -16, -25).
  EXPECT_EQ(db->getPathway(0)->getPointV(1), Vector3<float>(4 - 11, 5 - 21, 6 - 31));
}

// A load large enough for the shared blocks (points and per-point values
// streamed into them, four points at a time) places every point as the
// record formula does and keeps every value to the bit, whether the file's
// transform only translates or also rotates, for finite coordinates of every
// kind; the same files with coordinates that place no finite point (beyond
// the float range, infinite, NaN) are refused, naming the pathway and point.
TEST(DTIPathwayIOpdb, WholeFileLoadsKeepTheRecordFormula) {
  const double translation[16] = {1, 0, 0, -11.5, 0, 1, 0, 21, 0, 0, 1, -0.25, 0, 0, 0, 1};
  // A proper rotation with all three axes mixed or moved, so swapped rows or columns would give
  // different points.
  const double rotation[16] = {0.36, 0.48, -0.8, 10, -0.8, 0.6, 0, -5, 0.48, 0.64, 0.6, 2.5, 0, 0, 0, 1};
  // These reach the edges of double and float: signed zeros, values that vanish when narrowed to
  // float, one that becomes a subnormal float, and a large one that still fits.
  const double finiteSpecial[] = {0.0, -0.0, 4.9e-324, -1e-310, 1e30, -2.5e-40, 1e-300};
  // 1e300 is finite as a double but beyond the float range, so it can only be noticed after the
  // point has been transformed and narrowed.
  const double nonFiniteSpecial[] = {0.0, -0.0, 4.9e-324, -1e-310, 1e300, std::numeric_limits<double>::infinity(),
                                     std::nan("")};
  for (const double* special : {finiteSpecial, nonFiniteSpecial})
  for (const double* m : {translation, rotation}) {
    // 500 records of 60 to 99 points: more than a small load's heap takes.
    std::vector<std::vector<double>> coords, values;
    Bytes file = headerPartWith(m);
    LE count;
    count.i32(500);
    file.insert(file.end(), count.b.begin(), count.b.end());
    LE table;
    for (int k = 0; k < 500; ++k) {
      // The lengths vary between 60 and 99, so the boundaries between pathways do not fall at
      // regular places in a shared block.
      const int n = 60 + (k * 7) % 40;
      coords.emplace_back();
      values.emplace_back();
      LE r;
      r.i32(28).i32(n).i32(3).i32(k % n).f64(k * 0.5).f64(-k);
      for (int c = 0; c < 3 * n; ++c) {
        // Special values are scattered over pathways and axes. In pathway 0, c = 53 picks entry 4,
        // which is 1e300 in the second list, on the z axis of point 17. That is why the refusal
        // names pathway 0.
        const double v = (k * 31 + c) % 53 == 0 ? special[(k + c) % 7] : (c % 3 - 1) * (k + 0.37 * c);
        coords.back().push_back(v);
        r.f64(v);
      }
      for (int j = 0; j < n; ++j) {
        values.back().push_back(0.001 * (k * 100 + j));
        r.f64(values.back().back());
      }
      table.u64(file.size());
      file.insert(file.end(), r.b.begin(), r.b.end());
    }
    file.insert(file.end(), table.b.begin(), table.b.end());
    testing::internal::CaptureStderr();
    std::unique_ptr<DTIPathwayDatabase> db = loadBytes(file);
    const std::string err = testing::internal::GetCapturedStderr();
    // Compares addresses to find out which of the two lists this round uses. A single bad
    // coordinate is enough to refuse the whole file.
    if (special == nonFiniteSpecial) {
      EXPECT_EQ(db, nullptr);
      EXPECT_NE(err.find("Cannot read pathway database: pathway 0: point "), std::string::npos) << err;
      EXPECT_NE(err.find(" has a coordinate that is not finite\n"), std::string::npos) << err;
      continue;
    }
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db->getNumFibers(), 500);
    for (int k = 0; k < 500; ++k) {
      const DTIPathway* p = db->getPathway(k);
      // Makes sure that the load really went through the shared blocks. Were the file too small
      // for them, the comparisons below would pass without testing that path.
      ASSERT_TRUE(p->points().inSharedBlock());
      ASSERT_TRUE(p->pointStatisticList(0).inSharedBlock());
      ASSERT_EQ(p->getNumPoints() * 3, static_cast<int>(coords[k].size()));
      EXPECT_EQ(p->getPathStatistic(0), k * 0.5);
      for (int j = 0; j < p->getNumPoints(); ++j) {
        const double x = coords[k][3 * j], y = coords[k][3 * j + 1], z = coords[k][3 * j + 2];
        // Computed in double and narrowed once at the end, with the terms in this order. Another
        // order or earlier narrowing could change the last bit, and the comparison is exact.
        const float want[3] = {static_cast<float>(m[0] * x + m[1] * y + m[2] * z + m[3]),
                               static_cast<float>(m[4] * x + m[5] * y + m[6] * z + m[7]),
                               static_cast<float>(m[8] * x + m[9] * y + m[10] * z + m[11])};
        const Vector3<float> got = p->getPointV(j);
        const float have[3] = {got.x, got.y, got.z};
        // Bits are compared so that 0.0 and -0.0 count as different. Two NaN values are accepted
        // whatever their bits.
        for (int a = 0; a < 3; ++a)
          ASSERT_TRUE(std::memcmp(&have[a], &want[a], 4) == 0 || (std::isnan(have[a]) && std::isnan(want[a])))
              << "pathway " << k << " point " << j << " axis " << a << ": " << have[a] << " instead of " << want[a];
        ASSERT_EQ(p->getPointStatistic(j, 0), values[k][static_cast<std::size_t>(j)]);
      }
    }
  }
}

TEST(DTIPathwayIOpdb, SkipsExtraRecordHeaderBytes) {
  // With 16 more bytes the length word is 44 instead of 28. The reader must use the stored length
  // to find the points, or it would take the padding for coordinates.
  std::unique_ptr<DTIPathwayDatabase> db = loadBytes(goldenFile(2, acpcRaised, 16));
  ASSERT_NE(db, nullptr);
  // The stored point (11, 2, 3) is moved by the file's translation, so x becomes 0.
  EXPECT_EQ(db->getPathway(1)->getPointV(0), Vector3<float>(11 - 11, 2 - 21, 3 - 31));
  EXPECT_EQ(db->getPathway(1)->getPointStatistic(0, 0), 1.25);
}

TEST(DTIPathwayIOpdb, UnusualAlgorithmCountsGiveDefaultHeaders) {
  for (int A : {0, 11}) {
    // The header holds as many entries as A says and its length agrees, so the file is well
    // formed. It is the number itself, 0 or 11, that makes the loader use its three default
    // headers.
    Bytes file = headerPart(acpcRaised, 2, A);
    LE n;
    // A pathway count of 0 completes the file, as no records or offsets follow.
    n.i32(0);
    file.insert(file.end(), n.b.begin(), n.b.end());
    testing::internal::CaptureStderr();
    std::unique_ptr<DTIPathwayDatabase> db = loadBytes(file);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(db, nullptr) << A;
    EXPECT_NE(err.find("Warning: Unusual number of algorithms. Assuming old path format; will create default "
                       "algorithm headers.\n"),
              std::string::npos);
    ASSERT_EQ(db->getNumAlgorithms(), 3);
    EXPECT_EQ(db->getPathAlgorithmHeader(2)->getName(), "STAT");
  }
}

TEST(DTIPathwayIOpdb, RecordReaderLeavesStreamAtTheNextRecord) {
  Fixture f(0);
  const Bytes file = goldenFile(2, acpcRaised);
  std::istringstream is(std::string(file.begin(), file.end()), std::ios::binary);
  // Goes straight to the first record, after the header and the count. The empty fixture supplies
  // the statistic headers that the record reader needs to know how many values to expect.
  is.seekg(static_cast<std::streamoff>(H + 4));
  std::unique_ptr<DTIPathway> p(DTIPathwayIO::loadPathwayPDB(is, &f.db, false));
  ASSERT_NE(p, nullptr);
  // The position must be 1720 + 96 = 1816, so that the next call can read record 1 without the
  // offset table.
  EXPECT_EQ(static_cast<std::size_t>(is.tellg()), H + 4 + record(0).size());
  // Reading a single record applies no transform, and the points are those stored in the file.
  EXPECT_EQ(p->getPointV(0), Vector3<float>(1, 2, 3));
  std::unique_ptr<DTIPathway> q(DTIPathwayIO::loadPathwayPDB(is, &f.db, false));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->getPointV(0), Vector3<float>(11, 2, 3));
}

// Every corruption gives a message and a null database, never a crash, a
// hang or a huge allocation (run under ASan).
TEST(DTIPathwayIOpdb, CorruptFilesAreRefused) {
  const Bytes good = goldenFile(2, acpcRaised);
  // The statistic count follows the length and the matrix, 4 + 128 = 132. The algorithm count
  // follows the statistic entries. The version is the last word of the header, at H - 4.
  const std::size_t sAt = 132, aAt = 136 + 2 * 528, rec0 = H + 4, rec1 = rec0 + record(0).size();
  struct Case { const char* what; std::size_t at; std::int32_t value; } cases[] = {
      {"negative H", 0, -5},           {"huge H", 0, 0x7fffffff},          {"small H", 0, 8},
      {"negative S", sAt, -1},         {"huge S", sAt, 0x7fffffff},        {"S off by one", sAt, 3},
      {"A of two", aAt, 2},               {"version 1", H - 4, 1},
      {"version 3", H - 4, 3},         {"negative N", H, -1},              {"huge N", H, 0x7fffffff},
      {"N of three", H, 3},            {"negative R", rec0, -4},           {"small R", rec0, 8},
      {"huge R", rec0, 0x7fffffff},    {"negative n", rec0 + 4, -1},       {"huge n", rec0 + 4, 0x7fffffff},
      {"n past table", rec1 + 4, 2},
  };
  // Each round damages one number in a fresh copy. Setting n to 2 in record 1 asks for another 32
  // bytes, which would reach past the table's start at 1880.
  for (const Case& c : cases) {
    Bytes bad = good;
    putI32(bad, c.at, c.value);
    testing::internal::CaptureStderr();
    std::unique_ptr<DTIPathwayDatabase> db = loadBytes(bad);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(db, nullptr) << c.what;
    EXPECT_NE(err.find("Cannot read pathway database"), std::string::npos) << c.what << "\n" << err;
  }
  // Goes through each shorter length, from an empty file to one that lacks just the last byte.
  // Even then the last offset is incomplete and the file is refused.
  for (std::size_t len = 0; len < good.size(); ++len) {
    testing::internal::CaptureStderr();
    std::unique_ptr<DTIPathwayDatabase> db = loadBytes(Bytes(good.begin(), good.begin() + static_cast<long>(len)));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(db, nullptr) << "truncated to " << len;
  }
}

TEST(DTIPathwayIOpdb, AppendAddsRecordsAndTable) {
  TempDir dir;
  const std::string path = dir.file("db.pdb");
  Fixture five(5);
  double acpc[3] = {10, 20, 30};
  ASSERT_TRUE(DTIPathwayIO::saveDatabaseAny(&five.db, true, path, acpc, nullptr, false));
  const Bytes before = readFileBytes(path);
  ASSERT_EQ(before, goldenFile(5, acpcRaised));

  Fixture three(0);
  // Numbering goes on at 5, so the appended pathways equal those of a fixture made with eight.
  for (int k = 5; k < 8; ++k) three.db.addPathway(three.make(k));
  ASSERT_TRUE(DTIPathwayIO::appendDatabaseFile(&three.db, path.c_str(), nullptr));
  const Bytes after = readFileBytes(path);
  // The same bytes as a file written whole with eight pathways.
  EXPECT_EQ(after, goldenFile(8, acpcRaised));
  // The count in the middle of the file has to be updated in place, as well as the records and
  // table at its end.
  EXPECT_EQ(i32At(after, H), 8);
  std::size_t recordBytes = 0;
  for (int k = 5; k < 8; ++k) recordBytes += record(k).size();
  // The new records take the place of the old table, which is written again behind them. The file
  // thus grows by the records, 64 + 96 + 64 bytes, and by three offsets of 8 bytes.
  EXPECT_EQ(after.size(), before.size() + recordBytes + 24);
  // The first five offsets are unchanged.
  EXPECT_TRUE(std::equal(before.end() - 40, before.end(), after.end() - 64));

  std::unique_ptr<DTIPathwayDatabase> back = loadBytes(after);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->getNumFibers(), 8);
  EXPECT_EQ(back->getPathway(7)->getPathStatistic(0), 17.5);
}

TEST(DTIPathwayIOpdb, RefusedAppendLeavesTheFileByteIdentical) {
  TempDir dir;
  Fixture three(3);
  // The message says which check refused the file. A count of 900 needs a table of 7200 bytes in a
  // file of 1896, and 0x7f in the sixth byte of the last offset puts it far beyond the end.
  struct Case { const char* what; Bytes file; const char* message; } cases[] = {
      {"other statistic count", headerPart(acpcRaised, 1, 1), "statistics"},
      {"version 3", headerPart(acpcRaised, 2, 1, 3), "not a version-2"},
      {"table outside", [] { Bytes b = goldenFile(2, acpcRaised); putI32(b, H, 900); return b; }(), "offset table"},
      {"offset outside", [] { Bytes b = goldenFile(2, acpcRaised); b[b.size() - 3] = 0x7f; return b; }(), "offset table"},
      {"negative count", [] { Bytes b = goldenFile(2, acpcRaised); putI32(b, H, -1); return b; }(), "reading error"},
      {"truncated", Bytes(100, 0), "too short"},
  };
  for (Case& c : cases) {
    const std::string path = dir.file("refuse.pdb");
    // Files with records are already complete, and the truncated one is meant to stay short. The
    // two bare headers still lack their pathway count, which the other branch adds.
    if (c.file.size() > H + 4 || std::string(c.what) == "truncated") {
      writeFileBytes(path, c.file);
    } else {
      Bytes b = c.file;
      LE n;
      n.i32(0);
      b.insert(b.end(), n.b.begin(), n.b.end());
      // Keeps the table entry equal to what is on disk, since the file is compared with it after
      // the refused append.
      c.file = b;
      writeFileBytes(path, b);
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(DTIPathwayIO::appendDatabaseFile(&three.db, path.c_str(), nullptr)) << c.what;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    // Refusal must happen before anything is written, so the contents are compared and not just
    // the result.
    EXPECT_EQ(readFileBytes(path), c.file) << c.what;
  }
  // Nothing to append, and a missing file.
  const std::string path = dir.file("ok.pdb");
  writeFileBytes(path, goldenFile(2, acpcRaised));
  Fixture none(0);
  testing::internal::CaptureStderr();
  // An empty database is treated as an error, so the call fails although the file itself is in
  // order.
  EXPECT_FALSE(DTIPathwayIO::appendDatabaseFile(&none.db, path.c_str(), nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Cannot append to file due to reading error or trying to append empty database.\n");
  EXPECT_EQ(readFileBytes(path), goldenFile(2, acpcRaised));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(DTIPathwayIO::appendDatabaseFile(&three.db, dir.file("missing.pdb").c_str(), nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open input file \"" + dir.file("missing.pdb") + "\"\n");
}

TEST(DTIPathwayIOpdb, AppendToHeaderOnlyFileAndSelection) {
  TempDir dir;
  const std::string path = dir.file("open.pdb");
  Fixture f(4);
  ASSERT_TRUE(DTIPathwayIO::openDatabase(&f.db, path.c_str()));
  // Opening writes only the header and a count of 0, although the database already holds four
  // pathways. The records are left to the append calls.
  EXPECT_EQ(readFileBytes(path).size(), H + 4);
  DTIPathwaySelection sel(4, false);
  sel.setSelected(1, true);
  sel.setSelected(3, true);
  ASSERT_TRUE(DTIPathwayIO::appendDatabaseFile(&f.db, path.c_str(), &sel));
  std::unique_ptr<DTIPathwayDatabase> back = loadBytes(readFileBytes(path));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->getNumFibers(), 2);
  // The selection keeps pathways 1 and 3 in their order, so the second one read back is k = 3 with
  // 10.5 + 3.
  EXPECT_EQ(back->getPathway(1)->getPathStatistic(0), 13.5);
}

TEST(DTIPathwayIOpdb, AppendingReaderChecksStatisticsAndOffsets) {
  const Bytes file = goldenFile(2, acpcRaised);
  Fixture f(1);
  double acpc[3] = {0, 0, 0};
  std::istringstream is(std::string(file.begin(), file.end()), std::ios::binary);
  testing::internal::CaptureStderr();
  // The database already has one pathway with the same two statistics, so two more make three.
  ASSERT_TRUE(DTIPathwayIO::loadAndAppendDatabasePDB(&f.db, is, true, acpc));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Matrix\n"), std::string::npos);
  EXPECT_NE(err.find("numStats: 2\nNumber of pathways: 2\npathway: 0\n"), std::string::npos) << err;
  ASSERT_EQ(f.db.getNumFibers(), 3);
  // Translation far from zero: points as stored, the file's matrix kept.
  EXPECT_EQ(f.db.getPathway(1)->getPointV(0), Vector3<float>(1, 2, 3));
  // The id is the position within the file and not in the database, where this pathway has index
  // 2.
  EXPECT_EQ(f.db.getPathway(2)->getPathwayID(), 1);
  EXPECT_TRUE(f.db.getPathway(2)->hasRAPIDModel());
  EXPECT_EQ(acpc[0], 1);  // raised by half the voxel size

  // A file with a near-zero translation is moved by the offset.
  const double zero[3] = {0, 0, 0};
  const Bytes atOrigin = goldenFile(1, zero);
  std::istringstream is2(std::string(atOrigin.begin(), atOrigin.end()), std::ios::binary);
  double offset[3] = {100, 0, 0};
  testing::internal::CaptureStderr();
  // The offset is first raised by half a voxel to (101, 1, 1). The stored point (1, 2, 3) then
  // moves to (102, 3, 4).
  ASSERT_TRUE(DTIPathwayIO::loadAndAppendDatabasePDB(&f.db, is2, false, offset));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(f.db.getPathway(3)->getPointV(0), Vector3<float>(102, 3, 4));

  Fixture other(0);
  other.db.addStatisticHeader(new DTIPathwayStatisticHeader("Extra", "NA", false, 2));
  std::istringstream is3(std::string(file.begin(), file.end()), std::ios::binary);
  testing::internal::CaptureStderr();
  // The database now has three statistics and the file two. The mismatch must be found before a
  // pathway is added.
  EXPECT_FALSE(DTIPathwayIO::loadAndAppendDatabasePDB(&other.db, is3, false, acpc));
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Number of stats of pathway file does not match database.\n"), std::string::npos);
  EXPECT_EQ(other.db.getNumFibers(), 0);

  // A corrupt record appends nothing at all.
  Bytes bad = file;
  // Damages the point count of the second record and leaves the first one intact. The reader may
  // therefore add pathways only after all records have been checked, and the database stays at
  // four.
  putI32(bad, H + 4 + record(0).size() + 4, 1000);
  std::istringstream is4(std::string(bad.begin(), bad.end()), std::ios::binary);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(DTIPathwayIO::loadAndAppendDatabasePDB(&f.db, is4, false, acpc));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(f.db.getNumFibers(), 4);
}

TEST(DTIPathwayIOpdb, LoadIntoExistingDatabase) {
  const Bytes file = goldenFile(2, acpcRaised);
  std::unique_ptr<DTIPathwayDatabase> db = loadBytes(file);
  ASSERT_NE(db, nullptr);
  std::istringstream is(std::string(file.begin(), file.end()), std::ios::binary);
  testing::internal::CaptureStderr();
  // The target must have headers that match the file. They are kept as they are and not added
  // again, so the counts below stay at 1 and 2.
  DTIPathwayDatabase* same = DTIPathwayIO::loadAndAppendDatabasePDB2(is, db.get(), false, nullptr, nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(same, db.get());
  EXPECT_EQ(db->getNumFibers(), 4);
  EXPECT_EQ(db->getNumAlgorithms(), 1);
  EXPECT_EQ(db->getNumPathStatistics(), 2);
  // The same file was loaded twice, so the value range does not widen.
  EXPECT_FLOAT_EQ(db->getPathStatistic(0)->_upper, 11.5f);

  Fixture one(0);
  one.db.clearStatisticHeaders();
  std::istringstream is2(std::string(file.begin(), file.end()), std::ios::binary);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The database pointer is also returned when the load is cancelled. The unchanged pathway count
  // is what shows that nothing was added.
  EXPECT_EQ(DTIPathwayIO::loadAndAppendDatabasePDB2(is2, &one.db, false, nullptr, nullptr), &one.db);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "The number of statistics should match in the old and new fibers. Cancelling\n");
  EXPECT_EQ(one.db.getNumFibers(), 0);
}

TEST(DTIPathwayIOpdb, SaveAnyChoosesTheFormatByName) {
  TempDir dir;
  Fixture f;
  double acpc[3] = {10, 20, 30};
  const std::string pdb = dir.file("out.pdb");
  // The old file is longer than the 1896 bytes to come, so a save that did not shorten it would
  // leave a tail behind.
  writeFileBytes(pdb, Bytes(7000, 1));
  testing::internal::CaptureStderr();
  // The second argument asks to overwrite. This format cannot be extended through this call, so
  // false gives a message and the file is replaced all the same.
  ASSERT_TRUE(DTIPathwayIO::saveDatabaseAny(&f.db, false, pdb, acpc, nullptr, false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Can only append with .Bfloat format, overwrote any previous .pdb file.\n");
  EXPECT_EQ(readFileBytes(pdb), goldenFile(2, acpcRaised));

  const std::string bfloat = dir.file("out.Bfloat");
  ASSERT_TRUE(DTIPathwayIO::saveDatabaseAny(&f.db, true, bfloat, acpc, nullptr, false));
  const std::size_t once = readFileBytes(bfloat).size();
  // Two counts, two statistics and the coordinates: 10 words for the pathway with two points and 7
  // for the one with a single point, 68 bytes together.
  EXPECT_EQ(once, (2 + 2 + 6) * 4u + (2 + 2 + 3) * 4u);
  // Here false does append: records of this format follow each other without a header or table, so
  // a second save doubles the file.
  ASSERT_TRUE(DTIPathwayIO::saveDatabaseAny(&f.db, false, bfloat, acpc, nullptr, false));
  EXPECT_EQ(readFileBytes(bfloat).size(), 2 * once);

  // ".SBfloat" is found before the .pdb default applies: a compressed stream.
  const std::string sb = dir.file("x.SBfloat.pdb");
  ASSERT_TRUE(DTIPathwayIO::saveDatabaseAny(&f.db, true, sb, acpc, nullptr, false));
  const Bytes sbBytes = readFileBytes(sb);
  // Compressed records have three leading words and no statistics. With two points and one, both
  // are below the size for fitting and keep their own points.
  ASSERT_EQ(sbBytes.size(), (3 + 6) * 4u + (3 + 3) * 4u);
  EXPECT_EQ(sbBytes[0], 0);  // statistic count 0
}

TEST(DTIPathwayIOpdb, FailedSavesKeepTheOldFile) {
  TempDir dir;
  const std::string pdb = dir.file("keep.pdb");
  const Bytes old(3000, 7);
  writeFileBytes(pdb, old);
  DTIPathwayDatabase noAlgorithm;
  testing::internal::CaptureStderr();
  // Fails for want of an algorithm header, which must be noticed before the existing file is
  // touched.
  EXPECT_FALSE(DTIPathwayIO::saveDatabaseAny(&noAlgorithm, true, pdb, nullptr, nullptr, false));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(readFileBytes(pdb), old);
  testing::internal::CaptureStderr();
  Fixture f;
  EXPECT_FALSE(DTIPathwayIO::saveDatabaseAny(&f.db, true, dir.file("no/such/dir.pdb"), nullptr, nullptr, false));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot open output file"), std::string::npos);

  // A write that fails part way (file size limit) leaves the old file whole.
  Fixture big(2000);
  // The size limit is set in a child process because a lowered hard limit cannot normally be
  // raised again and would affect the tests that follow.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Without this the signal would end the child at the limit. When it is ignored, the write
    // returns an error and the save has to deal with it.
    std::signal(SIGXFSZ, SIG_IGN);
    // About 177 KB are needed for 2000 pathways, so a limit of 20000 bytes stops the save in the
    // middle of the records.
    rlimit lim{20000, 20000};
    setrlimit(RLIMIT_FSIZE, &lim);
    std::freopen("/dev/null", "w", stderr);
    double acpc[3] = {0, 0, 0};
    // Leaves without running exit handlers or flushing buffers copied from the parent. The exit
    // status carries the result: 1 means that the save reported failure, as it should.
    _exit(DTIPathwayIO::saveDatabaseAny(&big.db, true, pdb, acpc, nullptr, false) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Tells an orderly exit from a crash, which would have no exit status to compare.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(readFileBytes(pdb), old);
}

TEST(DTIPathwayIOpdb, FailedAppendRestoresTheFile) {
  TempDir dir;
  const std::string path = dir.file("grow.pdb");
  writeFileBytes(path, goldenFile(5, acpcRaised));
  const Bytes before = readFileBytes(path);
  Fixture big(2000);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    // The append works in the existing file, so the limit has to lie above its present size: 5000
    // bytes leave room for some sixty records before writing fails. The old contents fit below the
    // limit, which lets them be put back.
    rlimit lim{static_cast<rlim_t>(before.size() + 5000), static_cast<rlim_t>(before.size() + 5000)};
    setrlimit(RLIMIT_FSIZE, &lim);
    std::freopen("/dev/null", "w", stderr);
    _exit(DTIPathwayIO::appendDatabaseFile(&big.db, path.c_str(), nullptr) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // By the time of the failure new records may already have replaced the old table, so both the
  // bytes and the length have to be restored.
  EXPECT_EQ(readFileBytes(path), before);
}

// The database-edit table of version 2: every whole-file reader refuses each
// edit, naming what is wrong, and a database appended to stays as it was.
TEST(DTIPathwayIOpdb, EveryReaderRefusesEachDatabaseEdit) {
  using kelvane::test::DamagedDatabase;
  using kelvane::test::DatabaseFormat;
  TempDir dir;
  Fixture f(0);
  for (int k = 0; k < 4; ++k) {
    // Pathways of 5 to 8 points with two different algorithm ids give the edits records of unequal
    // size to work on.
    auto* p = new DTIPathway(k % 2 == 0 ? 0 : 3);
    for (int j = 0; j < 5 + k; ++j) p->append(Vector3<float>(1.0f + j, 2.0f + k, 3.0f * j));
    p->initializePathStatistics(2, f.db.getStatisticHeaders(), true);
    for (int j = 0; j < p->getNumPoints(); ++j) p->setPointStatistic(j, 0, 0.5 * j);
    f.db.addPathway(p);
  }
  const std::string valid = dir.file("valid.pdb"), edited = dir.file("edited.pdb");
  {
    // The enclosing block closes the stream, so that the file is complete on disk before it is
    // read.
    std::ofstream out(valid, std::ios::binary);
    ASSERT_TRUE(DTIPathwayIO::saveDatabasePDB(&f.db, out, nullptr, nullptr));
  }
  std::ifstream in(valid, std::ios::binary);
  testing::internal::CaptureStderr();
  // Shows that the unedited file loads, so that a later refusal is due to the edit. The result
  // then serves as the target for the appending reader.
  std::unique_ptr<DTIPathwayDatabase> whole(DTIPathwayIO::loadDatabasePDB(in, false, nullptr, nullptr));
  testing::internal::GetCapturedStderr();
  ASSERT_NE(whole, nullptr);
  ASSERT_EQ(whole->getNumFibers(), 4);
  for (const auto& edit : DamagedDatabase::edits(DatabaseFormat::PdbVersion2, valid)) {
    SCOPED_TRACE(edit.name);
    // An empty string means that the edit was written. Otherwise the text names the problem and
    // the test stops.
    ASSERT_EQ(DamagedDatabase::write(DatabaseFormat::PdbVersion2, valid, edited, edit.name), "");
    std::ifstream a(edited, std::ios::binary);
    testing::internal::CaptureStderr();
    std::unique_ptr<DTIPathwayDatabase> db(DTIPathwayIO::loadDatabasePDB(a, false, nullptr, nullptr));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(db, nullptr);
    EXPECT_NE(err.find(edit.mention), std::string::npos) << err;
    // Opened anew because the first reader has already moved through its stream.
    std::ifstream b(edited, std::ios::binary);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(DTIPathwayIO::loadAndAppendDatabasePDB(whole.get(), b, false, nullptr));
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(edit.mention), std::string::npos) << err;
    // The same database is used for all edits, so a pathway wrongly added by one of them would
    // show here at once.
    EXPECT_EQ(whole->getNumFibers(), 4);
  }
}
