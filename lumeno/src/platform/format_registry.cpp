/*
 * Keeps one table of picture formats and answers from it every question about extensions: which
 * class handles one, which format writes it, and what the file masks and dialog filters say. The
 * writers at the top share one signature, so a table row can hold any of them. Lookups walk the
 * rows in order and the first match wins; the same order shows in the generated texts.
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

namespace {

// Fixed settings: a writer is given only a bitmap and a file name, so its caller cannot pass
// others.
constexpr int kJpegQuality = 90;
constexpr int kPngCompressionLevel = 8;
constexpr int kJpeg2000Quality = 90;
constexpr int kWebPQuality = 90;

// An encoder object of the bitmap, encoded by encode(encoder, bitmap), written to the file.
template <class Encoder, class Encode>
void WriteEncoded(const TBitmap& bitmap, const QString& fileName, Encode encode) {
  Encoder encoder;
  // Encoding comes before the file name is used, so an exception from encode leaves the target
  // untouched.
  encode(encoder, bitmap);
  encoder.SaveToFile(fileName);
}

void WriteBitmap(const TBitmap& bitmap, const QString& fileName) { bitmap.SaveToFile(fileName); }

// Straight into the file: the compressed bytes are not kept.
void WriteJpeg(const TBitmap& bitmap, const QString& fileName) {
  SaveBitmapAsJpeg(bitmap, kJpegQuality, fileName);
}

void WritePng(const TBitmap& bitmap, const QString& fileName) {
  WriteEncoded<TPNGObject>(bitmap, fileName, [](TPNGObject& png, const TBitmap& source) {
    png.Encode(source, kPngCompressionLevel);
  });
}

void WriteGif(const TBitmap& bitmap, const QString& fileName) {
  WriteEncoded<TGIFImage>(bitmap, fileName,
                          [](TGIFImage& gif, const TBitmap& source) { gif.Encode(source); });
}

void WriteTarga(const TBitmap& bitmap, const QString& fileName) {
  WriteEncoded<TTargaGraphic>(
      bitmap, fileName, [](TTargaGraphic& targa, const TBitmap& source) { targa.Encode(source); });
}

void WriteJpeg2000(const TBitmap& bitmap, const QString& fileName) {
  WriteEncoded<TJpeg2000Bitmap>(bitmap, fileName,
                                [](TJpeg2000Bitmap& jpeg2000, const TBitmap& source) {
                                  jpeg2000.Encode(source, false, kJpeg2000Quality);
                                });
}

void WriteMetafile(const TBitmap& bitmap, const QString& fileName) {
  WriteEncoded<TMetafile>(bitmap, fileName, [](TMetafile& metafile, const TBitmap& source) {
    metafile.Encode(source);
  });
}

void WriteWebP(const TBitmap& bitmap, const QString& fileName) {
  WriteEncoded<TWebPImage>(bitmap, fileName, [](TWebPImage& webp, const TBitmap& source) {
    webp.Encode(source, kWebPQuality);
  });
}

// The member pointer picks which of a row's extension lists is searched. Only the wanted text is
// lowered, so "JPG" finds "jpg", but an entry with a capital in the table would never be found.
// The pointer returned stays valid, as the table is a constant static list.
const TFileFormat* FindFormat(const QString& extension, QStringList TFileFormat::*extensions) {
  const QString wanted = extension.toLower();
  for (const TFileFormat& format : FileFormats())
    if ((format.*extensions).contains(wanted)) return &format;
  return nullptr;
}

}  // namespace

const QList<TFileFormat>& FileFormats() {
  // Built on the first call and never changed. A row that cannot be written has both an empty
  // written extension and a null writer; keep the two together, because the functions below test
  // only the extension.
  static const QList<TFileFormat> formats{
      {TBitmap::Class(),
       "Bitmaps",
       {"bmp", "msk", "rle", "dib"},
       {"bmp"},
       "bmp",
       "Bitmap",
       WriteBitmap},
      {TJPEGImage::Class(),
       "JPEG Image File",
       {"jfif", "jpg", "jpe", "jpeg"},
       {"jpg", "jpeg"},
       "jpg",
       "JPEG Image",
       WriteJpeg},
      {TPNGObject::Class(),
       "Portable Network Graphics",
       {"png"},
       {"png"},
       "png",
       "PNG Image",
       WritePng},
      {TGIFImage::Class(),
       "CompuServe Graphics Interchange Format",
       {"gif"},
       {"gif"},
       "gif",
       "GIF Image",
       WriteGif},
      {TTargaGraphic::Class(),
       "Truevision images",
       {"tga", "vst", "vda", "win", "icb"},
       {"tga"},
       "tga",
       "Targa Image",
       WriteTarga},
      {TJpeg2000Bitmap::Class(),
       "JPEG 2000 images",
       {"jp2", "j2k", "jpc"},
       {"jp2", "j2k", "jpc"},
       "jp2",
       "JPEG2000",
       WriteJpeg2000},
      {TMetafile::Class(),
       "Enhanced Metafiles",
       {"emf"},
       {"emf", "wmf"},
       "emf",
       "Enh Metafile",
       WriteMetafile},
      {TWebPImage::Class(), "WebP images", {"webp"}, {"webp"}, "webp", "WebP Image", WriteWebP},
      {TIcon::Class(), "Icons", {"ico"}, {"ico"}, {}, {}, nullptr},
      {TTIFFGraphic::Class(),
       "TIFF images",
       {"tif", "tiff", "fax"},
       {"tif", "tiff"},
       {},
       {},
       nullptr},
      {TPCXGraphic::Class(),
       "ZSoft Paintbrush images",
       {"pcx", "pcc", "scr"},
       {"pcx"},
       {},
       {},
       nullptr},
      {TPPMGraphic::Class(),
       "Portable pixel/gray map images",
       {"pnm", "ppm", "pgm", "pbm"},
       {"pnm", "ppm", "pgm", "pbm"},
       {},
       {},
       nullptr},
      // A phone's photo of 24 megapixels saved as a bitmap would be a 96 MB copy.
      {THEIFImage::Class(),
       "HEIF images",
       {"heic", "heif", "avif"},
       {"heic", "heif", "avif"},
       {},
       {},
       nullptr,
       "jpg"},
  };
  return formats;
}

TGraphicClass GraphicClassForExtension(const QString& extension) {
  const TFileFormat* format = FindFormat(extension, &TFileFormat::Registered);
  return format ? format->GraphicClass : nullptr;
}

// Can answer differently from GraphicClassForExtension: "jpe" and "wmf" each stand in only one of
// their row's two lists, so one lookup gives a class and the other nullptr.
TGraphicClass GraphicClassChosenByName(const QString& extension) {
  const TFileFormat* format = FindFormat(extension, &TFileFormat::ChosenByName);
  return format ? format->GraphicClass : nullptr;
}

QString SiblingExtension(const QString& extension) {
  const TFileFormat* format = FindFormat(extension, &TFileFormat::ChosenByName);
  // "HEIC" gives "jpg". An extension that is unknown or has no substitute comes back as it was
  // passed, its case kept, so "PNG" stays "PNG".
  return format && !format->SiblingAs.isEmpty() ? format->SiblingAs : extension;
}

const TFileFormat* WrittenFormat(const QString& extension) {
  const QString wanted = extension.toLower();
  // The empty test keeps an empty extension from matching the first row that cannot be written,
  // whose writer is null. Only a format's one written extension counts: "jpg" finds the JPEG row,
  // "jpeg" gives nullptr.
  for (const TFileFormat& format : FileFormats())
    if (!format.Written.isEmpty() && format.Written == wanted) return &format;
  return nullptr;
}

QString GraphicFileMask() {
  QStringList masks;
  // An extension is listed here even when its format cannot be written.
  for (const TFileFormat& format : FileFormats())
    for (const QString& extension : format.Registered)
      masks.append(QStringLiteral("*.") + extension);
  return masks.join(QLatin1Char(';'));
}

QString WrittenExtensions() {
  // The dots are the only separators, giving ".bmp.jpg.png.gif.tga.jp2.emf.webp".
  QString extensions;
  for (const TFileFormat& format : FileFormats())
    if (!format.Written.isEmpty()) extensions += QLatin1Char('.') + format.Written;
  return extensions;
}

QString ReadExtensions() {
  QString extensions;
  // An extension must stand in both lists of its row: "jpg" and "jpeg" are kept, while "jfif",
  // "jpe" and "wmf" are left out.
  for (const TFileFormat& format : FileFormats())
    for (const QString& extension : format.ChosenByName)
      if (format.Registered.contains(extension)) extensions += QLatin1Char('.') + extension;
  return extensions;
}

QString PictureDialogFilter(const QString& indent) {
  QStringList patterns, singles;
  for (const TFileFormat& format : FileFormats()) {
    // Skipping these rows here keeps the combined entry and the single ones in step, since both
    // lists grow together.
    if (format.Written.isEmpty()) continue;
    const QString pattern = QStringLiteral("*.") + format.Written;
    patterns << pattern;
    // One entry is a label and its pattern with a bar between them, such as "Bitmap (*.bmp)|*.bmp"
    // after the indent. Passing all arguments in one call keeps a percent sign in one of them from
    // being taken for a placeholder.
    singles << QStringLiteral("%1%2 (%3)|%3").arg(indent, format.DialogName, pattern);
  }
  // The combined entry comes first, with commas in its label and semicolons in its pattern: "All
  // images(*.bmp,*.jpg,...)|*.bmp;*.jpg;...|". Its closing bar joins it to the single entries, and
  // the whole text ends without one.
  return QStringLiteral("%1All images(%2)|%3|")
             .arg(indent, patterns.join(QLatin1Char(',')), patterns.join(QLatin1Char(';'))) +
         singles.join(QLatin1Char('|'));
}
