#pragma once
// The picture classes: a decoded picture of any format (TGraphic), the bitmap that the
// toolbox edits (TBitmap, over QImage), its canvas, and the picture holder.

#include "types.h"

#include <QByteArray>
#include <QImage>
#include <QList>

#include <functional>
#include <memory>
#include <utility>

class QIODevice;
class QPainter;
class TGraphic;

// A reader class: what the format registry maps extensions to.
struct TGraphicClassInfo {
  const char* ClassName;
  std::unique_ptr<TGraphic> (*Create)();
};
using TGraphicClass = const TGraphicClassInfo*;

// Declares Class(), ClassType() and Clone() of a graphic class whose default
// constructor makes an empty picture and whose copy constructor copies it.
#define DECLARE_GRAPHIC_CLASS(Name)                            \
 public:                                                       \
  static TGraphicClass Class();                                \
  TGraphicClass ClassType() const override { return Class(); } \
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<Name>(*this); }

#define DEFINE_GRAPHIC_CLASS(Name)                                                  \
  TGraphicClass Name::Class() {                                                     \
    static const TGraphicClassInfo info{                                            \
        #Name, [] { return std::unique_ptr<TGraphic>(std::make_unique<Name>()); }}; \
    return &info;                                                                   \
  }

// The colours a picture is loaded in. Screens and the formats without a colour profile want
// sRGB; a copy in a format that carries a profile keeps a wide-gamut photo's own pixels.
enum class TColours {
  Srgb,  // every picture converted to sRGB by its embedded profile
  Own,   // a picture whose profile a copy keeps (KeepableProfile) left as stored, with it
};
// A reader's question before it converts pixels read in a profile's colours to sRGB: whether
// they stay in them (TRasterGraphic::KeepsColoursOf).
using TKeepsColours = std::function<bool(const QByteArray& profile)>;

class TGraphic {
 public:
  virtual ~TGraphic() = default;
  virtual TGraphicClass ClassType() const = 0;
  virtual std::unique_ptr<TGraphic> Clone() const = 0;

  virtual int Width() const = 0;
  virtual int Height() const = 0;
  bool Empty() const { return Width() <= 0 || Height() <= 0; }
  // Whether the picture has transparent parts.
  virtual bool Transparent() const = 0;
  // The colour table of a palette picture; empty for true-colour pictures.
  virtual QList<QRgb> Palette() const { return {}; }

  // Reads the whole stream. Throws EInvalidGraphic for data the format rejects.
  virtual void LoadFromStream(QIODevice& stream) = 0;
  // Draws the picture at (x, y) at its own size, honouring its own transparency:
  // transparent pixels are skipped, alpha is blended over what lies beneath.
  virtual void Draw(QPainter& painter, int x, int y) const = 0;
  // Writes the picture in its own format, atomically. Throws EFCreateError when the
  // file cannot be written, EInvalidOperation when the format cannot be written.
  virtual void SaveToFile(const QString& fileName) const;

  // The RGB ICC profile the pixels are in; empty for sRGB, which drawing assumes.
  const QByteArray& PixelProfile() const { return FPixelProfile; }
  void SetPixelProfile(QByteArray profile) { FPixelProfile = std::move(profile); }
  // The colours the next LoadFromStream gives; sRGB unless set.
  void SetColoursToLoad(TColours colours) { FColoursToLoad = colours; }

 protected:
  TColours ColoursToLoad() const { return FColoursToLoad; }

 private:
  QByteArray FPixelProfile;
  TColours FColoursToLoad = TColours::Srgb;
};

// A graphic that decodes into one QImage: every format whose drawing is "blit the
// decoded pixels", which is all of them but bitmaps, icons and metafiles.
class TRasterGraphic : public TGraphic {
 public:
  int Width() const override { return FImage.width(); }
  int Height() const override { return FImage.height(); }
  bool Transparent() const override { return FTransparent; }
  QList<QRgb> Palette() const override { return FImage.colorTable(); }
  void LoadFromStream(QIODevice& stream) override;
  void Draw(QPainter& painter, int x, int y) const override;

  // The decoded pixels: Format_RGB32 for opaque true colour, Format_ARGB32 with alpha,
  // or Format_Indexed8 (transparent entries have alpha 0).
  const QImage& Image() const { return FImage; }

 protected:
  // Decodes a whole file's bytes; sets the image through SetImage.
  virtual void Decode(const QByteArray& data) = 0;
  void SetImage(QImage image, bool transparent);
  // Whether pixels read in the profile's colours stay in them, the profile becoming the
  // picture's (PixelProfile): when the load asked for its own colours and a copy can keep the
  // profile. Otherwise the reader converts them to sRGB.
  bool KeepsColoursOf(const QByteArray& profile);
  // Format_RGB32 or Format_ARGB32 pixels read in the profile's colours, in those the load
  // asked for.
  QImage InColoursToLoad(QImage image, const QByteArray& profile);

 private:
  QImage FImage;
  bool FTransparent = false;
};

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };
enum TTransparentMode { tmAuto, tmFixed };
enum TBrushStyle { bsSolid, bsClear };

class TBitmap;

class TCanvas {
 public:
  struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
  } Brush;

  explicit TCanvas(TBitmap& owner) : FOwner(owner) {}
  // Fills R with the brush colour (nothing with a clear brush).
  void FillRect(const TRect& r);
  // Draws a graphic at its own size, honouring its transparency.
  void Draw(int x, int y, const TGraphic& graphic);

 private:
  TBitmap& FOwner;
};

// The bitmap of the toolbox. The pixels are a QImage shared by copies until one side
// writes, so keeping a copy costs no pixel copy.
//   pf32bit: Format_RGB32 (bytes blue, green, red, 255); pf24bit: Format_BGR888;
//   pf15bit/pf16bit: Format_RGB555/RGB16; pf1bit: Format_Mono; pf4bit and pf8bit:
//   Format_Indexed8 with at most 16 or 256 colours; pfDevice: the display's 32 bits.
class TBitmap : public TGraphic {
  DECLARE_GRAPHIC_CLASS(TBitmap)

 public:
  TBitmap() = default;
  TBitmap(const TBitmap& other);
  TBitmap& operator=(const TBitmap& other);
  ~TBitmap() override;

  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  // Resizing keeps the pixels at the top-left corner; new area takes the canvas brush
  // colour once the bitmap has a canvas, white before.
  void SetWidth(int width) { SetSize(width, FHeight); }
  void SetHeight(int height) { SetSize(FWidth, height); }
  void SetSize(int width, int height);

  TPixelFormat PixelFormat() const { return FPixelFormat; }
  // Converts the pixels to the new format.
  void SetPixelFormat(TPixelFormat format);

  bool Transparent() const override { return FTransparent; }
  void SetTransparent(bool transparent) { FTransparent = transparent; }
  // In tmAuto the colour of the bottom-left pixel (clWhite for an empty bitmap),
  // in tmFixed the stored colour.
  TColor TransparentColor() const;
  // Stores the colour and switches to tmFixed.
  void SetTransparentColor(TColor color);
  TTransparentMode TransparentMode() const { return FTransparentMode; }
  void SetTransparentMode(TTransparentMode mode) { FTransparentMode = mode; }

  QList<QRgb> Palette() const override;
  // Indexed bitmaps take the colours as their colour table; true-colour bitmaps keep
  // them only for reading back.
  void SetPalette(const QList<QRgb>& palette);

  TCanvas& Canvas();
  bool HasCanvas() const { return FCanvas != nullptr; }

  // Copies pixels, size, pixel format, palette, colour profile and the transparency settings.
  void Assign(const TBitmap& source);

  // The pixels; null for an empty bitmap.
  const QImage& Image() const { return FImage; }
  // Takes over an image as the bitmap's pixels, of the pixel format it implies.
  void SetImage(const QImage& image);
  // Raw rows, top row first; the writable form detaches shared pixels once.
  uchar* ScanLine(int row) { return FImage.scanLine(row); }
  const uchar* ScanLine(int row) const { return FImage.constScanLine(row); }

  // Windows bitmap file (BMP) reading and writing.
  void LoadFromStream(QIODevice& stream) override;
  void SaveToFile(const QString& fileName) const override;
  void Draw(QPainter& painter, int x, int y) const override;

 private:
  int FWidth = 0;
  int FHeight = 0;
  TPixelFormat FPixelFormat = pfDevice;
  QImage FImage;
  QList<QRgb> FPalette;
  bool FTransparent = false;
  TTransparentMode FTransparentMode = tmAuto;
  TColor FTransparentColor = clWhite;
  std::unique_ptr<TCanvas> FCanvas;
};

QImage::Format ImageFormatFor(TPixelFormat format);

// The picture holder: owns at most one graphic and saves it by file name (picture_file.h
// loads it).
class TTNTPicture {
 public:
  TGraphic* Graphic() const { return FGraphic.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> graphic) { FGraphic = std::move(graphic); }
  // Copies a graphic into the holder; nullptr empties it.
  void Assign(const TGraphic* graphic);
  // The graphic as a bitmap. A holder whose graphic is not a bitmap drops it and
  // takes a new empty bitmap, as the picture framework does.
  TBitmap& Bitmap();
  int Width() const { return FGraphic ? FGraphic->Width() : 0; }
  int Height() const { return FGraphic ? FGraphic->Height() : 0; }

  void SaveToFile(const QString& fileName) const;

 private:
  std::unique_ptr<TGraphic> FGraphic;
};
