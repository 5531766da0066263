#include "codec_png.h"

#include "codec_support.h"
#include "colour_profile.h"
#include "orientation.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

DEFINE_GRAPHIC_CLASS(TPNGObject)

namespace {

// libpng reports fatal errors through the error callback, which must not return. It jumps
// back to the guarded call that started the work (RunGuarded), where the message becomes an
// exception, so that no C++ exception ever unwinds through libpng's frames.
struct PngErrors {
  char message[256] = "";
};

[[noreturn]] void FailWithMessage(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof errors->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings (unknown or damaged ancillary chunks) do not stop reading and are not printed.
void IgnoreWarning(png_structp, png_const_charp) {}

// A step of libpng work, its failures thrown as EInvalidGraphic.
template <typename Step>
void Guarded(png_structp png, const PngErrors& errors, Step&& step) {
  RunGuarded(png_jmpbuf(png), errors.message, step);
}

struct MemoryReader {
  const QByteArray& data;
  qsizetype offset = 0;
};

void ReadFromMemory(png_structp png, png_bytep target, size_t length) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (length > size_t(reader->data.size() - reader->offset)) png_error(png, "File is truncated");
  std::memcpy(target, reader->data.constData() + reader->offset, length);
  reader->offset += qsizetype(length);
}

// 16-bit samples to 8 the way png_set_scale_16 rounds them.
int ScaleSample(int value, int bitDepth) {
  if (bitDepth == 16) return (value * 255 + 32895) >> 16;
  return std::min(255, value * 255 / ((1 << bitDepth) - 1));
}

struct DecodedPng {
  QImage image;
  bool transparent = false;
  TColor trnsColor = 0;
};

class PngReader {
 public:
  explicit PngReader(const QByteArray& data) : FReader{data} {
    FPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, &FErrors, FailWithMessage, IgnoreWarning);
    if (!FPng) throw std::bad_alloc();
    FInfo = png_create_info_struct(FPng);
    if (!FInfo) {
      png_destroy_read_struct(&FPng, nullptr, nullptr);
      throw std::bad_alloc();
    }
    png_set_read_fn(FPng, &FReader, ReadFromMemory);
  }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  ~PngReader() { png_destroy_read_struct(&FPng, &FInfo, nullptr); }

  // The pixels converted to sRGB by an embedded profile unless keepsColours says they stay.
  DecodedPng Read(const TKeepsColours& keepsColours) {
    Guarded(FPng, FErrors, [&] { png_read_info(FPng, FInfo); });
    const int width = int(png_get_image_width(FPng, FInfo));
    const int height = int(png_get_image_height(FPng, FInfo));
    CheckPictureSize(width, height);
    DecodedPng result;
    result.transparent = png_get_valid(FPng, FInfo, PNG_INFO_tRNS) ||
                         (png_get_color_type(FPng, FInfo) & PNG_COLOR_MASK_ALPHA);
    result.image = png_get_color_type(FPng, FInfo) == PNG_COLOR_TYPE_PALETTE
                       ? PrepareIndexed(width, height)
                       : PrepareTrueColour(width, height, result.trnsColor);
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) rows[size_t(y)] = result.image.scanLine(y);
    const size_t expectedRowBytes = size_t(width) * (result.image.depth() / 8);
    Guarded(FPng, FErrors, [&] {
      png_set_interlace_handling(FPng);
      png_read_update_info(FPng, FInfo);
      if (png_get_rowbytes(FPng, FInfo) != expectedRowBytes)
        png_error(FPng, "Unsupported pixel layout");
      png_read_image(FPng, rows.data());
    });
    const QByteArray profile = IccProfile();
    if (!keepsColours(profile)) ConvertToSrgb(result.image, profile);
    result.image = UprightImage(result.image, ExifOrientation(Exif()));
    return result;
  }

 private:
  // The eXIf chunk that libpng read with the header; empty without one.
  QByteArray Exif() {
    png_uint_32 length = 0;
    png_bytep bytes = nullptr;
    Guarded(FPng, FErrors, [&] {
      if (!png_get_eXIf_1(FPng, FInfo, &length, &bytes)) length = 0;
    });
    return QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(bytes ? length : 0));
  }

  QByteArray IccProfile() {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    Guarded(FPng, FErrors, [&] {
      if (!png_get_iCCP(FPng, FInfo, &name, &compression, &profile, &length)) length = 0;
    });
    return QByteArray(reinterpret_cast<const char*>(profile), qsizetype(profile ? length : 0));
  }

  // Pixels of a file with an embedded profile to sRGB; a palette file's colours are converted.
  static void ConvertToSrgb(QImage& image, const QByteArray& profile) {
    const TColourTransform toSrgb = TColourTransform::ToSrgb(profile, TPixelLayout::Bgra);
    if (!toSrgb) return;
    if (image.format() != QImage::Format_Indexed8) {
      toSrgb.Convert(image);
      return;
    }
    QList<QRgb> table = image.colorTable();
    toSrgb.Convert(reinterpret_cast<uchar*>(table.data()), int(table.size()));
    image.setColorTable(table);
  }

  // Palette files keep their indices, one byte a pixel; tRNS alpha goes into the colours.
  QImage PrepareIndexed(int width, int height) {
    png_colorp colours = nullptr;
    int colourCount = 0;
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    Guarded(FPng, FErrors, [&] {
      if (!png_get_PLTE(FPng, FInfo, &colours, &colourCount)) png_error(FPng, "Missing PLTE");
      png_get_tRNS(FPng, FInfo, &alphas, &alphaCount, nullptr);
      if (png_get_bit_depth(FPng, FInfo) < 8) png_set_packing(FPng);
    });
    QList<QRgb> table(colourCount);
    for (int i = 0; i < colourCount; ++i)
      table[i] = qRgba(colours[i].red, colours[i].green, colours[i].blue,
                       i < alphaCount ? alphas[i] : 255);
    QImage image(width, height, QImage::Format_Indexed8);
    if (image.isNull()) throw std::bad_alloc();
    // Indices past the palette show as the colour-table padding of Qt, never as a read
    // beyond the table.
    image.setColorTable(table);
    return image;
  }

  // Grey and RGB files, with or without alpha, become four bytes blue, green, red, alpha.
  QImage PrepareTrueColour(int width, int height, TColor& trnsColor) {
    const int colourType = png_get_color_type(FPng, FInfo);
    const int bitDepth = png_get_bit_depth(FPng, FInfo);
    png_color_16p key = nullptr;
    const bool keyed = png_get_tRNS(FPng, FInfo, nullptr, nullptr, &key) && key;
    if (keyed) {
      const bool grey = !(colourType & PNG_COLOR_MASK_COLOR);
      const int red = ScaleSample(grey ? key->gray : key->red, bitDepth);
      const int green = ScaleSample(grey ? key->gray : key->green, bitDepth);
      const int blue = ScaleSample(grey ? key->gray : key->blue, bitDepth);
      trnsColor = RgbToColor(qRgb(red, green, blue));
    }
    const bool alpha = keyed || (colourType & PNG_COLOR_MASK_ALPHA);
    Guarded(FPng, FErrors, [&] {
      if (bitDepth == 16) png_set_scale_16(FPng);
      if (!(colourType & PNG_COLOR_MASK_COLOR)) {
        png_set_expand_gray_1_2_4_to_8(FPng);
        png_set_gray_to_rgb(FPng);
      }
      if (keyed) png_set_tRNS_to_alpha(FPng);
      png_set_bgr(FPng);
      if (!alpha) png_set_filler(FPng, 0xFF, PNG_FILLER_AFTER);
    });
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) throw std::bad_alloc();
    return image;
  }

  PngErrors FErrors;
  MemoryReader FReader;
  png_structp FPng = nullptr;
  png_infop FInfo = nullptr;
};

void AppendToByteArray(png_structp png, png_bytep bytes, size_t length) {
  auto* output = static_cast<QByteArray*>(png_get_io_ptr(png));
  bool appended = true;
  try {
    output->append(reinterpret_cast<const char*>(bytes), qsizetype(length));
  } catch (const std::bad_alloc&) {
    appended = false;
  }
  if (!appended) png_error(png, "Not enough memory");
}

void FlushNothing(png_structp) {}

// How a bitmap is laid out in the file.
struct PngLayout {
  QImage pixels;  // Format_Mono, Format_Indexed8, Format_RGB32 or Format_BGR888
  int bitDepth = 8;
  QList<QRgb> palette;  // palette images: the colours, alpha 0 on the transparent entries
  bool keyed = false;   // RGB images: the key colour is written as tRNS
  QRgb key = 0;
  QByteArray profile;  // the ICC profile the colours are in; empty for sRGB
};

// Palette of a bitmap of 1, 4 or 8 bits: its colours, padded so that every index a pixel
// uses has an entry, with the bitmap's transparent colour made alpha 0.
PngLayout PaletteLayout(const TBitmap& source) {
  PngLayout layout;
  layout.pixels = source.Image();
  const bool mono = layout.pixels.format() == QImage::Format_Mono;
  layout.bitDepth = mono ? 1 : source.PixelFormat() == pf4bit ? 4 : 8;
  const int entries =
      std::max<int>(layout.pixels.colorCount(), mono ? 2 : HighestIndex(layout.pixels) + 1);
  if (entries > (1 << layout.bitDepth)) layout.bitDepth = 8;
  layout.palette = layout.pixels.colorTable().mid(0, std::min(entries, 256));
  layout.palette.resize(entries, qRgb(0, 0, 0));
  const QRgb key = ColorToRgb(source.TransparentColor()) & RGB_MASK;
  for (QRgb& colour : layout.palette)
    colour = source.Transparent() && (colour & RGB_MASK) == key ? (colour & RGB_MASK)
                                                                : (colour | 0xFF000000);
  return layout;
}

PngLayout TrueColourLayout(const TBitmap& source) {
  PngLayout layout;
  const QImage& image = source.Image();
  layout.pixels = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_BGR888
                      ? image
                      : image.convertToFormat(QImage::Format_RGB32);
  layout.keyed = source.Transparent();
  layout.key = ColorToRgb(source.TransparentColor());
  return layout;
}

PngLayout LayoutFor(const TBitmap& source) {
  const QImage::Format format = source.Image().format();
  PngLayout layout = format == QImage::Format_Mono || format == QImage::Format_Indexed8
                         ? PaletteLayout(source)
                         : TrueColourLayout(source);
  layout.profile = source.PixelProfile();
  return layout;
}

// The image that reading the written file back gives, made from the pixels at hand.
QImage ImageAsWritten(const PngLayout& layout) {
  if (!layout.palette.isEmpty()) {
    QImage indexed = layout.pixels.convertToFormat(QImage::Format_Indexed8);
    indexed.setColorTable(layout.palette);
    return indexed;
  }
  if (!layout.keyed) return layout.pixels.convertToFormat(QImage::Format_RGB32);
  QImage keyed = layout.pixels.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = layout.key & RGB_MASK;
  for (int y = 0; y < keyed.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(keyed.scanLine(y));
    for (int x = 0; x < keyed.width(); ++x)
      if ((row[x] & RGB_MASK) == key) row[x] = key;
  }
  return keyed;
}

class PngWriter {
 public:
  explicit PngWriter(QByteArray& output) {
    FPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, &FErrors, FailWithMessage, IgnoreWarning);
    if (!FPng) throw std::bad_alloc();
    FInfo = png_create_info_struct(FPng);
    if (!FInfo) {
      png_destroy_write_struct(&FPng, nullptr);
      throw std::bad_alloc();
    }
    png_set_write_fn(FPng, &output, AppendToByteArray, FlushNothing);
  }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  ~PngWriter() { png_destroy_write_struct(&FPng, &FInfo); }

  void Write(const PngLayout& layout, int compressionLevel) {
    const QImage& pixels = layout.pixels;
    std::vector<png_bytep> rows(static_cast<size_t>(pixels.height()));
    for (int y = 0; y < pixels.height(); ++y)
      rows[size_t(y)] = const_cast<png_bytep>(pixels.constScanLine(y));
    std::vector<png_color> colours;
    std::vector<png_byte> alphas;
    for (const QRgb colour : layout.palette) {
      colours.push_back(
          {png_byte(qRed(colour)), png_byte(qGreen(colour)), png_byte(qBlue(colour))});
      alphas.push_back(png_byte(qAlpha(colour)));
    }
    // tRNS lists alpha up to the last transparent entry; later entries are opaque.
    while (!alphas.empty() && alphas.back() == 255) alphas.pop_back();
    png_color_16 key{};
    key.red = png_uint_16(qRed(layout.key));
    key.green = png_uint_16(qGreen(layout.key));
    key.blue = png_uint_16(qBlue(layout.key));
    const bool indexed = !colours.empty();
    Guarded(FPng, FErrors, [&] {
      png_set_IHDR(FPng, FInfo, png_uint_32(pixels.width()), png_uint_32(pixels.height()),
                   layout.bitDepth, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                   PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      if (indexed) png_set_PLTE(FPng, FInfo, colours.data(), int(colours.size()));
      if (!alphas.empty()) png_set_tRNS(FPng, FInfo, alphas.data(), int(alphas.size()), nullptr);
      if (layout.keyed) png_set_tRNS(FPng, FInfo, nullptr, 0, &key);
      if (!layout.profile.isEmpty())
        png_set_iCCP(FPng, FInfo, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(layout.profile.constData()),
                     png_uint_32(layout.profile.size()));
      png_set_compression_level(FPng, std::clamp(compressionLevel, 0, 9));
      png_write_info(FPng, FInfo);
      // Mono rows are packed already; 4-bit pictures hold one index a byte.
      if (pixels.format() == QImage::Format_Indexed8 && layout.bitDepth < 8) png_set_packing(FPng);
      if (!indexed) png_set_bgr(FPng);
      if (pixels.format() == QImage::Format_RGB32) png_set_filler(FPng, 0, PNG_FILLER_AFTER);
      png_write_image(FPng, rows.data());
      png_write_end(FPng, nullptr);
    });
  }

 private:
  PngErrors FErrors;
  png_structp FPng = nullptr;
  png_infop FInfo = nullptr;
};

}  // namespace

void TPNGObject::DecodeFile(const QByteArray& data) {
  DecodedPng decoded =
      PngReader(data).Read([this](const QByteArray& profile) { return KeepsColoursOf(profile); });
  SetImage(std::move(decoded.image), decoded.transparent);
  FTRNSColor = decoded.trnsColor;
}

void TPNGObject::Encode(const TBitmap& source, int compressionLevel) {
  CheckEncodable(source);
  const PngLayout layout = LayoutFor(source);
  QByteArray encoded;
  PngWriter(encoded).Write(layout, compressionLevel);
  SetData(encoded);
  FTRNSColor = layout.keyed ? RgbToColor(layout.key) : 0;
  const bool transparent =
      layout.keyed || std::any_of(layout.palette.begin(), layout.palette.end(),
                                  [](QRgb colour) { return qAlpha(colour) == 0; });
  SetImage(ImageAsWritten(layout), transparent);
}
