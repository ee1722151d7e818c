// A read-only binary stream over one partition file of a pathway database,
// with 64-bit positions and cheap seeks: a seek inside the block already
// read moves no data, so that reading record after record by offset (a
// partition scan) reads the file sequentially, in large blocks. After a seek
// elsewhere the first read is small (a record or a few) and the reads grow
// while they go on in sequence, so that reading records in random order
// (a model's fascicles, a group's candidates) does not read a large block
// for each.
#pragma once

#include <cstdint>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

#include "quorFileCheck.h"

class quorPartitionStream : public std::istream {
 public:
  quorPartitionStream();
  ~quorPartitionStream() override;
  quorPartitionStream(const quorPartitionStream&) = delete;
  quorPartitionStream& operator=(const quorPartitionStream&) = delete;

  // Opens the file at position 0 and clears the stream state; false when it
  // cannot, with why (when given) telling a missing file from one that is
  // there, and the system's reason.
  bool open(const std::string& name, quorFileCheck* why = nullptr);
  void close();
  bool is_open() const { return _buf.isOpen(); }
  std::uint64_t size() const { return _buf.fileSize(); }
  std::uint64_t position() const { return _buf.position(); }
  // Moves to pos (which may lie at or beyond the end) and clears the state.
  void seek(std::uint64_t pos);

 private:
  class Buffer : public std::streambuf {
   public:
    Buffer();
    ~Buffer() override;
    bool open(const std::string& name, quorFileCheck& why);
    void close();
    bool isOpen() const { return _fd >= 0; }
    std::uint64_t fileSize() const { return _size; }
    std::uint64_t position() const { return _blockStart + static_cast<std::uint64_t>(gptr() - eback()); }
    void seekTo(std::uint64_t pos);

   protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* s, std::streamsize n) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode mode) override;

   private:
    // Reads up to n bytes at pos; the count read (0 at the end or on an error).
    std::size_t readAt(char* dst, std::size_t n, std::uint64_t pos);
    int _fd = -1;
    std::uint64_t _size = 0;
    std::uint64_t _blockStart = 0;  // file position of eback()
    std::vector<char> _block;
    std::size_t _readSize = 0;  // bytes the next read asks for
  };
  Buffer _buf;
};
