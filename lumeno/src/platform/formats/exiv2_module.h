#pragma once
// The calls into exiv2 that picture_metadata makes, in a module of their own
// (lumeno-exiv2.so) that is loaded when metadata is first read or written: exiv2 would
// otherwise cost the start of every run.

#include "picture_metadata.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct TExiv2Functions {
  // What exiv2 reads of the file (its name as bytes), made upright; empty for a format it
  // does not read. Throws what exiv2 throws.
  TPictureMetadata (*Read)(const QByteArray& fileName);
  // A TIFF-structured EXIF block and an XMP packet made upright.
  TPictureMetadata (*Upright)(const QByteArray& exif, const QByteArray& xmp);
  // The encoded PNG or WebP file with the metadata added, in memory; false with exiv2's
  // words in error when it cannot write them.
  bool (*Write)(const QByteArray& file, const TPictureMetadata& metadata, QByteArray& written,
                QString& error);
  // The value of the tag key ("Exif.Photo.DateTimeOriginal") of a TIFF-structured EXIF block
  // as text; empty when the block lacks it. Throws what exiv2 throws.
  QString (*ExifText)(const QByteArray& exif, const char* key);
  // The TIFF-structured EXIF block with what one JPEG segment holds: its large tags are
  // left out and named in dropped. Throws what exiv2 throws.
  QByteArray (*SegmentExif)(const QByteArray& exif, QStringList& dropped);
  // An XMP packet too large for room, split as the XMP standard's extended XMP: the standard
  // packet, of room bytes at most, keeps as many of the properties as fit (the largest are
  // moved first) and names the extended packet's MD5, guid, in xmpNote:HasExtendedXMP; the
  // extended packet, without a packet wrapper, holds the properties moved. False when exiv2
  // cannot read or write the packet.
  bool (*SplitXmp)(const QByteArray& xmp, qsizetype room, QByteArray& standard,
                   QByteArray& extended, QByteArray& guid);
};

// The module's one exported symbol.
constexpr const char* kExiv2FunctionsSymbol = "LumenoExiv2Functions";
extern "C" const TExiv2Functions* LumenoExiv2Functions();
