#include "picture_metadata.h"

#include "codec_heif.h"
#include "codec_jpeg.h"
#include "exiv2_module.h"
#include "file_name.h"
#include "loaded_library.h"
#include "types.h"

#include <QCryptographicHash>
#include <QStringList>

#include <optional>
#include <string>

namespace {

constexpr qsizetype kMaxSegmentPayload = 65533;
const QByteArray kExifSignature("Exif\0\0", 6);
const QByteArray kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
const QByteArray kPhotoshopSignature("Photoshop 3.0\0", 14);

QByteArray BigEndian(quint32 value) {
  QByteArray bytes;
  for (int shift = 24; shift >= 0; shift -= 8) bytes.append(char((value >> shift) & 0xFF));
  return bytes;
}

// IPTC goes into APP13 as Photoshop's image resource 0x0404, padded to an even length.
QByteArray PhotoshopResource(const QByteArray& iptc) {
  QByteArray resource = kPhotoshopSignature + QByteArray("8BIM\x04\x04\0\0", 8);
  resource += BigEndian(quint32(iptc.size())) + iptc;
  if (iptc.size() % 2) resource.append('\0');
  return resource;
}

// The functions of the exiv2 module, loaded at their first use; throws ELibraryNotLoaded
// when it cannot be loaded.
const TExiv2Functions& Exiv2() {
  static const TExiv2Functions& functions = []() -> const TExiv2Functions& {
    const TLoadedLibrary module(BesideProgram(LUMENO_EXIV2_MODULE),
                                QStringLiteral("keeping the photo's metadata"));
    return *module.Find<decltype(&LumenoExiv2Functions)>(kExiv2FunctionsSymbol)();
  }();
  return functions;
}

// The EXIF and XMP of a HEIF file from libheif's blocks: exiv2 0.27 takes a HEIF file for
// QuickTime and finds at most its XMP there.
std::optional<TPictureMetadata> HeifMetadataOf(const QString& fileName) {
  const std::optional<THeifMetadata> blocks = HeifMetadata(fileName);
  if (!blocks) return std::nullopt;
  return Exiv2().Upright(blocks->Exif, blocks->Xmp);
}

// What a JPEG copy is written without because one segment cannot hold it: the user is told,
// since the copy is still written.
void SayLeftOut(const char* what, const QString& which) {
  qWarning("lumeno: %s too large for a JPEG file, left out of the copy: %s", what,
           qPrintable(which));
}

// The EXIF block as one JPEG segment holds it: a larger one loses its large tags.
QByteArray SegmentSized(const QByteArray& exif) {
  if (kExifSignature.size() + exif.size() <= kMaxSegmentPayload) return exif;
  QStringList dropped;
  QByteArray fitted = Exiv2().SegmentExif(exif, dropped);
  if (!dropped.isEmpty()) SayLeftOut("EXIF tags", dropped.join(QStringLiteral(", ")));
  return fitted;
}

// XMP beyond one segment goes as the XMP standard's extended XMP: a standard packet with what
// fits, and the extended packet in numbered pieces, each with the extended packet's MD5 (its
// GUID), its length and the piece's offset.
const QByteArray kExtendedXmpSignature("http://ns.adobe.com/xmp/extension/\0", 35);
constexpr qsizetype kExtendedXmpHeader = 35 + 32 + 4 + 4;

QList<TJpegSegment> XmpSegments(const QByteArray& xmp) {
  const qsizetype room = kMaxSegmentPayload - kXmpSignature.size();
  if (xmp.size() <= room) return {{0xE1, kXmpSignature + xmp}};
  QByteArray standard, extended, guid;
  if (!Exiv2().SplitXmp(xmp, room, standard, extended, guid)) {
    SayLeftOut("XMP", QStringLiteral("%1 bytes").arg(xmp.size()));
    return {};
  }
  QList<TJpegSegment> segments{{0xE1, kXmpSignature + standard}};
  const qsizetype piece = kMaxSegmentPayload - kExtendedXmpHeader;
  for (qsizetype offset = 0; offset < extended.size(); offset += piece)
    segments.append({0xE1, kExtendedXmpSignature + guid + BigEndian(quint32(extended.size())) +
                               BigEndian(quint32(offset)) + extended.mid(offset, piece)});
  return segments;
}

// The blocks of metadata that the file holds.
TPictureMetadata MetadataBlocks(const QString& fileName) {
  // A copy without metadata is still a copy: what cannot be read is left out. A missing
  // module or library is no such thing: every copy would lose its metadata unsaid.
  try {
    if (const std::optional<TPictureMetadata> heif = HeifMetadataOf(fileName)) return *heif;
    return Exiv2().Read(FileNameBytes(fileName));
  } catch (const ELibraryNotLoaded&) {
    throw;
  } catch (const std::exception&) {  // exiv2's errors among them
    return {};
  }
}

}  // namespace

TPictureMetadata CopyableMetadata(const QString& fileName) {
  TPictureMetadata metadata = MetadataBlocks(fileName);
  metadata.Coding = CodingToKeep(fileName);
  return metadata;
}

QString ExifText(const TPictureMetadata& metadata, const char* key) {
  if (metadata.Exif.isEmpty()) return {};
  try {
    return Exiv2().ExifText(metadata.Exif, key);
  } catch (const ELibraryNotLoaded&) {
    throw;
  } catch (const std::exception&) {  // exiv2's errors among them
    return {};
  }
}

QList<TJpegSegment> JpegSegments(const TPictureMetadata& metadata) {
  QList<TJpegSegment> segments;
  const auto add = [&](int marker, const QByteArray& payload, const char* what) {
    if (payload.size() <= kMaxSegmentPayload)
      segments.append({marker, payload});
    else
      SayLeftOut(what, QStringLiteral("%1 bytes").arg(payload.size()));
  };
  if (!metadata.Exif.isEmpty()) add(0xE1, kExifSignature + SegmentSized(metadata.Exif), "EXIF");
  if (!metadata.Xmp.isEmpty()) segments += XmpSegments(metadata.Xmp);
  if (!metadata.Iptc.isEmpty()) add(0xED, PhotoshopResource(metadata.Iptc), "IPTC data");
  if (!metadata.Comment.isEmpty()) add(0xFE, metadata.Comment, "comment");
  return segments;
}

QByteArray WithMetadata(const QByteArray& file, const TPictureMetadata& metadata) {
  if (metadata.Empty()) return file;
  QByteArray written;
  QString error;
  if (!Exiv2().Write(file, metadata, written, error))
    throw EInvalidGraphic(QStringLiteral("cannot keep the photo's metadata: %1").arg(error));
  return written;
}
