/*
 * Feeds an istream from a file descriptor through one block of memory, using positioned reads so
 * that the descriptor's own offset plays no part. The get area mirrors the file from _blockStart
 * on, and position() is derived from the two, so whatever changes one must change the other. Seeks
 * just set the position; data is fetched by underflow or xsgetn, both through readAt. The outer
 * stream adds the handling of the state flags.
 */
#include "quorPartitionStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t kBlockSize = 256 * 1024;
constexpr std::size_t kFirstRead = 16 * 1024;
}

quorPartitionStream::Buffer::Buffer() : _block(kBlockSize) { setg(_block.data(), _block.data(), _block.data()); }

quorPartitionStream::Buffer::~Buffer() { close(); }

// A failed open leaves the buffer closed, since the previous file is closed first. The size is
// taken once here and is not refreshed if the file grows.
bool quorPartitionStream::Buffer::open(const std::string& name, quorFileCheck& why) {
  close();
  const int fd = quorFileCheck::openDescriptor(name, why);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // errno is read before the descriptor is closed, because close may change it.
    why = quorFileCheck::fromError(errno);
    ::close(fd);
    return false;
  }
  _fd = fd;
  _size = static_cast<std::uint64_t>(st.st_size);
  _blockStart = 0;
  // Zero makes underflow start with a full block: a file read from its start is treated as a
  // sequential scan. A seek to 0 right after opening keeps this.
  _readSize = 0;
  setg(_block.data(), _block.data(), _block.data());
  return true;
}

void quorPartitionStream::Buffer::close() {
  if (_fd >= 0) ::close(_fd);
  _fd = -1;
  _size = 0;
  _blockStart = 0;
  setg(_block.data(), _block.data(), _block.data());
}

void quorPartitionStream::Buffer::seekTo(std::uint64_t pos) {
  const std::uint64_t held = static_cast<std::uint64_t>(egptr() - eback());
  // The end of the held bytes counts as inside, so a scan that has just used up its block keeps
  // its read size. With a block at 1000 holding 500 bytes, 1000 to 1500 stay inside, while 1501
  // drops the block and begins again with a small read.
  if (pos >= _blockStart && pos - _blockStart <= held) {
    setg(eback(), eback() + (pos - _blockStart), egptr());
    return;
  }
  _blockStart = pos;
  _readSize = kFirstRead;
  setg(_block.data(), _block.data(), _block.data());
}

// pread may deliver less than asked or be interrupted by a signal, so the loop goes on until n
// bytes are there, the file ends or an error occurs.
std::size_t quorPartitionStream::Buffer::readAt(char* dst, std::size_t n, std::uint64_t pos) {
  if (_fd < 0) return 0;
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(_fd, dst + done, n - done, static_cast<off_t>(pos + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

quorPartitionStream::Buffer::int_type quorPartitionStream::Buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // The new block starts where the old one ended, so this must come before setg resets the area.
  // At the end of the file the area is left empty and position() still gives the right place.
  _blockStart += static_cast<std::uint64_t>(egptr() - eback());
  if (_readSize == 0) _readSize = _block.size();
  const std::size_t got = readAt(_block.data(), _readSize, _blockStart);
  // After a seek the reads grow from 16 to 32, 64, 128 and then 256 KiB, where they stay.
  _readSize = std::min(2 * _readSize, _block.size());
  setg(_block.data(), _block.data(), _block.data() + got);
  return got == 0 ? traits_type::eof() : traits_type::to_int_type(*gptr());
}

// Held bytes are used first. With 10000 held and 300000 wanted, those are copied and the other
// 290000, more than a block, are read directly.
std::streamsize quorPartitionStream::Buffer::xsgetn(char* s, std::streamsize n) {
  std::streamsize done = 0;
  while (done < n) {
    const std::streamsize held = egptr() - gptr();
    if (held > 0) {
      const std::streamsize k = std::min(held, n - done);
      std::memcpy(s + done, gptr(), static_cast<std::size_t>(k));
      gbump(static_cast<int>(k));
      done += k;
      continue;
    }
    // Large reads go straight to the caller's memory.
    if (static_cast<std::size_t>(n - done) >= _block.size()) {
      const std::uint64_t pos = position();
      const std::size_t got = readAt(s + done, static_cast<std::size_t>(n - done), pos);
      // The block is now empty and starts behind the bytes just delivered, which keeps position()
      // right. No retry follows, as readAt stops short just at the end or on an error.
      _blockStart = pos + got;
      setg(_block.data(), _block.data(), _block.data());
      done += static_cast<std::streamsize>(got);
      break;
    }
    if (traits_type::eq_int_type(underflow(), traits_type::eof())) break;
  }
  return done;
}

// Also answers tellg, as a move by 0 from the current position, which keeps the block. A closed
// file or a negative target gives -1 and moves nothing.
quorPartitionStream::Buffer::pos_type quorPartitionStream::Buffer::seekoff(off_type off, std::ios_base::seekdir dir,
                                                                       std::ios_base::openmode) {
  const std::int64_t base = dir == std::ios_base::beg   ? 0
                            : dir == std::ios_base::cur ? static_cast<std::int64_t>(position())
                                                        : static_cast<std::int64_t>(_size);
  const std::int64_t target = base + static_cast<std::int64_t>(off);
  if (_fd < 0 || target < 0) return pos_type(off_type(-1));
  seekTo(static_cast<std::uint64_t>(target));
  return pos_type(static_cast<off_type>(target));
}

quorPartitionStream::Buffer::pos_type quorPartitionStream::Buffer::seekpos(pos_type pos, std::ios_base::openmode mode) {
  return seekoff(off_type(pos), std::ios_base::beg, mode);
}

// The base class is built before _buf, so the buffer is attached in the body; rdbuf also clears
// the bad state that a null buffer sets.
quorPartitionStream::quorPartitionStream() : std::istream(nullptr) { rdbuf(&_buf); }

quorPartitionStream::~quorPartitionStream() = default;

bool quorPartitionStream::open(const std::string& name, quorFileCheck* why) {
  clear();
  quorFileCheck check;
  if (!_buf.open(name, why ? *why : check)) {
    setstate(std::ios::failbit);
    return false;
  }
  return true;
}

void quorPartitionStream::close() {
  _buf.close();
  clear();
}

// Clearing first lets reading go on after an earlier one hit the end or failed; seekg would do
// nothing on a failed stream.
void quorPartitionStream::seek(std::uint64_t pos) {
  clear();
  _buf.seekTo(pos);
}
