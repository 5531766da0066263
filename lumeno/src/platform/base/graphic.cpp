/*
 * Holds and draws decoded pictures and edits bitmaps, all over QImage. A raster graphic passes its
 * stream's bytes to its format's Decode, which hands back pixels in sRGB or, when asked and
 * possible, in the picture's own profile. TBitmap keeps its image, size and pixel format in step,
 * and TCanvas edits by taking the image out of the bitmap, changing it and setting it back.
 * TTNTPicture owns one graphic of any class and swaps it for a bitmap when one is asked for.
 */
#include "graphic.h"

#include "codec_support.h"
#include "colour_profile.h"

#include <QPainter>

#include <algorithm>
#include <cstring>
#include <new>

// The answer for a class that has no writer; one that can write its format overrides this, as
// TBitmap does.
void TGraphic::SaveToFile(const QString& fileName) const {
  throw EInvalidOperation(
      QStringLiteral("Cannot save a %1 picture as \"%2\"").arg(ClassType()->ClassName, fileName));
}

void TRasterGraphic::LoadFromStream(QIODevice& stream) { Decode(RemainingBytes(stream)); }

void TRasterGraphic::Draw(QPainter& painter, int x, int y) const {
  painter.drawImage(QPoint(x, y), FImage);
}

void TRasterGraphic::SetImage(QImage image, bool transparent) {
  FImage = std::move(image);
  FTransparent = transparent;
}

// Sets the picture's profile on both outcomes, so that a second load does not keep the profile of
// the first. The load's wish is tested before the profile, which spares an sRGB load the parsing.
bool TRasterGraphic::KeepsColoursOf(const QByteArray& profile) {
  const bool keeps = ColoursToLoad() == TColours::Own && KeepableProfile(profile);
  SetPixelProfile(keeps ? profile : QByteArray());
  return keeps;
}

QImage TRasterGraphic::InColoursToLoad(QImage image, const QByteArray& profile) {
  return KeepsColoursOf(profile) ? image : ConvertedToSrgb(std::move(image), profile);
}

namespace {

// The palette index of a colour: the equal entry, else entry 0.
int PaletteIndexOf(const QImage& image, TColor color) {
  // Alpha is masked off before comparing, and the first of several equal entries wins. There is no
  // search for a near colour.
  const QList<QRgb> table = image.colorTable();
  const auto it = std::find_if(table.begin(), table.end(), [&](QRgb entry) {
    return (entry & RGB_MASK) == (ColorToRgb(color) & RGB_MASK);
  });
  return it == table.end() ? 0 : int(it - table.begin());
}

// A failed conversion gives a null image; the bitmap then keeps its pixels rather than
// claim a size it has no pixels for.
QImage Converted(const QImage& image, QImage::Format format) {
  QImage converted = image.convertToFormat(format);
  if (converted.isNull()) throw std::bad_alloc();
  return converted;
}

void FillImageRect(QImage& image, const QRect& area, TColor color) {
  // Clipping to the image keeps the direct row writes below inside the pixel buffer.
  const QRect r = area.intersected(image.rect());
  if (r.isEmpty()) return;
  // One byte is one pixel here, so a row's part can be set at once. QRect's bottom and right are
  // inclusive, hence the <= in the loops.
  if (image.format() == QImage::Format_Indexed8) {
    const uchar index = uchar(PaletteIndexOf(image, color));
    for (int y = r.top(); y <= r.bottom(); ++y)
      std::memset(image.scanLine(y) + r.left(), index, r.width());
    return;
  }
  // Eight pixels share a byte, so each is set by its index rather than by whole bytes.
  if (image.format() == QImage::Format_Mono) {
    const uint bit = uint(PaletteIndexOf(image, color));
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) image.setPixel(x, y, bit);
    return;
  }
  QPainter painter(&image);
  // Source mode replaces the pixels instead of blending over them.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(r, QColor::fromRgb(ColorToRgb(color)));
}

}  // namespace

QImage::Format ImageFormatFor(TPixelFormat format) {
  switch (format) {
    case pf1bit:
      return QImage::Format_Mono;
    case pf4bit:
    case pf8bit:
      return QImage::Format_Indexed8;
    case pf15bit:
      return QImage::Format_RGB555;
    case pf16bit:
      return QImage::Format_RGB16;
    case pf24bit:
      return QImage::Format_BGR888;
    case pfDevice:
    case pf32bit:
      return QImage::Format_RGB32;
  }
  return QImage::Format_RGB32;
}

void TCanvas::FillRect(const TRect& r) {
  if (Brush.Style == bsClear || FOwner.Image().isNull()) return;
  QImage image = FOwner.Image();
  FOwner.SetImage(QImage());  // drop our reference so the fill does not copy the pixels
  FillImageRect(image, QRect(r.Left, r.Top, r.Width(), r.Height()), Brush.Color);
  // Also restores the size, which the null image had set to 0 by 0. The pixel format was left
  // alone meanwhile, so a pfDevice bitmap comes back as pfDevice.
  FOwner.SetImage(image);
}

void TCanvas::Draw(int x, int y, const TGraphic& graphic) {
  if (FOwner.Image().isNull()) return;
  // The change lasts: after a drawing, a palette bitmap stays pf32bit.
  if (FOwner.Image().format() == QImage::Format_Indexed8 ||
      FOwner.Image().format() == QImage::Format_Mono)
    FOwner.SetPixelFormat(pf32bit);  // a painter cannot draw into palette pixels
  QImage image = FOwner.Image();
  // As in FillRect, gives up the bitmap's reference so that painting need not copy the pixels.
  FOwner.SetImage(QImage());
  {
    QPainter painter(&image);
    graphic.Draw(painter, x, y);
  }
  // The painter has ended with its block, so the image can be shared again.
  FOwner.SetImage(image);
}

DEFINE_GRAPHIC_CLASS(TBitmap)

TBitmap::TBitmap(const TBitmap& other) : TGraphic(other) { Assign(other); }

// The canvas is not taken over, since it refers to the bitmap that made it; this bitmap keeps its
// own canvas and brush.
TBitmap& TBitmap::operator=(const TBitmap& other) {
  Assign(other);
  return *this;
}

TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == FWidth && height == FHeight) return;
  QImage resized;
  // With one side still 0 there are no pixels, but the other side is remembered: on an empty
  // bitmap SetWidth(100) stores 100 by 0, and SetHeight(50) then allocates 100 by 50.
  if (width > 0 && height > 0) {
    CheckPictureSize(width, height);
    resized = QImage(width, height, ImageFormatFor(FPixelFormat));
    if (resized.isNull()) throw EInvalidOperation(QStringLiteral("Out of memory"));
    // A palette image needs a colour table before the fill, which looks the brush colour up in it.
    if (resized.format() == QImage::Format_Indexed8 || resized.format() == QImage::Format_Mono)
      resized.setColorTable(FImage.isNull() ? QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}
                                            : FImage.colorTable());
    FillImageRect(resized, resized.rect(), FCanvas ? FCanvas->Brush.Color : clWhite);
    if (!FImage.isNull()) {
      const int rows = std::min(height, FHeight);
      // Only the bytes of the columns both images have: 10 shared pixels at 24 bits give (240 + 7)
      // / 8 = 30. Copying raw bytes relies on FImage having the format that FPixelFormat names,
      // which SetImage and SetPixelFormat maintain.
      const int bytes = std::min<qsizetype>(
          resized.bytesPerLine(), (qsizetype(std::min(width, FWidth)) * resized.depth() + 7) / 8);
      for (int y = 0; y < rows; ++y)
        std::memcpy(resized.scanLine(y), FImage.constScanLine(y), bytes);
    }
  }
  // Members change only now, so a refused size or failed allocation leaves the bitmap as it was.
  FImage = resized;
  FWidth = width;
  FHeight = height;
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == FPixelFormat) return;
  // Formats that share a QImage format, such as pfDevice and pf32bit, change in name only. The
  // name is stored after the conversion, which may throw.
  if (!FImage.isNull() && FImage.format() != ImageFormatFor(format))
    FImage = Converted(FImage, ImageFormatFor(format));
  FPixelFormat = format;
}

TColor TBitmap::TransparentColor() const {
  if (FTransparentMode == tmFixed || FImage.isNull()) return FTransparentColor;
  return RgbToColor(FImage.pixel(0, FHeight - 1));
}

void TBitmap::SetTransparentColor(TColor color) {
  FTransparentColor = color;
  FTransparentMode = tmFixed;
}

QList<QRgb> TBitmap::Palette() const {
  if (FImage.format() == QImage::Format_Indexed8 || FImage.format() == QImage::Format_Mono)
    return FImage.colorTable();
  return FPalette;
}

void TBitmap::SetPalette(const QList<QRgb>& palette) {
  if (FImage.format() == QImage::Format_Indexed8 && !palette.isEmpty()) {
    FImage.setColorTable(palette);
    return;
  }
  FPalette = palette;
}

TCanvas& TBitmap::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TCanvas>(*this);
  return *FCanvas;
}

// Shares the pixels until either side writes to them.
void TBitmap::Assign(const TBitmap& source) {
  if (&source == this) return;
  FWidth = source.FWidth;
  FHeight = source.FHeight;
  FPixelFormat = source.FPixelFormat;
  FImage = source.FImage;
  FPalette = source.FPalette;
  SetPixelProfile(source.PixelProfile());
  FTransparent = source.FTransparent;
  FTransparentMode = source.FTransparentMode;
  FTransparentColor = source.FTransparentColor;
}

void TBitmap::SetImage(const QImage& image) {
  switch (image.format()) {
    case QImage::Format_Invalid:
      FImage = QImage();
      FWidth = FHeight = 0;
      return;
    case QImage::Format_RGB32:
      // Both names mean Format_RGB32, so a pfDevice bitmap keeps its name and any other becomes
      // pf32bit.
      FPixelFormat = FPixelFormat == pfDevice ? pfDevice : pf32bit;
      break;
    case QImage::Format_BGR888:
      FPixelFormat = pf24bit;
      break;
    case QImage::Format_RGB555:
      FPixelFormat = pf15bit;
      break;
    case QImage::Format_RGB16:
      FPixelFormat = pf16bit;
      break;
    case QImage::Format_Mono:
      FPixelFormat = pf1bit;
      break;
    case QImage::Format_Indexed8:
      // The image cannot tell the two apart, so pf4bit survives only where it was set before and
      // the table has at most 16 colours.
      FPixelFormat = FPixelFormat == pf4bit && image.colorCount() <= 16 ? pf4bit : pf8bit;
      break;
    default:
      // Any other format, such as Format_ARGB32, loses its alpha here. A failed conversion throws
      // before any member has changed.
      FImage = Converted(image, QImage::Format_RGB32);
      FPixelFormat = pf32bit;
      FWidth = image.width();
      FHeight = image.height();
      return;
  }
  FImage = image;
  FWidth = image.width();
  FHeight = image.height();
}

void TBitmap::Draw(QPainter& painter, int x, int y) const {
  if (FImage.isNull()) return;
  if (!FTransparent) {
    painter.drawImage(QPoint(x, y), FImage);
    return;
  }
  // Works on a copy with alpha, leaving the bitmap's own pixels as they are.
  QImage keyed = FImage.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = ColorToRgb(TransparentColor()) & RGB_MASK;
  for (int row = 0; row < keyed.height(); ++row) {
    auto* pixels = reinterpret_cast<QRgb*>(keyed.scanLine(row));
    // Every pixel of the key colour goes, not just those joined to the corner: with a white
    // bottom-left pixel in tmAuto, white areas inside the picture become transparent too. The
    // value 0 has alpha 0, so the painter skips it.
    for (int column = 0; column < keyed.width(); ++column)
      if ((pixels[column] & RGB_MASK) == key) pixels[column] = 0;
  }
  painter.drawImage(QPoint(x, y), keyed);
}

void TTNTPicture::Assign(const TGraphic* graphic) {
  // The clone is made before the old graphic is freed, so passing the holder's own graphic works.
  FGraphic = graphic ? graphic->Clone() : nullptr;
}

TBitmap& TTNTPicture::Bitmap() {
  // Class() returns the address of one static record per class, so comparing pointers identifies
  // the class and makes the cast below valid. The reference returned lasts until the holder's
  // graphic is replaced.
  if (!FGraphic || FGraphic->ClassType() != TBitmap::Class())
    FGraphic = std::make_unique<TBitmap>();
  return static_cast<TBitmap&>(*FGraphic);
}

void TTNTPicture::SaveToFile(const QString& fileName) const {
  if (!FGraphic) throw EInvalidOperation(QStringLiteral("Cannot save an empty picture"));
  FGraphic->SaveToFile(fileName);
}
