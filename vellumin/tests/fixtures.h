#pragma once
// Byte fixtures and small file helpers shared by the test suites. Bytes, paths and texts are
// std::string, as the comment and file layers hold them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// jpeglib.h after cstdio: it needs the types of stdio.h.
#include <jpeglib.h>

namespace fixtures {

inline std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) bytes += static_cast<char>(value);
  return bytes;
}

inline std::string Soi() { return Bytes({0xFF, 0xD8}); }
inline std::string Eoi() { return Bytes({0xFF, 0xD9}); }

// A segment with a length field: FF code, length (counting itself), payload.
inline std::string Segment(int code, const std::string& payload) {
  const int length = static_cast<int>(payload.size()) + 2;
  return Bytes({0xFF, code, length >> 8, length & 0xFF}) + payload;
}

inline std::string Com(const std::string& text) { return Segment(0xFE, text); }
// JFIF APP0 of 18 bytes: at offsets 2-19 behind the start marker.
inline std::string App0() {
  return Segment(0xE0, std::string("JFIF\0", 5) + Bytes({1, 1, 0, 0, 1, 0, 1, 0, 0}));
}
// An Exif APP1 whose one tag is the orientation (1 upright, 6 turned a quarter clockwise, ...).
inline std::string ExifApp1(int orientation) {
  // Little-endian TIFF: its header, one directory of one SHORT entry (tag 0112), no next one.
  return Segment(0xE1, std::string("Exif\0\0II*\0", 10) +
                           Bytes({8, 0, 0, 0,           1, 0, 0x12, 0x01, 3, 0, 1,
                                  0, 0, 0, orientation, 0, 0, 0,    0,    0, 0, 0}));
}
inline std::string Dqt() { return Segment(0xDB, std::string(65, '\x01')); }
// Start of scan and a little entropy-coded data, with a stuffed FF 00 and FF FE-like bytes that a
// reader must never take for markers.
inline std::string ScanAndEnd() {
  return Segment(0xDA, Bytes({1, 1, 0, 0, 0x3F, 0})) + Bytes({0x12, 0xFF, 0x00, 0xFF, 0xFE, 0x34}) +
         Eoi();
}

// The bytes of a file by the bytes of its name; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  char buffer[65536];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, std::size_t(got));
  ::close(fd);
  return bytes;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())) << path;
  ::close(fd);
}

// The bytes as hexadecimal pairs, for readable failures.
inline std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (!hex.empty()) hex += ' ';
    hex += digits[byte >> 4];
    hex += digits[byte & 0xF];
  }
  return hex;
}

inline std::string Join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) joined += (i > 0 ? separator : "") + parts[i];
  return joined;
}

// Runs its function when the scope ends, however it ends.
template <typename Function>
class AtScopeEnd {
 public:
  explicit AtScopeEnd(Function function) : function_(std::move(function)) {}
  ~AtScopeEnd() { function_(); }
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;

 private:
  Function function_;
};

// The names in a folder, hidden ones too, sorted.
inline std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Folders of 200-byte names under a folder, each in the one before, until the deepest path passes
// PATH_MAX. No path reaches them, so they are made, filled and removed through their parents.
class DeepFolders {
 public:
  explicit DeepFolders(const std::string& folder) : paths_{folder} {
    levels_.push_back(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    while (paths_.back().size() <= PATH_MAX && levels_.back() >= 0) {
      if (::mkdirat(levels_.back(), kPart.c_str(), 0755) != 0) break;
      levels_.push_back(::openat(levels_.back(), kPart.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      paths_.push_back(paths_.back() + '/' + kPart);
    }
  }
  ~DeepFolders() {
    for (const auto& [level, name] : files_) ::unlinkat(levels_[level], name.c_str(), 0);
    for (std::size_t i = levels_.size() - 1; i > 0; --i) {
      ::close(levels_[i]);
      ::unlinkat(levels_[i - 1], kPart.c_str(), AT_REMOVEDIR);
    }
    ::close(levels_.front());
  }
  DeepFolders(const DeepFolders&) = delete;
  DeepFolders& operator=(const DeepFolders&) = delete;

  // The folders, the one given first; the last one's path is longer than PATH_MAX.
  std::size_t count() const { return paths_.size(); }
  const std::string& path(std::size_t level) const { return paths_[level]; }
  const std::string& deepest() const { return paths_.back(); }
  // Writes bytes into the file name of folder level; it goes with the folders.
  void writeFile(std::size_t level, const std::string& name, const std::string& bytes) {
    const int fd =
        ::openat(levels_[level], name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name;
    files_.emplace_back(level, name);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
  }

 private:
  inline static const std::string kPart = std::string(200, 'd');
  std::vector<int> levels_;
  std::vector<std::string> paths_;
  std::vector<std::pair<std::size_t, std::string>> files_;
};

// A folder of its own under the system's temporary folder, removed with all it holds.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "vellumin-test-XXXXXX").string();
    if (::mkdtemp(name.data()) != nullptr) path_ = name;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  bool isValid() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // The path of name inside the folder (the folder itself for an empty name).
  std::string filePath(const std::string& name) const {
    return name.empty() ? path_ : path_ + '/' + name;
  }

 private:
  std::string path_;
};

// A real JPEG of the given size, encoded by libjpeg from a smooth gradient.
inline std::string EncodeJpeg(int width, int height, int quality = 85) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<unsigned char>(x * 255 / std::max(1, width - 1));
      row[3 * x + 1] = static_cast<unsigned char>(y * 255 / std::max(1, height - 1));
      row[3 * x + 2] = static_cast<unsigned char>((x ^ y) & 0xFF);
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

// Starts a program (found on PATH) with arguments as bytes, inheriting the environment, its
// output and errors to the file output when given; returns its process id.
inline pid_t Start(const std::vector<std::string>& command, const std::string& output = {}) {
  std::vector<std::string> all = command;
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = -1;
  const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(error, 0) << argv[0];
  return error == 0 ? pid : -1;
}
// Waits for the program's end: its exit code, or 128 + the signal that ended it.
inline int WaitForProgram(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Runs a tool and returns its standard output; fails the test when it does not exit with 0.
inline std::string RunTool(const std::string& program, const std::vector<std::string>& arguments) {
  TemporaryFolder folder;
  const std::string output = folder.filePath("output");
  std::vector<std::string> command = {"sh", "-c",   "out=$1; shift; exec \"$@\" >\"$out\"",
                                      "sh", output, program};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const pid_t pid = Start(command);
  const int exitCode = pid < 0 ? -1 : WaitForProgram(pid);
  EXPECT_EQ(exitCode, 0) << program;
  return ReadFile(output);
}

// Starts vellumin (through the commands of prefix, such as setpriv, when given) with arguments
// as bytes, inheriting the environment, its output to the file output when given; returns its
// process id.
inline pid_t StartProgram(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& prefix = {},
                          const std::string& output = {}) {
  std::vector<std::string> command = prefix;
  command.push_back(VELLUMIN_PROGRAM);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return Start(command, output);
}
inline int RunProgram(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& prefix = {}, const std::string& output = {}) {
  const pid_t pid = StartProgram(arguments, prefix, output);
  return pid < 0 ? -1 : WaitForProgram(pid);
}

inline bool HasTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + '/' + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace fixtures
