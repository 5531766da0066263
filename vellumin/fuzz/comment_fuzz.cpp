// The segment walk and the comment reader over any bytes, then a save over the same bytes: the
// reader's own Exception is the only accepted failure, a refused save leaves every byte of the
// file as it was, and a save that succeeds reads back as exactly the comment saved.
#include "JPEG_Utils.h"
#include "errors.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Qt's warnings about seeks past the end of short inputs are expected here.
  [[maybe_unused]] static const QtMessageHandler quiet =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

  QBuffer stream;
  stream.setData(bytes);
  stream.open(QIODevice::ReadOnly);
  // Found, the walk stands at the comment's length field; not found, at the first segment.
  Require(FindCommentMarker(stream) ? stream.pos() >= 4 && stream.pos() <= stream.size()
                                    : stream.pos() == 2 || bytes.size() < 2);

  static const QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("input.jpg"));
  {
    QFile file(path);
    Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Require(file.write(bytes) == bytes.size());
  }
  QList<QByteArray> lines;
  try {
    ReadJpegComment(path, lines);
  } catch (const Exception&) {
  }

  const QList<QByteArray> saved = {"fuzz", "comment"};
  try {
    WriteJpegComment(path, saved.join("\r\n"), false);
  } catch (const Exception&) {
    Require(FileBytes(path) == bytes);
    return 0;
  }
  lines.clear();
  ReadJpegComment(path, lines);
  Require(lines == saved);
  return 0;
}
