#pragma once
// The picture toolbox: reading picture files by extension into 32-bit bitmaps, the
// raster operations on them, and writing them in a format. Free functions without
// state; every function that returns a new object hands it to the caller.

#include "codec_emf.h"
#include "codec_gif.h"
#include "codec_ico.h"
#include "codec_jpeg.h"
#include "codec_jpeg2000.h"
#include "codec_png.h"
#include "codec_targa.h"
#include "format_registry.h"
#include "graphic.h"
#include "layered_window.h"
#include "picture_metadata.h"
#include "types.h"

#include <cstdint>
#include <memory>
#include <optional>

// ---- Loading ----

// The reader for the name's extension (".jpg", ".png", ... any case), or nullptr. Only the
// name is looked at.
TGraphicClass GraphicClassForFile(const QString& fileName);
// Whether the upper-cased extension occurs in the registry's upper-cased file mask list.
bool IsPictureFile(const QString& fileName);
// Reads a picture file into a new 32-bit bitmap that carries its transparency, in the colours
// asked for (with the profile it keeps). Throws the file system's or the reader's exception.
std::unique_ptr<TBitmap> LoadBitmapFromFile(const QString& fileName,
                                            TColours colours = TColours::Srgb);
// Whether LoadBitmapFromFile draws text for the file, which takes the fonts of a GUI
// application: a metafile's records may hold text, every other reader decodes pixels.
bool LoadingDrawsText(const QString& fileName);
// A new 32-bit bitmap of the graphic, drawn over white when drawIt; icons at 64 x 64.
// nullptr gives nullptr.
std::unique_ptr<TBitmap> GraphicToBitmap(const TGraphic* graphic, bool drawIt);
// A size x size bitmap with the icon drawn on white, transparent colour white.
std::unique_ptr<TBitmap> IconToBitmap(const TIcon& icon, int size);
// An empty 32-bit bitmap whose canvas brush is color; no canvas for clNone.
std::unique_ptr<TBitmap> NewBitmap32(TColor color);
// A 32-bit bitmap of that size, filled with color (white for clNone).
std::unique_ptr<TBitmap> NewBitmap32Sized(int width, int height, TColor color);
std::unique_ptr<TBitmap> NewBitmap32ForRect(const TRect& r, TColor color);
// Sets the brush colour and fills the whole bitmap; nullptr is ignored.
void FillBitmap(TBitmap* bitmap, TColor color);
TRect BitmapRect(const TBitmap& bitmap);

// ---- Raster operations ----

// The resampling filter that every caller passes. The filter argument of the resizes is
// kept for the design's interface: every code (0 to 7) resamples by area averaging.
constexpr std::uint8_t HalftoneFilter = 7;

// Quarter turns in place. The result is 32-bit, not marked transparent, and keeps the
// transparent colour it had before as a fixed colour.
void RotateBitmapLeft(TBitmap& bitmap);
void RotateBitmapRight(TBitmap& bitmap);
// Replaces the picture by a width x height bitmap resampled from its drawing over white.
// nullptr (or a holder without a graphic) is left alone.
void ResizeGraphic(TBitmap* bitmap, int width, int height, std::uint8_t filter);
void ResizeGraphic(TTNTPicture& picture, int width, int height, std::uint8_t filter);
// ResizeGraphic to the rectangle's size, unless the picture is empty.
void ResizeGraphicToRect(TBitmap* bitmap, const TRect& r, std::uint8_t filter);
void ResizeGraphicToRect(TTNTPicture& picture, const TRect& r, std::uint8_t filter);
// Area-average resampling in place; the result is 24-bit, tmAuto, not transparent. With a
// key colour, key pixels lend no colour to the others and a pixel becomes the key only
// where they cover more than half of it (HalftoneResample).
void StretchBitmapHalftone(int width, int height, TBitmap* bitmap,
                           std::optional<QRgb> key = std::nullopt);
// R = (0, 0, w, h) with the size derived from the bitmap's by mode: 0 fit to height value,
// 1 fit to width value, 2 longer side value, 3 value percent; other modes leave R.
void ScaledRect(const TBitmap& bitmap, std::uint8_t mode, int value, TRect& r);
// Inline, so that a program that uses the toolbox without windows links no window code.
inline void ClientRectToScreen(const QWidget* control, const TRect& clientRect, TRect& screenRect) {
  const QPoint origin = ScreenOrigin(*control);
  screenRect = Rect(origin.x() + clientRect.Left, origin.y() + clientRect.Top,
                    origin.x() + clientRect.Right, origin.y() + clientRect.Bottom);
}

// ---- Colours ----

// The pixels converted from the colour profile they are stored in to sRGB, which the screen
// and other programs take; unchanged for an empty profile.
QImage PixelsInSrgb(QImage pixels, const QByteArray& profile);
// A copy of the bitmap in sRGB (PixelsInSrgb), without a profile.
TBitmap InSrgb(const TBitmap& bitmap);

// ---- Writing ----

// Writes the graphic (its drawing over white when it is no bitmap) by the format's writer with
// the settings, atomically, with what the format keeps of the metadata. Throws
// EInvalidOperation for no or an empty picture and when memory runs out, naming the file;
// passes the writer's errors on.
void SaveInFormat(const TGraphic* graphic, const QString& fileName, const TFileFormat& format,
                  const TPictureMetadata& metadata = {}, const TWriteSettings& settings = {});

// Encoder objects with the picture encoded; nullptr for nullptr. Throw for an empty picture
// or one the format cannot hold, and pass the encoder's own errors on.
std::unique_ptr<TJPEGImage> GraphicToJPEG(const TGraphic* graphic, int quality);
std::unique_ptr<TPNGObject> GraphicToPNG(const TGraphic* graphic, int compressionLevel);
std::unique_ptr<TGIFImage> GraphicToGIF(const TGraphic* graphic);
std::unique_ptr<TTargaGraphic> GraphicToTarga(const TGraphic* graphic);
std::unique_ptr<TJpeg2000Bitmap> GraphicToJPEG2000(const TGraphic* graphic, bool lossless,
                                                   int quality);
std::unique_ptr<TMetafile> GraphicToMetafile(const TGraphic* graphic);

// Writers with the program's fixed settings. Each writes atomically under the full name:
// a failed write leaves no file and an existing file as it was.
void SaveAsJPEG(const TGraphic* graphic, const QString& fileName);
void SaveAsPNG(const TGraphic* graphic, const QString& fileName);
void SaveAsGIF(const TGraphic* graphic, const QString& fileName);
void SaveAsTarga(const TGraphic* graphic, const QString& fileName);
void SaveAsJPEG2000(const TGraphic* graphic, const QString& fileName);
void SaveAsEMF(const TGraphic* graphic, const QString& fileName);
