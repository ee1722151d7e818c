/*
 * Turns a text list of voxels into a byte mask over their bounding box and answers point queries
 * from it. Load collects the records in a temporary list first, since the size of the mask is
 * known only after the last one. The members describing the region are filled after the last step
 * that can fail, and m_bLoaded is set at the end; PointInROI tests that flag before it touches the
 * mask.
 */
#include "CROI.h"

#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Reads the integers of a region file the way "%d" does: whitespace skipped,
// an optional sign, then digits up to the first character that is not one.
class IntegerReader {
 public:
  // Load needs the cases apart: End and NotANumber finish the record list, while OutOfRange fails
  // the whole load.
  enum class Result { Number, NotANumber, End, OutOfRange };

  explicit IntegerReader(std::FILE* file) : m_file(file) {}

  Result Read(int* out) {
    int c = std::getc(m_file);
    while (c != EOF && std::isspace(static_cast<unsigned char>(c))) c = std::getc(m_file);
    if (c == EOF) return Result::End;
    bool negative = false;
    if (c == '+' || c == '-') {
      negative = c == '-';
      c = std::getc(m_file);
    }
    if (c == EOF || !std::isdigit(static_cast<unsigned char>(c))) return Result::NotANumber;
    long long value = 0;
    bool tooLarge = false;
    for (; c != EOF && std::isdigit(static_cast<unsigned char>(c)); c = std::getc(m_file)) {
      // Digits past the limit are still consumed but no longer added, so `value` cannot overflow
      // however long the number is.
      if (!tooLarge) value = value * 10 + (c - '0');
      // The limit is one above INT_MAX because the sign is applied later: -2147483648 is accepted,
      // +2147483648 fails the range test below.
      if (value > 2147483648LL) tooLarge = true;
    }
    // The character after the number goes back, as it may begin the next one: "12-3" reads as 12
    // and then -3.
    if (c != EOF) std::ungetc(c, m_file);
    if (negative) value = -value;
    if (tooLarge || value < INT_MIN || value > INT_MAX) return Result::OutOfRange;
    *out = static_cast<int>(value);
    return Result::Number;
  }

 private:
  // Borrowed; the FilePtr in Load closes it.
  std::FILE* m_file;
};

// Measures by seeking to the end and leaves the file at its start, ready for reading; -1 on
// failure.
long long FileSize(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) return -1;
  return size;
}

}  // namespace

// Colour, box and point count keep their old values, so they mean something only while IsLoaded is
// true.
void CROI::Free() {
  m_pMask.reset();
  m_bLoaded = false;
}

bool CROI::Load(const std::string& filename) {
  Free();
  FilePtr file(std::fopen(filename.c_str(), "rb"));
  if (!file) return false;
  // The smallest complete file holds eight numbers with their separators.
  if (FileSize(file.get()) <= 17) return false;

  IntegerReader reader(file.get());
  using Result = IntegerReader::Result;
  const auto readAll = [&reader](int* values, int n) {
    for (int i = 0; i < n; ++i)
      if (reader.Read(&values[i]) != Result::Number) return false;
    return true;
  };
  int header[4];
  if (!readAll(header, 4)) return false;  // the unused number, then R, G, B
  using Voxel = std::array<int, 3>;
  std::vector<Voxel> voxels;
  try {
    int record[4];
    if (!readAll(record, 4)) return false;
    voxels.push_back({record[0], record[1], record[2]});
    for (;;) {
      const Result first = reader.Read(&record[0]);
      if (first == Result::End || first == Result::NotANumber) break;  // no further record
      if (first == Result::OutOfRange) return false;
      // A record begun must be complete.
      if (!readAll(record + 1, 3)) return false;
      voxels.push_back({record[0], record[1], record[2]});
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  file.reset();
  if (voxels.size() > static_cast<std::size_t>(INT_MAX)) return false;

  // Held in 64 bits because the extent of two int bounds can exceed an int.
  long long lo[3], hi[3];
  for (int a = 0; a < 3; ++a) lo[a] = hi[a] = voxels.front()[a];
  for (const Voxel& v : voxels) {
    for (int a = 0; a < 3; ++a) {
      if (v[a] < lo[a]) lo[a] = v[a];
      if (v[a] > hi[a]) hi[a] = v[a];
    }
  }
  long long size[3];
  long long total = 1;
  for (int a = 0; a < 3; ++a) {
    size[a] = hi[a] - lo[a] + 1;
    if (size[a] > INT_MAX) return false;
    total *= size[a];  // at most INT_MAX^2 here: no overflow in 64 bits
    if (total > INT_MAX) return false;
  }
  // calloc supplies the zeros that mark voxels outside the region, and its memory must go back
  // through free, hence the deleter.
  std::unique_ptr<unsigned char, FreeDeleter> mask(
      static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(total), 1)));
  if (!mask) return false;
  for (const Voxel& v : voxels) {
    // x varies fastest. In a box of 3x2x2, the voxel at offset (1, 1, 1) lands at (1 * 2 + 1) * 3
    // + 1 = 10 of 12 bytes.
    const long long index = ((v[2] - lo[2]) * size[1] + (v[1] - lo[1])) * size[0] + (v[0] - lo[0]);
    mask.get()[index] = 1;
  }

  for (int c = 0; c < 3; ++c) m_Color[c] = static_cast<unsigned char>(header[1 + c]);  // the low byte
  for (int a = 0; a < 3; ++a) {
    m_iMin[a] = static_cast<int>(lo[a]);
    m_iMax[a] = static_cast<int>(hi[a]);
    m_iSize[a] = static_cast<int>(size[a]);
  }
  // Counts records, not distinct voxels: one listed twice counts twice but sets a single mask
  // byte.
  m_iNumPoints = static_cast<int>(voxels.size());
  m_pMask = std::move(mask);
  m_bLoaded = true;
  return true;
}

bool CROI::PointInROI(double x, double y, double z) const {
  if (!m_bLoaded) return false;
  const double p[3] = {x, y, z};
  long long voxel[3];
  for (int a = 0; a < 3; ++a) {
    // Written so that NaN is outside.
    if (!(p[a] >= m_iMin[a] && p[a] <= m_iMax[a])) return false;
    // Truncating cannot leave the box, since the bounds are integers. With a minimum of -2, x =
    // -1.5 becomes -1 and gives offset 1; with a maximum of 5, x = 5.7 was already refused above.
    voxel[a] = static_cast<long long>(std::trunc(p[a])) - m_iMin[a];
  }
  const long long index = (voxel[2] * m_iSize[1] + voxel[1]) * m_iSize[0] + voxel[0];
  return m_pMask.get()[index] != 0;
}
