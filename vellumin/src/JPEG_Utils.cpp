#include "JPEG_Utils.h"

#include "errors.h"
#include "file_rewrite.h"
#include "file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

namespace {

constexpr std::uint8_t kMarkerPrefix = 0xFF;
constexpr std::uint8_t kComment = 0xFE;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::int64_t kFirstSegment = 2;
constexpr std::int64_t kSegmentHeaderBytes = 4;  // marker and length field

bool ReadLength(ByteStream& stream, std::uint16_t& length) {
  std::uint8_t high, low;
  if (!stream.getByte(high) || !stream.getByte(low)) return false;
  length = static_cast<std::uint16_t>(high << 8 | low);
  return true;
}

// Markers that stand alone, without a length field: TEM and the restart markers.
bool IsStandaloneMarker(std::uint8_t code) {
  return code == 0x01 || (code >= 0xD0 && code <= 0xD7);
}

std::string Quoted(const std::string& fileName) { return '"' + fileName + '"'; }

// The name, when it is a JPEG file's.
const FilePath& CheckedJpegFileName(const FilePath& fileName) {
  if (!IsJpegFileName(fileName.bytes())) {
    throw Exception(Quoted(fileName.text()) +
                    " is not a JPEG file name: it does not end in .jpg, .jpeg, .jpe or .jfif.");
  }
  return fileName;
}

[[noreturn]] void ThrowBadFile(const std::string& fileName, const std::string& fault) {
  throw EReadError(Quoted(fileName) + ' ' + fault);
}

// What the walk over the segments in front of the picture data finds: the header, and what is
// wrong with the structure, if anything.
struct HeaderWalk {
  JpegHeader header;
  std::string fault;
};

// Application segments (APP0 to APP15): JFIF, Exif and the like, which want to come first.
bool IsApplicationSegment(std::uint8_t code) { return code >= 0xE0 && code <= 0xEF; }

// Where the walk finds the next marker.
enum class MarkerSearch { kFound, kDataEnds, kEndsInsideMarker };

// Reads past bytes that begin no segment, as libjpeg does: up to the next FF that is followed by
// a marker code (FF 00 is none). Leaves the stream behind the code, and start at the FF bytes in
// front of it.
MarkerSearch FindMarker(ByteStream& stream, std::int64_t& start, std::uint8_t& code) {
  for (;;) {
    start = stream.pos();
    if (!stream.getByte(code)) return MarkerSearch::kDataEnds;
    if (code != kMarkerPrefix) continue;
    // Any number of FF fill bytes may stand before the marker code.
    while (code == kMarkerPrefix) {
      if (!stream.getByte(code)) return MarkerSearch::kEndsInsideMarker;
    }
    if (code != 0x00) return MarkerSearch::kFound;
  }
}

HeaderWalk WalkHeader(ByteStream& stream) {
  HeaderWalk found;
  found.header.commentPlace = kFirstSegment;
  // The fault: what is wrong, at which byte, and how.
  const auto damaged = [&found](const char* what, std::int64_t at, const char* how = "") {
    found.fault = what + std::to_string(at) + how;
    return found;
  };
  if (stream.size() < kFirstSegment || !stream.seek(kFirstSegment)) return found;
  bool leading = true;  // still among the application and comment segments behind SOI
  for (;;) {
    const std::int64_t from = stream.pos();
    std::int64_t start = from;
    std::uint8_t code = 0;
    const MarkerSearch search = FindMarker(stream, start, code);
    // Stray bytes may also end the file: where a save removed the comment that followed them.
    if (start > from) found.header.strayBytes.push_back({from, start});
    if (search == MarkerSearch::kDataEnds) return found;  // the data ends between two segments
    if (search == MarkerSearch::kEndsInsideMarker) {
      return damaged("the file ends inside the marker at byte ", start);
    }
    const std::int64_t marker = stream.pos() - 2;
    if (code == kStartOfScan || code == kEndOfImage) return found;
    if (IsStandaloneMarker(code)) continue;
    if (code == kStartOfImage) return damaged("no segment begins at byte ", start);
    std::uint16_t length = 0;
    if (!ReadLength(stream, length)) {
      return damaged("the file ends inside the segment at byte ", marker);
    }
    if (length < 2) return damaged("the segment at byte ", marker, " has a length below 2");
    const std::int64_t end = marker + 2 + length;
    if (end > stream.size()) {
      return damaged("the segment at byte ", marker, " runs past the end of the file");
    }
    if (code == kComment) {
      found.header.comments.push_back({{start, end}, marker + kSegmentHeaderBytes});
    } else if (leading && IsApplicationSegment(code)) {
      found.header.commentPlace = end;
    } else {
      leading = false;
    }
    if (!stream.seek(end)) return damaged("the file cannot be read at byte ", end);
  }
}

// The header of a file that is a sound JPEG as far as its picture data; throws EReadError naming
// the fault otherwise.
JpegHeader ReadHeader(ByteStream& file, const std::string& fileName) {
  std::string start;
  file.read(2, start);
  if (start.empty()) ThrowBadFile(fileName, "is empty, not a JPEG file.");
  if (start != "\xFF\xD8") {
    ThrowBadFile(fileName,
                 "is not a JPEG file: it does not begin with the JPEG start marker FF D8.");
  }
  HeaderWalk found = WalkHeader(file);
  if (!found.fault.empty()) ThrowBadFile(fileName, "is damaged: " + found.fault + '.');
  return std::move(found.header);
}

std::vector<std::string> ReadSegmentTexts(ByteStream& file, const std::string& fileName,
                                          const std::vector<CommentSegment>& comments) {
  std::int64_t total = 0;
  for (const CommentSegment& segment : comments) total += segment.end - segment.text;
  if (total > static_cast<std::int64_t>(kMaxCommentBytes)) {
    ThrowBadFile(fileName, "holds a comment of " + std::to_string(total) +
                               " bytes; vellumin reads at most " +
                               std::to_string(kMaxCommentBytes) + '.');
  }
  std::vector<std::string> texts;
  for (const CommentSegment& segment : comments) {
    const auto size = static_cast<std::size_t>(segment.end - segment.text);
    if (!file.seek(segment.text) || !file.read(size, texts.emplace_back())) {
      ThrowBadFile(fileName,
                   "ended before byte " + std::to_string(segment.end) + " while it was read.");
    }
  }
  return texts;
}

// A full segment goes on in the next one; any other ends its comment, and the next comment's
// lines follow its lines.
std::vector<std::string> CommentLines(const std::vector<std::string>& segmentTexts) {
  std::vector<std::string> lines;
  std::string comment;
  const auto endComment = [&] {
    for (std::string& line : SplitCommentLines(comment)) lines.push_back(std::move(line));
    comment.clear();
  };
  for (const std::string& text : segmentTexts) {
    comment += text;
    if (text.size() != kMaxSegmentTextBytes) endComment();
  }
  endComment();
  return lines;
}

// The text as consecutive comment segments, each full but the last.
std::string CommentSegments(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + (text.size() / kMaxSegmentTextBytes + 1) * kSegmentHeaderBytes);
  for (std::size_t at = 0; at < text.size(); at += kMaxSegmentTextBytes) {
    const std::size_t size = std::min(kMaxSegmentTextBytes, text.size() - at);
    const std::size_t length = size + 2;
    bytes += "\xFF\xFE";
    bytes += static_cast<char>(length >> 8);
    bytes += static_cast<char>(length & 0xFF);
    bytes += text.substr(at, size);
  }
  return bytes;
}

// The file's bytes from start to end that lie outside the given segments, as pieces of content.
void AppendBytesAround(const std::vector<CommentSegment>& segments, std::int64_t start,
                       std::int64_t end, NewContent& content) {
  std::int64_t from = start;
  for (const ByteRange& segment : segments) {
    if (segment.end <= start || segment.start >= end) continue;
    content.appendOld(from, segment.start - from);
    from = segment.end;
  }
  content.appendOld(from, end - from);
}

void CheckWritable(const InputFile& file, const FilePath& fileName) {
  // A read-only file stays unwritten even for root, as the replacement by rename would not ask.
  int error = 0;
  if (::faccessat(file.location().folder.get(), file.location().name.c_str(), W_OK, AT_EACCESS) !=
      0) {
    error = errno;
  } else if ((file.info().st_mode & 0222) == 0) {
    error = EACCES;
  }
  if (error != 0) throw CannotCreateFile(fileName.text(), SystemErrorText(error));
}

}  // namespace

bool IsJpegFileName(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  const std::size_t slash = fileName.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return false;
  }
  std::string extension(fileName.substr(dot));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == ".jpg" || extension == ".jpeg" || extension == ".jpe" || extension == ".jfif";
}

bool FindCommentMarker(ByteStream& stream) {
  const std::vector<CommentSegment>& comments = WalkHeader(stream).header.comments;
  const bool foundOne = !comments.empty();
  if (stream.size() >= kFirstSegment) {
    stream.seek(foundOne ? comments.front().text - 2 : kFirstSegment);
  }
  return foundOne;
}

JpegFile::JpegFile(const FilePath& fileName, InputFile::Use use)
    : fileName_(CheckedJpegFileName(fileName)),
      shownName_(fileName.text()),
      file_(fileName, use),
      stream_(file_.fd(), file_.info().st_size),
      header_(ReadHeader(stream_, shownName_)) {}

std::vector<std::string> JpegFile::commentLines() {
  return CommentLines(ReadSegmentTexts(stream_, shownName_, header_.comments));
}

std::vector<std::string> JpegFile::warnings() const {
  std::vector<std::string> warnings;
  for (const ByteRange& stray : header_.strayBytes) {
    warnings.push_back(Quoted(shownName_) + ": " + std::to_string(stray.end - stray.start) +
                       " stray bytes at byte " + std::to_string(stray.start) +
                       ", between two segments, were read past; a save keeps them.");
  }
  return warnings;
}

void JpegFile::writeComment(const std::string& comment, bool keepDate, mode_t mode) {
  const std::string_view text = CommentText(comment);
  CheckCommentSize(shownName_, text);
  CheckWritable(file_, fileName_);
  // The comment goes behind the application segments that lead (JFIF and Exif want to be
  // first), where exiftool and jhead put it.
  NewContent content;
  content.append("\xFF\xD8");
  AppendBytesAround(header_.comments, kFirstSegment, header_.commentPlace, content);
  content.append(CommentSegments(text));
  AppendBytesAround(header_.comments, header_.commentPlace, file_.info().st_size, content);
  // "Keep date" keeps the date the file has now, read with the content it replaces.
  RewriteFile({file_.location(), file_.fd(), file_.info(), shownName_, mode}, content,
              keepDate ? std::optional(file_.info().st_mtim) : std::nullopt);
}

void ReadJpegComment(const FilePath& fileName, std::vector<std::string>& lines) {
  lines.clear();
  lines = JpegFile(fileName, InputFile::Use::kRegular).commentLines();
}

void WriteJpegComment(const FilePath& fileName, const std::string& comment, bool keepDate) {
  JpegFile file(fileName, InputFile::Use::kRewrite);
  file.writeComment(comment, keepDate, file.file().info().st_mode & 07777);
}

std::vector<std::string> SplitCommentLines(std::string_view text) {
  const std::string_view stored = CommentText(text);
  std::vector<std::string> lines;
  std::size_t position = 0;
  while (position < stored.size()) {
    std::size_t end = stored.find_first_of("\r\n", position);
    if (end == std::string_view::npos) end = stored.size();
    lines.emplace_back(stored.substr(position, end - position));
    position = end;
    if (position < stored.size() && stored[position] == '\r') ++position;
    if (position < stored.size() && stored[position] == '\n') ++position;
  }
  return lines;
}

std::string JoinCommentLines(const std::vector<std::string>& lines, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += separator;
    text += lines[i];
  }
  return text;
}

std::string_view CommentText(std::string_view comment) {
  return comment.substr(0, comment.find('\0'));
}

void CheckCommentSize(const std::string& fileName, std::string_view comment) {
  const std::size_t size = CommentText(comment).size();
  if (size > kMaxCommentBytes) {
    throw Exception("The comment for " + Quoted(fileName) + " is too long: " +
                    std::to_string(size) + " bytes, but vellumin stores at most " +
                    std::to_string(kMaxCommentBytes) + " bytes. Nothing was saved.");
  }
}
