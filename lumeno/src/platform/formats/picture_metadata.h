#pragma once
// What a photo carries besides its pixels (EXIF, XMP, IPTC and the comment), read through
// exiv2 in the form that a copy of the photo is written with: the copy is upright, so any
// orientation it keeps says 1, and an embedded thumbnail, which would no longer show the
// picture, is dropped. A JPEG copy also keeps the photo's progressive coding.

#include <QByteArray>
#include <QList>
#include <QString>

// How a JPEG copy is coded: baseline, or progressive by spectral selection with optimised tables.
enum class TJpegCoding { Baseline, Progressive };

struct TPictureMetadata {
  QByteArray Exif;     // TIFF-structured, as after JPEG's "Exif\0\0"; empty for none
  QByteArray Xmp;      // the XMP packet
  QByteArray Iptc;     // IPTC IIM data sets
  QByteArray Comment;  // the comment's bytes (JPEG's COM segment)
  TJpegCoding Coding = TJpegCoding::Baseline;  // how the photo's JPEG scans are coded
  bool Empty() const {
    return Exif.isEmpty() && Xmp.isEmpty() && Iptc.isEmpty() && Comment.isEmpty();
  }
};

// The metadata of a picture file, ready for a copy; empty when the file has none or is of a
// format exiv2 does not read. HEIF files (HEIC, AVIF) give their EXIF and XMP through libheif.
// A file it cannot read gives none: a copy without metadata is still a copy. Its Coding is
// the file's own for a JPEG (CodingToKeep, codec_jpeg.h). Throws only
// ELibraryNotLoaded (loaded_library.h), when exiv2's module or libheif is missing.
TPictureMetadata CopyableMetadata(const QString& fileName);

// The value of an EXIF tag of the metadata ("Exif.Image.Artist") as text; empty when it has
// none or its EXIF cannot be read. Throws only ELibraryNotLoaded, as above.
QString ExifText(const TPictureMetadata& metadata, const char* key);

// A JPEG marker segment: the marker (0xE1 for APP1, ...) and its payload.
struct TJpegSegment {
  int Marker;
  QByteArray Payload;
};
// The segments that carry the metadata in a JPEG file: APP1 EXIF, APP1 XMP, APP13 IPTC, COM.
// XMP beyond one segment (64 KiB) goes as extended XMP; EXIF beyond it loses its large tags,
// IPTC or a comment beyond it is left out, and standard error names what was left out.
QList<TJpegSegment> JpegSegments(const TPictureMetadata& metadata);

// The bytes of an encoded PNG or WebP file with the metadata added, through exiv2 in memory
// (WebP keeps EXIF and XMP: the format has no place for IPTC or a comment). Throws
// EInvalidGraphic with exiv2's words when it cannot write them, ELibraryNotLoaded when
// exiv2's module is missing.
QByteArray WithMetadata(const QByteArray& file, const TPictureMetadata& metadata);
