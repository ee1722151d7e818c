// Reads records of the big-endian float streams (.Bfloat, the compressed
// .SBfloat, the Camino layout and its compressed form) from a stream.
//
// A whole-database reader reads ahead in large pieces and converts each
// record's points at once; when it is done (finish() or the destructor) the
// stream stands just after the last record read, with the end-of-file and
// failure flags a record-by-record read would have left. A single-record
// reader reads exactly the record's bytes. Every count is checked before
// anything is allocated for it: against the bytes left in the stream when
// reading ahead, otherwise by letting memory grow only with data that has
// arrived.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "DTIPathwayInterface.h"
#include "DTIStreamInput.h"
#include "Vector3.h"

class DTIFloatRecordReader {
 public:
  enum class Layout {
    Default,           // s, n, s statistics, n points
    Compressed,        // 0, n, c, c control points (expanded to n points)
    Camino,            // n, one skipped word, n points
    CompressedCamino,  // n, one skipped word, c, c control points
    FirstWordOnly,     // a layout with no reader: the first word is read, then the end is reported
  };

  DTIFloatRecordReader(std::istream& is, bool readAhead);
  ~DTIFloatRecordReader();
  DTIFloatRecordReader(const DTIFloatRecordReader&) = delete;
  DTIFloatRecordReader& operator=(const DTIFloatRecordReader&) = delete;

  // Appends the points of the next record to out: 0; end (the stream ends
  // before the record); corrupt (a message was written, out is as it was
  // and the stream is left failed, so that reading stops). A record with a
  // point that is not finite (NaN or infinite, as stored or once expanded)
  // is corrupt; the message names the byte where it begins when the stream
  // tells positions.
  int read(DTIPathwayInterface::PointList& out, Layout layout, int end, int corrupt);

  // Puts a read-ahead stream back after the last record read.
  void finish();

  // From here on the points of the records read go to slices of blocks that
  // the pathways read share, for a reader that keeps what it reads: with
  // toTheEnd the first block is sized for the rest of the stream, else
  // blocks grow as records come. Only a read-ahead reader shares blocks.
  void shareBlocks(bool toTheEnd, Layout layout);

 private:
  // The next n bytes, or null when fewer remain (then all that remained is
  // used up, as a short read would have done); got tells how many there were.
  const unsigned char* take(std::size_t n, std::size_t& got);
  const unsigned char* take(std::size_t n) {
    std::size_t got = 0;
    return take(n, got);
  }
  bool skip(std::uint64_t n);
  bool readPoints(std::uint32_t n, DTIPathwayInterface::PointList& out, bool shared);
  int fail(const std::string& why, int corrupt);
  // Whether the points of out from index from on are all finite; if not, out
  // is cut back to from and the point is noted for the message.
  bool checkFinite(DTIPathwayInterface::PointList& out, std::size_t from);

  std::istream& _is;
  std::unique_ptr<DTIStreamInput> _ahead;  // null: exact reads
  std::unique_ptr<DTIBlockCarver<Vector3<float>>> _blocks;  // null: each pathway's own buffer
  std::vector<unsigned char> _buffer;      // exact reads land here
  DTIPathwayInterface::PointList _controls;  // a compressed record's control points
  bool _hitEnd = false;
  bool _failed = false;
  bool _finished = false;
  std::int64_t _recordAt = -1;  // where the record being read began (-1: unknown)
  std::string _notFinite;       // the point of that record that is not finite
};
