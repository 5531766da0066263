#include "codec_gif.h"

#include "codec_support.h"
#include "colour_quantiser.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

DEFINE_GRAPHIC_CLASS(TGIFImage)

namespace {

constexpr int MaxGifSide = 65535;

[[noreturn]] void ThrowGifError(int code) {
  const char* text = GifErrorString(code);
  throw EInvalidGraphic(
      QStringLiteral("Invalid GIF data: %1")
          .arg(text ? QString::fromLatin1(text) : QStringLiteral("unknown error")));
}

struct MemoryReader {
  const QByteArray& Data;
  qsizetype Position = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int length) {
  auto& reader = *static_cast<MemoryReader*>(gif->UserData);
  const qsizetype count = std::clamp<qsizetype>(reader.Data.size() - reader.Position, 0, length);
  std::memcpy(buffer, reader.Data.constData() + reader.Position, size_t(count));
  reader.Position += count;
  return int(count);
}

int WriteToMemory(GifFileType* gif, const GifByteType* buffer, int length) {
  static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(buffer), length);
  return length;
}

struct DecoderCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
struct EncoderCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    EGifCloseFile(gif, &error);
  }
};
struct MapDeleter {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

void Check(GifFileType* gif, int status) {
  if (status == GIF_ERROR) ThrowGifError(gif->Error);
}

// Reads records up to the first image descriptor; returns the graphic control of that
// image (the last one seen before it), with NO_TRANSPARENT_COLOR when there is none.
GraphicsControlBlock ReadToFirstImage(GifFileType* gif) {
  GraphicsControlBlock control{};
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    Check(gif, DGifGetRecordType(gif, &record));
    if (record == IMAGE_DESC_RECORD_TYPE) {
      Check(gif, DGifGetImageDesc(gif));
      return control;
    }
    if (record == TERMINATE_RECORD_TYPE)
      throw EInvalidGraphic(QStringLiteral("Invalid GIF data: the file holds no picture"));
    if (record != EXTENSION_RECORD_TYPE) ThrowGifError(D_GIF_ERR_WRONG_RECORD);
    int code = 0;
    GifByteType* block = nullptr;
    Check(gif, DGifGetExtension(gif, &code, &block));
    if (code == GRAPHICS_EXT_FUNC_CODE && block)
      Check(gif, DGifExtensionToGCB(block[0], block + 1, &control));
    while (block) Check(gif, DGifGetExtensionNext(gif, &block));
  }
}

// The frame's index rows in display order; interlaced frames come in four passes.
QImage ReadFrameIndices(GifFileType* gif) {
  const GifImageDesc& desc = gif->Image;
  CheckPictureSize(desc.Width, desc.Height);
  QImage frame = NewImage(desc.Width, desc.Height, QImage::Format_Indexed8);
  auto readRow = [&](int y) { Check(gif, DGifGetLine(gif, frame.scanLine(y), desc.Width)); };
  if (!desc.Interlace) {
    for (int y = 0; y < desc.Height; ++y) readRow(y);
    return frame;
  }
  constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = start[pass]; y < desc.Height; y += step[pass]) readRow(y);
  return frame;
}

// Pads a colour table with black to cover every index in use, so that no pixel (of a
// damaged file, say) points outside its table.
void PadTable(QList<QRgb>& table, int highestIndex) {
  while (table.size() <= highestIndex) table.append(qRgb(0, 0, 0));
}

QList<QRgb> ColourTable(const ColorMapObject& map, int highestIndex) {
  QList<QRgb> table;
  for (int i = 0; i < map.ColorCount; ++i)
    table.append(qRgb(map.Colors[i].Red, map.Colors[i].Green, map.Colors[i].Blue));
  PadTable(table, highestIndex);
  return table;
}

// An opaque entry of that colour: the equal one, a new one while there is room, else the
// nearest.
int EntryForColour(QList<QRgb>& table, QRgb colour) {
  int nearest = 0;
  int nearestDistance = -1;
  for (int i = 0; i < table.size(); ++i) {
    if (qAlpha(table[i]) == 0) continue;
    const int dr = qRed(table[i]) - qRed(colour), dg = qGreen(table[i]) - qGreen(colour),
              db = qBlue(table[i]) - qBlue(colour);
    const int distance = dr * dr + dg * dg + db * db;
    if (distance == 0) return i;
    if (nearestDistance < 0 || distance < nearestDistance) nearest = i, nearestDistance = distance;
  }
  if (table.size() < 256) {
    table.append(colour);
    return int(table.size() - 1);
  }
  return nearest;
}

QRgb BackgroundColour(const GifFileType& gif) {
  const ColorMapObject* map = gif.SColorMap;
  if (!map || gif.SBackGroundColor >= map->ColorCount) return qRgb(0, 0, 0);
  const GifColorType& c = map->Colors[gif.SBackGroundColor];
  return qRgb(c.Red, c.Green, c.Blue);
}

// A frame that fits the logical screen is shown on it at its offset, the rest of the screen
// transparent when the frame has a transparent index, else the background colour. A frame
// that does not fit (a damaged or careless header) is shown alone.
QImage PlaceOnScreen(const GifFileType& gif, QImage frame, int transparentIndex) {
  const GifImageDesc& desc = gif.Image;
  const bool fits = desc.Left >= 0 && desc.Top >= 0 && desc.Left + desc.Width <= gif.SWidth &&
                    desc.Top + desc.Height <= gif.SHeight;
  if (!fits || (gif.SWidth == desc.Width && gif.SHeight == desc.Height)) return frame;
  CheckPictureSize(gif.SWidth, gif.SHeight);
  QImage screen = NewImage(gif.SWidth, gif.SHeight, QImage::Format_Indexed8);
  QList<QRgb> table = frame.colorTable();
  const int fill =
      transparentIndex >= 0 ? transparentIndex : EntryForColour(table, BackgroundColour(gif));
  screen.setColorTable(table);
  screen.fill(uint(fill));
  for (int y = 0; y < desc.Height; ++y)
    std::memcpy(screen.scanLine(desc.Top + y) + desc.Left, frame.constScanLine(y),
                size_t(desc.Width));
  return screen;
}

bool IsPaletteFormat(TPixelFormat format) {
  return format == pf1bit || format == pf4bit || format == pf8bit;
}

// The bitmap's own indices and colours; the pixels of the key colour all take one index
// (the key's first entry, or a new one while there is room).
TColourReduction PaletteFrame(const TBitmap& source) {
  TColourReduction frame;
  frame.Indexed = source.Image().convertToFormat(QImage::Format_Indexed8);
  if (frame.Indexed.isNull()) throw EInvalidOperation(QStringLiteral("Out of memory"));
  QList<QRgb> table = frame.Indexed.colorTable();
  PadTable(table, HighestIndex(frame.Indexed));
  if (source.Transparent()) {
    const QRgb key = ColorToRgb(source.TransparentColor()) & RGB_MASK;
    const auto first = std::find_if(table.begin(), table.end(),
                                    [&](QRgb entry) { return (entry & RGB_MASK) == key; });
    frame.TransparentIndex = int(first - table.begin());
    if (frame.TransparentIndex == table.size() && table.size() < 256) table.append(key);
    if (frame.TransparentIndex == table.size())
      frame.TransparentIndex = -1;  // no key pixel, no room
  }
  if (frame.TransparentIndex >= 0) {
    for (int y = 0; y < frame.Indexed.height(); ++y) {
      uchar* row = frame.Indexed.scanLine(y);
      for (int x = 0; x < frame.Indexed.width(); ++x)
        if ((table[row[x]] & RGB_MASK) == (table[frame.TransparentIndex] & RGB_MASK))
          row[x] = uchar(frame.TransparentIndex);
    }
  }
  frame.Indexed.setColorTable(table);
  return frame;
}

// The bitmap reduced to 256 colours; key pixels are taken out before quantising so that
// they neither take part in the palette nor in the dithering.
TColourReduction ReducedFrame(const TBitmap& source) {
  QImage picture = source.Image().convertToFormat(QImage::Format_ARGB32);
  if (picture.isNull()) throw EInvalidOperation(QStringLiteral("Out of memory"));
  const QRgb key = ColorToRgb(source.TransparentColor()) & RGB_MASK;
  if (source.Transparent()) {
    for (int y = 0; y < picture.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
      for (int x = 0; x < picture.width(); ++x)
        if ((row[x] & RGB_MASK) == key) row[x] = 0;
    }
  }
  TColourReduction frame = ReduceColours(picture, WindowsSystemColours(), 256);
  if (!source.Transparent()) return frame;
  QList<QRgb> table = frame.Indexed.colorTable();
  if (frame.TransparentIndex < 0 && table.size() < 256) {  // no key pixel: keep the key anyway
    table.append(0);
    frame.TransparentIndex = int(table.size() - 1);
  }
  if (frame.TransparentIndex >= 0) table[frame.TransparentIndex] = key;
  frame.Indexed.setColorTable(table);
  return frame;
}

QByteArray WriteGif(const QImage& indexed, int transparentIndex) {
  const QList<QRgb> table = indexed.colorTable();
  const int bits = GifBitSize(int(std::max<qsizetype>(table.size(), 2)));
  std::unique_ptr<ColorMapObject, MapDeleter> map(GifMakeMapObject(1 << bits, nullptr));
  if (!map) throw EInvalidOperation(QStringLiteral("Out of memory"));
  for (int i = 0; i < table.size(); ++i)
    map->Colors[i] =
        GifColorType{uchar(qRed(table[i])), uchar(qGreen(table[i])), uchar(qBlue(table[i]))};

  QByteArray data;
  int error = 0;
  std::unique_ptr<GifFileType, EncoderCloser> gif(EGifOpen(&data, WriteToMemory, &error));
  if (!gif) ThrowGifError(error);
  const bool transparent = transparentIndex >= 0;
  EGifSetGifVersion(gif.get(), transparent);
  Check(gif.get(),
        EGifPutScreenDesc(gif.get(), indexed.width(), indexed.height(), bits, 0, map.get()));
  if (transparent) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.TransparentColor = transparentIndex;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    Check(gif.get(), EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, int(length), extension));
  }
  Check(gif.get(),
        EGifPutImageDesc(gif.get(), 0, 0, indexed.width(), indexed.height(), false, nullptr));
  // giflib masks the line it is given in place, so each row goes through a buffer of its
  // own rather than the shared frame being copied whole.
  std::vector<GifPixelType> line(size_t(indexed.width()));
  for (int y = 0; y < indexed.height(); ++y) {
    std::memcpy(line.data(), indexed.constScanLine(y), line.size());
    Check(gif.get(), EGifPutLine(gif.get(), line.data(), indexed.width()));
  }
  const int status = EGifCloseFile(gif.release(), &error);
  if (status == GIF_ERROR) ThrowGifError(error);
  return data;
}

}  // namespace

void TGIFImage::SetFrame(QImage frame, int transparentIndex) {
  QList<QRgb> table = frame.colorTable();
  for (QRgb& entry : table) entry |= 0xFF000000u;
  if (transparentIndex >= 0) {
    FTransparentColor = RgbToColor(table[transparentIndex]);
    table[transparentIndex] &= RGB_MASK;
  }
  frame.setColorTable(table);
  SetImage(std::move(frame), transparentIndex >= 0);
}

void TGIFImage::DecodeFile(const QByteArray& data) {
  MemoryReader reader{data};
  int error = 0;
  std::unique_ptr<GifFileType, DecoderCloser> gif(DGifOpen(&reader, ReadFromMemory, &error));
  if (!gif) ThrowGifError(error);
  const GraphicsControlBlock control = ReadToFirstImage(gif.get());
  const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
  if (!map)
    throw EInvalidGraphic(QStringLiteral("Invalid GIF data: the picture has no colour table"));
  QImage frame = ReadFrameIndices(gif.get());
  const int transparentIndex = control.TransparentColor;
  frame.setColorTable(ColourTable(*map, std::max(HighestIndex(frame), transparentIndex)));
  SetFrame(PlaceOnScreen(*gif, std::move(frame), transparentIndex), transparentIndex);
}

void TGIFImage::Encode(const TBitmap& source) {
  CheckEncodable(source, MaxGifSide);
  TColourReduction frame =
      IsPaletteFormat(source.PixelFormat()) ? PaletteFrame(source) : ReducedFrame(source);
  SetData(WriteGif(frame.Indexed, frame.TransparentIndex));
  SetFrame(std::move(frame.Indexed), frame.TransparentIndex);
}
