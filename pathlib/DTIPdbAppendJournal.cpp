#include "DTIPdbAppendJournal.h"

#include "ByteOrder.h"
#include "OutputLock.h"
#include "SaveRun.h"
#include "SyncedVersion.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <set>
#include <utility>
#include <climits>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr unsigned char kMagic[8] = {'K', 'V', 'P', 'D', 'B', 'U', 'N', 'D'};
constexpr std::uint32_t kFormat = 1;        // an undo record holding the whole old table (earlier programs)
constexpr std::uint32_t kWindowFormat = 2;  // a window record: the same and a boot id
constexpr std::uint32_t kCopiedFormat = 3;  // an undo record of an append that copies the old table first
// The same two, naming their file by its content instead of its inode (a
// copied file with its records recovers the same).
constexpr std::uint32_t kWindowByContentFormat = 4;
constexpr std::uint32_t kCopiedByContentFormat = 5;
// The bytes before the old table that the identity covers.
constexpr std::uint64_t kIdentityTailBytes = 1u << 16;
constexpr std::uint32_t kMaxBootBytes = 64;
constexpr std::size_t kFixedBytes = 64;  // everything before the old table in the shortest record
// A table larger than any file could hold is no record of ours.
constexpr std::uint64_t kMaxTableBytes = 8ULL * 0x7FFFFFFFULL;

std::string systemReason() { return std::strerror(errno); }

// A record cut short or overwritten does not pass for a whole one, nor
// does a table that is not the one a record was made for. The length goes
// into the upper half, zlib's CRC-32 into the lower; the bytes may come in
// pieces.
class Checksum {
 public:
  void add(const unsigned char* p, std::size_t n) {
    if (n == 0) return;  // (a null piece would start the CRC afresh)
    _crc = ::crc32_z(_crc, p, n);
    _length += n;
  }
  std::uint64_t value() const { return (_length << 32) ^ _crc; }

 private:
  unsigned long _crc = ::crc32_z(0L, Z_NULL, 0);
  std::uint64_t _length = 0;
};

std::uint64_t checksum(const unsigned char* p, std::size_t n) {
  Checksum sum;
  sum.add(p, n);
  return sum.value();
}

// The old table is read and copied in pieces of this size: an append needs
// no memory in proportion to the file.
constexpr std::size_t kPieceBytes = 1u << 16;

class Fd {
 public:
  explicit Fd(int fd = -1) : _fd(fd) {}
  ~Fd() {
    if (_fd >= 0) ::close(_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return _fd; }
  bool close() {
    const int fd = _fd;
    _fd = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int _fd;
};

bool writeAllAt(int fd, const unsigned char* data, std::size_t n, std::uint64_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, data, n, static_cast<off_t>(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
    at += static_cast<std::uint64_t>(w);
  }
  return true;
}

// Bytes written from one place, not copied together first.
struct Piece {
  const unsigned char* data;
  std::size_t size;
};

// Writes the pieces one after another from at, in as few calls as the system takes.
bool writePiecesAt(int fd, const std::vector<Piece>& pieces, std::uint64_t at) {
  std::vector<iovec> iov;
  for (const Piece& p : pieces)
    if (p.size > 0) iov.push_back({const_cast<unsigned char*>(p.data), p.size});
  std::size_t next = 0;
  while (next < iov.size()) {
    const int n = static_cast<int>(std::min<std::size_t>(iov.size() - next, IOV_MAX));
    const ssize_t w = ::pwritev(fd, iov.data() + next, n, static_cast<off_t>(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    at += static_cast<std::uint64_t>(w);
    for (std::size_t left = static_cast<std::size_t>(w); left > 0;) {
      const std::size_t step = std::min(left, iov[next].iov_len);
      iov[next].iov_base = static_cast<unsigned char*>(iov[next].iov_base) + step;
      iov[next].iov_len -= step;
      left -= step;
      if (iov[next].iov_len == 0) ++next;
    }
  }
  return true;
}

bool readAllAt(int fd, unsigned char* data, std::size_t n, std::uint64_t at) {
  while (n > 0) {
    const ssize_t r = ::pread(fd, data, n, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    data += r;
    n -= static_cast<std::size_t>(r);
    at += static_cast<std::uint64_t>(r);
  }
  return true;
}

// Copies n bytes of the file from `from` to `to` (the two not overlapping)
// through buffer.
bool copyWithin(int fd, std::uint64_t from, std::uint64_t to, std::uint64_t n, std::vector<unsigned char>& buffer) {
  while (n > 0) {
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, buffer.size()));
    if (!readAllAt(fd, buffer.data(), k, from) || !writeAllAt(fd, buffer.data(), k, to)) return false;
    from += k;
    to += k;
    n -= k;
  }
  return true;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A new or removed name lasts only once its folder is synced (through the
// run's hooks, as every sync here). False, with the reason, when it cannot be.
bool syncFolder(const std::string& path, std::string& error) {
  if (kelvane::SaveRun::syncFolderOf(path)) return true;
  error = "cannot sync the folder of " + path + ": " + systemReason();
  return false;
}

// The files (device and inode, whatever name they are reached by) whose
// window this process holds open: their window records are its own, not
// left by a writer that stopped.
std::mutex g_windowsMutex;
std::set<std::pair<std::uint64_t, std::uint64_t>> g_windows;

std::pair<std::uint64_t, std::uint64_t> fileId(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {0, 0};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool windowOpen(const std::string& pdbPath) {
  const auto id = fileId(pdbPath);
  std::lock_guard<std::mutex> lock(g_windowsMutex);
  return id.second != 0 && g_windows.count(id) > 0;
}

void setWindowOpen(const std::string& pdbPath, bool open) {
  const auto id = fileId(pdbPath);
  std::lock_guard<std::mutex> lock(g_windowsMutex);
  if (open)
    g_windows.insert(id);
  else
    g_windows.erase(id);
}

// Closes a window: the file synced, then its window record removed (the run
// syncs the folder afterwards).
bool closeWindow(const std::string& pdbPath, std::string& error) {
  Fd fd(::open(pdbPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0 || !kelvane::SaveRun::syncDescriptor(fd.get())) {
    error = "cannot sync " + pdbPath + ": " + systemReason();
    return false;
  }
  ::unlink(DTIPdbAppendJournal::windowPathFor(pdbPath).c_str());
  setWindowOpen(pdbPath, false);
  return true;
}

// A record's bytes as they are written: what precedes the old table, the
// table (the record's, not copied), the checksum of both.
struct Encoded {
  std::vector<unsigned char> head;
  Piece table;
  unsigned char sum[8];
};

// Window records (with a boot id) and records of earlier programs hold the
// whole old table; an append's undo record holds the table's checksum and
// the head of it that its copy overlaps.
Encoded encode(const DTIPdbAppendJournal::Record& r) {
  const Piece table{r.oldTable.data(), r.oldTable.size()};
  kelvane::ByteWriter w(kelvane::Endian::Little);
  w.putBytes(kMagic, sizeof kMagic);
  const std::uint32_t format = !r.boot.empty() ? (r.byContent ? kWindowByContentFormat : kWindowFormat)
                               : r.tableCopied ? (r.byContent ? kCopiedByContentFormat : kCopiedFormat)
                                               : kFormat;
  w.put<std::uint32_t>(format);
  w.put<std::int32_t>(r.headerSize);
  w.put<std::int32_t>(r.oldCount);
  w.put<std::int32_t>(r.newCount);
  w.put<std::uint64_t>(r.oldLength);
  w.put<std::uint64_t>(r.newLength);
  w.put<std::uint64_t>(r.device);
  w.put<std::uint64_t>(r.inode);
  if (r.byContent && format != kFormat) w.put<std::uint64_t>(r.identity);
  if (!r.boot.empty()) {
    w.put<std::uint32_t>(static_cast<std::uint32_t>(r.boot.size()));
    w.putBytes(r.boot.data(), r.boot.size());
  } else if (r.tableCopied) {
    w.put<std::uint64_t>(r.tableChecksum);
  }
  w.put<std::uint64_t>(table.size);
  Encoded e{std::move(w.bytes()), table, {}};
  Checksum sum;
  sum.add(e.head.data(), e.head.size());
  sum.add(table.data, table.size);
  kelvane::storeLE<std::uint64_t>(e.sum, sum.value());
  return e;
}

bool decode(const std::vector<unsigned char>& b, DTIPdbAppendJournal::Record& r) {
  if (b.size() < kFixedBytes + 8 || std::memcmp(b.data(), kMagic, sizeof kMagic) != 0) return false;
  if (kelvane::loadLE<std::uint64_t>(b.data() + b.size() - 8) != checksum(b.data(), b.size() - 8)) return false;
  kelvane::ByteReader in(b.data() + sizeof kMagic, b.size() - sizeof kMagic - 8, kelvane::Endian::Little);
  std::uint32_t format = 0;
  std::uint64_t tableBytes = 0;
  in.get(format);
  in.get(r.headerSize);
  in.get(r.oldCount);
  in.get(r.newCount);
  in.get(r.oldLength);
  in.get(r.newLength);
  in.get(r.device);
  in.get(r.inode);
  r.byContent = format == kWindowByContentFormat || format == kCopiedByContentFormat;
  r.identity = 0;
  if (r.byContent) in.get(r.identity);
  r.boot.clear();
  r.tableCopied = format == kCopiedFormat || format == kCopiedByContentFormat;
  r.tableChecksum = 0;
  if (format == kWindowFormat || format == kWindowByContentFormat) {
    std::uint32_t bootBytes = 0;
    in.get(bootBytes);
    if (!in.ok() || bootBytes == 0 || bootBytes > kMaxBootBytes || bootBytes > in.remaining()) return false;
    r.boot.resize(bootBytes);
    in.getBytes(r.boot.data(), bootBytes);
  } else if (r.tableCopied) {
    in.get(r.tableChecksum);
  }
  in.get(tableBytes);
  if (!in.ok() || format < kFormat || format > kCopiedByContentFormat ||
      tableBytes != in.remaining() || tableBytes > kMaxTableBytes)
    return false;
  if (r.headerSize < 0 || r.oldCount < 0 || r.newCount < r.oldCount) return false;
  const std::uint64_t oldTableBytes = 8u * static_cast<std::uint64_t>(r.oldCount);
  if (r.oldLength < oldTableBytes || r.tableAt() < static_cast<std::uint64_t>(r.headerSize) + 4 ||
      r.newLength < r.oldLength)
    return false;
  // The copy of the old table begins the new table, after the new records.
  if (r.tableCopied && (r.newLength < 8u * static_cast<std::uint64_t>(r.newCount) || r.newTableAt() < r.tableAt()))
    return false;
  if (tableBytes != (r.tableCopied ? r.heldTableBytes() : oldTableBytes)) return false;
  r.oldTable.resize(static_cast<std::size_t>(tableBytes));
  return in.getBytes(r.oldTable.data(), r.oldTable.size());
}

// Puts together the old table of a record that holds only its head: as it
// lies where it was (the append had not begun to overwrite it) or from its
// copy (which was whole before the append overwrote anything), whichever
// matches the record's checksum. False when neither does.
bool findOldTable(int fd, std::uint64_t length, DTIPdbAppendJournal::Record& r) {
  const std::uint64_t bytes = 8u * static_cast<std::uint64_t>(r.oldCount);
  const std::uint64_t held = r.oldTable.size();
  const bool whereItWas = length >= r.oldLength;
  const bool copied = length >= r.newTableAt() + bytes;
  if (!whereItWas && !copied) return false;  // (so the table fits in the file)
  std::vector<unsigned char> table(static_cast<std::size_t>(bytes));
  bool found = whereItWas && readAllAt(fd, table.data(), table.size(), r.tableAt()) &&
               checksum(table.data(), table.size()) == r.tableChecksum;
  if (!found && copied) {
    std::copy(r.oldTable.begin(), r.oldTable.end(), table.begin());
    found = readAllAt(fd, table.data() + held, static_cast<std::size_t>(bytes - held), r.newTableAt() + held) &&
            checksum(table.data(), table.size()) == r.tableChecksum;
  }
  if (!found) return false;
  r.oldTable = std::move(table);
  r.tableCopied = false;
  return true;
}

// Reads an append's old table piece by piece from where it lies, through
// buffer: its checksum, and the head of it that the record holds.
bool scanOldTable(int fd, DTIPdbAppendJournal::Record& r, std::vector<unsigned char>& buffer) {
  const std::uint64_t bytes = 8u * static_cast<std::uint64_t>(r.oldCount);
  const std::uint64_t held = r.heldTableBytes();
  r.oldTable.resize(static_cast<std::size_t>(held));
  Checksum sum;
  for (std::uint64_t at = 0; at < bytes;) {
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(bytes - at, buffer.size()));
    if (!readAllAt(fd, buffer.data(), k, r.tableAt() + at)) return false;
    sum.add(buffer.data(), k);
    if (at < held) std::copy_n(buffer.data(), std::min<std::uint64_t>(k, held - at), r.oldTable.data() + at);
    at += k;
  }
  r.tableChecksum = sum.value();
  return true;
}

// Reads the file's stored count and length; false when it cannot be read.
bool countAndLength(int fd, std::int32_t headerSize, std::int32_t& count, std::uint64_t& length) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  length = static_cast<std::uint64_t>(st.st_size);
  unsigned char b[4];
  if (length < static_cast<std::uint64_t>(headerSize) + 4 || !readAllAt(fd, b, 4, static_cast<std::uint64_t>(headerSize)))
    return false;
  count = kelvane::loadLE<std::int32_t>(b);
  return true;
}

// ---- the file as its last complete save left it -----------------------------------

// Reads the file with the old count and the old table laid over it, up to
// its old length. Seekable, so that the readers can measure and position it.
class SavedViewBuf : public std::streambuf {
 public:
  SavedViewBuf(int fd, const DTIPdbAppendJournal::Record& r) : _fd(fd), _length(r.oldLength) {
    unsigned char count[4];
    kelvane::storeLE<std::int32_t>(count, r.oldCount);
    _overlays.push_back({static_cast<std::uint64_t>(r.headerSize), std::vector<unsigned char>(count, count + 4)});
    _overlays.push_back({r.tableAt(), r.oldTable});
  }

 protected:
  int_type underflow() override {
    const std::uint64_t at = position();
    if (at >= _length) return traits_type::eof();
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof _buffer, _length - at));
    if (!readAt(at, reinterpret_cast<unsigned char*>(_buffer), n)) return traits_type::eof();
    _bufferAt = at;
    setg(_buffer, _buffer, _buffer + n);
    return traits_type::to_int_type(_buffer[0]);
  }

  std::streamsize xsgetn(char* s, std::streamsize count) override {
    std::streamsize done = 0;
    const std::streamsize buffered = std::min<std::streamsize>(count, egptr() - gptr());
    if (buffered > 0) {
      std::memcpy(s, gptr(), static_cast<std::size_t>(buffered));
      gbump(static_cast<int>(buffered));
      done = buffered;
    }
    if (done == count) return done;
    // Large reads go straight to the file.
    const std::uint64_t at = position();
    const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(count - done), at < _length ? _length - at : 0);
    if (n == 0 || !readAt(at, reinterpret_cast<unsigned char*>(s + done), static_cast<std::size_t>(n))) return done;
    _bufferAt = at + n;
    setg(_buffer, _buffer, _buffer);
    return done + static_cast<std::streamsize>(n);
  }

  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    std::int64_t base = 0;
    if (dir == std::ios_base::cur)
      base = static_cast<std::int64_t>(position());
    else if (dir == std::ios_base::end)
      base = static_cast<std::int64_t>(_length);
    return seekpos(pos_type(base + off), which);
  }

  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    const off_type at = off_type(pos);
    if (!(which & std::ios_base::in) || at < 0) return pos_type(off_type(-1));
    _bufferAt = static_cast<std::uint64_t>(at);
    setg(_buffer, _buffer, _buffer);
    return pos;
  }

 private:
  std::uint64_t position() const { return _bufferAt + static_cast<std::uint64_t>(gptr() - eback()); }

  bool readAt(std::uint64_t at, unsigned char* dst, std::size_t n) const {
    if (!readAllAt(_fd, dst, n, at)) return false;
    for (const Overlay& o : _overlays) {
      const std::uint64_t from = std::max(at, o.at), to = std::min(at + n, o.at + o.bytes.size());
      if (from < to) std::memcpy(dst + (from - at), o.bytes.data() + (from - o.at), static_cast<std::size_t>(to - from));
    }
    return true;
  }

  struct Overlay {
    std::uint64_t at;
    std::vector<unsigned char> bytes;
  };
  int _fd;
  std::uint64_t _length;
  std::vector<Overlay> _overlays;
  char _buffer[1 << 16];
  std::uint64_t _bufferAt = 0;
};

class SavedViewStream : public std::istream {
 public:
  SavedViewStream(int fd, const DTIPdbAppendJournal::Record& r) : std::istream(nullptr), _fd(fd), _buf(fd, r) {
    rdbuf(&_buf);
  }

 private:
  Fd _fd;
  SavedViewBuf _buf;
};

}  // namespace

std::string DTIPdbAppendJournal::pathFor(const std::string& pdbPath) { return pdbPath + ".append-undo"; }

std::string DTIPdbAppendJournal::windowPathFor(const std::string& pdbPath) { return pdbPath + ".append-synced"; }

std::string DTIPdbAppendJournal::bootId() { return kelvane::SyncedVersion::bootId(); }

namespace {

// Writes a record's bytes to path; with sync, syncs it and its folder.
// Inside a window an undo record is not synced, as the append's own writes
// are not (a kill keeps them in order; a power cut falls back to the window
// record).
bool writeRecordFile(const std::string& path, const Encoded& e, bool sync, std::string& error) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    error = "cannot create " + path + ": " + systemReason();
    return false;
  }
  if (!writePiecesAt(fd.get(), {{e.head.data(), e.head.size()}, e.table, {e.sum, sizeof e.sum}}, 0) ||
      (sync && !kelvane::SaveRun::syncDescriptor(fd.get())) || !fd.close()) {
    error = "cannot write " + path + ": " + systemReason();
    fd.close();
    ::unlink(path.c_str());
    return false;
  }
  return !sync || syncFolder(path, error);
}

}  // namespace

std::uint64_t DTIPdbAppendJournal::Record::heldTableBytes() const {
  const std::uint64_t bytes = 8u * static_cast<std::uint64_t>(oldCount);
  const std::uint64_t records = newTableAt() - tableAt();
  return records < bytes ? bytes - records : 0;
}

bool DTIPdbAppendJournal::write(const std::string& pdbPath, const Record& record, std::string& error) {
  const std::string path = record.boot.empty() ? pathFor(pdbPath) : windowPathFor(pdbPath);
  return writeRecordFile(path, encode(record), true, error);
}

bool DTIPdbAppendJournal::remove(const std::string& pdbPath, std::string& error) {
  // No sync of the folder: a record that comes back after a power cut finds
  // its file finished or already rolled back, and is dropped again.
  const std::string path = pathFor(pdbPath);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    error = "cannot remove " + path + ": " + systemReason();
    return false;
  }
  return true;
}

namespace {

// The identity of the file open as fd for the record: its header before the
// count and the last bytes before the old table. False on a read error or a
// file shorter than the old table's place.
bool identityOf(int fd, const DTIPdbAppendJournal::Record& r, std::uint64_t& out) {
  const std::uint64_t header = static_cast<std::uint64_t>(r.headerSize);
  const std::uint64_t end = r.tableAt();
  const std::uint64_t from = std::max(header + 4, end > kIdentityTailBytes ? end - kIdentityTailBytes : 0);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(header + (end > from ? end - from : 0)));
  if (!readAllAt(fd, bytes.data(), static_cast<std::size_t>(header), 0) ||
      (end > from && !readAllAt(fd, bytes.data() + header, static_cast<std::size_t>(end - from), from)))
    return false;
  out = checksum(bytes.data(), bytes.size());
  return true;
}

// What the record at path means for the file.
DTIPdbAppendJournal::State inspectRecord(const std::string& path, const std::string& pdbPath,
                                         DTIPdbAppendJournal::Record& record, std::string& error) {
  using State = DTIPdbAppendJournal::State;
  std::ifstream in(path, std::ios::binary);
  if (!in) return State::None;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0);
  if (size < 0 || static_cast<std::uint64_t>(size) > kMaxTableBytes + kFixedBytes + kMaxBootBytes + 12)
    return State::Incomplete;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size) || !decode(bytes, record)) return State::Incomplete;

  struct stat st;
  if (!record.byContent && (::stat(pdbPath.c_str(), &st) != 0 ||
                            static_cast<std::uint64_t>(st.st_dev) != record.device ||
                            static_cast<std::uint64_t>(st.st_ino) != record.inode))
    return State::Stale;
  Fd fd(::open(pdbPath.c_str(), O_RDONLY | O_CLOEXEC));
  std::int32_t count = 0;
  std::uint64_t length = 0;
  if (fd.get() < 0 || !countAndLength(fd.get(), record.headerSize, count, length)) {
    error = "cannot read " + pdbPath + ": " + systemReason();
    return State::Stale;
  }
  // The records before the old table are never touched: a file shorter
  // than that, or whose bytes there differ, is not the one the record was
  // made for.
  if (length < record.tableAt()) return State::Stale;
  std::uint64_t identity = 0;
  if (record.byContent && (!identityOf(fd.get(), record, identity) || identity != record.identity))
    return State::Stale;
  if (count == record.newCount && length == record.newLength) return State::Finished;
  if (record.tableCopied && !findOldTable(fd.get(), length, record)) return State::Lost;
  return State::Pending;
}

// A window record made before the last boot: the system may have lost any
// write since it was made, so only the synced state it describes counts.
bool fromAnotherBoot(const DTIPdbAppendJournal::Record& window) {
  return window.boot != DTIPdbAppendJournal::bootId() || window.boot.empty();
}

}  // namespace

DTIPdbAppendJournal::State DTIPdbAppendJournal::inspect(const std::string& pdbPath, Record& record,
                                                        std::string& error) {
  Record window;
  const State w = inspectRecord(windowPathFor(pdbPath), pdbPath, window, error);
  if ((w == State::Pending || w == State::Finished) && !window.boot.empty() && fromAnotherBoot(window)) {
    record = std::move(window);
    return w;
  }
  return inspectRecord(pathFor(pdbPath), pdbPath, record, error);
}

bool DTIPdbAppendJournal::rollBack(int fd, const Record& record, std::string& error) {
  if (record.oldCount < 0 || record.oldTable.size() != 8u * static_cast<std::uint64_t>(record.oldCount)) {
    error = "the undo record does not hold the whole old offset table";
    return false;
  }
  unsigned char count[4];
  kelvane::storeLE<std::int32_t>(count, record.oldCount);
  if (!writeAllAt(fd, record.oldTable.data(), record.oldTable.size(), record.tableAt()) ||
      !writeAllAt(fd, count, 4, static_cast<std::uint64_t>(record.headerSize)) ||
      ::ftruncate(fd, static_cast<off_t>(record.oldLength)) != 0 || !kelvane::SaveRun::syncDescriptor(fd)) {
    error = systemReason();
    return false;
  }
  return true;
}

bool DTIPdbAppendJournal::recover(const std::string& pdbPath, std::string& message) {
  message.clear();
  // A window this process holds open is its own: its appends leave nothing behind.
  if (windowOpen(pdbPath)) return true;
  // Only the file's writer puts it right: a record beside a file that
  // another run holds may be that run's append in progress.
  kelvane::OutputLock lock;
  if (!kelvane::OutputLock::fileHeldHere(pdbPath)) {
    lock = kelvane::OutputLock::file(pdbPath);
    if (lock.refused()) {
      message = lock.message();
      return false;
    }
  }
  Record record;
  std::string error;
  const State state = inspect(pdbPath, record, error);
  const bool byWindow = !record.boot.empty();
  const std::string undo = byWindow ? windowPathFor(pdbPath) : pathFor(pdbPath);
  const char* const save = byWindow ? "last synced save" : "last complete save";
  switch (state) {
    case State::None:
      break;
    case State::Incomplete:
      message = "Removed " + undo + ", the incomplete undo record of an append that never began; \"" + pdbPath +
                "\" was not touched.";
      break;
    case State::Stale:
      // Never deleted: it may be the only way back for a file that was
      // meant to be beside it.
      message = "Cannot settle \"" + pdbPath + "\": the record " + undo +
                " does not belong to it as it is now (the record is kept; move it away once the file is known "
                "to be whole).";
      return false;
    case State::Finished:
      message = "The last append to \"" + pdbPath + "\" had finished (" + std::to_string(record.newCount) +
                " pathways); removed its undo record.";
      break;
    case State::Lost:
      message = "Cannot roll back the interrupted append to \"" + pdbPath +
                "\": its old offset table is neither where it was nor in the copy the append made of it; the undo "
                "record " + undo + " is kept.";
      return false;
    case State::Pending: {
      Fd fd(::open(pdbPath.c_str(), O_RDWR | O_CLOEXEC));
      if (fd.get() < 0 || !rollBack(fd.get(), record, error) || !fd.close()) {
        message = "Cannot roll back the interrupted append to \"" + pdbPath + "\": " +
                  (error.empty() ? systemReason() : error) + "; the undo record " + undo + " is kept.";
        return false;
      }
      message = "Rolled back an interrupted append to \"" + pdbPath + "\": it holds the " +
                std::to_string(record.oldCount) + " pathways of its " + save + " again.";
      break;
    }
  }
  if (state != State::None && !remove(pdbPath, error)) {
    message += " " + error;
    return false;
  }
  // A window left by a writer that stopped: the file now stands as it
  // should; once synced, its window record goes.
  const std::string window = windowPathFor(pdbPath);
  if (::access(window.c_str(), F_OK) == 0) {
    if (!closeWindow(pdbPath, error) || !syncFolder(window, error)) {
      message += (message.empty() ? "" : " ") + error + "; " + window + " is kept.";
      return false;
    }
    if (message.empty())
      message = "\"" + pdbPath + "\" was left by a writer that stopped between two syncs; synced it and removed " +
                window + ".";
  }
  return true;
}

std::unique_ptr<std::istream> DTIPdbAppendJournal::openLastCompleteSave(const std::string& pdbPath,
                                                                        std::string* note) {
  Record record;
  std::string error;
  if (note) note->clear();
  const State state = inspect(pdbPath, record, error);
  if (state == State::Lost) {
    if (note)
      *note = "\"" + pdbPath + "\" has an interrupted append whose old offset table cannot be found; its last "
              "complete save cannot be read.";
    return nullptr;
  }
  if (state == State::Pending) {
    const int fd = ::open(pdbPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (note)
      *note = "\"" + pdbPath + "\" has an append that has not finished (or was interrupted); reading the " +
              std::to_string(record.oldCount) + " pathways of its last complete save.";
    return std::make_unique<SavedViewStream>(fd, record);
  }
  auto file = std::make_unique<std::ifstream>(pdbPath, std::ios::binary);
  if (!*file) return nullptr;
  return file;
}

DTIPdbAppendJournal::Outcome DTIPdbAppendJournal::appendInPlace(const std::string& pdbPath, Record record,
                                                                 const std::vector<unsigned char>& records,
                                                                 const std::vector<unsigned char>& newOffsets,
                                                                 std::string& error) {
  if (record.oldCount < 0 || record.newCount < record.oldCount || record.headerSize < 0 ||
      newOffsets.size() != 8u * static_cast<std::uint64_t>(record.newCount - record.oldCount) ||
      record.oldLength < 8u * static_cast<std::uint64_t>(record.oldCount) ||
      record.tableAt() < static_cast<std::uint64_t>(record.headerSize) + 4) {
    error = "the append does not fit the file";
    return Outcome::NotStarted;
  }
  Fd fd(::open(pdbPath.c_str(), O_RDWR | O_CLOEXEC));
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
    error = systemReason();
    return Outcome::NotStarted;
  }
  if (static_cast<std::uint64_t>(st.st_size) != record.oldLength) {
    error = "it changed while it was read";
    return Outcome::NotStarted;
  }
  const std::uint64_t oldTableBytes = 8u * static_cast<std::uint64_t>(record.oldCount);
  record.device = static_cast<std::uint64_t>(st.st_dev);
  record.inode = static_cast<std::uint64_t>(st.st_ino);
  record.byContent = true;
  if (!identityOf(fd.get(), record, record.identity)) {
    error = systemReason();
    return Outcome::NotStarted;
  }
  record.newLength = record.tableAt() + records.size() + oldTableBytes + newOffsets.size();
  record.boot.clear();
  record.tableCopied = true;
  std::vector<unsigned char> buffer(kPieceBytes);
  if (!scanOldTable(fd.get(), record, buffer)) {
    error = systemReason();
    return Outcome::NotStarted;
  }
  const bool inWindow =
      kelvane::SaveRun::current() && !kelvane::SaveRun::syncDue() && openWindow(pdbPath, fd.get(), record);
  if (!writeRecordFile(pathFor(pdbPath), encode(record), !inWindow, error)) return Outcome::NotStarted;
  testStop("record");

  // In a window nothing is synced; otherwise what lies past the old end (the
  // rest of the records, the old table's copy and the new offsets) before
  // anything overwrites the old table, the records over it before the count,
  // and the count before the record goes.
  auto synced = [&] { return inWindow || ::fdatasync(fd.get()) == 0; };
  const std::uint64_t held = record.oldTable.size();
  const std::uint64_t before = std::min<std::uint64_t>(records.size(), oldTableBytes);  // records over the old table
  bool ok = writeAllAt(fd.get(), records.data() + before, records.size() - before, record.oldLength) &&
            copyWithin(fd.get(), record.tableAt() + held, record.newTableAt() + held, oldTableBytes - held, buffer) &&
            writeAllAt(fd.get(), newOffsets.data(), newOffsets.size(), record.newTableAt() + oldTableBytes) &&
            synced();
  if (ok) {
    testStop("copy");
    // The held head of the copy follows the records when they are shorter than the old table.
    ok = writePiecesAt(fd.get(), {{records.data(), before}, {record.oldTable.data(), record.oldTable.size()}},
                       record.tableAt()) &&
         synced();
  }
  unsigned char count[4];
  kelvane::storeLE<std::int32_t>(count, record.newCount);
  if (ok) {
    testStop("records");
    ok = writeAllAt(fd.get(), count, 4, static_cast<std::uint64_t>(record.headerSize)) && synced();
  }
  if (ok) testStop("count");
  if (!ok) error = systemReason();
  if (ok && !fd.close()) {
    ok = false;
    error = systemReason();
  }
  if (ok) {
    std::string ignored;
    remove(pdbPath, ignored);  // a record left behind is found Finished and dropped later
    // A synced append in a run syncs what the run deferred, this file's
    // window among it (a failure there is the run's to report).
    if (!inWindow) kelvane::SaveRun::savedSynced(pdbPath);
    return Outcome::Appended;
  }
  // The old table is put back from where the record finds it, as after a crash.
  Fd again(fd.get() >= 0 ? -1 : ::open(pdbPath.c_str(), O_RDWR | O_CLOEXEC));
  const int target = fd.get() >= 0 ? fd.get() : again.get();
  struct stat now;
  std::string why;
  if (target < 0 || ::fstat(target, &now) != 0 ||
      !findOldTable(target, static_cast<std::uint64_t>(now.st_size), record) || !rollBack(target, record, why))
    return Outcome::NotRolledBack;
  std::string ignored;
  remove(pdbPath, ignored);
  return Outcome::RolledBack;
}

bool DTIPdbAppendJournal::openWindow(const std::string& pdbPath, int fd, const Record& append) {
  if (windowOpen(pdbPath)) return true;
  // The file as it stands, synced, is what the window record restores: its
  // whole table among it.
  Record window = append;
  window.newCount = window.oldCount;
  window.newLength = window.oldLength;
  window.tableCopied = false;
  window.oldTable.resize(8u * static_cast<std::size_t>(window.oldCount));
  window.boot = bootId();
  std::string error;
  if (window.boot.empty() || !readAllAt(fd, window.oldTable.data(), window.oldTable.size(), window.tableAt()) ||
      !kelvane::SaveRun::syncDescriptor(fd) || !write(pdbPath, window, error))
    return false;
  setWindowOpen(pdbPath, true);
  kelvane::SaveRun::defer(windowPathFor(pdbPath), folderOf(pdbPath),
                          [pdbPath](std::string& why) { return closeWindow(pdbPath, why); });
  return true;
}

void DTIPdbAppendJournal::testStop(const char* stage) {
  const char* at = std::getenv("KELVANE_TEST_KILL_APPEND_AT");
  if (at && std::strcmp(at, stage) == 0) ::raise(SIGKILL);
}
