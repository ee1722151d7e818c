#include "DTIFloatRecordReader.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "ByteOrder.h"
#include "DTIPathwayIO.h"
#include "DTIPointCodec.h"

namespace {

// Without read-ahead, points are read in pieces of this many, so that a count
// larger than the data in the stream fails at the end of the data instead of
// allocating ahead of it.
constexpr std::uint32_t exactPiecePoints = 1u << 14;

void reportCorrupt(const std::string& what) {
  std::cerr << "Corrupt pathway record in float stream: " << what << "\n";
}

// A float-encoded count: finite, integral and within the sane bound.
bool toCount(float v, std::uint32_t& out, const char* name) {
  if (!std::isfinite(v) || v < 0.0f || v != std::floor(v) || v > static_cast<float>(DTIPathwayIO::maxStreamCount)) {
    reportCorrupt(std::string(name) + " is not a valid count (" + std::to_string(v) + ")");
    return false;
  }
  out = static_cast<std::uint32_t>(v);
  return true;
}

void reportCaminoHint() {
  std::cerr << "The record looks like the Camino layout (a point count, a seed word, the points): "
               "a stream written without statistics is read with --bfloat_no_stats.\n";
}

float wordAt(const unsigned char* p, int i) { return kelvane::loadBE<float>(p + 4 * i); }

const char* const kEndsInside = "the file ends inside a record";

}  // namespace

DTIFloatRecordReader::DTIFloatRecordReader(std::istream& is, bool readAhead) : _is(is) {
  if (!readAhead || !is) return;
  // Reading ahead needs a stream that can be put back; others are read exactly.
  auto ahead = std::make_unique<DTIStreamInput>(is, true);
  if (ahead->open()) _ahead = std::move(ahead);
  else is.clear();
}

DTIFloatRecordReader::~DTIFloatRecordReader() { finish(); }

void DTIFloatRecordReader::finish() {
  if (_finished) return;
  _finished = true;
  if (!_ahead) return;
  // The stream is put where the records read end, with the flags a read of
  // exactly those bytes would have left.
  _ahead->seek(_ahead->pos());
  if (_hitEnd) _is.setstate(std::ios::eofbit | std::ios::failbit);
  if (_failed) _is.setstate(std::ios::failbit);
}

const unsigned char* DTIFloatRecordReader::take(std::size_t n, std::size_t& got) {
  if (_ahead) {
    if (n > _ahead->remaining()) {
      got = static_cast<std::size_t>(_ahead->remaining());
      _ahead->seek(_ahead->size());
      _hitEnd = true;
      return nullptr;
    }
    got = n;
    return _ahead->take(n);
  }
  if (_buffer.size() < n) _buffer.resize(n);
  _is.read(reinterpret_cast<char*>(_buffer.data()), static_cast<std::streamsize>(n));
  got = static_cast<std::size_t>(_is.gcount());
  return got == n ? _buffer.data() : nullptr;
}

bool DTIFloatRecordReader::skip(std::uint64_t n) {
  if (n == 0) return true;
  if (_ahead) {
    if (n > _ahead->remaining()) {
      _ahead->seek(_ahead->size());
      _hitEnd = true;
      return false;
    }
    // Small runs are passed over in the piece already read; a seek would
    // drop it.
    if (n <= DTIStreamInput::chunkSize) return _ahead->take(n) != nullptr;
    return _ahead->seek(_ahead->pos() + n);
  }
  _is.ignore(static_cast<std::streamsize>(n));
  return static_cast<std::uint64_t>(_is.gcount()) == n;
}

// Appends n points to out, decoded straight into it; out is as it was when
// the stream ends first.
bool DTIFloatRecordReader::readPoints(std::uint32_t n, DTIPathwayInterface::PointList& out, bool shared) {
  const std::size_t before = out.size();
  if (_ahead) {
    // The count is checked against what is left before anything is allocated.
    if (static_cast<std::uint64_t>(n) * 12 > _ahead->remaining()) {
      _ahead->seek(_ahead->size());
      _hitEnd = true;
      return false;
    }
    if (shared && _blocks)
      out.reserveFrom(*_blocks, before + n);
    else
      out.reserve(before + n);
    constexpr std::uint32_t perPiece = static_cast<std::uint32_t>(DTIStreamInput::chunkSize / 12);
    for (std::uint32_t done = 0; done < n;) {
      const std::uint32_t k = std::min(n - done, perPiece);
      const unsigned char* src = _ahead->take(12u * k);
      if (!src) {  // the file shrank while being read
        out.resize(before);
        _hitEnd = true;
        return false;
      }
      DTIPointCodec::appendFromFloatsBE(src, k, out);
      done += k;
    }
    return checkFinite(out, before);
  }
  (void)shared;  // exact reads grow the list as the data arrives
  for (std::uint32_t done = 0; done < n;) {
    const std::uint32_t k = std::min(n - done, exactPiecePoints);
    const unsigned char* src = take(12u * k);
    if (!src) {
      out.resize(before);
      return false;
    }
    DTIPointCodec::appendFromFloatsBE(src, k, out);
    done += k;
  }
  return checkFinite(out, before);
}

bool DTIFloatRecordReader::checkFinite(DTIPathwayInterface::PointList& out, std::size_t from) {
  const std::size_t n = out.size() - from;
  const std::size_t bad = DTIPointCodec::firstNonFinite(out.data() + from, n);
  if (bad == n) return true;
  out.resize(from);
  _notFinite = "point " + std::to_string(bad) + " has a coordinate that is not finite";
  return false;
}

void DTIFloatRecordReader::shareBlocks(bool toTheEnd, Layout layout) {
  if (!_ahead) return;
  const std::uint64_t left = _ahead->remaining();
  // Uncompressed records hold at most a point per 12 bytes left; a
  // compressed one expands to what its counts say, known only as it comes.
  const bool expands = layout == Layout::Compressed || layout == Layout::CompressedCamino;
  const std::uint64_t bound = left / 12;
  if (!expands && bound < DTIBlockCarver<Vector3<float>>::smallLoadBytes / sizeof(Vector3<float>)) return;
  _blocks = std::make_unique<DTIBlockCarver<Vector3<float>>>(
      toTheEnd && !expands ? static_cast<std::size_t>(bound) : 0, true);
}

int DTIFloatRecordReader::fail(const std::string& why, int corrupt) {
  // Points that are not numbers are told apart from a file that ends early.
  if (!_notFinite.empty())
    reportCorrupt((_recordAt >= 0 ? "the record at byte " + std::to_string(_recordAt) : std::string("a record")) +
                  ": " + _notFinite);
  else if (!why.empty())
    reportCorrupt(why);
  _failed = true;
  _is.setstate(std::ios::failbit);
  return corrupt;
}

int DTIFloatRecordReader::read(DTIPathwayInterface::PointList& out, Layout layout, int end, int corrupt) {
  if (_failed || !_is) return end;
  _notFinite.clear();
  if (_ahead) {
    _recordAt = static_cast<std::int64_t>(_ahead->pos());
  } else {
    const std::streampos at = _is.tellg();
    _recordAt = at < 0 ? -1 : static_cast<std::int64_t>(static_cast<std::streamoff>(at));
    if (at < 0) _is.clear(_is.rdstate() & ~std::ios::failbit);
  }
  // The leading words: three for the compressed Camino layout, else the first
  // alone (the end of the stream shows there).
  const bool caminoHead = layout == Layout::CompressedCamino;
  std::size_t got = 0;
  const unsigned char* head = take(caminoHead ? 12 : 4, got);
  if (got == 0) return end;
  if (!head) return fail(kEndsInside, corrupt);
  if (layout == Layout::FirstWordOnly) return end;

  if (layout == Layout::Camino) {
    std::uint32_t n;
    if (!toCount(wordAt(head, 0), n, "point count")) return fail("", corrupt);
    if (!skip(4) || !readPoints(n, out, true)) return fail(kEndsInside, corrupt);
    return 0;
  }

  std::uint32_t s = 0, n = 0, c = 0;
  if (caminoHead) {
    if (!toCount(wordAt(head, 0), n, "point count") || !toCount(wordAt(head, 2), c, "control point count"))
      return fail("", corrupt);
  } else {
    if (!toCount(wordAt(head, 0), s, "statistic count")) return fail("", corrupt);
    const bool compressed = layout == Layout::Compressed;
    const unsigned char* words = take(compressed ? 8 : 4);
    if (!words) return fail(kEndsInside, corrupt);
    if (!toCount(wordAt(words, 0), n, "point count")) {
      // A Camino record (count, seed word, points) read as this layout puts
      // its seed word where the point count belongs.
      if (s > 0) reportCaminoHint();
      return fail("", corrupt);
    }
    if (!compressed) {
      if (!skip(4u * static_cast<std::uint64_t>(s)) || !readPoints(n, out, true)) return fail(kEndsInside, corrupt);
      return 0;
    }
    if (!toCount(wordAt(words, 1), c, "control point count")) return fail("", corrupt);
  }
  if (c > 4 && n < 2)
    return fail(std::to_string(c) + " control points for a pathway of " + std::to_string(n) + " points", corrupt);
  if (c > 4 && n / c > DTIPathwayIO::maxPointsPerControlPoint)
    return fail(std::to_string(n) + " points from only " + std::to_string(c) + " control points", corrupt);
  _controls.clear();
  if (!skip(4u * static_cast<std::uint64_t>(s)) || !readPoints(c, _controls, false)) return fail(kEndsInside, corrupt);
  if (_blocks && out.empty()) out.reserveFrom(*_blocks, n);
  const std::size_t before = out.size();
  if (!DTIPathwayIO::DecompressPoints(_controls, n, 3, out)) return fail("control points cannot be expanded", corrupt);
  if (!checkFinite(out, before)) return fail("", corrupt);
  return 0;
}
