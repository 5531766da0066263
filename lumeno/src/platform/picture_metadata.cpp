/*
 * Carries a photo's EXIF, XMP, IPTC and comment into another file as blocks of bytes.
 * CopyableMetadata reads them, from libheif's blocks for a HEIF file and through exiv2 otherwise,
 * and marks them upright on the way. They are then either wrapped as JPEG marker segments by
 * JpegSegments or written by WithMetadata into an encoded file held in memory. Reading gives up
 * quietly with an empty result, while WithMetadata throws EInvalidGraphic on an exiv2 error.
 */
#include "picture_metadata.h"

#include "codec_heif.h"
#include "file_name.h"
#include "types.h"

#include <exiv2/exiv2.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace {

// A segment's 16-bit length counts its own two bytes too: 65535 - 2 = 65533.
constexpr qsizetype kMaxSegmentPayload = 65533;
// The lengths are given because the signatures hold zero bytes, at which a plain literal would be
// cut off.
const QByteArray kExifSignature("Exif\0\0", 6);
const QByteArray kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
const QByteArray kPhotoshopSignature("Photoshop 3.0\0", 14);

// exiv2 prints its warnings; and its XMP toolkit must be set up once before threads use it.
void PrepareExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();
  });
}

// Copies the bytes, so the result outlives the exiv2 buffer they come from.
QByteArray Bytes(const Exiv2::byte* data, long size) {
  return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Orientation 1 asks viewers for no turning, so the pixels this block goes with must already be
// upright. The tag is changed where present, not added, and the embedded thumbnail is dropped,
// since it would still show the old picture. The parameter is a copy, which leaves the caller's
// data as it was.
QByteArray UprightExif(Exiv2::ExifData exif) {
  if (exif.empty()) return {};
  const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
  if (orientation != exif.end()) *orientation = uint16_t(1);
  Exiv2::ExifThumb(exif).erase();
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
  return Bytes(blob.data(), long(blob.size()));
}

QByteArray UprightXmp(Exiv2::XmpData xmp) {
  if (xmp.empty()) return {};
  const auto orientation = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
  if (orientation != xmp.end()) *orientation = "1";
  std::string packet;
  if (Exiv2::XmpParser::encode(packet, xmp) != 0) return {};
  return QByteArray::fromStdString(packet);
}

QByteArray EncodedIptc(const Exiv2::IptcData& iptc) {
  if (iptc.empty()) return {};
  const Exiv2::DataBuf buffer = Exiv2::IptcParser::encode(iptc);
  return Bytes(buffer.pData_, buffer.size_);
}

// IPTC goes into APP13 as Photoshop's image resource 0x0404, padded to an even length.
QByteArray PhotoshopResource(const QByteArray& iptc) {
  // After the signature come the resource type, its number and an empty name, itself padded to two
  // zero bytes.
  QByteArray resource = kPhotoshopSignature + QByteArray("8BIM\x04\x04\0\0", 8);
  // The size is big-endian and leaves out the padding: 5 bytes of IPTC give 00 00 00 05, the 5
  // bytes and one zero, 32 bytes in all with the 22 before the size.
  const quint32 size = quint32(iptc.size());
  for (int shift = 24; shift >= 0; shift -= 8) resource.append(char((size >> shift) & 0xFF));
  resource += iptc;
  if (iptc.size() % 2) resource.append('\0');
  return resource;
}

// exiv2 0.27 hands images out in a std::auto_ptr, which C++17 deprecates; they are held in a
// unique_ptr from the moment they arrive.
template <typename... Source>
std::unique_ptr<Exiv2::Image> OpenImage(Source... source) {
  return std::unique_ptr<Exiv2::Image>(Exiv2::ImageFactory::open(source...).release());
}

// What exiv2 reads of the file; empty for a format it does not read.
TPictureMetadata MetadataByExiv2(const QString& fileName) {
  TPictureMetadata metadata;
  const std::unique_ptr<Exiv2::Image> image = OpenImage(FileNameBytes(fileName).toStdString());
  if (!image.get()) return metadata;
  image->readMetadata();
  metadata.Exif = UprightExif(image->exifData());
  metadata.Xmp = UprightXmp(image->xmpData());
  metadata.Iptc = EncodedIptc(image->iptcData());
  metadata.Comment = QByteArray::fromStdString(image->comment());
  return metadata;
}

// The EXIF and XMP of a HEIF file from libheif's blocks: exiv2 0.27 takes a HEIF file for
// QuickTime and finds at most its XMP there.
std::optional<TPictureMetadata> HeifMetadataOf(const QString& fileName) {
  const std::optional<THeifMetadata> blocks = HeifMetadata(fileName);
  // No value sends the caller on to exiv2; a HEIF file with neither block gives an empty result
  // instead, which ends the search.
  if (!blocks) return std::nullopt;
  TPictureMetadata metadata;
  if (!blocks->Exif.isEmpty()) {
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(blocks->Exif.constData()),
                              uint32_t(blocks->Exif.size()));
    metadata.Exif = UprightExif(exif);
  }
  if (!blocks->Xmp.isEmpty()) {
    Exiv2::XmpData xmp;
    if (Exiv2::XmpParser::decode(xmp, blocks->Xmp.toStdString()) == 0)
      metadata.Xmp = UprightXmp(xmp);
  }
  return metadata;
}

}  // namespace

TPictureMetadata CopyableMetadata(const QString& fileName) {
  PrepareExiv2();
  // A copy without metadata is still a copy: what cannot be read is left out.
  try {
    if (const std::optional<TPictureMetadata> heif = HeifMetadataOf(fileName)) return *heif;
    return MetadataByExiv2(fileName);
  } catch (const std::exception&) {  // exiv2's errors among them
    return {};
  }
}

QList<TJpegSegment> JpegSegments(const TPictureMetadata& metadata) {
  QList<TJpegSegment> segments;
  const auto add = [&](int marker, const QByteArray& payload) {
    // A block too long for one segment is left out whole, not split: with its 6-byte signature,
    // EXIF fits up to 65527 bytes.
    if (payload.size() <= kMaxSegmentPayload) segments.append({marker, payload});
  };
  if (!metadata.Exif.isEmpty()) add(0xE1, kExifSignature + metadata.Exif);
  // EXIF and XMP share the APP1 marker; readers tell them apart by the signature.
  if (!metadata.Xmp.isEmpty()) add(0xE1, kXmpSignature + metadata.Xmp);
  if (!metadata.Iptc.isEmpty()) add(0xED, PhotoshopResource(metadata.Iptc));
  if (!metadata.Comment.isEmpty()) add(0xFE, metadata.Comment);
  return segments;
}

QByteArray WithMetadata(const QByteArray& file, const TPictureMetadata& metadata) {
  if (metadata.Empty()) return file;
  PrepareExiv2();
  try {
    const std::unique_ptr<Exiv2::Image> image =
        OpenImage(reinterpret_cast<const Exiv2::byte*>(file.constData()), long(file.size()));
    Exiv2::ExifData exif;
    if (!metadata.Exif.isEmpty())
      Exiv2::ExifParser::decode(exif,
                                reinterpret_cast<const Exiv2::byte*>(metadata.Exif.constData()),
                                uint32_t(metadata.Exif.size()));
    // Set even when empty, so that the file ends up with the given metadata and not with what it
    // held before.
    image->setExifData(exif);
    Exiv2::XmpData xmp;
    if (!metadata.Xmp.isEmpty()) Exiv2::XmpParser::decode(xmp, metadata.Xmp.toStdString());
    image->setXmpData(xmp);
    // WebP has chunks for EXIF and XMP but no place for IPTC or a comment.
    const bool webp = image->mimeType() == "image/webp";
    if (!webp) {
      Exiv2::IptcData iptc;
      if (!metadata.Iptc.isEmpty())
        Exiv2::IptcParser::decode(iptc,
                                  reinterpret_cast<const Exiv2::byte*>(metadata.Iptc.constData()),
                                  uint32_t(metadata.Iptc.size()));
      image->setIptcData(iptc);
      image->setComment(metadata.Comment.toStdString());
    }
    image->writeMetadata();
    // The image was opened from memory, so writeMetadata() leaves the new file in its BasicIo,
    // which is read back whole from the start.
    Exiv2::BasicIo& io = image->io();
    io.open();
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf written = io.read(long(io.size()));
    io.close();
    return Bytes(written.pData_, written.size_);
  } catch (const Exiv2::AnyError& error) {
    throw EInvalidGraphic(QStringLiteral("cannot keep the photo's metadata: %1")
                              .arg(QString::fromStdString(error.what())));
  }
}
