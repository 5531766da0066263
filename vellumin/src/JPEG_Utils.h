#pragma once

#include "file_system.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

// A comment's length field counts itself, and the length FF FF reads as "no comment", so the
// longest comment that reads back is 65534 - 2 bytes.
inline constexpr int kMaxCommentBytes = 65532;

// True when the name's extension, ASCII letters lower-cased, is ".jpg".
bool IsJpegFileName(const QString& fileName);

// Walks the marker segments from offset 2 by their lengths up to the start of scan. Finds the
// first COM segment (FF FE) and leaves the stream directly behind its marker, at the length field;
// otherwise, and at the first malformed segment, leaves it at offset 2 and returns false.
bool FindCommentMarker(QIODevice& stream);

// Replaces lines with the file's comment lines (none when it has no comment) and remembers the
// file's date in SavedCreationTime. Throws EFOpenError before touching lines when the file
// cannot be opened, EReadError (lines left empty) when the comment runs past the end.
void ReadJpegComment(const QString& fileName, QList<QByteArray>& lines);

// Rewrites the file with comment (up to its first NUL) as its comment segment, directly behind
// FF D8, followed by every other byte of the file in its order; no segment for an empty comment.
// With keepDate, the file gets back the date that ReadJpegComment remembered. The file is replaced
// atomically: any failure leaves it as it was.
void WriteJpegComment(const QString& fileName, const QByteArray& comment, bool keepDate);

// The file's date ("Keep date" keeps the modification time); time is left alone when the file
// cannot be found.
void GetFileCreationTime(const QString& fileName, FileTime& time);
// Returns 0 or the system's error code.
int SetFileCreationTime(const QString& fileName, FileTime time);

// The date of the file that ReadJpegComment read last.
extern FileTime SavedCreationTime;

// Splits comment text at CR, LF and CR LF; the text ends at its first NUL, and a final line break
// gives no empty last line.
QList<QByteArray> SplitCommentLines(const QByteArray& text);

// The bytes that a comment stores: those before its first NUL.
QByteArray CommentText(const QByteArray& comment);
// Throws Exception when the comment does not fit a JPEG comment segment.
void CheckCommentSize(const QByteArray& comment);
