#include "JPEG_Utils.h"

#include "errors.h"

#include <QFile>

#include <unistd.h>

#include <cerrno>

FileTime SavedCreationTime = 0;

namespace {

constexpr quint8 kMarkerPrefix = 0xFF;
constexpr quint8 kComment = 0xFE;
constexpr quint8 kStartOfImage = 0xD8;
constexpr quint8 kEndOfImage = 0xD9;
constexpr quint8 kStartOfScan = 0xDA;
constexpr qint64 kFirstSegment = 2;

bool ReadByte(QIODevice& stream, quint8& byte) {
  char c;
  if (!stream.getChar(&c)) return false;
  byte = static_cast<quint8>(c);
  return true;
}

bool ReadLength(QIODevice& stream, quint16& length) {
  quint8 high, low;
  if (!ReadByte(stream, high) || !ReadByte(stream, low)) return false;
  length = static_cast<quint16>(high << 8 | low);
  return true;
}

// Markers that stand alone, without a length field: TEM and the restart markers.
bool IsStandaloneMarker(quint8 code) { return code == 0x01 || (code >= 0xD0 && code <= 0xD7); }

[[noreturn]] void ThrowNotJpeg() { throw Exception(QStringLiteral("File is not a JPEG")); }

void OpenForReading(QFile& file) {
  if (!file.open(QIODevice::ReadOnly)) {
    throw CannotOpenFile(file.fileName(), file.errorString());
  }
}

// The old comment segment as [start, end): empty when there is none to remove. A segment whose
// length field is below 2 or runs past the end of the file is not a comment and is kept.
struct Segment {
  qint64 start = 0;
  qint64 end = 0;
};

Segment LocateComment(QFile& source) {
  if (!FindCommentMarker(source)) return {};
  const qint64 start = source.pos() - 2;
  quint16 length = 0;
  if (!ReadLength(source, length) || length < 2) return {};
  const qint64 end = start + 2 + length;
  if (end > source.size()) return {};
  return {start, end};
}

void CheckWritable(const QString& fileName) {
  // A read-only file stays unwritten even for root, as the replacement by rename would not ask.
  const QByteArray native = QFile::encodeName(fileName);
  const std::optional<mode_t> mode = GetFileMode(fileName);
  int error = 0;
  if (::access(native.constData(), W_OK) != 0) {
    error = errno;
  } else if (mode && (*mode & 0222) == 0) {
    error = EACCES;
  }
  if (error != 0) {
    throw CannotCreateFile(fileName, SystemErrorText(error));
  }
}

}  // namespace

bool IsJpegFileName(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  if (dot < 0 || dot < fileName.lastIndexOf(QLatin1Char('/'))) return false;
  QString extension = fileName.mid(dot);
  for (QChar& c : extension) {
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + ('a' - 'A'));
  }
  return extension == QLatin1String(".jpg");
}

bool FindCommentMarker(QIODevice& stream) {
  const auto notFound = [&stream] {
    stream.seek(kFirstSegment);
    return false;
  };
  if (!stream.seek(kFirstSegment)) return notFound();
  for (;;) {
    quint8 code = 0;
    if (!ReadByte(stream, code) || code != kMarkerPrefix) return notFound();
    // Any number of FF fill bytes may stand before the marker code.
    while (code == kMarkerPrefix) {
      if (!ReadByte(stream, code)) return notFound();
    }
    if (code == kComment) return true;
    if (IsStandaloneMarker(code)) continue;
    if (code == 0x00 || code == kStartOfImage || code == kEndOfImage || code == kStartOfScan) {
      return notFound();
    }
    quint16 length = 0;
    if (!ReadLength(stream, length) || length < 2) return notFound();
    const qint64 next = stream.pos() - 2 + length;
    if (next > stream.size() || !stream.seek(next)) return notFound();
  }
}

void ReadJpegComment(const QString& fileName, QList<QByteArray>& lines) {
  if (!IsJpegFileName(fileName)) ThrowNotJpeg();
  GetFileCreationTime(fileName, SavedCreationTime);
  QFile file(fileName);
  OpenForReading(file);
  lines.clear();
  if (!FindCommentMarker(file)) return;
  const QByteArray field = file.read(2);
  if (field.size() != 2) throw EReadError();
  if (field == QByteArray("\xFF\xFF", 2)) return;
  const int length = static_cast<quint8>(field[0]) << 8 | static_cast<quint8>(field[1]);
  if (length < 2) return;
  const QByteArray text = file.read(length - 2);
  if (text.size() != length - 2) throw EReadError();
  lines = SplitCommentLines(text);
}

void WriteJpegComment(const QString& fileName, const QByteArray& comment, bool keepDate) {
  if (!IsJpegFileName(fileName)) ThrowNotJpeg();
  const QByteArray text = CommentText(comment);
  CheckCommentSize(text);
  QFile source(fileName);
  OpenForReading(source);
  if (source.read(2) != QByteArray("\xFF\xD8", 2)) ThrowNotJpeg();
  const Segment old = LocateComment(source);
  const QString target = ResolveFile(fileName);
  CheckWritable(target);

  FileReplacement replacement(target);
  QByteArray head("\xFF\xD8", 2);
  if (!text.isEmpty()) {
    const int length = static_cast<int>(text.size()) + 2;
    head += QByteArray("\xFF\xFE", 2);
    head += static_cast<char>(length >> 8);
    head += static_cast<char>(length & 0xFF);
    head += text;
  }
  replacement.write(head.constData(), static_cast<std::size_t>(head.size()));
  const int fd = source.handle();
  if (old.end > old.start) {
    replacement.copyFrom(fd, kFirstSegment, old.start - kFirstSegment);
    replacement.copyFrom(fd, old.end, source.size() - old.end);
  } else {
    replacement.copyFrom(fd, kFirstSegment, source.size() - kFirstSegment);
  }
  replacement.commit();
  if (keepDate) SetFileCreationTime(fileName, SavedCreationTime);
}

void GetFileCreationTime(const QString& fileName, FileTime& time) {
  if (const std::optional<FileTime> found = GetModificationTime(fileName)) time = *found;
}

int SetFileCreationTime(const QString& fileName, FileTime time) {
  return SetModificationTime(fileName, time);
}

QList<QByteArray> SplitCommentLines(const QByteArray& text) {
  const QByteArray stored = CommentText(text);
  QList<QByteArray> lines;
  qsizetype position = 0;
  while (position < stored.size()) {
    qsizetype end = position;
    while (end < stored.size() && stored[end] != '\r' && stored[end] != '\n') ++end;
    lines.append(stored.mid(position, end - position));
    position = end;
    if (position < stored.size() && stored[position] == '\r') ++position;
    if (position < stored.size() && stored[position] == '\n') ++position;
  }
  return lines;
}

QByteArray CommentText(const QByteArray& comment) {
  const qsizetype nul = comment.indexOf('\0');
  return nul < 0 ? comment : comment.left(nul);
}

void CheckCommentSize(const QByteArray& comment) {
  const qsizetype size = CommentText(comment).size();
  if (size > kMaxCommentBytes) {
    throw Exception(QStringLiteral("The comment is too long: %1 bytes, but a JPEG comment holds at "
                                   "most %2 bytes. Nothing was saved.")
                        .arg(size)
                        .arg(kMaxCommentBytes));
  }
}
