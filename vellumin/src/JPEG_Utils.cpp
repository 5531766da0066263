#include "JPEG_Utils.h"

#include "errors.h"
#include "file_rewrite.h"

#include <QDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

constexpr quint8 kMarkerPrefix = 0xFF;
constexpr quint8 kComment = 0xFE;
constexpr quint8 kStartOfImage = 0xD8;
constexpr quint8 kEndOfImage = 0xD9;
constexpr quint8 kStartOfScan = 0xDA;
constexpr qint64 kFirstSegment = 2;
constexpr qint64 kSegmentHeaderBytes = 4;  // marker and length field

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

QString Quoted(const QString& fileName) {
  return QLatin1Char('"') + QDir::toNativeSeparators(fileName) + QLatin1Char('"');
}

void CheckJpegFileName(const QString& fileName) {
  if (!IsJpegFileName(fileName)) {
    throw Exception(Quoted(fileName) +
                    QStringLiteral(" is not a JPEG file name: it does not end in "
                                   ".jpg, .jpeg, .jpe or .jfif."));
  }
}

[[noreturn]] void ThrowBadFile(const QString& fileName, const QString& fault) {
  throw EReadError(Quoted(fileName) + QLatin1Char(' ') + fault);
}

// A run of the file's bytes, [start, end).
struct Range {
  qint64 start = 0;
  qint64 end = 0;
};

// A comment segment: its bytes, from the fill bytes in front of its marker (which would begin no
// segment on their own once it is gone) to its end, and where its text begins.
struct CommentSegment : Range {
  qint64 text = 0;
};

// What the walk over the segments in front of the picture data finds: every comment segment in
// file order, and what is wrong with the structure, if anything.
struct HeaderSegments {
  std::vector<CommentSegment> comments;
  QString fault;
};

HeaderSegments WalkHeader(QIODevice& stream) {
  HeaderSegments found;
  const auto damaged = [&found](const char* fault, qint64 at) {
    found.fault = QString::fromLatin1(fault).arg(at);
    return found;
  };
  if (stream.size() < kFirstSegment || !stream.seek(kFirstSegment)) return found;
  for (;;) {
    const qint64 start = stream.pos();
    quint8 code = 0;
    if (!ReadByte(stream, code)) return found;  // the data ends between two segments
    if (code != kMarkerPrefix) return damaged("no segment begins at byte %1", start);
    // Any number of FF fill bytes may stand before the marker code.
    while (code == kMarkerPrefix) {
      if (!ReadByte(stream, code))
        return damaged("the file ends inside the marker at byte %1", start);
    }
    const qint64 marker = stream.pos() - 2;
    if (code == kStartOfScan || code == kEndOfImage) return found;
    if (IsStandaloneMarker(code)) continue;
    if (code == 0x00 || code == kStartOfImage)
      return damaged("no segment begins at byte %1", start);
    quint16 length = 0;
    if (!ReadLength(stream, length)) {
      return damaged("the file ends inside the segment at byte %1", marker);
    }
    if (length < 2) return damaged("the segment at byte %1 has a length below 2", marker);
    const qint64 end = marker + 2 + length;
    if (end > stream.size()) {
      return damaged("the segment at byte %1 runs past the end of the file", marker);
    }
    if (code == kComment) found.comments.push_back({{start, end}, marker + kSegmentHeaderBytes});
    if (!stream.seek(end)) return damaged("the file cannot be read at byte %1", end);
  }
}

// The comment segments of a file that is a sound JPEG as far as its picture data; throws
// EReadError naming the fault otherwise.
std::vector<CommentSegment> LocateComments(QIODevice& file, const QString& fileName) {
  const QByteArray start = file.read(2);
  if (start.isEmpty()) ThrowBadFile(fileName, QStringLiteral("is empty, not a JPEG file."));
  if (start != QByteArray("\xFF\xD8", 2)) {
    ThrowBadFile(fileName, QStringLiteral("is not a JPEG file: it does not begin with the "
                                          "JPEG start marker FF D8."));
  }
  HeaderSegments found = WalkHeader(file);
  if (!found.fault.isEmpty()) {
    ThrowBadFile(fileName, QStringLiteral("is damaged: ") + found.fault + QLatin1Char('.'));
  }
  return std::move(found.comments);
}

std::vector<QByteArray> ReadSegmentTexts(QIODevice& file, const QString& fileName,
                                         const std::vector<CommentSegment>& comments) {
  qint64 total = 0;
  for (const CommentSegment& segment : comments) total += segment.end - segment.text;
  if (total > kMaxCommentBytes) {
    ThrowBadFile(fileName, QStringLiteral("holds a comment of %1 bytes; vellumin reads at "
                                          "most %2.")
                               .arg(total)
                               .arg(kMaxCommentBytes));
  }
  std::vector<QByteArray> texts;
  for (const CommentSegment& segment : comments) {
    const qint64 size = segment.end - segment.text;
    if (!file.seek(segment.text) || texts.emplace_back(file.read(size)).size() != size) {
      ThrowBadFile(fileName,
                   QStringLiteral("ended before byte %1 while it was read.").arg(segment.end));
    }
  }
  return texts;
}

// A full segment goes on in the next one; any other ends its comment, and the next comment's
// lines follow its lines.
QList<QByteArray> CommentLines(const std::vector<QByteArray>& segmentTexts) {
  QList<QByteArray> lines;
  QByteArray comment;
  for (const QByteArray& text : segmentTexts) {
    comment += text;
    if (text.size() == kMaxSegmentTextBytes) continue;
    lines += SplitCommentLines(comment);
    comment.clear();
  }
  lines += SplitCommentLines(comment);
  return lines;
}

// The text as consecutive comment segments, each full but the last.
QByteArray CommentSegments(const QByteArray& text) {
  QByteArray segments;
  segments.reserve(text.size() + (text.size() / kMaxSegmentTextBytes + 1) * kSegmentHeaderBytes);
  for (qsizetype at = 0; at < text.size(); at += kMaxSegmentTextBytes) {
    const qsizetype size = std::min<qsizetype>(kMaxSegmentTextBytes, text.size() - at);
    const qsizetype length = size + 2;
    segments += QByteArray("\xFF\xFE", 2);
    segments += static_cast<char>(length >> 8);
    segments += static_cast<char>(length & 0xFF);
    segments += QByteArrayView(text).sliced(at, size);
  }
  return segments;
}

// The bytes from offset 2 to size that lie outside the given segments.
std::vector<Range> BytesAround(const std::vector<CommentSegment>& segments, qint64 size) {
  std::vector<Range> kept;
  qint64 from = kFirstSegment;
  for (const Range& segment : segments) {
    if (segment.start > from) kept.push_back({from, segment.start});
    from = segment.end;
  }
  if (size > from) kept.push_back({from, size});
  return kept;
}

void CheckWritable(const InputFile& file, const FilePath& fileName) {
  // A read-only file stays unwritten even for root, as the replacement by rename would not ask.
  int error = 0;
  if (::faccessat(file.location().folder.get(), file.location().name.constData(), W_OK,
                  AT_EACCESS) != 0) {
    error = errno;
  } else if ((file.info().st_mode & 0222) == 0) {
    error = EACCES;
  }
  if (error != 0) throw CannotCreateFile(fileName.text(), SystemErrorText(error));
}

}  // namespace

bool IsJpegFileName(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  if (dot < 0 || dot < fileName.lastIndexOf(QLatin1Char('/'))) return false;
  QString extension = fileName.mid(dot);
  for (QChar& c : extension) {
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + ('a' - 'A'));
  }
  return extension == QLatin1String(".jpg") || extension == QLatin1String(".jpeg") ||
         extension == QLatin1String(".jpe") || extension == QLatin1String(".jfif");
}

bool FindCommentMarker(QIODevice& stream) {
  const HeaderSegments found = WalkHeader(stream);
  const bool foundOne = !found.comments.empty();
  if (stream.size() >= kFirstSegment) {
    stream.seek(foundOne ? found.comments.front().text - 2 : kFirstSegment);
  }
  return foundOne;
}

void ReadJpegComment(const FilePath& fileName, QList<QByteArray>& lines) {
  const QString shownName = fileName.text();
  CheckJpegFileName(shownName);
  InputFile file(fileName);
  lines.clear();
  lines = CommentLines(
      ReadSegmentTexts(file.device(), shownName, LocateComments(file.device(), shownName)));
}

void WriteJpegComment(const FilePath& fileName, const QByteArray& comment, bool keepDate) {
  const QString shownName = fileName.text();
  CheckJpegFileName(shownName);
  const QByteArray text = CommentText(comment);
  CheckCommentSize(shownName, text);
  InputFile source(fileName);
  const std::vector<CommentSegment> old = LocateComments(source.device(), shownName);
  CheckWritable(source, fileName);

  NewContent content;
  content.append(QByteArray("\xFF\xD8", 2) + CommentSegments(text));
  for (const Range& kept : BytesAround(old, source.info().st_size)) {
    content.appendOld(kept.start, kept.end - kept.start);
  }
  // "Keep date" keeps the date the file has now, read with the content it replaces.
  RewriteFile({source.location(), source.fd(), source.info(), shownName}, content,
              keepDate ? std::optional(source.info().st_mtim) : std::nullopt);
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

void CheckCommentSize(const QString& fileName, const QByteArray& comment) {
  const qsizetype size = CommentText(comment).size();
  if (size > kMaxCommentBytes) {
    throw Exception(QStringLiteral("The comment for %1 is too long: %2 bytes, but vellumin stores "
                                   "at most %3 bytes. Nothing was saved.")
                        .arg(Quoted(fileName))
                        .arg(size)
                        .arg(kMaxCommentBytes));
  }
}
