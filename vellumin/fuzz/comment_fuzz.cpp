// The segment walk and the comment reader over any bytes, then a save over the same bytes: the
// reader's own Exception is the only accepted failure, a refused save leaves every byte of the
// file as it was, and a save that succeeds reads back as exactly the comment saved.
#include "JPEG_Utils.h"
#include "errors.h"

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void Require(bool condition) {
  if (!condition) std::abort();
}

// A folder of its own for the inputs, removed at the end of the run.
class Folder {
 public:
  Folder() {
    std::string name = (std::filesystem::temp_directory_path() / "vellumin-fuzz-XXXXXX").string();
    Require(::mkdtemp(name.data()) != nullptr);
    path_ = name;
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  ByteStream stream(bytes);
  // Found, the walk stands at the comment's length field; not found, at the first segment.
  Require(FindCommentMarker(stream) ? stream.pos() >= 4 && stream.pos() <= stream.size()
                                    : stream.pos() == 2 || bytes.size() < 2);

  static const Folder folder;
  const std::string path = folder.path() + "/input.jpg";
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    Require(static_cast<bool>(file.write(bytes.data(), static_cast<std::streamsize>(size))));
  }
  std::vector<std::string> lines;
  try {
    ReadJpegComment(path, lines);
  } catch (const Exception&) {
  }

  const std::vector<std::string> saved = {"fuzz", "comment"};
  try {
    WriteJpegComment(path, JoinCommentLines(saved, "\r\n"), false);
  } catch (const Exception&) {
    Require(FileBytes(path) == bytes);
    return 0;
  }
  lines.clear();
  ReadJpegComment(path, lines);
  Require(lines == saved);
  return 0;
}
