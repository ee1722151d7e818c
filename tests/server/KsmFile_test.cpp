/*
 * Checks the mesh writer byte for byte against files assembled by hand, and its behaviour when a
 * save is refused, fails midway or meets an existing file, link or lock. Small helpers encode
 * numbers and join them into the expected header and vertex records, while the save helper passes
 * the path in one parameter map and leaves the error text in another. Tests that create files work
 * in their own temporary directory, so listing it shows whether a save left anything extra behind.
 * The open test makes its damaged inputs by patching a file it has just saved.
 */
#include "ActorTestSupport.h"
#include "ByteOrder.h"
#include "CMeshData.h"
#include "KsmFile.h"
#include "HeldRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace actortest;
using kelvane::test::TempDir;

namespace {

using Bytes = std::vector<unsigned char>;

// Little-endian IEEE bytes of the few doubles the fixtures use, written out by hand.
Bytes D(double v) {
  // The literal bytes keep the expected data independent of the byte-order helpers. A value not
  // listed here marks the test as failed and adds no bytes, so a new fixture coordinate needs its
  // own line.
  if (v == 0) return {0, 0, 0, 0, 0, 0, 0, 0};
  if (v == 1) return {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  if (v == 2) return {0, 0, 0, 0, 0, 0, 0x00, 0x40};
  if (v == -1) return {0, 0, 0, 0, 0, 0, 0xF0, 0xBF};
  if (v == 0.5) return {0, 0, 0, 0, 0, 0, 0xE0, 0x3F};
  ADD_FAILURE() << "no golden bytes for " << v;
  return {};
}

// Sets only the lowest of four little-endian bytes, so expected integers are limited to 0..255.
Bytes I(std::uint8_t low) { return {low, 0, 0, 0}; }

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// One vertex takes 56 bytes: six doubles (48), four colour bytes and four zero bytes. A triangle
// is three such records, 168 bytes.
Bytes Record(double x, double y, double z, std::vector<unsigned char> rgba) {
  Bytes r;
  for (double v : {x, y, z, 0.0, 0.0, 1.0}) Append(r, D(v));
  Append(r, rgba);
  Append(r, {0, 0, 0, 0});
  return r;
}

// The header is 83 bytes: 11 of magic, three integers (12), six bounds (48) and three more
// integers (12). The triangle count therefore sits at offset 19, after the magic and two integers.
// Bounds are given as minimum and maximum of x, then y, then z.
Bytes Header(std::uint8_t nTriangles, std::vector<double> bounds) {
  Bytes h = {'k', 's', '3', 'D', 'V', 'i', 's', 'M', 'e', 's', 'h'};
  Append(h, I(3));
  Append(h, I(0));
  Append(h, I(nTriangles));
  for (double b : bounds) Append(h, D(b));
  for (int i = 0; i < 3; ++i) Append(h, I(83));
  return h;
}

// The two triangles share vertices 1 and 2, so four vertices become six records in the file. The
// third padding byte is made nonzero because Record expects zeros at its end: a writer that copied
// the padding would fail the byte comparison.
CMeshData TwoTriangles() {
  std::vector<MeshVertex> v = {Vertex(0, 0, 0, {1, 2, 3, 4}), Vertex(1, 0, 0, {5, 6, 7, 8}),
                               Vertex(0, 2, 0, {9, 10, 11, 12}), Vertex(-1, 0.5, 0, {13, 14, 15, 16})};
  for (MeshVertex& x : v) x.padding[2] = 0xAB;  // never reaches the file
  CMeshData mesh;
  std::string error;
  // EXPECT is used because ASSERT returns without a value, which a function returning a mesh can't
  // do.
  EXPECT_TRUE(mesh.Assign(v, {Triangle(0, 1, 2), Triangle(2, 1, 3)}, &error));
  return mesh;
}

bool Save(const CMeshData& mesh, const std::string& path, CParametersMap& out) {
  CParametersMap in;
  in.SetString("filename", path);
  return mesh.SaveKsm(in, out);
}

// A directory that can't be opened gives the same empty list as an empty one. The order is
// whatever readdir yields, so callers compare against at most one name.
std::vector<std::string> DirEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

TEST(KsmFile, OneTriangleGoldenBytes) {
  CMeshData mesh;
  std::string error;
  ASSERT_TRUE(mesh.Assign({Vertex(0, 0, 0, {1, 2, 3, 4}), Vertex(1, 0, 0, {5, 6, 7, 8}),
                           Vertex(0, 2, 0, {9, 10, 11, 12})},
                          {Triangle(0, 1, 2)}, &error));
  TempDir dir;
  CParametersMap out;
  ASSERT_TRUE(Save(mesh, dir.file("one.ksm"), out)) << Error(out);
  Bytes expected = Header(1, {0, 1, 0, 2, 0, 0});
  Append(expected, Record(0, 0, 0, {1, 2, 3, 4}));
  Append(expected, Record(1, 0, 0, {5, 6, 7, 8}));
  Append(expected, Record(0, 2, 0, {9, 10, 11, 12}));
  // Checks the fixture's own size first: a helper that dropped bytes shows up here rather than as
  // a mismatch with the writer's output.
  ASSERT_EQ(expected.size(), 83u + 168u);
  EXPECT_EQ(kelvane::test::readFileBytes(dir.file("one.ksm")), expected);
}

TEST(KsmFile, TwoTrianglesWriteSharedVerticesOncePerTriangle) {
  TempDir dir;
  CParametersMap out;
  ASSERT_TRUE(Save(TwoTriangles(), dir.file("two.ksm"), out)) << Error(out);
  // The fourth vertex widens the x range to -1..1; y still spans 0..2 and z is flat.
  Bytes expected = Header(2, {-1, 1, 0, 2, 0, 0});
  Append(expected, Record(0, 0, 0, {1, 2, 3, 4}));
  Append(expected, Record(1, 0, 0, {5, 6, 7, 8}));
  Append(expected, Record(0, 2, 0, {9, 10, 11, 12}));
  Append(expected, Record(0, 2, 0, {9, 10, 11, 12}));
  Append(expected, Record(1, 0, 0, {5, 6, 7, 8}));
  Append(expected, Record(-1, 0.5, 0, {13, 14, 15, 16}));
  EXPECT_EQ(kelvane::test::readFileBytes(dir.file("two.ksm")), expected);
  EXPECT_EQ(DirEntries(dir.path()), std::vector<std::string>{"two.ksm"});
}

TEST(KsmFile, LargeMeshStreamsAcrossChunksWithTheRightSize) {
  const int n = 2500;  // more than one staging chunk
  // Triangle i uses vertices i, i + 1 and i + 2, so n triangles need n + 2 vertices.
  CMeshData mesh = StripMesh(n + 2, n);
  TempDir dir;
  CParametersMap out;
  ASSERT_TRUE(Save(mesh, dir.file("big.ksm"), out));
  const Bytes bytes = kelvane::test::readFileBytes(dir.file("big.ksm"));
  ASSERT_EQ(bytes.size(), 83u + 168u * n);
  // Triangle 2000 is (2000, 2001, 2002): its first record starts with x = 2000.
  const std::size_t at = 83 + 168u * 2000;
  EXPECT_EQ(kelvane::loadLE<double>(bytes.data() + at), 2000.0);
  // 56 bytes on is the same triangle's second record, whose x is its vertex index 2001.
  EXPECT_EQ(kelvane::loadLE<double>(bytes.data() + at + 56), 2001.0);
  EXPECT_EQ(kelvane::loadLE<std::int32_t>(bytes.data() + 19), n);
}

// Each refusal gets a fresh output map, so an error left by an earlier case can't satisfy a later
// check. The paths cover a missing parent directory and a directory given as the file; the final
// listing shows that no refused save created anything.
TEST(KsmFile, SaveRefusals) {
  TempDir dir;
  CParametersMap out;
  EXPECT_FALSE(Save(CMeshData(), dir.file("x.ksm"), out));
  EXPECT_EQ(Error(out), "No data to save");
  CMeshData noTriangles;
  std::string error;
  noTriangles.Assign({Vertex(0, 0, 0)}, {}, &error);
  CParametersMap out2;
  EXPECT_FALSE(Save(noTriangles, dir.file("x.ksm"), out2));
  EXPECT_EQ(Error(out2), "No data to save");
  CParametersMap in, out3;
  EXPECT_FALSE(TwoTriangles().SaveKsm(in, out3));
  EXPECT_EQ(Error(out3), "filename not specified");
  CParametersMap out4;
  EXPECT_FALSE(Save(TwoTriangles(), dir.file("missing/x.ksm"), out4));
  EXPECT_EQ(Error(out4), "Cannot open file");
  CParametersMap out5;
  EXPECT_FALSE(Save(TwoTriangles(), dir.path(), out5));
  EXPECT_EQ(Error(out5), "Cannot open file");
  EXPECT_TRUE(DirEntries(dir.path()).empty());
}

bool IsCharDevice(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

// On Linux, /dev/full can be opened but every write fails with ENOSPC, which reaches the write
// error rather than the open error. The last check would catch a save that replaced the device
// node with a regular file.
TEST(KsmFile, FullDeviceGivesCannotWriteFileAndStaysADevice) {
  if (!IsCharDevice("/dev/full")) GTEST_SKIP() << "/dev/full is not available";
  CParametersMap out;
  EXPECT_FALSE(Save(TwoTriangles(), "/dev/full", out));
  EXPECT_EQ(Error(out), "Cannot write file");
  EXPECT_TRUE(IsCharDevice("/dev/full"));
}

// Lowers the file size limit of this process for one scope; writes past it fail
// with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_old);
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lower = m_old;
    // Only the soft limit is lowered; the hard limit stays, so an unprivileged process can raise
    // the soft one again in the destructor.
    lower.rlim_cur = bytes;
    m_ok = setrlimit(RLIMIT_FSIZE, &lower) == 0;
  }
  ~FileSizeLimit() {
    // The limit is restored before the signal handler, so SIGXFSZ stays ignored for as long as the
    // low limit applies.
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
  }
  bool ok() const { return m_ok; }

 private:
  rlimit m_old{};
  void (*m_oldHandler)(int) = nullptr;
  bool m_ok = false;
};

TEST(KsmFile, FailedWriteLeavesTheExistingFileIntact) {
  TempDir dir;
  const std::string path = dir.file("keep.ksm");
  kelvane::test::writeFileText(path, "the old mesh file");
  CParametersMap out;
  // Starts as true so that only the save itself can make the check below pass.
  bool saved = true;
  {
    // The whole file would be 83 + 2 * 168 = 419 bytes, so a limit of 200 stops it partway. The
    // inner scope ends before the results are checked, which lifts the limit for the rest of the
    // test.
    FileSizeLimit limit(200);  // the header fits, the records do not
    ASSERT_TRUE(limit.ok());
    saved = Save(TwoTriangles(), path, out);
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(Error(out), "Cannot write file");
  EXPECT_EQ(kelvane::test::readFileText(path), "the old mesh file");
  EXPECT_EQ(DirEntries(dir.path()), std::vector<std::string>{"keep.ksm"});
}

// The same save is tried twice: refused while the lock on the path is held, accepted once the
// inner scope has released it. The listing at the end also shows that locking leaves no extra file
// beside the mesh.
TEST(KsmFile, AFileAnotherRunIsWritingIsNotReplaced) {
  TempDir dir;
  const std::string path = dir.file("busy.ksm");
  kelvane::test::writeFileText(path, "the other run's file");
  {
    kelvane::test::LockHolder other([&] { return kelvane::OutputLock::file(path); });
    ASSERT_TRUE(other.held());
    CParametersMap out;
    EXPECT_FALSE(Save(TwoTriangles(), path, out));
    EXPECT_EQ(Error(out), "Cannot open file");
    EXPECT_EQ(kelvane::test::readFileText(path), "the other run's file");
  }
  CParametersMap out;
  ASSERT_TRUE(Save(TwoTriangles(), path, out)) << Error(out);
  EXPECT_EQ(kelvane::test::readFileBytes(path).size(), 83u + 2 * 168u);
  EXPECT_EQ(DirEntries(dir.path()), std::vector<std::string>{"busy.ksm"});
}

TEST(KsmFile, SymbolicLinkKeepsPointingAtTheReplacedFile) {
  TempDir dir;
  kelvane::test::writeFileText(dir.file("real.ksm"), "old");
  ASSERT_EQ(::symlink(dir.file("real.ksm").c_str(), dir.file("link.ksm").c_str()), 0);
  CParametersMap out;
  ASSERT_TRUE(Save(TwoTriangles(), dir.file("link.ksm"), out)) << Error(out);
  struct stat st;
  // lstat examines the link itself; stat would follow it and report the regular file behind it.
  ASSERT_EQ(::lstat(dir.file("link.ksm").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(kelvane::test::readFileBytes(dir.file("real.ksm")).size(), 83u + 2 * 168u);
}

TEST(KsmFile, OpenKsmValidatesAndAlwaysFails) {
  TempDir dir;
  CParametersMap saved;
  ASSERT_TRUE(Save(TwoTriangles(), dir.file("mesh.ksm"), saved));
  Bytes v2 = kelvane::test::readFileBytes(dir.file("mesh.ksm"));
  const char magicV2[] = "ks3DMesh_v2";
  // Copies the 11 characters without the terminating zero, which would otherwise overwrite the
  // first byte of the integer at offset 11.
  std::copy(magicV2, magicV2 + 11, v2.begin());
  kelvane::test::writeFileBytes(dir.file("v2.ksm"), v2);
  Bytes zero = kelvane::test::readFileBytes(dir.file("mesh.ksm"));
  kelvane::storeLE<std::int32_t>(zero.data() + 19, 0);
  kelvane::test::writeFileBytes(dir.file("zero.ksm"), zero);
  Bytes cancel = zero;
  // Offsets 15 and 19 hold the second and third header integers. With -5 and 5 neither is zero but
  // their sum is, and the file is expected to be refused just like the one where both are zero.
  kelvane::storeLE<std::int32_t>(cancel.data() + 15, -5);
  kelvane::storeLE<std::int32_t>(cancel.data() + 19, 5);
  kelvane::test::writeFileBytes(dir.file("cancel.ksm"), cancel);
  Bytes wrong = kelvane::test::readFileBytes(dir.file("mesh.ksm"));
  wrong[0] = 'X';
  kelvane::test::writeFileBytes(dir.file("wrong.ksm"), wrong);
  // The magic is right but the file ends there, so this reaches the header read error and not the
  // invalid header one.
  kelvane::test::writeFileText(dir.file("short.ksm"), "ks3DVisMesh");

  struct Case {
    const char* file;  // null: no "filename"
    const char* error;
  };
  const Case cases[] = {
      {nullptr, "'filename' required"},
      {"absent.ksm", "Cannot open file"},
      {"short.ksm", "Cannot read header, Not implemented yet"},
      {"wrong.ksm", "Invalid header, Not implemented yet"},
      {"zero.ksm", "Invalid header, Not implemented yet"},
      {"cancel.ksm", "Invalid header, Not implemented yet"},
      {"v2.ksm", "Not implemented yet"},
      {"mesh.ksm", "Not implemented yet"},
  };
  for (const Case& c : cases) {
    CParametersMap in, out;
    if (c.file) in.SetString("filename", dir.file(c.file));
    EXPECT_FALSE(CMeshData::OpenKsm(in, out)) << (c.file ? c.file : "none");
    // The return value is false for every row, so the error text is what tells an unreadable
    // header, an invalid one and an accepted one apart.
    EXPECT_EQ(Error(out), c.error) << (c.file ? c.file : "none");
  }
}

}  // namespace
