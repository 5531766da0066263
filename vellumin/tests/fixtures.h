#pragma once
// Byte fixtures and small file helpers shared by the test suites.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

// jpeglib.h after cstdio: it needs the types of stdio.h.
#include <jpeglib.h>

namespace fixtures {

inline QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray bytes;
  for (const int value : values) bytes.append(static_cast<char>(value));
  return bytes;
}

inline QByteArray Soi() { return Bytes({0xFF, 0xD8}); }
inline QByteArray Eoi() { return Bytes({0xFF, 0xD9}); }

// A segment with a length field: FF code, length (counting itself), payload.
inline QByteArray Segment(int code, const QByteArray& payload) {
  const int length = static_cast<int>(payload.size()) + 2;
  return Bytes({0xFF, code, length >> 8, length & 0xFF}) + payload;
}

inline QByteArray Com(const QByteArray& text) { return Segment(0xFE, text); }
// JFIF APP0 of 18 bytes: at offsets 2-19 behind the start marker.
inline QByteArray App0() {
  return Segment(0xE0, QByteArray("JFIF\0", 5) + Bytes({1, 1, 0, 0, 1, 0, 1, 0, 0}));
}
inline QByteArray Dqt() { return Segment(0xDB, QByteArray(65, '\x01')); }
// Start of scan and a little entropy-coded data, with a stuffed FF 00 and FF FE-like bytes that a
// reader must never take for markers.
inline QByteArray ScanAndEnd() {
  return Segment(0xDA, Bytes({1, 1, 0, 0, 0x3F, 0})) + Bytes({0x12, 0xFF, 0x00, 0xFF, 0xFE, 0x34}) +
         Eoi();
}

inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// A real JPEG of the given size, encoded by libjpeg from a smooth gradient.
inline QByteArray EncodeJpeg(int width, int height, int quality = 85) {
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
  QByteArray bytes(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
  std::free(buffer);
  return bytes;
}

// Runs a tool and returns its standard output; fails the test when it does not exit with 0.
inline QByteArray RunTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
  EXPECT_EQ(process.exitCode(), 0)
      << program.toStdString() << ": " << process.readAllStandardError().toStdString();
  return process.readAllStandardOutput();
}

// Reads and writes a file by the bytes of its name, which a QString cannot always hold.
inline QByteArray ReadBytes(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  QFile file;
  file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
  return file.readAll();
}
inline void WriteBytes(const QByteArray& path, const QByteArray& bytes) {
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path.toStdString();
  QFile file;
  file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// Starts the program (through the commands of prefix, such as setpriv, when given) with
// arguments as bytes, inheriting the environment, its output to the file output when given;
// returns its process id.
inline pid_t StartProgram(const QList<QByteArray>& arguments, const QList<QByteArray>& prefix = {},
                          const QByteArray& output = {}) {
  QList<QByteArray> all = prefix;
  all.append(VELLUMIN_PROGRAM);
  all.append(arguments);
  std::vector<char*> argv;
  for (QByteArray& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.isEmpty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output.constData(), O_WRONLY | O_CREAT | O_TRUNC,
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
inline int RunProgram(const QList<QByteArray>& arguments, const QList<QByteArray>& prefix = {},
                      const QByteArray& output = {}) {
  const pid_t pid = StartProgram(arguments, prefix, output);
  return pid < 0 ? -1 : WaitForProgram(pid);
}

inline bool HasTool(const QString& name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

}  // namespace fixtures
