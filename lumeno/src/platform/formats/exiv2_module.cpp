#include "exiv2_module.h"

#include <QCryptographicHash>

#include <zlib.h>
#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// exiv2 prints its warnings; and its XMP toolkit must be set up once before threads use it,
// with the namespace of the note that names an extended packet, which exiv2 does not know.
// exiv2 keeps a registered namespace until it is unregistered, so that is done at exit.
void PrepareExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();
    Exiv2::XmpProperties::registerNs("http://ns.adobe.com/xmp/note/", "xmpNote");
    std::atexit([] { Exiv2::XmpProperties::unregisterNs(); });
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
  QByteArray fitted = Bytes(blob.data(), long(blob.size()));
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

const std::string kHasExtendedXmp = "Xmp.xmpNote.HasExtendedXMP";

// One top-level XMP property with its items, qualifiers and fields, and what it weighs.
struct TXmpProperty {
  Exiv2::XmpData Data;
  std::size_t Bytes = 0;
};

// The packet's top-level properties, the largest first; the note of an extended packet that
// the packet may already name is left out, as it is named anew.
std::vector<TXmpProperty> PropertiesBySize(const Exiv2::XmpData& xmp) {
  std::map<std::string, TXmpProperty> byName;
  for (const Exiv2::Xmpdatum& datum : xmp) {
    if (datum.key() == kHasExtendedXmp) continue;
    // "Xmp.dc.subject[2]" and "Xmp.iptcExt.LocationShown[1]/Iptc4xmpExt:City" belong to the
    // properties before their first "[" or "/".
    TXmpProperty& property = byName[datum.key().substr(0, datum.key().find_first_of("[/"))];
    property.Data.add(datum);
    property.Bytes += datum.key().size() + std::size_t(datum.size());
  }
  std::vector<TXmpProperty> properties;
  properties.reserve(byName.size());
  for (auto& named : byName) properties.push_back(std::move(named.second));
  std::stable_sort(properties.begin(), properties.end(),
                   [](const TXmpProperty& a, const TXmpProperty& b) { return a.Bytes > b.Bytes; });
  return properties;
}

// The properties [first, last) in one packet, with the note naming guid when it is given.
std::optional<std::string> XmpPacket(const std::vector<TXmpProperty>& properties, std::size_t first,
                                     std::size_t last, const std::string& guid, uint16_t flags) {
  Exiv2::XmpData xmp;
  for (std::size_t i = first; i < last; ++i)
    for (const Exiv2::Xmpdatum& datum : properties[i].Data) xmp.add(datum);
  if (!guid.empty()) xmp[kHasExtendedXmp] = guid;
  std::string packet;
  if (Exiv2::XmpParser::encode(packet, xmp, flags) != 0) return std::nullopt;
  return packet;
}

bool SplitXmp(const QByteArray& xmp, qsizetype room, QByteArray& standard, QByteArray& extended,
              QByteArray& guid) try {
  PrepareExiv2();
  Exiv2::XmpData all;
  if (Exiv2::XmpParser::decode(all, xmp.toStdString()) != 0) return false;
  const std::vector<TXmpProperty> properties = PropertiesBySize(all);
  // A packet is no smaller than what its properties weigh, so the largest are moved until the
  // rest could fit; then one more at a time until the encoded packet does. Any GUID takes the
  // room of another.
  const std::string anyGuid(32, '0');
  std::size_t kept = 0;
  for (std::size_t i = 0; i < properties.size(); ++i) kept += properties[i].Bytes;
  std::size_t moved = 0;
  while (moved < properties.size() && (moved == 0 || kept > std::size_t(room)))
    kept -= properties[moved++].Bytes;
  for (;; ++moved) {
    const std::optional<std::string> packet = XmpPacket(
        properties, moved, properties.size(), anyGuid, Exiv2::XmpParser::useCompactFormat);
    if (!packet) return false;
    if (qsizetype(packet->size()) <= room) break;
    if (moved == properties.size()) return false;
  }
  const std::optional<std::string> rest =
      XmpPacket(properties, 0, moved, {},
                Exiv2::XmpParser::useCompactFormat | Exiv2::XmpParser::omitPacketWrapper);
  if (!rest) return false;
  extended = QByteArray::fromStdString(*rest);
  guid = QCryptographicHash::hash(extended, QCryptographicHash::Md5).toHex().toUpper();
  const std::optional<std::string> packet = XmpPacket(
      properties, moved, properties.size(), guid.toStdString(), Exiv2::XmpParser::useCompactFormat);
  if (!packet) return false;
  standard = QByteArray::fromStdString(*packet);
  return true;
} catch (const Exiv2::AnyError&) {
  return false;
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

// The most exiv2's encoder writes into a file: one JPEG segment's room.
constexpr qsizetype kExiv2ExifRoom = 65527;

void AppendBigEndian(QByteArray& bytes, quint32 value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.append(char((value >> shift) & 0xFF));
}

// PNG's chunk checksum is zlib's CRC-32.
quint32 Crc32(const QByteArray& bytes) {
  return quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

// A PNG with an eXIf chunk of the block after its header chunk (8 bytes of signature, then
// IHDR's 25).
QByteArray WithPngExif(QByteArray png, const QByteArray& block) {
  constexpr qsizetype kAfterHeader = 33;
  const QByteArray typeAndData = QByteArray("eXIf") + block;
  QByteArray chunk;
  AppendBigEndian(chunk, quint32(block.size()));
  chunk += typeAndData;
  AppendBigEndian(chunk, Crc32(typeAndData));
  return png.insert(kAfterHeader, chunk);
}

quint32 LittleEndianAt(const QByteArray& bytes, qsizetype at) {
  quint32 value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | quint8(bytes[at + i]);
  return value;
}

QByteArray LittleEndian(quint32 value) {
  QByteArray bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes.append(char((value >> shift) & 0xFF));
  return bytes;
}

// The WebP file with the payload of its EXIF chunk (a placeholder that exiv2 wrote, with the
// flag in VP8X) replaced by the block; the chunks after the RIFF header are padded to even.
QByteArray WithWebPExif(const QByteArray& webp, const QByteArray& block) {
  constexpr qsizetype kFirstChunk = 12, kChunkHeader = 8;
  for (qsizetype at = kFirstChunk; at + kChunkHeader <= webp.size();) {
    const qsizetype size = LittleEndianAt(webp, at + 4);
    const qsizetype next = at + kChunkHeader + size + size % 2;
    if (webp.mid(at, 4) == "EXIF") {
      QByteArray chunk = QByteArray("EXIF") + LittleEndian(quint32(block.size())) + block;
      if (block.size() % 2) chunk.append('\0');
      QByteArray result = webp.left(at) + chunk + webp.mid(next);
      result.replace(4, 4, LittleEndian(quint32(result.size() - 8)));
      return result;
    }
    at = next;
  }
  return webp;
}

bool Write(const QByteArray& file, const TPictureMetadata& metadata, QByteArray& written,
           QString& error) {
  PrepareExiv2();
  try {
    const std::unique_ptr<Exiv2::Image> image =
        OpenImage(reinterpret_cast<const Exiv2::byte*>(file.constData()), long(file.size()));
    // exiv2 writes the colour profile it holds, which it takes from the encoded file here.
    image->readMetadata();
    const bool webp = image->mimeType() == "image/webp";
    const bool png = image->mimeType() == "image/png";
    // exiv2 would leave the large tags out of a PNG's or WebP's EXIF; such a block is put in
    // after exiv2 has written the rest.
    const bool byHand = (png || webp) && metadata.Exif.size() > kExiv2ExifRoom;
    Exiv2::ExifData exif;
    if (byHand && webp)
      exif["Exif.Image.Orientation"] = uint16_t(1);
    else if (!byHand && !metadata.Exif.isEmpty())
      exif = DecodedExif(metadata.Exif);
    image->setExifData(exif);
    Exiv2::XmpData xmp;
    if (!metadata.Xmp.isEmpty()) Exiv2::XmpParser::decode(xmp, metadata.Xmp.toStdString());
    image->setXmpData(xmp);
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
    if (byHand)
      written = png ? WithPngExif(written, metadata.Exif) : WithWebPExif(written, metadata.Exif);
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
  static const TExiv2Functions functions{Read, Upright, Write, ExifText, SegmentExif, SplitXmp};
  return &functions;
}
