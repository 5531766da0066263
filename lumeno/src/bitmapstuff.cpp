#include "bitmapstuff.h"

#include "codec_pcx.h"
#include "codec_tiff.h"
#include "colour_profile.h"
#include "format_registry.h"
#include "halftone.h"
#include "huge_pages.h"
#include "picture_file.h"

#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>

namespace {

bool IsIcon(const TGraphic& graphic) { return graphic.ClassType() == TIcon::Class(); }

// The pixels of a graphic whose drawing over white is its own pixels: an opaque 32-bit
// picture. Sharing them instead of painting gives the same result without a second copy
// of a large photo. nullptr when the graphic must be painted.
const QImage* OpaquePixels(const TGraphic& graphic) {
  if (graphic.Transparent()) return nullptr;
  const QImage* image = nullptr;
  if (const auto* raster = dynamic_cast<const TRasterGraphic*>(&graphic))
    image = &raster->Image();
  else if (graphic.ClassType() == TBitmap::Class())
    image = &static_cast<const TBitmap&>(graphic).Image();
  return image && image->format() == QImage::Format_RGB32 ? image : nullptr;
}

// A new 32-bit bitmap of the graphic's size with the graphic drawn at (0, 0) over white
// pixels, honouring its transparency.
std::unique_ptr<TBitmap> DrawnOverWhite(const TGraphic& graphic) {
  if (const QImage* pixels = OpaquePixels(graphic)) {
    std::unique_ptr<TBitmap> bitmap = NewBitmap32(clNone);
    bitmap->SetImage(*pixels);
    return bitmap;
  }
  std::unique_ptr<TBitmap> bitmap = NewBitmap32Sized(graphic.Width(), graphic.Height(), clNone);
  bitmap->Canvas().Draw(0, 0, graphic);
  return bitmap;
}

// The key colour that a format names itself. The PNG object reports 0 both for no tRNS
// colour and for a black one, so 0 means none; a GIF's transparent colour counts even when black.
std::optional<TColor> FormatKeyColor(const TGraphic& graphic) {
  if (graphic.ClassType() == TPNGObject::Class()) {
    const TColor trns = static_cast<const TPNGObject&>(graphic).TRNSColor();
    return trns != 0 ? std::optional(trns) : std::nullopt;
  }
  if (graphic.ClassType() == TGIFImage::Class())
    return static_cast<const TGIFImage&>(graphic).TransparentColor();
  return std::nullopt;
}

// The reader that the file's name chooses: the toolbox's choice, else the registry's.
TGraphicClass GraphicClassOfName(const QString& fileName) {
  const TGraphicClass chosen = GraphicClassForFile(fileName);
  return chosen ? chosen : GraphicClassForExtension(ExtractFileExt(fileName).mid(1));
}

}  // namespace

// ---- Loading ----

TGraphicClass GraphicClassForFile(const QString& fileName) {
  return GraphicClassChosenByName(ExtractFileExt(fileName).mid(1));
}

bool IsPictureFile(const QString& fileName) {
  const QString extension = ExtractFileExt(fileName);
  return !extension.isEmpty() && GraphicFileMask().toUpper().contains(extension.toUpper());
}

std::unique_ptr<TBitmap> LoadBitmapFromFile(const QString& fileName, TColours colours) {
  const std::unique_ptr<TGraphic> graphic =
      LoadGraphicFromFile(GraphicClassOfName(fileName), fileName, colours);
  const TGraphic& picture = *graphic;

  const std::optional<TColor> keyColor = FormatKeyColor(picture);
  std::unique_ptr<TBitmap> result;
  try {
    result = IsIcon(picture) ? IconToBitmap(static_cast<const TIcon&>(picture), 64)
                             : DrawnOverWhite(picture);
  } catch (const std::bad_alloc&) {
    throw EInvalidGraphic(
        QStringLiteral("Cannot read picture file \"%1\": not enough memory").arg(fileName));
  }
  if (picture.Transparent()) {
    result->SetTransparent(true);
    if (keyColor)
      result->SetTransparentColor(*keyColor);
    else
      result->SetTransparentMode(tmAuto);
  }
  result->SetPalette(picture.Palette());
  result->SetPixelProfile(picture.PixelProfile());
  return result;
}

bool LoadingDrawsText(const QString& fileName) {
  return GraphicClassToRead(GraphicClassOfName(fileName), fileName) == TMetafile::Class();
}

std::unique_ptr<TBitmap> GraphicToBitmap(const TGraphic* graphic, bool drawIt) {
  if (!graphic) return nullptr;
  if (IsIcon(*graphic)) return IconToBitmap(static_cast<const TIcon&>(*graphic), 64);
  std::unique_ptr<TBitmap> result =
      drawIt ? DrawnOverWhite(*graphic)
             : NewBitmap32Sized(graphic->Width(), graphic->Height(), clNone);
  result->Canvas().Brush.Style = bsClear;
  if (drawIt) {
    result->SetPalette(graphic->Palette());
    result->SetPixelProfile(graphic->PixelProfile());
    result->SetTransparent(graphic->Transparent());
    result->SetTransparentMode(tmAuto);
  }
  return result;
}

std::unique_ptr<TBitmap> IconToBitmap(const TIcon& icon, int size) {
  std::unique_ptr<TBitmap> bitmap = NewBitmap32(clWhite);
  bitmap->SetSize(size, size);
  bitmap->SetTransparentColor(clWhite);
  bitmap->SetTransparent(true);
  if (bitmap->Image().isNull()) return bitmap;
  QImage pixels = bitmap->Image();
  bitmap->SetImage(QImage());  // so that painting does not copy the shared pixels
  {
    QPainter painter(&pixels);
    icon.DrawScaled(painter, QRect(0, 0, size, size));
  }
  bitmap->SetImage(pixels);
  return bitmap;
}

std::unique_ptr<TBitmap> NewBitmap32(TColor color) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(pf32bit);
  if (color != clNone) FillBitmap(bitmap.get(), color);
  return bitmap;
}

std::unique_ptr<TBitmap> NewBitmap32Sized(int width, int height, TColor color) {
  std::unique_ptr<TBitmap> bitmap = NewBitmap32(clNone);
  bitmap->SetSize(width, height);
  if (color != clNone) FillBitmap(bitmap.get(), color);
  return bitmap;
}

std::unique_ptr<TBitmap> NewBitmap32ForRect(const TRect& r, TColor color) {
  return NewBitmap32Sized(r.Width(), r.Height(), color);
}

void FillBitmap(TBitmap* bitmap, TColor color) {
  if (!bitmap) return;
  bitmap->Canvas().Brush.Color = color;
  bitmap->Canvas().FillRect(BitmapRect(*bitmap));
}

TRect BitmapRect(const TBitmap& bitmap) { return Rect(0, 0, bitmap.Width(), bitmap.Height()); }

// ---- Raster operations ----

namespace {

enum class Turn { Left, Right };

// The pixels of a 32-bit image turned a quarter. Square tiles keep the rows read and the
// rows written in cache; within a tile four source rows are read together, so each
// target row gets four neighbouring words at a time.
QImage TurnedPixels(const QImage& source, Turn turn) {
  const int w = source.width(), h = source.height();
  QImage target(h, w, QImage::Format_RGB32);
  if (target.isNull()) throw std::bad_alloc();
  AdviseHugePages(target.bits(), std::size_t(target.sizeInBytes()));
  const auto* in = reinterpret_cast<const quint32*>(source.constBits());
  auto* out = reinterpret_cast<quint32*>(target.bits());
  const qsizetype inStride = source.bytesPerLine() / 4, outStride = target.bytesPerLine() / 4;
  // Where source pixel (c, r) goes: left, column r of row w - 1 - c; right, column
  // h - 1 - r of row c. Along r the target address rises (left) or falls (right) by one.
  const auto targetOf = [&](int c, int r) {
    return turn == Turn::Left ? out + (w - 1 - c) * outStride + r
                              : out + c * outStride + (h - 1 - r);
  };
  const qsizetype step = turn == Turn::Left ? 1 : -1;
  constexpr int tile = 64;
  for (int r0 = 0; r0 < h; r0 += tile) {
    const int r1 = std::min(r0 + tile, h);
    for (int c0 = 0; c0 < w; c0 += tile) {
      const int c1 = std::min(c0 + tile, w);
      int r = r0;
      for (; r + 4 <= r1; r += 4) {
        const quint32* s0 = in + r * inStride;
        const quint32* s1 = s0 + inStride;
        const quint32* s2 = s1 + inStride;
        const quint32* s3 = s2 + inStride;
        for (int c = c0; c < c1; ++c) {
          quint32* d = targetOf(c, r);
          d[0] = s0[c];
          d[step] = s1[c];
          d[2 * step] = s2[c];
          d[3 * step] = s3[c];
        }
      }
      for (; r < r1; ++r)
        for (int c = c0; c < c1; ++c) *targetOf(c, r) = in[r * inStride + c];
    }
  }
  return target;
}

void RotateBitmap(TBitmap& bitmap, Turn turn) {
  const TColor key = bitmap.TransparentColor();
  std::unique_ptr<TBitmap> target = NewBitmap32(key);
  target->SetTransparentColor(key);
  target->SetPixelProfile(bitmap.PixelProfile());
  bitmap.SetPixelFormat(pf32bit);
  if (!bitmap.Empty()) target->SetImage(TurnedPixels(bitmap.Image(), turn));
  bitmap.Assign(*target);
}

}  // namespace

void RotateBitmapLeft(TBitmap& bitmap) { RotateBitmap(bitmap, Turn::Left); }
void RotateBitmapRight(TBitmap& bitmap) { RotateBitmap(bitmap, Turn::Right); }

namespace {

// The graphic's drawing over white, halftone-resampled to width x height.
std::unique_ptr<TBitmap> Resampled(const TGraphic& graphic, int width, int height) {
  std::unique_ptr<TBitmap> drawn = GraphicToBitmap(&graphic, true);
  StretchBitmapHalftone(width, height, drawn.get());
  return drawn;
}

}  // namespace

// Every filter code resamples by area averaging.
void ResizeGraphic(TBitmap* bitmap, int width, int height, std::uint8_t /*filter*/) {
  if (bitmap) bitmap->Assign(*Resampled(*bitmap, width, height));
}

void ResizeGraphic(TTNTPicture& picture, int width, int height, std::uint8_t /*filter*/) {
  if (picture.Graphic()) picture.SetGraphic(Resampled(*picture.Graphic(), width, height));
}

void ResizeGraphicToRect(TBitmap* bitmap, const TRect& r, std::uint8_t filter) {
  if (bitmap && !bitmap->Empty()) ResizeGraphic(bitmap, r.Width(), r.Height(), filter);
}

void ResizeGraphicToRect(TTNTPicture& picture, const TRect& r, std::uint8_t filter) {
  if (picture.Graphic() && !picture.Graphic()->Empty())
    ResizeGraphic(picture, r.Width(), r.Height(), filter);
}

void StretchBitmapHalftone(int width, int height, TBitmap* bitmap, std::optional<QRgb> key) {
  if (!bitmap) return;
  TBitmap stretched;
  stretched.SetTransparentMode(tmAuto);
  stretched.SetPixelFormat(pf24bit);
  if (width > 0 && height > 0) {
    CheckPictureSize(width, height);
    if (bitmap->Empty()) {
      stretched.SetSize(width, height);  // nothing to copy: the new area stays white
    } else {
      const QSize size(width, height);
      const QImage resampled =
          HalftoneResample(bitmap->Image(), size, QRect(QPoint(0, 0), size), key);
      if (resampled.isNull()) throw std::bad_alloc();
      stretched.SetImage(resampled.convertToFormat(QImage::Format_BGR888));
    }
  }
  stretched.SetPixelProfile(bitmap->PixelProfile());
  bitmap->Assign(stretched);
}

void ScaledRect(const TBitmap& bitmap, std::uint8_t mode, int value, TRect& r) {
  const int w = bitmap.Width(), h = bitmap.Height();
  switch (mode) {
    case 0:
      r = Rect(0, 0, MulDiv(w, value, h), value);
      break;
    case 1:
      r = Rect(0, 0, value, MulDiv(h, value, w));
      break;
    case 2:
      r = w < h ? Rect(0, 0, MulDiv(w, value, h), value) : Rect(0, 0, value, MulDiv(h, value, w));
      break;
    case 3:
      r = Rect(0, 0, MulDiv(w, value, 100), MulDiv(h, value, 100));
      break;
    default:
      break;
  }
}

// ---- Writing ----

QImage PixelsInSrgb(QImage pixels, const QByteArray& profile) {
  if (profile.isEmpty()) return pixels;
  if (pixels.format() != QImage::Format_RGB32 && pixels.format() != QImage::Format_ARGB32)
    pixels = std::move(pixels).convertToFormat(QImage::Format_RGB32);
  return ConvertedToSrgb(std::move(pixels), profile);
}

TBitmap InSrgb(const TBitmap& bitmap) {
  TBitmap copy(bitmap);
  copy.SetImage(PixelsInSrgb(bitmap.Image(), bitmap.PixelProfile()));
  copy.SetPixelProfile({});
  return copy;
}

namespace {

// The graphic as the bitmap that an encoder takes: itself when it is one, else its
// drawing over white; in sRGB unless the format carries its colour profile. An empty picture
// cannot be written in any format.
class BitmapToEncode {
 public:
  BitmapToEncode(const TGraphic& graphic, bool carriesProfile) {
    if (graphic.ClassType() == TBitmap::Class()) {
      FBitmap = &static_cast<const TBitmap&>(graphic);
    } else {
      FDrawn = GraphicToBitmap(&graphic, true);
      FBitmap = FDrawn.get();
    }
    if (FBitmap->Empty()) throw EInvalidOperation(QStringLiteral("Cannot save an empty picture"));
    if (!carriesProfile && !FBitmap->PixelProfile().isEmpty()) {
      FDrawn = std::make_unique<TBitmap>(InSrgb(*FBitmap));
      FBitmap = FDrawn.get();
    }
  }
  const TBitmap& operator*() const { return *FBitmap; }

 private:
  std::unique_ptr<TBitmap> FDrawn;
  const TBitmap* FBitmap;
};

}  // namespace

void SaveInFormat(const TGraphic* graphic, const QString& fileName, const TFileFormat& format,
                  const TPictureMetadata& metadata, const TWriteSettings& settings) {
  if (!graphic) throw EInvalidOperation(QStringLiteral("Cannot save an empty picture"));
  // The drawn bitmap, the encoder's buffers and the encoded bytes may each be more than memory
  // holds; the window's error box then says which file was not written.
  try {
    const BitmapToEncode bitmap(*graphic, format.CarriesProfile);
    format.Write(*bitmap, fileName, metadata, settings);
  } catch (const std::bad_alloc&) {
    throw EInvalidOperation(QStringLiteral("Cannot save \"%1\": not enough memory").arg(fileName));
  }
}

namespace {

// The format table's writer of the extension.
void SaveInFormat(const TGraphic* graphic, const QString& fileName, const QString& extension) {
  SaveInFormat(graphic, fileName, *WrittenFormat(extension));
}

// A new encoder object of the graphic's bitmap, encoded by encode(encoder, bitmap).
template <class Encoder, class Encode>
std::unique_ptr<Encoder> EncodedAs(const TGraphic* graphic, Encode encode) {
  if (!graphic) return nullptr;
  const BitmapToEncode bitmap(*graphic, false);
  auto encoder = std::make_unique<Encoder>();
  encode(*encoder, *bitmap);
  return encoder;
}

}  // namespace

std::unique_ptr<TJPEGImage> GraphicToJPEG(const TGraphic* graphic, int quality) {
  return EncodedAs<TJPEGImage>(
      graphic, [=](TJPEGImage& jpeg, const TBitmap& bitmap) { jpeg.Compress(bitmap, quality); });
}

std::unique_ptr<TPNGObject> GraphicToPNG(const TGraphic* graphic, int compressionLevel) {
  return EncodedAs<TPNGObject>(graphic, [=](TPNGObject& png, const TBitmap& bitmap) {
    png.Encode(bitmap, compressionLevel);
  });
}

std::unique_ptr<TGIFImage> GraphicToGIF(const TGraphic* graphic) {
  return EncodedAs<TGIFImage>(graphic,
                              [](TGIFImage& gif, const TBitmap& bitmap) { gif.Encode(bitmap); });
}

std::unique_ptr<TTargaGraphic> GraphicToTarga(const TGraphic* graphic) {
  return EncodedAs<TTargaGraphic>(
      graphic, [](TTargaGraphic& targa, const TBitmap& bitmap) { targa.Encode(bitmap); });
}

std::unique_ptr<TJpeg2000Bitmap> GraphicToJPEG2000(const TGraphic* graphic, bool lossless,
                                                   int quality) {
  return EncodedAs<TJpeg2000Bitmap>(graphic, [=](TJpeg2000Bitmap& jpeg2000, const TBitmap& bitmap) {
    jpeg2000.Encode(bitmap, lossless, quality);
  });
}

std::unique_ptr<TMetafile> GraphicToMetafile(const TGraphic* graphic) {
  return EncodedAs<TMetafile>(
      graphic, [](TMetafile& metafile, const TBitmap& bitmap) { metafile.Encode(bitmap); });
}

void SaveAsJPEG(const TGraphic* graphic, const QString& fileName) {
  SaveInFormat(graphic, fileName, QStringLiteral("jpg"));
}
void SaveAsPNG(const TGraphic* graphic, const QString& fileName) {
  SaveInFormat(graphic, fileName, QStringLiteral("png"));
}
void SaveAsGIF(const TGraphic* graphic, const QString& fileName) {
  SaveInFormat(graphic, fileName, QStringLiteral("gif"));
}
void SaveAsTarga(const TGraphic* graphic, const QString& fileName) {
  SaveInFormat(graphic, fileName, QStringLiteral("tga"));
}
void SaveAsJPEG2000(const TGraphic* graphic, const QString& fileName) {
  SaveInFormat(graphic, fileName, QStringLiteral("jp2"));
}
void SaveAsEMF(const TGraphic* graphic, const QString& fileName) {
  SaveInFormat(graphic, fileName, QStringLiteral("emf"));
}
