#include "exiv2_module.h"

#include <exiv2/exiv2.hpp>

#include <memory>
#include <mutex>
#include <string>

namespace {

// exiv2 prints its warnings; and its XMP toolkit must be set up once before threads use it.
void PrepareExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();
  });
}

QByteArray Bytes(const Exiv2::byte* data, long size) {
  return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

Exiv2::ExifData DecodedExif(const QByteArray& block) {
  Exiv2::ExifData exif;
  Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(block.constData()),
                            uint32_t(block.size()));
  return exif;
}

// exiv2's EXIF encoder is made for a JPEG segment: it leaves out what a segment cannot hold.
Exiv2::Blob SegmentSizedExif(const Exiv2::ExifData& exif) {
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
  return blob;
}

// The tags of the full data that the encoded data lacks.
QStringList MissingTags(const Exiv2::ExifData& full, const Exiv2::ExifData& encoded) {
  QStringList missing;
  for (const Exiv2::Exifdatum& tag : full)
    if (encoded.findKey(Exiv2::ExifKey(tag.key())) == encoded.end())
      missing.append(QString::fromStdString(tag.key()));
  return missing;
}

// Tags above this size are the ones exiv2's encoder leaves out for room; the others it
// leaves out are those of the picture's own layout (strips, sub-images), which a copy must
// not keep either.
constexpr long kLargeTagSize = 4096;

// The whole EXIF as a TIFF-structured block, its large tags kept: PNG, WebP and TIFF have
// room for them.
QByteArray WholeExif(const Exiv2::ExifData& exif) {
  const Exiv2::Blob blob = SegmentSizedExif(exif);
  Exiv2::ExifData kept = DecodedExif(Bytes(blob.data(), long(blob.size())));
  bool added = false;
  for (const Exiv2::Exifdatum& tag : exif)
    if (tag.size() > kLargeTagSize && kept.findKey(Exiv2::ExifKey(tag.key())) == kept.end()) {
      kept.add(tag);
      added = true;
    }
  if (!added) return Bytes(blob.data(), long(blob.size()));
  Exiv2::MemIo io;
  Exiv2::TiffParser::encode(io, nullptr, 0, Exiv2::littleEndian, kept, Exiv2::IptcData(),
                            Exiv2::XmpData());
  return Bytes(io.mmap(), io.size());
}

QByteArray UprightExif(Exiv2::ExifData exif) {
  if (exif.empty()) return {};
  const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
  if (orientation != exif.end()) *orientation = uint16_t(1);
  Exiv2::ExifThumb(exif).erase();
  return WholeExif(exif);
}

QByteArray SegmentExif(const QByteArray& block, QStringList& dropped) {
  PrepareExiv2();
  const Exiv2::ExifData exif = DecodedExif(block);
  const Exiv2::Blob blob = SegmentSizedExif(exif);
  const QByteArray fitted = Bytes(blob.data(), long(blob.size()));
  dropped = MissingTags(exif, DecodedExif(fitted));
  return fitted;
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

// exiv2 0.27 hands images out in a std::auto_ptr, which C++17 deprecates; they are held in a
// unique_ptr from the moment they arrive.
template <typename... Source>
std::unique_ptr<Exiv2::Image> OpenImage(Source... source) {
  return std::unique_ptr<Exiv2::Image>(Exiv2::ImageFactory::open(source...).release());
}

TPictureMetadata Read(const QByteArray& fileName) {
  PrepareExiv2();
  TPictureMetadata metadata;
  const std::unique_ptr<Exiv2::Image> image = OpenImage(fileName.toStdString());
  if (!image.get()) return metadata;
  image->readMetadata();
  metadata.Exif = UprightExif(image->exifData());
  metadata.Xmp = UprightXmp(image->xmpData());
  metadata.Iptc = EncodedIptc(image->iptcData());
  metadata.Comment = QByteArray::fromStdString(image->comment());
  return metadata;
}

TPictureMetadata Upright(const QByteArray& exifBlock, const QByteArray& xmpPacket) {
  PrepareExiv2();
  TPictureMetadata metadata;
  if (!exifBlock.isEmpty()) {
    metadata.Exif = UprightExif(DecodedExif(exifBlock));
  }
  if (!xmpPacket.isEmpty()) {
    Exiv2::XmpData xmp;
    if (Exiv2::XmpParser::decode(xmp, xmpPacket.toStdString()) == 0) metadata.Xmp = UprightXmp(xmp);
  }
  return metadata;
}

bool Write(const QByteArray& file, const TPictureMetadata& metadata, QByteArray& written,
           QString& error) {
  PrepareExiv2();
  try {
    const std::unique_ptr<Exiv2::Image> image =
        OpenImage(reinterpret_cast<const Exiv2::byte*>(file.constData()), long(file.size()));
    image->setExifData(metadata.Exif.isEmpty() ? Exiv2::ExifData() : DecodedExif(metadata.Exif));
    Exiv2::XmpData xmp;
    if (!metadata.Xmp.isEmpty()) Exiv2::XmpParser::decode(xmp, metadata.Xmp.toStdString());
    image->setXmpData(xmp);
    const bool webp = image->mimeType() == "image/webp";
    if (!webp) {
      Exiv2::IptcData iptc;
      if (!metadata.Iptc.isEmpty())
        Exiv2::IptcParser::decode(iptc,
                                  reinterpret_cast<const Exiv2::byte*>(metadata.Iptc.constData()),
                                  uint32_t(metadata.Iptc.size()));
      image->setIptcData(iptc);
      // TIFF has no comment of its own; exiv2 refuses one there.
      if (image->supportsMetadata(Exiv2::mdComment))
        image->setComment(metadata.Comment.toStdString());
    }
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    io.open();
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf buffer = io.read(long(io.size()));
    io.close();
    written = Bytes(buffer.pData_, buffer.size_);
    return true;
  } catch (const Exiv2::AnyError& failure) {
    error = QString::fromStdString(failure.what());
    return false;
  }
}

QString ExifText(const QByteArray& exifBlock, const char* key) {
  PrepareExiv2();
  const Exiv2::ExifData exif = DecodedExif(exifBlock);
  const auto tag = exif.findKey(Exiv2::ExifKey(key));
  if (tag == exif.end()) return {};
  return QString::fromStdString(tag->toString()).trimmed();
}

}  // namespace

const TExiv2Functions* LumenoExiv2Functions() {
  static const TExiv2Functions functions{Read, Upright, Write, ExifText, SegmentExif};
  return &functions;
}
