#pragma once
// The design's unit JPEG_Utils: the walk over a JPEG file's segments, and reading and rewriting its
// comment.

#include "byte_stream.h"
#include "file_path.h"
#include "file_system.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A comment segment's length field counts itself, so one segment holds at most 65533 text bytes.
// A longer comment is stored in consecutive full segments, each going on where the last stopped.
inline constexpr std::size_t kMaxSegmentTextBytes = 0xFFFF - 2;
// The most that vellumin reads or stores as one file's comment; far beyond any written by hand,
// and a bound on what a hostile file or input can make it hold in memory.
inline constexpr std::size_t kMaxCommentBytes = std::size_t{1} << 20;

// True when the name's extension, ASCII letters lower-cased, is ".jpg", ".jpeg", ".jpe" or ".jfif".
bool IsJpegFileName(std::string_view fileName);

// Walks the marker segments from offset 2 by their lengths up to the start of scan, reading past
// stray bytes between two segments as libjpeg does (up to the next FF and a marker code other than
// 00). Finds the first COM segment (FF FE) and leaves the stream directly behind its marker, at the
// length field; otherwise, and at the first malformed segment, leaves it at offset 2 and returns
// false.
bool FindCommentMarker(ByteStream& stream);

// A run of a file's bytes, [start, end).
struct ByteRange {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// A comment segment: its bytes, from the fill bytes in front of its marker (which would begin no
// segment on their own once it is gone) to its end, and where its text begins.
struct CommentSegment : ByteRange {
  std::int64_t text = 0;
};

// What the walk over the segments in front of the picture data finds.
struct JpegHeader {
  std::vector<CommentSegment> comments;  // in file order
  // Where a new comment goes: behind the application segments (APPn) that lead the file, among
  // which comments may stand; else behind the start marker.
  std::int64_t commentPlace = 2;
  // Bytes between two segments that begin none, read past as libjpeg does.
  std::vector<ByteRange> strayBytes;
};

// A JPEG file opened once and its segments in front of the picture data walked once: its comment
// is read, and the file rewritten with another, from that one reading.
class JpegFile {
 public:
  // Opens the file for use (InputFile::Use::kRewrite for a save, which then holds the file's save
  // lock until this is gone) and walks its segments. Throws what ReadJpegComment throws.
  JpegFile(const FilePath& fileName, InputFile::Use use);

  const InputFile& file() const { return file_; }
  InputFile& file() { return file_; }
  // The comment's lines, as ReadJpegComment gives them.
  std::vector<std::string> commentLines();
  // What the walk read past (stray bytes between segments), a sentence each naming the file.
  std::vector<std::string> warnings() const;
  // Rewrites the file as WriteJpegComment does, a new file with the permission bits mode; the file
  // must be open for a rewrite.
  void writeComment(const std::string& comment, bool keepDate, mode_t mode);

 private:
  FilePath fileName_;
  std::string shownName_;
  InputFile file_;
  ByteStream stream_;
  JpegHeader header_;
};

// Replaces lines with the file's comment lines (none when it has no comment). The comment is every
// COM segment in front of the picture data, in file order: a full segment goes on in the next
// without a break, and each further comment starts on a line of its own. Throws EFOpenError before
// touching lines when the file cannot be opened, and EReadError (lines left empty) naming the file
// and its fault when the file is empty, is no JPEG by its content, has a damaged segment structure
// or a comment longer than kMaxCommentBytes.
void ReadJpegComment(const FilePath& fileName, std::vector<std::string>& lines);

// Rewrites the file with comment (up to its first NUL) as its only comment, behind the application
// segments (APPn) that lead the file, or directly behind FF D8 when none does, in one segment or in
// consecutive segments of kMaxSegmentTextBytes when longer; every COM segment in front of the
// picture data goes, every other byte stays in its order. No segment for an empty comment. With
// keepDate, the file keeps the modification time it has when the save reads it. Refuses, without
// touching the file, what ReadJpegComment refuses. The file is rewritten the way RewriteFile
// chooses: any failure leaves it as it was.
void WriteJpegComment(const FilePath& fileName, const std::string& comment, bool keepDate);

// Splits comment text at CR, LF and CR LF; the text ends at its first NUL, and a final line break
// gives no empty last line.
std::vector<std::string> SplitCommentLines(std::string_view text);
// The lines joined by separator, as a comment stores them (CR LF) or shows them (LF).
std::string JoinCommentLines(const std::vector<std::string>& lines, std::string_view separator);

// The bytes that a comment stores: those before its first NUL.
std::string_view CommentText(std::string_view comment);
// Throws Exception when the comment is longer than kMaxCommentBytes.
void CheckCommentSize(const std::string& fileName, std::string_view comment);
