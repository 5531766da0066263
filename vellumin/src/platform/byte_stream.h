#pragma once
// A byte reader for the segment walk, from a file through large blocks or from memory.

#include <cstdint>
#include <string>
#include <string_view>

// Bytes read from a position on, a few at a time, as a walk over a file's segments reads them:
// from a file descriptor through a buffer of large blocks (so that a walk costs a read or two,
// and a seek within the block costs none), or from bytes in memory.
class ByteStream {
 public:
  // The bytes, which must outlive the stream.
  explicit ByteStream(std::string_view bytes);
  // The file open as fd, of size bytes, read with pread (its own position is left alone).
  ByteStream(int fd, std::int64_t size);

  std::int64_t size() const { return size_; }
  std::int64_t pos() const { return position_; }
  // False, with the position left, for a position past the end.
  bool seek(std::int64_t position);
  // False at the end, or when the file cannot be read.
  bool getByte(std::uint8_t& byte);
  // The next count bytes, appended to bytes; false when fewer could be read.
  bool read(std::size_t count, std::string& bytes);

 private:
  // Fills the block with the bytes from the position on; false when none could be read.
  bool fill();

  int fd_ = -1;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
  std::string buffer_;  // for a file: the bytes of the block that starts at blockStart_
  std::int64_t blockStart_ = 0;
  std::string_view block_;  // the bytes at hand: the whole memory, or buffer_'s valid bytes
};
