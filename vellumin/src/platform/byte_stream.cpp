/*
 * Serves bytes from one current block, which is either the whole memory given or the last piece
 * read from the file. Reads go through fill(), which replaces the block only when the position
 * lies outside it, so seek() just moves the position.
 */
#include "byte_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// A block big enough for the segments in front of most photos' picture data, Exif thumbnail
// included.
constexpr std::size_t kBlockBytes = 128 * 1024;

}  // namespace

ByteStream::ByteStream(std::string_view bytes)
    : size_(static_cast<std::int64_t>(bytes.size())), block_(bytes) {}

ByteStream::ByteStream(int fd, std::int64_t size) : fd_(fd), size_(size) {}

bool ByteStream::seek(std::int64_t position) {
  if (position < 0 || position > size_) return false;
  position_ = position;
  return true;
}

bool ByteStream::fill() {
  if (position_ >= blockStart_ &&
      position_ < blockStart_ + static_cast<std::int64_t>(block_.size())) {
    return true;
  }
  if (fd_ < 0) return false;
  buffer_.resize(kBlockBytes);
  ssize_t got = 0;
  do {
    got = ::pread(fd_, buffer_.data(), buffer_.size(), position_);
  } while (got < 0 && errno == EINTR);
  // The block is set even after a failed read: it is then empty, so the next call tries the file
  // again.
  blockStart_ = position_;
  block_ = std::string_view(buffer_.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
  return got > 0;
}

bool ByteStream::getByte(std::uint8_t& byte) {
  if (position_ >= size_ || !fill()) return false;
  byte = static_cast<std::uint8_t>(block_[static_cast<std::size_t>(position_ - blockStart_)]);
  ++position_;
  return true;
}

// On failure, the bytes already appended stay and the position stays after them. A request that
// crosses a block's end is served in pieces.
bool ByteStream::read(std::size_t count, std::string& bytes) {
  while (count > 0) {
    if (position_ >= size_ || !fill()) return false;
    const std::size_t at = static_cast<std::size_t>(position_ - blockStart_);
    const std::size_t take = std::min(count, block_.size() - at);
    bytes.append(block_.substr(at, take));
    position_ += static_cast<std::int64_t>(take);
    count -= take;
  }
  return true;
}
