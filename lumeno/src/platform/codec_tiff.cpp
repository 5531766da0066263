#include "codec_tiff.h"

#include "codec_support.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <tiffio.h>

DEFINE_GRAPHIC_CLASS(TTIFFGraphic)

namespace {

// The file's bytes as libtiff's client file: read and seek within the array, never
// past its end; writing is refused.
struct MemoryFile {
  const QByteArray& data;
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

tmsize_t WriteFile(thandle_t, void*, tmsize_t) { return -1; }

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
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFreer {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

[[noreturn]] void Fail(const MemoryFile& file, const char* fallback) {
  throw EInvalidGraphic(QString::fromLocal8Bit(file.message[0] ? file.message : fallback));
}

TiffHandle OpenMemoryFile(MemoryFile& file) {
  std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
  if (!options) throw std::bad_alloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepFirstError, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, &file);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), MaxSingleAllocation);
  // "m": no memory mapping, every read goes through ReadFile.
  TiffHandle tiff(TIFFClientOpenExt("TIFF", "rm", &file, ReadFile, WriteFile, SeekFile, CloseFile,
                                    FileSize, MapNothing, UnmapNothing, options.get()));
  if (!tiff) Fail(file, "Not a TIFF file");
  return tiff;
}

// libtiff's RGBA reader takes CMYK only at 8 bits a sample; 16-bit CMYK pages, as print
// work keeps them, are read here row by row from the high byte of each sample.
bool IsWideCmyk(TIFF* tiff) {
  uint16_t photometric = 0, bits = 0, samples = 0, planar = 0, inks = 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
  return TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) &&
         photometric == PHOTOMETRIC_SEPARATED && bits == 16 && samples >= 4 &&
         planar == PLANARCONFIG_CONTIG && inks == INKSET_CMYK && !TIFFIsTiled(tiff);
}

QImage ReadWideCmyk(TIFF* tiff, MemoryFile& file) {
  uint32_t width = 0, height = 0;
  uint16_t samples = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  CheckPictureSize(width, height);
  if (TIFFScanlineSize64(tiff) < std::uint64_t(width) * samples * 2)
    Fail(file, "Cannot read the picture data");
  QImage image = NewImage(width, height, QImage::Format_RGB32);
  std::vector<uint16_t> row(size_t(TIFFScanlineSize64(tiff) + 1) / 2);
  for (uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) Fail(file, "Cannot read the picture data");
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
    for (uint32_t x = 0; x < width; ++x) {
      const uint16_t* ink = &row[size_t(x) * samples];
      const int white = 255 - (ink[3] >> 8);
      const auto channel = [&](int i) { return (255 - (ink[i] >> 8)) * white / 255; };
      out[x] = qRgb(channel(0), channel(1), channel(2));
    }
  }
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
  const bool rightToLeft =
      orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT;
  const bool bottomUp = orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_BOTRIGHT;
  return rightToLeft || bottomUp ? image.mirrored(rightToLeft, bottomUp) : image;
}

// libtiff's RGBA pixels hold red, green, blue, alpha in this byte order. Alpha comes
// premultiplied, except for grey pages with unassociated alpha, which libtiff passes on
// as stored. The image is converted in place to the bitmap's formats.
QImage ReadFirstPage(TIFF* tiff, MemoryFile& file) {
  char reason[1024] = "";
  TIFFRGBAImage reader{};
  if (!TIFFRGBAImageOK(tiff, reason) || !TIFFRGBAImageBegin(&reader, tiff, 1, reason))
    Fail(file, reason);
  const bool alpha = reader.alpha != 0;
  const bool grey =
      reader.photometric == PHOTOMETRIC_MINISBLACK || reader.photometric == PHOTOMETRIC_MINISWHITE;
  const bool premultiplied = !(grey && reader.alpha == EXTRASAMPLE_UNASSALPHA);
  const auto width = reader.width;
  const auto height = reader.height;
  TIFFRGBAImageEnd(&reader);
  CheckPictureSize(width, height);
  QImage image(int(width), int(height),
               premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888);
  if (image.isNull()) throw std::bad_alloc();
  if (!TIFFReadRGBAImageOriented(tiff, width, height, reinterpret_cast<uint32_t*>(image.bits()),
                                 ORIENTATION_TOPLEFT, 1))
    Fail(file, "Cannot read the picture data");
  image.convertTo(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  return image;
}

}  // namespace

void TTIFFGraphic::Decode(const QByteArray& data) {
  MemoryFile file{data};
  const TiffHandle tiff = OpenMemoryFile(file);
  QImage image =
      IsWideCmyk(tiff.get()) ? ReadWideCmyk(tiff.get(), file) : ReadFirstPage(tiff.get(), file);
  const bool transparent = image.format() == QImage::Format_ARGB32;
  SetImage(std::move(image), transparent);
}
