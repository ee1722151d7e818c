#include "DTINiftiIO.h"

#include "AtomicFileWriter.h"
#include "DTIBlockMatrix.h"
#include "InputFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sstream>
#include <type_traits>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <zlib.h>

namespace {

// ---------------------------------------------------------------------------
// Raw value access by NIfTI type code.

template <class R>
inline float scaleToFloat(R raw, float slope, float intercept) {
  return static_cast<float>(raw) * slope + intercept;
}
// Doubles are scaled in double precision and rounded once.
inline float scaleToFloat(double raw, float slope, float intercept) {
  return static_cast<float>(raw * slope + intercept);
}

// Calls f with a typed null pointer for each supported type; false otherwise.
template <class F>
bool withRawType(int datatype, F&& f) {
  switch (datatype) {
    case NIFTI_TYPE_UINT8: f(static_cast<const std::uint8_t*>(nullptr)); return true;
    case NIFTI_TYPE_INT16: f(static_cast<const std::int16_t*>(nullptr)); return true;
    case NIFTI_TYPE_INT32: f(static_cast<const std::int32_t*>(nullptr)); return true;
    case NIFTI_TYPE_FLOAT32: f(static_cast<const float*>(nullptr)); return true;
    case NIFTI_TYPE_FLOAT64: f(static_cast<const double*>(nullptr)); return true;
    case NIFTI_TYPE_INT8: f(static_cast<const std::int8_t*>(nullptr)); return true;
    case NIFTI_TYPE_UINT16: f(static_cast<const std::uint16_t*>(nullptr)); return true;
    case NIFTI_TYPE_UINT32: f(static_cast<const std::uint32_t*>(nullptr)); return true;
    case NIFTI_TYPE_INT64: f(static_cast<const std::int64_t*>(nullptr)); return true;
    case NIFTI_TYPE_UINT64: f(static_cast<const std::uint64_t*>(nullptr)); return true;
    default: return false;
  }
}

bool isSupportedType(int datatype) {
  return withRawType(datatype, [](auto) {});
}

void warnUnsupported(int datatype) {
  std::fprintf(stderr, "\nWarning, cannot support %s yet.\n", nifti_datatype_string(datatype));
}

using u64 = unsigned long long;

// Product of sizes, or 0 when it does not fit in size_t.
std::size_t checkedProduct(std::initializer_list<u64> sizes) {
  u64 total = 1;
  for (u64 s : sizes) {
    if (s != 0 && total > std::numeric_limits<std::size_t>::max() / s) return 0;
    total *= s;
  }
  return static_cast<std::size_t>(total);
}

template <class R>
void convertRegionToFloat(float* out, const R* in, const int n[5], float slope, float intercept,
                          const int off[5], const int sz[5], std::size_t z0, std::size_t z1,
                          float& loOut, float& hiOut) {
  // Locals: the output may alias the range variables, which would force a
  // store of them per value (and false sharing between threads).
  float lo = loOut, hi = hiOut;
  const std::size_t nx = n[0], ny = n[1], nz = n[2], nt = n[3];
  const std::size_t xs = sz[0], ys = sz[1], ts = sz[3], us = sz[4];
  const std::size_t step = ts * us;  // distance between neighbouring voxels in the output
  auto filePos = [&](std::size_t y, std::size_t z, std::size_t t, std::size_t u) {
    return off[0] + nx * ((off[1] + y) + ny * ((off[2] + z) + nz * ((off[3] + t) + nt * (off[4] + u))));
  };
  // One output row (xs voxels of ts*us values) at a time, gathered from the
  // ts*us input rows: the writes stay in cache however many components there are.
  for (std::size_t z = z0; z < z1; ++z)
    for (std::size_t y = 0; y < ys; ++y) {
      float* row = out + step * xs * (y + ys * z);
      for (std::size_t u = 0; u < us; ++u)
        for (std::size_t t = 0; t < ts; ++t) {
          const R* src = in + filePos(y, z, t, u);
          float* dst = row + u + us * t;
          for (std::size_t x = 0; x < xs; ++x) {
            const float v = scaleToFloat(src[x], slope, intercept);
            dst[x * step] = v;
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
          }
        }
    }
  loOut = lo;
  hiOut = hi;
}

// Converts the region, in slabs of z on several threads for large volumes.
// Every slab starts its range from the region's first value and the ranges
// are merged with the same comparisons, so the result is the serial one.
template <class R>
void convertRegion(float* out, const R* in, const int n[5], float slope, float intercept,
                   const int off[5], const int sz[5], float* minOut, float* maxOut) {
  const float first = scaleToFloat(in[off[0] + std::size_t(n[0]) * (off[1] + std::size_t(n[1]) *
                                   (off[2] + std::size_t(n[2]) * (off[3] + std::size_t(n[3]) * off[4])))],
                                   slope, intercept);
  const std::size_t zs = sz[2];
  const std::size_t values = std::size_t(sz[0]) * sz[1] * zs * sz[3] * sz[4];
  unsigned threads = std::min<unsigned>(8, std::max(1u, std::thread::hardware_concurrency()));
  if (values < (1u << 20)) threads = 1;
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, zs));
  std::vector<float> lo(threads, first), hi(threads, first);
  std::vector<std::thread> pool;
  for (unsigned w = 1; w < threads; ++w)
    pool.emplace_back([&, w] {
      convertRegionToFloat(out, in, n, slope, intercept, off, sz, zs * w / threads,
                           zs * (w + 1) / threads, lo[w], hi[w]);
    });
  convertRegionToFloat(out, in, n, slope, intercept, off, sz, 0, zs / threads, lo[0], hi[0]);
  for (std::thread& t : pool) t.join();
  float l = lo[0], h = hi[0];
  for (unsigned w = 1; w < threads; ++w) {
    l = lo[w] < l ? lo[w] : l;
    h = hi[w] > h ? hi[w] : h;
  }
  *minOut = l;
  *maxOut = h;
}

}  // namespace

// ---------------------------------------------------------------------------

namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

struct HeaderDeleter {
  void operator()(nifti_1_header* h) const { std::free(h); }
};

struct GzCloser {
  void operator()(gzFile f) const {
    if (f) gzclose(f);
  }
};
using GzPtr = std::unique_ptr<std::remove_pointer_t<gzFile>, GzCloser>;

// Compressed data are read in pieces of this size into a buffer that grows
// with what has arrived.
constexpr std::size_t kReadPiece = std::size_t(16) << 20;

bool endsWith(const std::string& s, const char* e) {
  const std::size_t n = std::strlen(e);
  return s.size() >= n && s.compare(s.size() - n, n, e) == 0;
}

// A descriptor read through zlib (which reads a file that is not compressed
// as it is), from its start. The descriptor is the stream's.
GzPtr streamOf(int fd, std::string& reason) {
  if (::lseek(fd, 0, SEEK_SET) < 0) {
    reason = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  GzPtr f(gzdopen(fd, "rb"));
  if (!f) {
    ::close(fd);
    reason = "not enough memory";
  }
  return f;
}

// The reason an input cannot be opened, in a reader's words.
std::string whyNot(const kelvane::InputFile& file) {
  return file.state() == kelvane::InputFile::State::NotAFile ? "it is a folder" : file.reason();
}

// A stream of the file that input holds open (input keeps its own
// descriptor). Null, with the reason, when it cannot be read.
GzPtr openForReading(const kelvane::InputFile& input, std::string& reason) {
  if (!input.readable()) {
    reason = whyNot(input);
    return nullptr;
  }
  const int fd = ::fcntl(input.descriptor(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  return streamOf(fd, reason);
}

// Reads up to n bytes; the count read, or -1 when zlib found the stream
// damaged (reason set).
long long readSome(gzFile f, char* to, std::size_t n, std::string& reason) {
  std::size_t done = 0;
  while (done < n) {
    const unsigned want = static_cast<unsigned>(std::min<std::size_t>(n - done, 1u << 30));
    const int got = gzread(f, to + done, want);
    if (got < 0) {
      int code = 0;
      const char* text = gzerror(f, &code);
      // zlib's text begins with the stream's name ("<fd:5>: "): the message names the file itself.
      std::string said = text && *text ? text : "damaged compressed data";
      const std::size_t colon = said.rfind(": ");
      if (colon != std::string::npos) said.erase(0, colon + 2);
      reason = code == Z_ERRNO ? std::strerror(errno) : said;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long long>(done);
}

// Reads the stream on to its end, so that zlib compares its check sum and
// length with what came out. False, with the reason, when they differ.
bool readToEnd(gzFile f, std::string& reason) {
  std::vector<char> scratch(1 << 16);
  for (;;) {
    const long long got = readSome(f, scratch.data(), scratch.size(), reason);
    if (got < 0) return false;
    if (got == 0) return true;
  }
}

// The data file named in messages: "its data" for a single file, "its image
// file <name>" for the image of a header/image pair.
std::string dataFileText(const nifti_image* nim) {
  const char* dataName = nim->iname ? nim->iname : nim->fname;
  if (nim->fname && dataName && std::strcmp(nim->fname, dataName) != 0)
    return std::string("its image file ") + dataName;
  return "its data file";
}

// Reads bytes data bytes of the data file into a new malloc'd buffer. Null,
// with the reason, when they are not all there or a compressed stream is
// damaged anywhere up to its end.
void* readDataBytes(const nifti_image* nim, const kelvane::InputFile& header, std::uint64_t bytes,
                    std::string& error) {
  const char* dataName = nim->iname ? nim->iname : nim->fname;
  const std::string dataText = dataFileText(nim);
  const std::uint64_t offset = static_cast<std::uint64_t>(nim->iname_offset);
  const bool compressed = nifti_is_gzfile(dataName) != 0;
  // A single file's data are read from the descriptor its header was read
  // from; a pair's image file is opened here, once.
  kelvane::InputFile own;
  const bool separate = dataText != "its data file";
  if (separate) own = kelvane::InputFile(dataName);
  const kelvane::InputFile& input = separate ? own : header;
  if (!input.readable()) {
    error = "is truncated or damaged: " + dataText +
            (input.state() == kelvane::InputFile::State::NotAFile ? " is a folder"
                                                                 : " cannot be read (" + input.reason() + ")");
    return nullptr;
  }
  struct stat st;
  if (::fstat(input.descriptor(), &st) != 0) {
    error = "is truncated or damaged: " + dataText + " cannot be read (" + std::strerror(errno) + ")";
    return nullptr;
  }
  if (!compressed) {
    const std::uint64_t length = static_cast<std::uint64_t>(st.st_size);
    if (offset > length) {
      error = "is truncated or damaged: its vox_offset " + std::to_string(offset) + " lies beyond the end of " +
              dataText + " (" + std::to_string(length) + " bytes)";
      return nullptr;
    }
    if (bytes > length - offset) {
      error = "is truncated or damaged: its header announces " + std::to_string(bytes) +
              " bytes of data from byte " + std::to_string(offset) + ", " + dataText + " holds " +
              std::to_string(length) + " bytes";
      return nullptr;
    }
  }
  std::string reason;
  GzPtr fp = openForReading(input, reason);
  if (!fp) {
    error = "is truncated or damaged: " + dataText + " cannot be opened (" + reason + ")";
    return nullptr;
  }
  if (offset > 0 && gzseek(fp.get(), static_cast<z_off_t>(offset), SEEK_SET) < 0) {
    error = "is truncated or damaged: its vox_offset " + std::to_string(offset) + " lies beyond the end of its data";
    return nullptr;
  }
  // An uncompressed file was measured above: its data are there, one
  // allocation. A compressed one grows as its pieces arrive.
  std::size_t capacity = compressed ? static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kReadPiece))
                                    : static_cast<std::size_t>(bytes);
  std::unique_ptr<char, FreeDeleter> buffer(static_cast<char*>(std::malloc(capacity ? capacity : 1)));
  if (!buffer) {
    error = "cannot be used: not enough memory for " + std::to_string(bytes) + " bytes of data";
    return nullptr;
  }
  const auto damaged = [&](const std::string& why) {
    error = "is truncated or damaged: its compressed data fail zlib's check (" + why + ")";
    return nullptr;
  };
  std::uint64_t filled = 0;
  while (filled < bytes) {
    if (filled == capacity) {
      const std::size_t grown =
          static_cast<std::size_t>(std::min<std::uint64_t>(bytes, std::max<std::uint64_t>(2 * capacity, kReadPiece)));
      char* bigger = static_cast<char*>(std::realloc(buffer.get(), grown));
      if (!bigger) {
        error = "cannot be used: not enough memory for " + std::to_string(bytes) + " bytes of data";
        return nullptr;
      }
      buffer.release();
      buffer.reset(bigger);
      capacity = grown;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity - filled, kReadPiece));
    const long long got = readSome(fp.get(), buffer.get() + filled, want, reason);
    if (got < 0) return damaged(reason);
    if (got == 0) break;
    filled += static_cast<std::uint64_t>(got);
  }
  if (filled == 0 && bytes > 0) {
    // A compressed file cannot be measured: an offset past its end reads nothing.
    error = "is truncated or damaged: no data follow its vox_offset " + std::to_string(offset) + " (its header "
            "announces " + std::to_string(bytes) + " bytes)";
    return nullptr;
  }
  if (filled < bytes) {
    error = "is truncated or damaged: its data end after " + std::to_string(filled) + " of the " +
            std::to_string(bytes) + " bytes its header announces";
    return nullptr;
  }
  // Bytes may follow the data (they are not read); a compressed stream is
  // still read to its end so that its check sum and length are compared.
  if (compressed && !readToEnd(fp.get(), reason)) return damaged(reason);
  return buffer.release();
}

// What nifticlib's reader does to data it has read: swap to host order, and
// replace float values that are not finite by 0. The first of those is noted.
template <class F>
void zeroNonFinite(F* v, std::size_t n, long long& first) {
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) {
      if (first < 0) first = static_cast<long long>(i);
      v[i] = F(0);
    }
}

void settleData(nifti_image* nim, std::uint64_t bytes, long long& firstNonFinite) {
  if (nim->swapsize > 1 && nim->byteorder != nifti_short_order())
    nifti_swap_Nbytes(static_cast<std::size_t>(bytes / nim->swapsize), nim->swapsize, nim->data);
  firstNonFinite = -1;
  switch (nim->datatype) {
    case NIFTI_TYPE_FLOAT32:
    case NIFTI_TYPE_COMPLEX64:
      zeroNonFinite(static_cast<float*>(nim->data), bytes / sizeof(float), firstNonFinite);
      break;
    case NIFTI_TYPE_FLOAT64:
    case NIFTI_TYPE_COMPLEX128:
      zeroNonFinite(static_cast<double*>(nim->data), bytes / sizeof(double), firstNonFinite);
      break;
    default:
      break;
  }
}

// The first value (file order) that scaling takes beyond the range of a
// float, or -1. Integer types were bounded by the header check; float32 data
// unscaled always fit.
long long firstOutOfFloat(const nifti_image* nim) {
  float slope, intercept;
  DTINiftiIO::scaling(nim, slope, intercept);
  const double lim = std::numeric_limits<float>::max();
  const std::size_t n = nim->nvox;
  if (nim->datatype == NIFTI_TYPE_FLOAT64) {
    const double* v = static_cast<const double*>(nim->data);
    for (std::size_t i = 0; i < n; ++i)
      if (!(std::fabs(v[i] * slope + static_cast<double>(intercept)) <= lim)) return static_cast<long long>(i);
  } else if (nim->datatype == NIFTI_TYPE_FLOAT32 && (slope != 1.0f || intercept != 0.0f)) {
    const float* v = static_cast<const float*>(nim->data);
    for (std::size_t i = 0; i < n; ++i)
      if (!std::isfinite(v[i] * slope + intercept)) return static_cast<long long>(i);
  }
  return -1;
}

// The voxel of a value's index in the file's order, as "(x, y, z)" with the
// component when the image has more than one.
std::string voxelOf(const nifti_image* nim, long long index) {
  int s[5];
  DTINiftiIO::imageSizes(nim, s);
  long long r = index;
  long long c[5];
  for (int a = 0; a < 5; ++a) {
    c[a] = r % s[a];
    r /= s[a];
  }
  std::string text = "voxel (" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
  if (s[3] * s[4] > 1) text += " value " + std::to_string(c[3] + static_cast<long long>(s[3]) * c[4]);
  return text;
}

// The extension chain of a file's header: each esize a positive multiple of
// 16, the chain ending at or before the data (single file) or the end of the
// header file (pair). Bytes left after the chain, fewer than an extension's
// 8-byte head, are padding. The chain is walked head by head: nothing is
// allocated by what a header claims.
bool checkExtensions(const kelvane::InputFile& header, const nifti_1_header& h, bool swapped, std::string& error) {
  std::string reason;
  GzPtr f = openForReading(header, reason);
  if (!f) {
    error = "cannot be read: " + reason;
    return false;
  }
  constexpr std::size_t kHeaderBytes = sizeof(nifti_1_header);
  const auto damaged = [&]() {
    error = "is truncated or damaged: its header fails zlib's check (" + reason + ")";
    return false;
  };
  // Reads n bytes at a position; the count read, or -1 (reason set).
  const auto readAt = [&](std::uint64_t at, char* to, std::size_t n) -> long long {
    if (gzseek(f.get(), static_cast<z_off_t>(at), SEEK_SET) < 0) return 0;
    return readSome(f.get(), to, n, reason);
  };
  char head[kHeaderBytes + 4];
  const long long got = readAt(0, head, sizeof head);
  if (got < 0) return damaged();
  if (got < static_cast<long long>(sizeof head) || head[kHeaderBytes] == 0) return true;  // no extension announced
  const bool single = NIFTI_ONEFILE(h);
  const std::uint64_t limit = single ? static_cast<std::uint64_t>(h.vox_offset) : ~std::uint64_t(0);
  std::uint64_t at = kHeaderBytes + 4;
  while (at + 8 <= limit) {
    char bytes[8];
    const long long n = readAt(at, bytes, 8);
    if (n < 0) return damaged();
    if (n < 8) {
      if (!single) return true;  // the end of a pair's header file
      break;                     // the data are missing: the data read says so
    }
    std::int32_t esize;
    std::memcpy(&esize, bytes, 4);
    if (swapped) nifti_swap_4bytes(1, &esize);
    if (esize <= 0 || esize % 16 != 0) {
      error = "cannot be used: its extension at byte " + std::to_string(at) + " has esize " + std::to_string(esize) +
              ", not a positive multiple of 16";
      return false;
    }
    const std::uint64_t next = at + static_cast<std::uint64_t>(esize);
    if (next > limit) {
      error = "cannot be used: its extension at byte " + std::to_string(at) + " of esize " + std::to_string(esize) +
              " runs past its vox_offset " + std::to_string(limit);
      return false;
    }
    char last;
    const long long end = readAt(next - 1, &last, 1);
    if (end < 0) return damaged();
    if (end < 1) {
      error = "cannot be used: its extension at byte " + std::to_string(at) + " of esize " + std::to_string(esize) +
              " runs past the end of its header file";
      return false;
    }
    at = next;
  }
  return true;
}

std::string printableMagic(const char m[4]) {
  std::string out = "\"";
  for (int i = 0; i < 4 && m[i]; ++i) {
    const unsigned char c = static_cast<unsigned char>(m[i]);
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + "\"";
}

}  // namespace

std::string DTINiftiIO::nonFiniteText(const nifti_image* nim, long long index) {
  return "cannot be used: its value at " + voxelOf(nim, index) + " is not a finite number";
}

DTINiftiIO::ImagePtr DTINiftiIO::readImage(const char* filename, std::string& error, ReadFailure* failure,
                                           ValueNotes* notes) {
  error.clear();
  ReadFailure ignored;
  ReadFailure& why = failure ? *failure : ignored;
  why = ReadFailure::Unusable;
  ValueNotes ignoredNotes;
  ValueNotes& noted = notes ? *notes : ignoredNotes;
  noted = ValueNotes();
  if (!filename || !*filename) {
    error = "cannot be read: no file name given";
    return {};
  }
  if (std::strlen(filename) > kMaxNameLength) {
    error = "cannot be read: file name longer than 1023 characters";
    return {};
  }
  // A name that is there but cannot be opened (a folder, a mode the user
  // lacks) is unusable; a name nifticlib finds no header for (by itself or
  // with the usual endings) is missing; any other failure is the file's own.
  {
    const kelvane::InputFile given(filename, true);
    noted.file = given.state();
    noted.fileReason = given.reason();
    if (!given.readable() && !given.missing()) {
      error = "cannot be read: " + whyNot(given);
      return {};
    }
  }
  std::unique_ptr<char, FreeDeleter> headerName(nifti_findhdrname(filename));
  if (!headerName) {
    why = ReadFailure::Missing;
    error = "does not exist";
    return {};
  }
  // The header file stays open: extensions and a single file's data are
  // read from it.
  const kelvane::InputFile header(headerName.get(), true);
  if (!header.readable()) {
    error = std::string("cannot be read: its header ") + headerName.get() + ": " + whyNot(header);
    return {};
  }
  // The raw header first: nifticlib quietly mends some fields (an offset
  // inside the header, scale factors that are not numbers, sizes of 0) and
  // refuses others without saying which.
  {
    int swapped = 0;
    std::unique_ptr<nifti_1_header, HeaderDeleter> raw(nifti_read_header(headerName.get(), &swapped, 0));
    if (!raw || raw->sizeof_hdr != static_cast<int>(sizeof(nifti_1_header))) {
      // A small compressed file is checked as a whole when its header is read.
      std::string reason;
      GzPtr f = openForReading(header, reason);
      if (f && !readToEnd(f.get(), reason))
        error = "is truncated or damaged: its compressed data fail zlib's check (" + reason + ")";
      else
        error = "is truncated or damaged: its header cannot be read as NIfTI";
      return {};
    }
    const std::string hname = headerName.get();
    if ((endsWith(hname, ".nii") || endsWith(hname, ".nii.gz")) && std::memcmp(raw->magic, "n+1", 4) != 0) {
      error = "cannot be used: its magic " + printableMagic(raw->magic) +
              " is not \"n+1\", which a single .nii file must carry";
      return {};
    }
    if (!checkHeader(*raw, error)) return {};
    if (!checkExtensions(header, *raw, swapped != 0, error)) return {};
  }
  ImagePtr img(nifti_image_read(filename, 0));  // the header only
  if (!img) {
    error = "is truncated or damaged: its header cannot be read as NIfTI";
    return {};
  }
  auto unusable = [&](const std::string& reason) {
    error = "cannot be used: " + reason;
    return ImagePtr();
  };
  nifti_image* nim = img.get();
  if (nim->ndim < 1 || nim->ndim > 7) return unusable("image has " + std::to_string(nim->ndim) + " dimensions");
  u64 product = 1;
  for (int i = 1; i <= nim->ndim; ++i) {
    if (nim->dim[i] < 1)
      return unusable("dimension " + std::to_string(i) + " is " + std::to_string(nim->dim[i]));
    const u64 d = static_cast<u64>(nim->dim[i]);
    if (product > kMaxValues / d) return unusable("image dimensions too large");
    product *= d;
  }
  // The data block holds nvox values: every position the conversions compute
  // must stay below that.
  if (static_cast<u64>(nim->nvox) != product) return unusable("image dimensions do not match its data");
  int nbyper = 0, swapsize = 0;
  nifti_datatype_sizes(nim->datatype, &nbyper, &swapsize);
  if (nbyper < 1 || nbyper != nim->nbyper) return unusable("image value size does not match its type");
  const u64 bytes = product * static_cast<u64>(nbyper);
  if (bytes > kMaxDataBytes) return unusable("image data too large (" + std::to_string(bytes) + " bytes)");
  if (nim->iname_offset < 0) return unusable("negative data offset");

  void* data = readDataBytes(nim, header, bytes, error);
  if (!data) return {};
  nim->data = data;
  settleData(nim, bytes, noted.firstNonFinite);
  const long long beyond = firstOutOfFloat(nim);
  if (beyond >= 0)
    return unusable("its value at " + voxelOf(nim, beyond) + " is beyond the range of a float once scaled by its "
                    "scl_slope and scl_inter");
  why = ReadFailure::None;
  return img;
}

bool DTINiftiIO::checkHeader(const nifti_1_header& h, std::string& error) {
  const auto unusable = [&](const std::string& reason) {
    error = "cannot be used: " + reason;
    return false;
  };
  const auto number = [](double v) {
    std::ostringstream os;
    os << v;
    return os.str();
  };
  int nbyper = 0, swapsize = 0;
  nifti_datatype_sizes(h.datatype, &nbyper, &swapsize);
  if (nbyper < 1) return unusable("its datatype " + std::to_string(h.datatype) + " is not a NIfTI data type");
  const std::string type = std::to_string(h.datatype) + " (" + nifti_datatype_string(h.datatype) + ")";
  if (!isSupportedType(h.datatype))
    return unusable("its datatype " + type +
                    " is not one a volume can hold (integers of 8 to 64 bits, FLOAT32 or FLOAT64)");
  if (h.bitpix != 8 * nbyper)
    return unusable("its bitpix " + std::to_string(h.bitpix) + " does not match its datatype " + type + " of " +
                    std::to_string(8 * nbyper) + " bits a value");
  // A slope of 0 means "not scaled", and the intercept is then not used.
  if (!std::isfinite(h.scl_slope)) return unusable("its scl_slope " + number(h.scl_slope) + " is not a finite number");
  if (h.scl_slope != 0.0f) {
    if (!std::isfinite(h.scl_inter))
      return unusable("its scl_inter " + number(h.scl_inter) + " is not a finite number");
    const double slope = std::fabs(h.scl_slope), inter = std::fabs(h.scl_inter);
    if (slope < kMinSlope || slope > kMaxScale)
      return unusable("its scl_slope " + number(h.scl_slope) + " lies outside the magnitudes " + number(kMinSlope) +
                      " to " + number(kMaxScale) + " a scale factor may have");
    if (inter > kMaxScale)
      return unusable("its scl_inter " + number(h.scl_inter) + " lies beyond the magnitude " + number(kMaxScale) +
                      " a scale factor may have");
    // Every value an integer type holds must stay a finite float once scaled.
    double largest = 0;
    switch (h.datatype) {
      case NIFTI_TYPE_UINT8: largest = 255.0; break;
      case NIFTI_TYPE_INT8: largest = 128.0; break;
      case NIFTI_TYPE_INT16: largest = 32768.0; break;
      case NIFTI_TYPE_UINT16: largest = 65535.0; break;
      case NIFTI_TYPE_INT32: largest = 2147483648.0; break;
      case NIFTI_TYPE_UINT32: largest = 4294967295.0; break;
      case NIFTI_TYPE_INT64: largest = 9223372036854775808.0; break;
      case NIFTI_TYPE_UINT64: largest = 18446744073709551615.0; break;
      default: break;  // float data: each value is checked when read
    }
    if (largest * slope + inter > static_cast<double>(std::numeric_limits<float>::max()))
      return unusable("its scl_slope " + number(h.scl_slope) + " and scl_inter " + number(h.scl_inter) +
                      " take values of its datatype " + type + " beyond the range of a float");
  }
  const double offset = h.vox_offset;
  const std::string field = "its vox_offset " + number(offset);
  if (!std::isfinite(offset)) return unusable(field + " is not a finite number");
  if (offset < 0) return unusable(field + " is negative");
  if (offset > static_cast<double>(std::numeric_limits<int>::max()))
    return unusable(field + " lies beyond the range of a data offset (" +
                    std::to_string(std::numeric_limits<int>::max()) + " bytes)");
  if (offset != std::floor(offset)) return unusable(field + " is not a whole number of bytes");
  // A header/image pair may begin its image file with the data (offset 0).
  if (NIFTI_ONEFILE(h) && offset < static_cast<double>(kSingleFileDataStart))
    return unusable(field + " lies inside the header: the data of a single file begin at byte " +
                    std::to_string(kSingleFileDataStart) + " at the earliest");

  // Sizes: nifticlib mends a size of 0 or below to 1.
  if (h.dim[0] < 1 || h.dim[0] > 7)
    return unusable("its dim[0] " + std::to_string(h.dim[0]) + " is not a number of dimensions from 1 to 7");
  for (int k = 1; k <= h.dim[0]; ++k)
    if (h.dim[k] < 1)
      return unusable("its dim[" + std::to_string(k) + "] " + std::to_string(h.dim[k]) + " is not a positive size");
  // Voxel sizes: nifticlib takes 0 and values that are not numbers as 1.
  for (int k = 1; k <= 3; ++k) {
    const double d = h.pixdim[k];
    if (!(d >= kMinVoxelSize && d <= kMaxVoxelSize))
      return unusable("its pixdim[" + std::to_string(k) + "] " + number(d) +
                      " is not a voxel size (a finite number from " + number(kMinVoxelSize) + " to " +
                      number(kMaxVoxelSize) + ")");
  }
  // The transforms a reader may use: an ANALYZE 7.5 header (a pair without
  // the NIfTI magic) holds other fields in their place, which nifticlib
  // does not read as transforms.
  const bool nifti = NIFTI_VERSION(h) != 0;
  if (nifti && h.qform_code > 0) {
    const struct {
      const char* name;
      float value;
    } q[] = {{"quatern_b", h.quatern_b}, {"quatern_c", h.quatern_c}, {"quatern_d", h.quatern_d},
             {"qoffset_x", h.qoffset_x}, {"qoffset_y", h.qoffset_y}, {"qoffset_z", h.qoffset_z}};
    for (const auto& f : q)
      if (!std::isfinite(f.value))
        return unusable(std::string("its ") + f.name + " " + number(f.value) + " is not a finite number (qform_code " +
                        std::to_string(h.qform_code) + ")");
    const double b = h.quatern_b, c = h.quatern_c, d = h.quatern_d;
    const double norm = b * b + c * c + d * d;
    if (norm > 1.0 + 1e-5)
      return unusable("its quaternion (quatern_b, quatern_c, quatern_d) = (" + number(b) + ", " + number(c) + ", " +
                      number(d) + ") is longer than 1 (b*b + c*c + d*d = " + number(norm) + ")");
  }
  if (nifti && h.sform_code > 0) {
    const float* rows[3] = {h.srow_x, h.srow_y, h.srow_z};
    const char* names[3] = {"srow_x", "srow_y", "srow_z"};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c)
        if (!std::isfinite(rows[r][c]))
          return unusable(std::string("its ") + names[r] + "[" + std::to_string(c) + "] " + number(rows[r][c]) +
                          " is not a finite number (sform_code " + std::to_string(h.sform_code) + ")");
    double m[3][3], len[3];
    for (int r = 0; r < 3; ++r) {
      len[r] = 0;
      for (int c = 0; c < 3; ++c) {
        m[r][c] = rows[r][c];
        len[r] += m[r][c] * m[r][c];
      }
      len[r] = std::sqrt(len[r]);
    }
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // Relative to the rows' lengths: a determinant of 0 means rows in one plane.
    if (!(std::fabs(det) > 1e-6 * len[0] * len[1] * len[2]) || len[0] * len[1] * len[2] == 0)
      return unusable("its sform matrix (the 3 x 3 part of srow_x, srow_y, srow_z) is singular");
  }
  return true;
}

void DTINiftiIO::imageSizes(const nifti_image* nim, int sizes[5]) {
  for (int i = 0; i < 5; ++i) {
    const int d = (i + 1 <= nim->ndim) ? nim->dim[i + 1] : 1;
    sizes[i] = d < 1 ? 1 : d;
  }
}

int DTINiftiIO::componentCount(const nifti_image* nim) {
  int sizes[5];
  imageSizes(nim, sizes);
  if (nim->ndim > 4) return sizes[4];
  if (nim->ndim == 4) return sizes[3];
  return 1;
}

void DTINiftiIO::scaling(const nifti_image* nim, float& slope, float& intercept) {
  if (nim->scl_slope != 0.0f) {  // NaN compares unequal: counts as set
    slope = nim->scl_slope;
    intercept = nim->scl_inter;
  } else {
    slope = 1.0f;
    intercept = 0.0f;
  }
}

std::string DTINiftiIO::gzipOutputName(const std::string& name) {
  static const char* const endings[] = {".nii.gz", ".hdr.gz", ".img.gz", ".nii", ".hdr", ".img"};
  std::string base = name;
  for (const char* e : endings) {
    const std::size_t n = std::strlen(e);
    if (base.size() > n && base.compare(base.size() - n, n, e) == 0) {
      base.resize(base.size() - n);
      break;
    }
  }
  return base + ".nii.gz";
}

DTINiftiIO::ImagePtr DTINiftiIO::makeFloatHeader(int ndim, const int dims[7]) {
  int d[8] = {ndim, 1, 1, 1, 1, 1, 1, 1};
  for (int i = 0; i < 7; ++i) d[i + 1] = dims[i] < 1 ? 1 : dims[i];
  ImagePtr img(nifti_make_new_nim(d, NIFTI_TYPE_FLOAT32, 0));
  return img;
}

bool DTINiftiIO::writeImage(nifti_image* nim, const std::string& filename, const void* data,
                            std::size_t bytes, std::string& error) {
  error.clear();
  if (filename.empty() || filename.size() > kMaxNameLength) {
    error = filename.empty() ? "no file name given" : "file name longer than 1023 characters";
    return false;
  }
  std::string suffix;
  for (const char* e : {".nii.gz", ".nii"}) {
    const std::size_t n = std::strlen(e);
    if (filename.size() > n && filename.compare(filename.size() - n, n, e) == 0) {
      suffix = e;
      break;
    }
  }
  if (suffix.empty()) {
    error = "output name must end in .nii or .nii.gz: " + filename;
    return false;
  }
  // The temporary keeps the ending: nifticlib compresses by the name.
  kelvane::AtomicFileWriter::removeStaleTemporaries(filename);
  std::string temp;
  const int fd = kelvane::AtomicFileWriter::createTemporary(filename, suffix, temp);
  if (fd < 0) {
    error = "cannot create a file beside " + filename + ": " + std::strerror(errno);
    return false;
  }
  ::close(fd);

  nim->nifti_type = NIFTI_FTYPE_NIFTI1_1;
  free(nim->fname);
  free(nim->iname);
  nim->fname = nifti_strdup(temp.c_str());
  nim->iname = nifti_strdup(temp.c_str());
  nifti_set_iname_offset(nim);

  bool ok = false;
  errno = 0;
  znzFile fp = nifti_image_write_hdr_img(nim, 2, "wb");  // header only, leave open
  if (znz_isnull(fp)) {
    error = "cannot write " + filename + (errno ? std::string(": ") + std::strerror(errno) : "");
  } else {
    errno = 0;
    const std::size_t written = bytes ? nifti_write_buffer(fp, data, bytes) : 0;
    const int writeErrno = errno;
    const int closed = znzclose(fp);
    const int reason = writeErrno ? writeErrno : errno;
    if (written != bytes || closed != 0) {
      error = "cannot write " + filename + (reason ? std::string(": ") + std::strerror(reason) : "");
    } else {
      const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0)
        error = "cannot write " + filename + ": " + std::strerror(errno);
      else
        ok = kelvane::AtomicFileWriter::replaceTarget(fd, temp, filename, error);
      if (fd >= 0) ::close(fd);
    }
  }
  if (!ok) ::unlink(temp.c_str());
  free(nim->fname);
  free(nim->iname);
  nim->fname = nifti_strdup(filename.c_str());
  nim->iname = nifti_strdup(filename.c_str());
  return ok;
}

// ---------------------------------------------------------------------------

int convertBufferToScaledFloatWithOffset(float* out, const void* in, int nx, int ny, int nz, int nt,
                                         int nu, float slope, float intercept, int xoff, int yoff,
                                         int zoff, int toff, int uoff, int xs, int ys, int zs,
                                         int ts, int us, int datatype, float* min, float* max) {
  if (!isSupportedType(datatype)) {
    warnUnsupported(datatype);
    return -1;
  }
  const int n[5] = {nx, ny, nz, nt, nu};
  const int off[5] = {xoff, yoff, zoff, toff, uoff};
  const int sz[5] = {xs, ys, zs, ts, us};
  for (int a = 0; a < 5; ++a) {
    if (n[a] < 1 || off[a] < 0 || sz[a] < 0) {
      std::fprintf(stderr, "convertBufferToScaledFloatWithOffset: invalid sizes or offsets\n");
      return -1;
    }
  }
  if (xs == 0 || ys == 0 || zs == 0 || ts == 0 || us == 0) return 0;
  // x, y and z must stay inside their axes; the components may run on along
  // the 4th-dimension stride into the 5th, but never past the buffer.
  for (int a = 0; a < 3; ++a) {
    if (static_cast<u64>(off[a]) + sz[a] > static_cast<u64>(n[a])) {
      std::fprintf(stderr, "convertBufferToScaledFloatWithOffset: region outside the image\n");
      return -1;
    }
  }
  const u64 total = checkedProduct({u64(nx), u64(ny), u64(nz), u64(nt), u64(nu)});
  const u64 last = (u64(xoff) + xs - 1) +
                   u64(nx) * ((u64(yoff) + ys - 1) +
                              u64(ny) * ((u64(zoff) + zs - 1) +
                                         u64(nz) * ((u64(toff) + ts - 1) + u64(nt) * (u64(uoff) + us - 1))));
  if (total == 0 || last >= total) {
    std::fprintf(stderr, "convertBufferToScaledFloatWithOffset: region outside the image\n");
    return -1;
  }
  withRawType(datatype, [&](auto typed) {
    using R = std::remove_const_t<std::remove_pointer_t<decltype(typed)>>;
    convertRegion(out, static_cast<const R*>(in), n, slope, intercept, off, sz, min, max);
  });
  return 0;
}

int reverseBufferToScaledFloatWithOffset(const float* in, float* out, int nx, int ny, int nz,
                                         int nt, int nu, float slope, float intercept, int xoff,
                                         int yoff, int zoff, int toff, int uoff, int xs, int ys,
                                         int zs, int ts, int us, int datatype, float* min,
                                         float* max) {
  if (datatype != NIFTI_TYPE_FLOAT32) return -1;
  const int n[5] = {nx, ny, nz, nt, nu};
  const int off[5] = {xoff, yoff, zoff, toff, uoff};
  const int sz[5] = {xs, ys, zs, ts, us};
  for (int a = 0; a < 5; ++a) {
    if (n[a] < 0 || off[a] < 0 || static_cast<u64>(off[a]) + n[a] > static_cast<u64>(sz[a] < 0 ? 0 : sz[a])) {
      std::fprintf(stderr, "reverseBufferToScaledFloatWithOffset: region outside the output\n");
      return -1;
    }
  }
  if (nx == 0 || ny == 0 || nz == 0 || nt == 0 || nu == 0) return 0;
  bool first = true;
  float lo = 0, hi = 0;
  const std::size_t step = static_cast<std::size_t>(nt) * nu;
  for (std::size_t u = 0; u < std::size_t(nu); ++u)
    for (std::size_t t = 0; t < std::size_t(nt); ++t)
      for (std::size_t z = 0; z < std::size_t(nz); ++z)
        for (std::size_t y = 0; y < std::size_t(ny); ++y) {
          const float* src = in + u + nu * (t + nt * (std::size_t(nx) * (y + ny * z)));
          float* dst = out + (xoff + std::size_t(xs) * ((yoff + y) + ys * ((zoff + z) + zs * ((toff + t) + std::size_t(ts) * (uoff + u)))));
          for (std::size_t x = 0; x < std::size_t(nx); ++x) {
            const float raw = src[x * step];
            dst[x] = (raw - intercept) / slope;
            if (first) {
              lo = hi = raw;
              first = false;
            } else {
              if (raw < lo) lo = raw;
              if (raw > hi) hi = raw;
            }
          }
        }
  *min = lo;
  *max = hi;
  return 0;
}

int convertBufferToScaledDouble(double* out, const void* in, long len, float slope, float intercept,
                                int datatype) {
  const bool known = withRawType(datatype, [&](auto typed) {
    using R = std::remove_const_t<std::remove_pointer_t<decltype(typed)>>;
    const R* src = static_cast<const R*>(in);
    for (long i = 0; i < len; ++i)
      out[i] = static_cast<double>(src[i]) * slope + static_cast<double>(intercept);
  });
  if (!known) {
    warnUnsupported(datatype);
    return -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------

namespace {

// A failure of the functions below: the message goes to the caller.
void report(std::string* error, const char* message) {
  if (error) *error = message;
}

// The image sizes with 0 counted as 1, after the dimension check; false
// (with the message) for a missing image or the wrong dimensionality.
bool checkedSizes(FSLIO* fslio, int maxDims, const char* nullMessage, const char* dimMessage, int sizes[5],
                  std::string* error) {
  if (!fslio || !fslio->niftiptr) {
    report(error, nullMessage);
    return false;
  }
  const nifti_image* nim = fslio->niftiptr;
  if (nim->ndim < 1 || nim->ndim > maxDims) {
    report(error, dimMessage);
    return false;
  }
  DTINiftiIO::imageSizes(nim, sizes);
  return true;
}

}  // namespace

double***** d5matrix(int uh, int th, int zh, int yh, int xh) {
  std::size_t sizes[5];
  return DTIBlockMatrix::sizesOfHighest({uh, th, zh, yh, xh}, sizes) ? DTIBlockMatrix::make<double>(sizes) : nullptr;
}

void free_d5matrix(double***** m) { DTIBlockMatrix::release<double, 5>(m); }

std::int16_t**** s4matrix(int th, int zh, int yh, int xh) {
  std::size_t sizes[4];
  return DTIBlockMatrix::sizesOfHighest({th, zh, yh, xh}, sizes) ? DTIBlockMatrix::make<std::int16_t>(sizes)
                                                                  : nullptr;
}

void free_s4matrix(std::int16_t**** m) { DTIBlockMatrix::release<std::int16_t, 4>(m); }

double***** FslGetBufferAsScaledDouble_5D(FSLIO* fslio, std::string* error) {
  int s[5];
  if (!checkedSizes(fslio, 5, "FslGetBufferAsScaledDouble: Null pointer passed for FSLIO",
                    "FslGetBufferAsScaledDouble: Incorrect dataset dimension, 1-5D needed", s, error))
    return nullptr;
  const nifti_image* nim = fslio->niftiptr;
  float slope, intercept;
  DTINiftiIO::scaling(nim, slope, intercept);
  const std::size_t count = checkedProduct({u64(s[0]), u64(s[1]), u64(s[2]), u64(s[3]), u64(s[4])});
  std::fprintf(stderr, "Attempting to allocate %zu B.\n", count * sizeof(double));
  if (count == 0 || count > nim->nvox) {
    report(error, "FslGetBufferAsScaledDouble: image sizes do not match its data");
    return nullptr;
  }
  double***** m = d5matrix(s[4] - 1, s[3] - 1, s[2] - 1, s[1] - 1, s[0] - 1);
  if (!m) {
    report(error, "d5matrix: allocation failure");
    return nullptr;
  }
  if (convertBufferToScaledDouble(m[0][0][0][0], nim->data, static_cast<long>(count), slope,
                                  intercept, nim->datatype) != 0) {
    free_d5matrix(m);
    report(error, "FslGetBufferAsScaledDouble: unsupported data type");
    return nullptr;
  }
  return m;
}

std::int16_t**** FslGetBufferAsScaledShort(FSLIO* fslio, std::string* error) {
  int s[5];
  if (!checkedSizes(fslio, 4, "FslGetBufferAsScaledShort: Null pointer passed for FSLIO",
                    "FslGetBufferAsScaledShort: Incorrect dataset dimension, 1-4D needed", s, error))
    return nullptr;
  const nifti_image* nim = fslio->niftiptr;
  if (!isSupportedType(nim->datatype)) {
    warnUnsupported(nim->datatype);
    report(error, "FslGetBufferAsScaledShort: unsupported data type");
    return nullptr;
  }
  float slope, intercept;
  DTINiftiIO::scaling(nim, slope, intercept);
  const std::size_t count = checkedProduct({u64(s[0]), u64(s[1]), u64(s[2]), u64(s[3])});
  if (count == 0 || count > nim->nvox) {
    report(error, "FslGetBufferAsScaledShort: image sizes do not match its data");
    return nullptr;
  }
  std::int16_t**** m = s4matrix(s[3] - 1, s[2] - 1, s[1] - 1, s[0] - 1);
  if (!m) {
    report(error, "s4matrix: allocation failure");
    return nullptr;
  }
  std::int16_t* dst = m[0][0][0];
  withRawType(nim->datatype, [&](auto typed) {
    using R = std::remove_const_t<std::remove_pointer_t<decltype(typed)>>;
    const R* src = static_cast<const R*>(nim->data);
    for (std::size_t i = 0; i < count; ++i) {
      double v;
      if constexpr (std::is_same_v<R, double>)
        v = src[i] * slope + static_cast<double>(intercept);
      else
        v = static_cast<double>(scaleToFloat(src[i], slope, intercept));
      // Truncation toward zero, kept in 16 bits; values no integer can hold give 0.
      const long long whole = (std::isfinite(v) && std::fabs(v) < 9.0e18) ? static_cast<long long>(v) : 0;
      dst[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(whole & 0xFFFF));
    }
  });
  return m;
}
