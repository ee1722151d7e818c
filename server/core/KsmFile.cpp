/*
 * Saves a triangle mesh as a header followed by unindexed vertex records, and tests such headers.
 * WriteKsmFile validates the mesh, settles the real target and then chooses between writing in
 * place and writing through an AtomicFileWriter. Both ways share StreamKsm, which produces the
 * bytes and hands them to a sink, so the format does not depend on the destination. The record
 * builders store fields at fixed byte offsets.
 */
#include "KsmFile.h"

#include "AtomicFileWriter.h"
#include "OutputLock.h"
#include "ByteOrder.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>
#include <sys/stat.h>

namespace kelvane {

namespace {

constexpr char kMagic[] = "ks3DVisMesh";
constexpr char kMagicV2[] = "ks3DMesh_v2";
// Counts the letters without the terminating NUL, which is neither written nor compared.
constexpr int kMagicLength = 11;
// Triangles per write: keeps the staging buffer near 170 KB whatever the mesh size.
constexpr int kTrianglesPerChunk = 1024;

using Sink = std::function<bool(const void* data, std::size_t size)>;

// Indexes the vertices without checking, so the caller must have validated every triangle. The
// first write that fails ends the stream.
bool StreamKsm(const Sink& write, const MeshVertex* vertices, int nVertices, const MeshTriangle* triangles,
               int nTriangles) {
  // These zeros are what the header carries when the mesh has no vertices, since FindMeshBounds
  // then writes nothing.
  double bounds[6] = {0, 0, 0, 0, 0, 0};
  FindMeshBounds(vertices, nVertices, bounds);
  unsigned char header[kKsmHeaderSize];
  BuildKsmHeader(header, nTriangles, bounds);
  if (!write(header, sizeof header)) return false;

  std::vector<unsigned char> chunk(static_cast<std::size_t>(kTrianglesPerChunk) * kKsmTriangleRecordSize);
  for (int first = 0; first < nTriangles; first += kTrianglesPerChunk) {
    // 2500 triangles go out as chunks of 1024, 1024 and 452; the last write covers only the 452 *
    // 168 = 75936 bytes filled in this round, not older records left in the buffer.
    const int count = std::min(kTrianglesPerChunk, nTriangles - first);
    unsigned char* p = chunk.data();
    for (int t = first; t < first + count; ++t) {
      for (int c = 0; c < 3; ++c, p += kKsmVertexRecordSize)
        BuildKsmVertexRecord(p, vertices[triangles[t].v[c]]);
    }
    if (!write(chunk.data(), static_cast<std::size_t>(p - chunk.data()))) return false;
  }
  return true;
}

// Follows a symbolic link, so that the file it names is replaced rather than
// the link itself.
std::string ResolveTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // realpath allocates its result with malloc, hence the free deleter. When it fails, as for a
    // dangling link, the path is used as given.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (real) return real.get();
  }
  return path;
}

KsmWriteResult WriteInPlace(const std::string& path, const MeshVertex* vertices, int nVertices,
                            const MeshTriangle* triangles, int nTriangles) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return KsmWriteResult::CannotOpen;
  bool ok = StreamKsm(
      [file](const void* data, std::size_t size) { return std::fwrite(data, 1, size, file) == size; }, vertices,
      nVertices, triangles, nTriangles);
  // Written bytes may still sit in the stream's buffer, so a full device can show up only at the
  // flush or the close. Failures are collected in ok instead of returning early, so that the file
  // is closed in each case.
  if (std::fflush(file) != 0) ok = false;
  if (std::fclose(file) != 0) ok = false;
  return ok ? KsmWriteResult::Ok : KsmWriteResult::CannotWrite;
}

}  // namespace

void FindMeshBounds(const MeshVertex* vertices, int nVertices, double bounds[6]) {
  if (!vertices || nVertices <= 0) return;
  // Starting from the first vertex rather than from zero keeps the origin out of the box: x values
  // 2, 5 and 3 give 2 to 5, not 0 to 5. Vertices that no triangle uses count too.
  for (int k = 0; k < 3; ++k) bounds[2 * k] = bounds[2 * k + 1] = vertices[0].position[k];
  for (int i = 1; i < nVertices; ++i) {
    for (int k = 0; k < 3; ++k) {
      const double v = vertices[i].position[k];
      if (v < bounds[2 * k]) bounds[2 * k] = v;
      if (v > bounds[2 * k + 1]) bounds[2 * k + 1] = v;
    }
  }
}

// The fields are packed without padding: 11 bytes of magic, three int32 up to 23, six doubles up
// to 71 and three int32 up to 83. Most of them are unaligned, so they are stored by offset and not
// through a struct.
void BuildKsmHeader(unsigned char header[kKsmHeaderSize], std::int32_t nTriangles, const double bounds[6]) {
  std::memcpy(header, kMagic, kMagicLength);
  storeLE<std::int32_t>(header + 11, 3);
  storeLE<std::int32_t>(header + 15, 0);
  storeLE<std::int32_t>(header + 19, nTriangles);
  for (int k = 0; k < 6; ++k) storeLE<double>(header + 23 + 8 * k, bounds[k]);
  storeLE<std::int32_t>(header + 71, kKsmHeaderSize);
  storeLE<std::int32_t>(header + 75, kKsmHeaderSize);
  storeLE<std::int32_t>(header + 79, kKsmHeaderSize);
}

void BuildKsmVertexRecord(unsigned char record[kKsmVertexRecordSize], const MeshVertex& vertex) {
  for (int k = 0; k < 3; ++k) storeLE<double>(record + 8 * k, vertex.position[k]);
  for (int k = 0; k < 3; ++k) storeLE<double>(record + 24 + 8 * k, vertex.normal[k]);
  record[48] = vertex.color.r;
  record[49] = vertex.color.g;
  record[50] = vertex.color.b;
  record[51] = vertex.color.a;
  // Two double triples and four color bytes fill 52 of the 56 bytes. The rest is cleared so that
  // leftover buffer contents do not reach the file.
  std::memset(record + 52, 0, 4);
}

KsmWriteResult WriteKsmFile(const std::string& path, const MeshVertex* vertices, int nVertices,
                            const MeshTriangle* triangles, int nTriangles) {
  if (nVertices < 0 || nTriangles < 0 || (nVertices > 0 && !vertices) || (nTriangles > 0 && !triangles))
    return KsmWriteResult::InvalidMesh;
  // All indices are checked before a file is opened, so a bad mesh cannot touch an existing save.
  // nVertices is known to be non-negative here, which makes the unsigned comparison exact.
  for (int t = 0; t < nTriangles; ++t)
    for (std::uint32_t v : triangles[t].v)
      if (v >= static_cast<std::uint32_t>(nVertices)) return KsmWriteResult::InvalidMesh;

  // The link is resolved first so that the file type test, the lock and the writer all work on the
  // same real file.
  const std::string target = ResolveTarget(path);
  struct stat st;
  // Renaming a temporary file over a device or pipe would replace it with a regular file, so such
  // targets are written directly.
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return WriteInPlace(target, vertices, nVertices, triangles, nTriangles);

  // A file that another run is writing is not replaced under it.
  const OutputLock lock = OutputLock::file(target);
  if (lock.refused()) return KsmWriteResult::CannotOpen;
  AtomicFileWriter writer(target);
  if (!writer.ok()) return KsmWriteResult::CannotOpen;
  const bool written = StreamKsm([&writer](const void* data, std::size_t size) { return writer.write(data, size); },
                                 vertices, nVertices, triangles, nTriangles);
  if (!written || !writer.commit()) return KsmWriteResult::CannotWrite;
  return KsmWriteResult::Ok;
}

bool IsKsmHeaderAccepted(const unsigned char header[kKsmHeaderSize]) {
  const bool magic = std::memcmp(header, kMagic, kMagicLength) == 0 || std::memcmp(header, kMagicV2, kMagicLength) == 0;
  // The sum is formed in 64 bits because two int32 values can overflow 32. BuildKsmHeader stores 0
  // at offset 15, so a header for zero triangles is not accepted.
  const long long sum = static_cast<long long>(loadLE<std::int32_t>(header + 15)) + loadLE<std::int32_t>(header + 19);
  return magic && sum != 0;
}

}  // namespace kelvane
