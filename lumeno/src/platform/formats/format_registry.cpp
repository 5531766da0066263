/*
 * Holds the table of picture formats and answers from it which class belongs to a file, which
 * function writes one and what the file dialogs list. Lookups by extension go through FindFormat,
 * while GraphicClassOfContent runs the entries' signature tests in table order. The writers share
 * one signature, so a caller can take an entry from WrittenFormat and call its Write without
 * knowing the format. Metadata is added to the finished bytes for PNG, WebP and TIFF, and handed
 * over as segments for JPEG; the other writers leave it out.
 */
#include "format_registry.h"

#include "codec_emf.h"
#include "codec_gif.h"
#include "codec_heif.h"
#include "codec_ico.h"
#include "codec_jpeg.h"
#include "codec_jpeg2000.h"
#include "codec_pcx.h"
#include "codec_png.h"
#include "codec_pnm.h"
#include "codec_targa.h"
#include "codec_tiff.h"
#include "codec_webp.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int kPngCompressionLevel = 8;
constexpr int kMaxPngWidth = 1000000;
constexpr int kJpeg2000Quality = 90;
constexpr int kWebPQuality = 90;

// An encoder object of the bitmap, encoded by encode(encoder, bitmap), written to the file.
template <class Encoder, class Encode>
void WriteEncoded(const TBitmap& bitmap, const QString& fileName, Encode encode) {
  // Saving comes last, so an exception from encode leaves the file unwritten.
  Encoder encoder;
  encode(encoder, bitmap);
  encoder.SaveToFile(fileName);
}

// The same for a format whose file carries the metadata, added to the encoded bytes.
template <class Encoder, class Encode>
void WriteEncodedWith(const TBitmap& bitmap, const QString& fileName,
                      const TPictureMetadata& metadata, Encode encode) {
  Encoder encoder;
  encode(encoder, bitmap);
  // The encoder's own SaveToFile would write its bytes without the metadata, so the combined bytes
  // go to SaveEncodedBytes directly, with the format's name for its message.
  SaveEncodedBytes(fileName, WithMetadata(encoder.Data(), metadata), encoder.FormatName());
}

void WriteBitmap(const TBitmap& bitmap, const QString& fileName, const TPictureMetadata&,
                 const TWriteSettings&) {
  bitmap.SaveToFile(fileName);
}

// Straight into the file: the compressed bytes are not kept.
void WriteJpeg(const TBitmap& bitmap, const QString& fileName, const TPictureMetadata& metadata,
               const TWriteSettings& settings) {
  // No encoded bytes exist here to give to WithMetadata, so the metadata goes in as segments while
  // the file is written. A quality in settings replaces the default; WebP is the only other writer
  // that looks at settings.
  SaveBitmapAsJpeg(bitmap, settings.Quality.value_or(kJpegQuality), fileName,
                   JpegSegments(metadata), metadata.Coding);
}

void WritePng(const TBitmap& bitmap, const QString& fileName, const TPictureMetadata& metadata,
              const TWriteSettings&) {
  // libpng writes rows of at most PNG_USER_WIDTH_MAX pixels; it fails on a wider one's header.
  if (bitmap.Width() > kMaxPngWidth)
    throw EInvalidOperation(
        QStringLiteral("Cannot write \"%1\": a PNG picture may be %2 pixels wide, this one is %3")
            .arg(fileName)
            .arg(kMaxPngWidth)
            .arg(bitmap.Width()));
  // Reached only with a width libpng accepts, so a picture that is too wide fails with the message
  // above and before the file is touched.
  WriteEncodedWith<TPNGObject>(
      bitmap, fileName, metadata,
      [](TPNGObject& png, const TBitmap& source) { png.Encode(source, kPngCompressionLevel); });
}

void WriteGif(const TBitmap& bitmap, const QString& fileName, const TPictureMetadata&,
              const TWriteSettings&) {
  WriteEncoded<TGIFImage>(bitmap, fileName,
                          [](TGIFImage& gif, const TBitmap& source) { gif.Encode(source); });
}

void WriteTarga(const TBitmap& bitmap, const QString& fileName, const TPictureMetadata&,
                const TWriteSettings&) {
  WriteEncoded<TTargaGraphic>(
      bitmap, fileName, [](TTargaGraphic& targa, const TBitmap& source) { targa.Encode(source); });
}

// A .jp2 name is the JP2 file; the other names of the format are bare code streams.
void WriteJpeg2000(const TBitmap& bitmap, const QString& fileName, const TPictureMetadata&,
                   const TWriteSettings&) {
  // The comparison ignores case: "a.JP2" gets the JP2 file, "a.j2k" and "a.jpc" the bare code
  // stream.
  const bool codeStream = !fileName.endsWith(QLatin1String(".jp2"), Qt::CaseInsensitive);
  WriteEncoded<TJpeg2000Bitmap>(bitmap, fileName,
                                [codeStream](TJpeg2000Bitmap& jpeg2000, const TBitmap& source) {
                                  jpeg2000.Encode(source, false, kJpeg2000Quality, codeStream);
                                });
}

void WriteMetafile(const TBitmap& bitmap, const QString& fileName, const TPictureMetadata&,
                   const TWriteSettings&) {
  WriteEncoded<TMetafile>(bitmap, fileName, [](TMetafile& metafile, const TBitmap& source) {
    metafile.Encode(source);
  });
}

void WriteWebP(const TBitmap& bitmap, const QString& fileName, const TPictureMetadata& metadata,
               const TWriteSettings& settings) {
  const int quality = settings.Quality.value_or(kWebPQuality);
  WriteEncodedWith<TWebPImage>(
      bitmap, fileName, metadata,
      [quality](TWebPImage& webp, const TBitmap& source) { webp.Encode(source, quality); });
}

void WriteTiff(const TBitmap& bitmap, const QString& fileName, const TPictureMetadata& metadata,
               const TWriteSettings&) {
  // TiffFileOf returns the bytes themselves, so there is no encoder object to ask for FormatName
  // and the name is spelled out.
  SaveEncodedBytes(fileName, WithMetadata(TiffFileOf(bitmap), metadata), "TIFF");
}

// The signatures that files of a format begin with. Formats whose first bytes prove nothing
// (Targa, PCX, icons, PNM) are known by their name alone.
bool IsBitmapFile(const QByteArray& head) { return head.startsWith("BM"); }
bool IsJpegFile(const QByteArray& head) { return head.startsWith("\xFF\xD8\xFF"); }
bool IsPngFile(const QByteArray& head) { return head.startsWith("\x89PNG\r\n\x1A\n"); }
bool IsGifFile(const QByteArray& head) {
  return head.startsWith("GIF87a") || head.startsWith("GIF89a");
}
bool IsTiffFile(const QByteArray& head) {
  // The signatures hold a zero byte, at which a plain C string would end: "MM\0*" would shrink to
  // "MM" and match far too much. QByteArrayLiteral keeps the full four bytes.
  return head.startsWith(QByteArrayLiteral("II*\0")) || head.startsWith(QByteArrayLiteral("MM\0*"));
}
bool IsJpeg2000File(const QByteArray& head) {
  // The first form is the JP2 file's 12-byte signature box, the second the start of a bare code
  // stream, so both kinds WriteJpeg2000 makes are recognised. As a plain C string the first would
  // be empty, and every file would match.
  return head.startsWith(QByteArrayLiteral("\0\0\0\x0CjP  \r\n\x87\n")) ||
         head.startsWith("\xFF\x4F\xFF\x51");
}
bool IsMetafile(const QByteArray& head) {
  // The record type 1 alone is too common a beginning, so the signature is checked too. It follows
  // the type, the size and two rectangles: 4 + 4 + 16 + 16 = 40. A head shorter than 44 bytes does
  // not match.
  return head.startsWith(QByteArrayLiteral("\x01\0\0\0")) && head.mid(40, 4) == " EMF";
}
bool IsWebPFile(const QByteArray& head) {
  // Bytes 4 to 7 hold the RIFF size, which differs from file to file and is skipped.
  return head.startsWith("RIFF") && head.mid(8, 4) == "WEBP";
}
// An ISO base media file whose brand is one of HEIF's (HEVC, AV1 or the structural one).
bool IsHeifFile(const QByteArray& head) {
  static const char* const brands[] = {"heic", "heix", "heim", "heis", "hevc",
                                       "hevx", "mif1", "msf1", "avif", "avis"};
  // The first four bytes are the box's size, so the box type stands at 4 and the major brand at 8.
  // The compatible brands that follow are not looked at.
  if (head.mid(4, 4) != "ftyp") return false;
  const QByteArray brand = head.mid(8, 4);
  return std::any_of(std::begin(brands), std::end(brands),
                     [&](const char* known) { return brand == known; });
}

// The member pointer chooses which of an entry's two extension lists is searched. The first entry
// that lists the extension wins, and nullptr means none does. The result points into the static
// list of FileFormats, so it stays valid and must not be deleted.
const TFileFormat* FindFormat(const QString& extension, QStringList TFileFormat::*extensions) {
  // The table's extensions are lower-case and have no dot, so "JPG" is found but ".jpg" is not;
  // new entries must keep to that.
  const QString wanted = extension.toLower();
  for (const TFileFormat& format : FileFormats())
    if ((format.*extensions).contains(wanted)) return &format;
  return nullptr;
}

}  // namespace

// The list is built on the first call and then shared. Its order counts: searches stop at the
// first match, and the masks and the dialog filter follow it. A null writer makes a format
// read-only, and those entries also leave the written extension and dialog name empty, which keeps
// them out of PictureDialogFilter. A null signature test leaves a format to be found by extension
// alone.
const QList<TFileFormat>& FileFormats() {
  static const QList<TFileFormat> formats{
      {TBitmap::Class(),
       "Bitmaps",
       {"bmp", "msk", "rle", "dib"},
       {"bmp"},
       "bmp",
       "Bitmap",
       WriteBitmap,
       IsBitmapFile},
      {TJPEGImage::Class(),
       "JPEG Image File",
       {"jfif", "jpg", "jpe", "jpeg"},
       {"jpg", "jpeg"},
       "jpg",
       "JPEG Image",
       WriteJpeg,
       IsJpegFile,
       {},
       TMetadataUse::Kept,
       true},
      {TPNGObject::Class(),
       "Portable Network Graphics",
       {"png"},
       {"png"},
       "png",
       "PNG Image",
       WritePng,
       IsPngFile,
       {},
       TMetadataUse::Kept,
       true},
      {TGIFImage::Class(),
       "CompuServe Graphics Interchange Format",
       {"gif"},
       {"gif"},
       "gif",
       "GIF Image",
       WriteGif,
       IsGifFile},
      {TTargaGraphic::Class(),
       "Truevision images",
       {"tga", "vst", "vda", "win", "icb"},
       {"tga"},
       "tga",
       "Targa Image",
       WriteTarga,
       nullptr},
      {TJpeg2000Bitmap::Class(),
       "JPEG 2000 images",
       {"jp2", "j2k", "jpc"},
       {"jp2", "j2k", "jpc"},
       "jp2",
       "JPEG2000",
       WriteJpeg2000,
       IsJpeg2000File,
       {},
       TMetadataUse::Read},
      {TMetafile::Class(),
       "Enhanced Metafiles",
       {"emf"},
       {"emf", "wmf"},
       "emf",
       "Enh Metafile",
       WriteMetafile,
       IsMetafile},
      {TWebPImage::Class(),
       "WebP images",
       {"webp"},
       {"webp"},
       "webp",
       "WebP Image",
       WriteWebP,
       IsWebPFile,
       {},
       TMetadataUse::Kept,
       true},
      {TTIFFGraphic::Class(),
       "TIFF images",
       {"tif", "tiff", "fax"},
       {"tif", "tiff"},
       "tif",
       "TIFF Image",
       WriteTiff,
       IsTiffFile,
       {},
       TMetadataUse::Kept,
       true},
      {TIcon::Class(), "Icons", {"ico"}, {"ico"}, {}, {}, nullptr, nullptr},
      {TPCXGraphic::Class(),
       "ZSoft Paintbrush images",
       {"pcx", "pcc", "scr"},
       {"pcx"},
       {},
       {},
       nullptr,
       nullptr},
      {TPPMGraphic::Class(),
       "Portable pixel/gray map images",
       {"pnm", "ppm", "pgm", "pbm"},
       {"pnm", "ppm", "pgm", "pbm"},
       {},
       {},
       nullptr,
       nullptr},
      // A phone's photo of 24 megapixels saved as a bitmap would be a 96 MB copy.
      {THEIFImage::Class(),
       "HEIF images",
       {"heic", "heif", "avif"},
       {"heic", "heif", "avif"},
       {},
       {},
       nullptr,
       IsHeifFile,
       "jpg",
       TMetadataUse::Read},
  };
  return formats;
}

TGraphicClass GraphicClassForExtension(const QString& extension) {
  const TFileFormat* format = FindFormat(extension, &TFileFormat::Registered);
  return format ? format->GraphicClass : nullptr;
}

// Searches the other list than GraphicClassForExtension does, so the two can disagree: "wmf",
// "msk" and "fax" each stand in only one of their entry's lists.
TGraphicClass GraphicClassChosenByName(const QString& extension) {
  const TFileFormat* format = FindFormat(extension, &TFileFormat::ChosenByName);
  return format ? format->GraphicClass : nullptr;
}

// The first 44 bytes of a file are enough for every test in the table, the metafile's reaching
// furthest. Entries without a test are passed over, so a Targa or PCX file gives nullptr here
// unless its bytes happen to match another format.
TGraphicClass GraphicClassOfContent(const QByteArray& data) {
  for (const TFileFormat& format : FileFormats())
    if (format.Recognises && format.Recognises(data)) return format.GraphicClass;
  return nullptr;
}

QString FormatDescription(TGraphicClass graphicClass) {
  for (const TFileFormat& format : FileFormats())
    if (format.GraphicClass == graphicClass) return format.Description;
  return {};
}

// "heic" becomes "jpg", the one entry with a sibling format. Any other extension, known or not,
// comes back unchanged, its case included.
QString SiblingExtension(const QString& extension) {
  const TFileFormat* format = FindFormat(extension, &TFileFormat::ChosenByName);
  return format && !format->SiblingAs.isEmpty() ? format->SiblingAs : extension;
}

bool MayHoldMetadata(const QString& fileName) {
  const TFileFormat* format = FindFormat(ExtractFileExt(fileName).mid(1), &TFileFormat::Registered);
  // An extension that the table does not list answers true: nothing is known about such a file, so
  // metadata cannot be ruled out.
  return !format || format->Metadata != TMetadataUse::None;
}

// A format that can only be read gives nullptr just as an unknown one does: "heic" and "ico" have
// entries but no writer. A caller may therefore call Write on any result that is not null.
const TFileFormat* WrittenFormat(const QString& extension) {
  const TFileFormat* format = FindFormat(extension, &TFileFormat::Registered);
  return format && format->Write ? format : nullptr;
}

// Formats that can only be read are included, so "*.ico" and "*.heic" are part of the mask.
QString GraphicFileMask() {
  QStringList masks;
  for (const TFileFormat& format : FileFormats())
    for (const QString& extension : format.Registered)
      masks.append(QStringLiteral("*.") + extension);
  return masks.join(QLatin1Char(';'));
}

QString ReadExtensions() {
  QString extensions;
  // Only extensions in both lists are kept, which drops "wmf" and "jfif". The dots serve as
  // separators, so the text begins ".bmp.jpg.jpeg.png".
  for (const TFileFormat& format : FileFormats())
    for (const QString& extension : format.ChosenByName)
      if (format.Registered.contains(extension)) extensions += QLatin1Char('.') + extension;
  return extensions;
}

// Makes description and pattern pairs separated by "|": first one entry for all the written
// formats together, then one for each. With an indent of two spaces the bitmap's entry is "
// Bitmap (*.bmp)|*.bmp".
QString PictureDialogFilter(const QString& indent) {
  QStringList patterns, singles;
  for (const TFileFormat& format : FileFormats()) {
    if (format.Written.isEmpty()) continue;
    const QString pattern = QStringLiteral("*.") + format.Written;
    patterns << pattern;
    singles << QStringLiteral("%1%2 (%3)|%3").arg(indent, format.DialogName, pattern);
  }
  // The combined entry lists its patterns with commas in the description, where they are only
  // read, and with semicolons in the pattern part. Its closing "|" joins it to the first single
  // entry, and the last one gets none.
  return QStringLiteral("%1All images(%2)|%3|")
             .arg(indent, patterns.join(QLatin1Char(',')), patterns.join(QLatin1Char(';'))) +
         singles.join(QLatin1Char('|'));
}
