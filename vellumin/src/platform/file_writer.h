#pragma once
// Writing bytes and copying ranges of another file into a file from its start.

#include <sys/types.h>

#include <cstddef>

// Writes a file from the start on, at a position of its own, so that the same writer fills a new
// file and overwrites an old one. Each call returns 0 or the errno value of its failure
// (ENODATA: the source ended before the range did).
class FileWriter {
 public:
  explicit FileWriter(int fd) : fd_(fd) {}

  int write(const char* data, std::size_t size);
  // Appends length bytes of the file source from offset, inside the kernel where it can.
  int copyFrom(int source, off_t offset, off_t length);
  off_t position() const { return position_; }

 private:
  int fd_;
  off_t position_ = 0;
};
