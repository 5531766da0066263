#include "codec_tiff.h"

#include "codec_support.h"
#include "colour_profile.h"
#include "loaded_library.h"
#include "orientation.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

DEFINE_GRAPHIC_CLASS(TTIFFGraphic)

namespace {

#define TIFF_FUNCTIONS(X)                 \
  X(TIFFClientOpenExt)                    \
  X(TIFFClose)                            \
  X(TIFFComputeStrip)                     \
  X(TIFFFlush)                            \
  X(TIFFGetField)                         \
  X(TIFFGetFieldDefaulted)                \
  X(TIFFIsTiled)                          \
  X(TIFFOpenOptionsAlloc)                 \
  X(TIFFOpenOptionsFree)                  \
  X(TIFFOpenOptionsSetErrorHandlerExtR)   \
  X(TIFFOpenOptionsSetMaxSingleMemAlloc)  \
  X(TIFFOpenOptionsSetWarningHandlerExtR) \
  X(TIFFRGBAImageBegin)                   \
  X(TIFFRGBAImageEnd)                     \
  X(TIFFRGBAImageOK)                      \
  X(TIFFReadEncodedStrip)                 \
  X(TIFFReadRGBAImageOriented)            \
  X(TIFFReadScanline)                     \
  X(TIFFReadTile)                         \
  X(TIFFScanlineSize64)                   \
  X(TIFFSetField)                         \
  X(TIFFStripSize64)                      \
  X(TIFFTileSize64)                       \
  X(TIFFWriteScanline)

struct TTiffFunctions {
  TIFF_FUNCTIONS(LUMENO_FUNCTION)
};

// libtiff with its compressors (Lerc, JBIG, libdeflate) is opened when the first TIFF file
// is read, not at the start of every run.
const TTiffFunctions& Tiff() {
  return FunctionTable<TTiffFunctions>(LUMENO_TIFF_LIBRARY, "reading and writing TIFF pictures",
                                       [](const TLoadedLibrary& library, TTiffFunctions& table) {
                                         TIFF_FUNCTIONS(LUMENO_FIND_FUNCTION)
                                       });
}

// The file's bytes as libtiff's client file: read and seek within the array, never
// past its end; writing is refused unless the file is made by writing.
struct MemoryFile {
  QByteArray data;
  bool writable = false;
  toff_t offset = 0;
  // The first error libtiff reports, which is the one that says what is wrong.
  char message[512] = "";
};

MemoryFile& FileOf(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

tmsize_t ReadFile(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryFile& file = FileOf(handle);
  const toff_t length = toff_t(file.data.size());
  if (size <= 0 || file.offset >= length) return 0;
  const tmsize_t count = tmsize_t(std::min<toff_t>(toff_t(size), length - file.offset));
  std::memcpy(buffer, file.data.constData() + file.offset, size_t(count));
  file.offset += toff_t(count);
  return count;
}

tmsize_t WriteFile(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryFile& file = FileOf(handle);
  if (!file.writable || size < 0) return -1;
  const toff_t end = file.offset + toff_t(size);
  if (end > toff_t(file.data.size())) file.data.resize(qsizetype(end), '\0');
  std::memcpy(file.data.data() + file.offset, buffer, size_t(size));
  file.offset = end;
  return size;
}

toff_t SeekFile(thandle_t handle, toff_t offset, int whence) {
  MemoryFile& file = FileOf(handle);
  const toff_t base = whence == SEEK_CUR   ? file.offset
                      : whence == SEEK_END ? toff_t(file.data.size())
                                           : 0;
  file.offset = base + offset;
  return file.offset;
}

int CloseFile(thandle_t) { return 0; }
toff_t FileSize(thandle_t handle) { return toff_t(FileOf(handle).data.size()); }
int MapNothing(thandle_t, void**, toff_t*) { return 0; }
void UnmapNothing(thandle_t, void*, toff_t) {}

// libtiff would print to stderr; its messages are kept for the exception instead.
int KeepFirstError(TIFF*, void* handle, const char* module, const char* format, va_list arguments) {
  MemoryFile& file = FileOf(handle);
  if (file.message[0] != '\0') return 1;
  const int prefix = module ? std::snprintf(file.message, sizeof file.message, "%s: ", module) : 0;
  const size_t used = std::min(size_t(std::max(prefix, 0)), sizeof file.message - 1);
  std::vsnprintf(file.message + used, sizeof file.message - used, format, arguments);
  return 1;
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff refuses any single allocation above this, so a forged strip size cannot
// exhaust memory; one strip of the largest picture we accept fits.
constexpr tmsize_t MaxSingleAllocation = tmsize_t(1) << 31;

struct TiffCloser {
  void operator()(TIFF* tiff) const { Tiff().TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFreer {
  void operator()(TIFFOpenOptions* options) const { Tiff().TIFFOpenOptionsFree(options); }
};

[[noreturn]] void Fail(const MemoryFile& file, const char* fallback) {
  throw EInvalidGraphic(QString::fromLocal8Bit(file.message[0] ? file.message : fallback));
}

TiffHandle OpenMemoryFile(MemoryFile& file, const char* mode = "rm") {
  std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(Tiff().TIFFOpenOptionsAlloc());
  if (!options) throw std::bad_alloc();
  Tiff().TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepFirstError, &file);
  Tiff().TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, &file);
  Tiff().TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), MaxSingleAllocation);
  // "m": no memory mapping, every read goes through ReadFile.
  TiffHandle tiff(Tiff().TIFFClientOpenExt("TIFF", mode, &file, ReadFile, WriteFile, SeekFile,
                                           CloseFile, FileSize, MapNothing, UnmapNothing,
                                           options.get()));
  if (!tiff) Fail(file, "Not a TIFF file");
  return tiff;
}

uint16_t FieldOr(TIFF* tiff, ttag_t tag) {
  uint16_t value = 0;
  Tiff().TIFFGetFieldDefaulted(tiff, tag, &value);
  return value;
}

uint32_t FieldOr32(TIFF* tiff, ttag_t tag) {
  uint32_t value = 0;
  Tiff().TIFFGetFieldDefaulted(tiff, tag, &value);
  return value;
}

// The page's embedded ICC profile; empty when it has none.
QByteArray IccProfile(TIFF* tiff) {
  uint32_t length = 0;
  const void* bytes = nullptr;
  if (!Tiff().TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &bytes) || !bytes) return {};
  return QByteArray(static_cast<const char*>(bytes), qsizetype(length));
}

// libtiff's RGBA reader takes CMYK only at 8 bits a sample and drops its alpha channel; CMYK
// pages, as print work keeps them, are read here, in strips or tiles, one plane or a plane
// a sample.
bool IsCmyk(TIFF* tiff) {
  uint16_t photometric = 0;
  const uint16_t bits = FieldOr(tiff, TIFFTAG_BITSPERSAMPLE);
  return Tiff().TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) &&
         photometric == PHOTOMETRIC_SEPARATED && (bits == 8 || bits == 16) &&
         FieldOr(tiff, TIFFTAG_SAMPLESPERPIXEL) >= 4 &&
         FieldOr(tiff, TIFFTAG_INKSET) == INKSET_CMYK;
}

// The page's samples a row at a time, all of a pixel's samples together, whatever the page's
// layout: strips or tiles, one plane or a plane a sample. Rows are asked for top first; a
// band of rows is read at a time: one row of a single plane, a strip's rows of every plane
// (a plane's strip cannot be read a row at a time between another plane's rows without
// decoding it again from its start), or a row of tiles.
class TSampleRows {
  static constexpr std::uint64_t kSmallPageBytes = std::uint64_t(16) << 20;

 public:
  TSampleRows(TIFF* tiff, MemoryFile& file, uint32_t width, uint32_t height, int samples,
              int bytesPerSample)
      : FTiff(tiff),
        FFile(file),
        FWidth(width),
        FHeight(height),
        FSamples(samples),
        FSampleBytes(bytesPerSample),
        FPlanes(FieldOr(tiff, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_SEPARATE ? samples : 1) {
    uint32_t tileWidth = 0, tileLength = 0;
    if (Tiff().TIFFIsTiled(tiff) && (!Tiff().TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) ||
                                     !Tiff().TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength) ||
                                     tileWidth == 0 || tileLength == 0))
      Fail(file, "The tile size is missing");
    const uint32_t rowsPerStrip =
        std::max<uint32_t>(1, std::min<uint32_t>(height, FieldOr32(tiff, TIFFTAG_ROWSPERSTRIP)));
    FBlockWidth = Tiff().TIFFIsTiled(tiff) ? tileWidth : width;
    FBandRows = Tiff().TIFFIsTiled(tiff) ? tileLength : FPlanes == 1 ? 1 : rowsPerStrip;
    // A block holds one plane's samples, or all of them in a page of one plane.
    const std::uint64_t blockBytes =
        std::uint64_t(FBlockWidth) * FBandRows * PlaneSamples() * std::uint64_t(FSampleBytes);
    const std::uint64_t bandBytes = std::uint64_t(width) * FBandRows * PixelBytes();
    const std::uint64_t stored = Tiff().TIFFIsTiled(tiff) ? Tiff().TIFFTileSize64(tiff)
                                 : FPlanes == 1           ? Tiff().TIFFScanlineSize64(tiff)
                                                          : Tiff().TIFFStripSize64(tiff);
    // A tile may reach past a small page, but not by more than a forged size would: a block
    // or band above the whole page's samples, or 16 MiB for small pages, is refused.
    const std::uint64_t bound =
        std::max<std::uint64_t>(std::uint64_t(width) * height * PixelBytes(), kSmallPageBytes);
    if (stored < blockBytes || stored > bound || bandBytes > bound)
      Fail(file, "Cannot read the picture data");
    FBlock.resize(size_t(stored));
    FBand.resize(size_t(bandBytes));
  }

  const uchar* Row(uint32_t y) {
    if (y < FBandTop || y >= FBandTop + FBandRows || !FRead) ReadBand(y - y % FBandRows);
    return FBand.data() + size_t(y - FBandTop) * FWidth * PixelBytes();
  }

 private:
  int PlaneSamples() const { return FPlanes == 1 ? FSamples : 1; }
  size_t PixelBytes() const { return size_t(FSamples) * size_t(FSampleBytes); }

  void ReadBand(uint32_t top) {
    FBandTop = top;
    FRead = true;
    const uint32_t rows = std::min(FBandRows, FHeight - top);
    for (uint32_t left = 0; left < FWidth; left += FBlockWidth)
      for (int plane = 0; plane < FPlanes; ++plane) {
        if (ReadBlock(left, top, uint16_t(plane)) < 0) Fail(FFile, "Cannot read the picture data");
        Place(left, rows, plane);
      }
  }

  tmsize_t ReadBlock(uint32_t left, uint32_t top, uint16_t plane) {
    if (Tiff().TIFFIsTiled(FTiff))
      return Tiff().TIFFReadTile(FTiff, FBlock.data(), left, top, 0, plane);
    if (FPlanes == 1) return Tiff().TIFFReadScanline(FTiff, FBlock.data(), top, 0);
    return Tiff().TIFFReadEncodedStrip(FTiff, Tiff().TIFFComputeStrip(FTiff, top, plane),
                                       FBlock.data(), tmsize_t(FBlock.size()));
  }

  // Copies the block read last, whose top-left pixel is at column left of the band, into the
  // band: all its samples, or those of its plane.
  void Place(uint32_t left, uint32_t rows, int plane) {
    const uint32_t columns = std::min(FBlockWidth, FWidth - left);
    const size_t blockPixel = size_t(PlaneSamples()) * size_t(FSampleBytes);
    for (uint32_t row = 0; row < rows; ++row) {
      const uchar* in = FBlock.data() + size_t(row) * FBlockWidth * blockPixel;
      uchar* out = FBand.data() + (size_t(row) * FWidth + left) * PixelBytes();
      if (FPlanes == 1) {
        std::memcpy(out, in, columns * blockPixel);
        continue;
      }
      out += size_t(plane) * size_t(FSampleBytes);
      for (uint32_t x = 0; x < columns; ++x, in += blockPixel, out += PixelBytes())
        std::memcpy(out, in, size_t(FSampleBytes));
    }
  }

  TIFF* FTiff;
  MemoryFile& FFile;
  uint32_t FWidth, FHeight;
  int FSamples, FSampleBytes, FPlanes;
  uint32_t FBlockWidth = 0, FBandRows = 1, FBandTop = 0;
  bool FRead = false;
  std::vector<uchar> FBlock, FBand;
};

// The kind of the first extra sample, which by convention is the alpha channel.
uint16_t AlphaKind(TIFF* tiff) {
  uint16_t count = 0;
  const uint16_t* kinds = nullptr;
  if (!Tiff().TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0 || !kinds)
    return EXTRASAMPLE_UNSPECIFIED;
  return kinds[0];
}

// CMYK pixels, in place, to blue, green, red by the plain ink formula (no profile).
void InksToBgr(uchar* pixels, int count) {
  for (int i = 0; i < count; ++i, pixels += 4) {
    const int c = pixels[0], m = pixels[1], y = pixels[2], white = 255 - pixels[3];
    pixels[0] = uchar((255 - y) * white / 255);
    pixels[1] = uchar((255 - m) * white / 255);
    pixels[2] = uchar((255 - c) * white / 255);
  }
}

// The page's rows as stored, top row first: converted through the page's ICC profile when
// it has one, else by the plain ink formula; alpha from the fifth sample when it is one.
QImage ReadCmyk(TIFF* tiff, MemoryFile& file) {
  uint32_t width = 0, height = 0;
  Tiff().TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  Tiff().TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  const int samples = FieldOr(tiff, TIFFTAG_SAMPLESPERPIXEL);
  const int bytesPerSample = FieldOr(tiff, TIFFTAG_BITSPERSAMPLE) / 8;
  CheckPictureSize(width, height);
  TSampleRows rows(tiff, file, width, height, samples, bytesPerSample);
  const uint16_t alphaKind = samples > 4 ? AlphaKind(tiff) : EXTRASAMPLE_UNSPECIFIED;
  const bool alpha = alphaKind == EXTRASAMPLE_ASSOCALPHA || alphaKind == EXTRASAMPLE_UNASSALPHA;
  const TColourTransform toSrgb = TColourTransform::ToSrgb(IccProfile(tiff), TPixelLayout::Cmyk);
  QImage image = NewImage(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  const uchar* row = nullptr;
  // A sample's high byte, whatever the depth.
  const auto sample = [&](uint32_t x, int i) {
    const size_t at = (size_t(x) * samples + size_t(i)) * bytesPerSample;
    return bytesPerSample == 2 ? int(reinterpret_cast<const uint16_t*>(&row[at])[0] >> 8)
                               : int(row[at]);
  };
  std::vector<uchar> alphas(width);
  for (uint32_t y = 0; y < height; ++y) {
    row = rows.Row(y);
    uchar* out = image.scanLine(int(y));
    for (uint32_t x = 0; x < width; ++x) {
      const int a = alpha ? sample(x, 4) : 255;
      alphas[x] = uchar(a);
      // Associated alpha stores the inks multiplied by it.
      for (int i = 0; i < 4; ++i)
        out[4 * x + i] = uchar(alphaKind != EXTRASAMPLE_ASSOCALPHA ? sample(x, i)
                               : a == 0                            ? 0
                                        : std::min(255, sample(x, i) * 255 / a));
    }
    if (toSrgb)
      toSrgb.Convert(out, int(width));
    else
      InksToBgr(out, int(width));
    for (uint32_t x = 0; x < width; ++x) out[4 * x + 3] = alphas[x];
  }
  return image;
}

// libtiff's RGBA pixels hold red, green, blue, alpha in this byte order. Alpha comes
// premultiplied, except for grey pages with unassociated alpha, which libtiff passes on
// as stored. The rows come as stored (the page's own orientation requested, so libtiff
// flips nothing) and the image is converted in place to the bitmap's formats.
QImage ReadRgbaPage(TIFF* tiff, MemoryFile& file, uint16_t orientation) {
  char reason[1024] = "";
  TIFFRGBAImage reader{};
  if (!Tiff().TIFFRGBAImageOK(tiff, reason) || !Tiff().TIFFRGBAImageBegin(&reader, tiff, 1, reason))
    Fail(file, reason);
  const bool alpha = reader.alpha != 0;
  const bool grey =
      reader.photometric == PHOTOMETRIC_MINISBLACK || reader.photometric == PHOTOMETRIC_MINISWHITE;
  const bool premultiplied = !(grey && reader.alpha == EXTRASAMPLE_UNASSALPHA);
  const auto width = reader.width;
  const auto height = reader.height;
  Tiff().TIFFRGBAImageEnd(&reader);
  CheckPictureSize(width, height);
  QImage image(int(width), int(height),
               premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888);
  if (image.isNull()) throw std::bad_alloc();
  if (!Tiff().TIFFReadRGBAImageOriented(tiff, width, height,
                                        reinterpret_cast<uint32_t*>(image.bits()), orientation, 1))
    Fail(file, "Cannot read the picture data");
  image.convertTo(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  return image;
}

}  // namespace

void TTIFFGraphic::Decode(const QByteArray& data) {
  MemoryFile file{data};
  const TiffHandle tiff = OpenMemoryFile(file);
  // libtiff knows only the flips among the orientations; the quarter turns are ours.
  const uint16_t orientation = FieldOr(tiff.get(), TIFFTAG_ORIENTATION);
  QImage image = UprightImage(
      IsCmyk(tiff.get())
          ? ReadCmyk(tiff.get(), file)
          : InColoursToLoad(ReadRgbaPage(tiff.get(), file, orientation), IccProfile(tiff.get())),
      orientation);
  const bool transparent = image.format() == QImage::Format_ARGB32;
  SetImage(std::move(image), transparent);
}

namespace {

// The bitmap's pixels as the file stores them; a transparent bitmap's key colour is the
// alpha channel's clear part, as a PNG's tRNS colour is.
QImage StoredPixels(const TBitmap& bitmap) {
  if (!bitmap.Transparent()) return bitmap.Image().convertToFormat(QImage::Format_RGB888);
  QImage pixels = bitmap.Image().convertToFormat(QImage::Format_ARGB32);
  const QRgb key = ColorToRgb(bitmap.TransparentColor()) & RGB_MASK;
  for (int y = 0; y < pixels.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(pixels.scanLine(y));
    for (int x = 0; x < pixels.width(); ++x)
      row[x] = (row[x] & RGB_MASK) == key ? key : row[x] | 0xFF000000u;
  }
  return pixels.convertToFormat(QImage::Format_RGBA8888);
}

}  // namespace

QByteArray TiffFileOf(const TBitmap& bitmap) {
  const bool alpha = bitmap.Transparent();
  const QImage pixels = StoredPixels(bitmap);
  if (pixels.isNull()) throw std::bad_alloc();
  MemoryFile file{{}, true};
  {
    const TiffHandle tiff = OpenMemoryFile(file, "wm");
    const auto set = [&](uint32_t tag, auto value) {
      if (!Tiff().TIFFSetField(tiff.get(), tag, value)) Fail(file, "Cannot write a TIFF field");
    };
    set(TIFFTAG_IMAGEWIDTH, uint32_t(pixels.width()));
    set(TIFFTAG_IMAGELENGTH, uint32_t(pixels.height()));
    set(TIFFTAG_BITSPERSAMPLE, 8);
    set(TIFFTAG_SAMPLESPERPIXEL, alpha ? 4 : 3);
    set(TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    set(TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    set(TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    set(TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    set(TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // Strips of about 64 KiB, so that a reader decodes a band at a time.
    set(TIFFTAG_ROWSPERSTRIP,
        uint32_t(std::max<qsizetype>(1, 65536 / std::max<qsizetype>(1, pixels.bytesPerLine()))));
    const QByteArray& profile = bitmap.PixelProfile();
    if (!profile.isEmpty() && !Tiff().TIFFSetField(tiff.get(), TIFFTAG_ICCPROFILE,
                                                   uint32_t(profile.size()), profile.constData()))
      Fail(file, "Cannot write a TIFF field");
    if (alpha) {
      const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
      if (!Tiff().TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, 1, extra))
        Fail(file, "Cannot write a TIFF field");
    }
    for (int y = 0; y < pixels.height(); ++y)
      if (Tiff().TIFFWriteScanline(tiff.get(), const_cast<uchar*>(pixels.constScanLine(y)),
                                   uint32_t(y), 0) < 0)
        Fail(file, "Cannot encode the TIFF picture");
    if (!Tiff().TIFFFlush(tiff.get())) Fail(file, "Cannot encode the TIFF picture");
  }
  return file.data;
}
