/*
 * Decodes JP2 files and bare code streams to 8-bit pixels and encodes bitmaps the other way, in
 * memory through OpenJPEG. Decoding picks the codec from the first bytes, reads the header, checks
 * layout and memory need, and only then decodes the samples, which ToArgb turns into pixels.
 * Encoding splits the bitmap into component planes and collects the output in a byte array. The
 * codec and the stream keep plain pointers to the error list and the MemoryStream, so both are
 * declared before the handles that use them and outlive them.
 */
#include "codec_jpeg2000.h"

#include "codec_support.h"

#include <QThread>

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

DEFINE_GRAPHIC_CLASS(TJpeg2000Bitmap)

namespace {

// The codec and stream handles are the same pointer type, hence one deleter each.
struct CodecDeleter {
  void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
  void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// The library's error messages, collected instead of printed; warnings and notes are
// dropped (a warning alone does not make a picture unreadable).
void CollectMessage(const char* message, void* messages) {
  static_cast<QStringList*>(messages)->append(QString::fromUtf8(message).trimmed());
}
void DropMessage(const char*, void*) {}

// The codec keeps the address of the list, so errors must live as long as the codec. Installed
// before set-up, so that messages from the set-up are collected too.
void InstallHandlers(opj_codec_t* codec, QStringList& errors) {
  opj_set_error_handler(codec, CollectMessage, &errors);
  opj_set_warning_handler(codec, DropMessage, nullptr);
  opj_set_info_handler(codec, DropMessage, nullptr);
}

// Both callers do this after the codec is set up and before any header or picture data is
// processed. The result is ignored: a refusal costs speed, not the picture.
void UseAllCores(opj_codec_t* codec) { opj_codec_set_threads(codec, QThread::idealThreadCount()); }

// The library's messages go in brackets after the reason, as in "Invalid JPEG 2000 data: the
// header is damaged (first; second)"; without messages the brackets are left out.
[[noreturn]] void ThrowInvalid(const QString& what, const QStringList& errors) {
  QString text = QStringLiteral("Invalid JPEG 2000 data: %1").arg(what);
  if (!errors.isEmpty()) text += QStringLiteral(" (%1)").arg(errors.join(QStringLiteral("; ")));
  throw EInvalidGraphic(text);
}

// A byte buffer that the codec reads from or writes to through its stream callbacks.
struct MemoryStream {
  QByteArray* Bytes;
  qsizetype Position = 0;
};

// Hands over what is left when less than count remains: with 10 bytes left and 64 asked for, it
// copies 10 and returns 10. The end of the data is reported as -1, the value OpenJPEG takes for
// end of stream.
OPJ_SIZE_T ReadStream(void* buffer, OPJ_SIZE_T count, void* user) {
  auto& stream = *static_cast<MemoryStream*>(user);
  const qsizetype available = stream.Bytes->size() - stream.Position;
  if (available <= 0) return OPJ_SIZE_T(-1);
  const qsizetype n = std::min<qsizetype>(available, qsizetype(count));
  std::memcpy(buffer, stream.Bytes->constData() + stream.Position, size_t(n));
  stream.Position += n;
  return OPJ_SIZE_T(n);
}

OPJ_SIZE_T WriteStream(void* buffer, OPJ_SIZE_T count, void* user) {
  auto& stream = *static_cast<MemoryStream*>(user);
  // The buffer grows only when the write ends past it. After a seek back, 8 bytes written at
  // position 4 of a 20-byte buffer replace bytes 4 to 11 and the size stays 20.
  const qsizetype end = stream.Position + qsizetype(count);
  if (end > stream.Bytes->size()) stream.Bytes->resize(end);
  std::memcpy(stream.Bytes->data() + stream.Position, buffer, count);
  stream.Position = end;
  return count;
}

// Reading skips only within the data; writing may skip past its end (the gap is zeros).
OPJ_OFF_T SkipInput(OPJ_OFF_T count, void* user) {
  auto& stream = *static_cast<MemoryStream*>(user);
  // A skip past either end stops there and reports the distance really moved: from 90 of 100
  // bytes, a skip of 30 returns 10. Only a skip that cannot move at all returns -1.
  const qsizetype target = std::clamp<qsizetype>(stream.Position + count, 0, stream.Bytes->size());
  const OPJ_OFF_T skipped = target - stream.Position;
  stream.Position = target;
  return skipped == 0 && count != 0 ? -1 : skipped;
}

OPJ_OFF_T SkipOutput(OPJ_OFF_T count, void* user) {
  auto& stream = *static_cast<MemoryStream*>(user);
  const qsizetype target = stream.Position + count;
  // A target before the start is refused with the position unchanged.
  if (target < 0) return -1;
  if (target > stream.Bytes->size()) stream.Bytes->resize(target, '\0');
  stream.Position = target;
  return count;
}

// Serves reading and writing alike. The position just past the last byte is allowed, so that
// writing can go on at the end; unlike SkipOutput, a seek does not enlarge the buffer.
OPJ_BOOL SeekStream(OPJ_OFF_T position, void* user) {
  auto& stream = *static_cast<MemoryStream*>(user);
  if (position < 0 || position > stream.Bytes->size()) return OPJ_FALSE;
  stream.Position = position;
  return OPJ_TRUE;
}

StreamPtr OpenStream(MemoryStream& memory, bool input) {
  StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE));
  if (!stream) throw EInvalidOperation(QStringLiteral("Out of memory"));
  // The stream refers to memory without owning it (hence no free function), so memory must outlive
  // the returned stream.
  opj_stream_set_user_data(stream.get(), &memory, nullptr);
  opj_stream_set_seek_function(stream.get(), SeekStream);
  if (input) {
    // OpenJPEG works out from this length how many bytes are left to read.
    opj_stream_set_user_data_length(stream.get(), OPJ_UINT64(memory.Bytes->size()));
    opj_stream_set_read_function(stream.get(), ReadStream);
    opj_stream_set_skip_function(stream.get(), SkipInput);
  } else {
    opj_stream_set_write_function(stream.get(), WriteStream);
    opj_stream_set_skip_function(stream.get(), SkipOutput);
  }
  return stream;
}

// The explicit lengths 12 and 4 matter: the first signature starts with zero bytes, at which a
// length taken from the text would stop.
OPJ_CODEC_FORMAT DetectFormat(const QByteArray& data) {
  static const QByteArray jp2Signature("\x00\x00\x00\x0C\x6A\x50\x20\x20\x0D\x0A\x87\x0A", 12);
  static const QByteArray codeStreamStart("\xFF\x4F\xFF\x51", 4);
  if (data.startsWith(jp2Signature)) return OPJ_CODEC_JP2;
  if (data.startsWith(codeStreamStart)) return OPJ_CODEC_J2K;
  throw EInvalidGraphic(
      QStringLiteral("Invalid JPEG 2000 data: neither a JP2 file nor a code stream"));
}

// With no colour space named, a full-size first component and a second one with steps of 2 x 2
// count as YCbCr. Without subsampling nothing tells the two apart, and the picture is taken as
// RGB.
bool IsYcc(const opj_image_t& image) {
  if (image.color_space == OPJ_CLRSPC_SYCC) return true;
  // A bare code stream names no colour space; subsampled chroma means YCbCr.
  const bool unnamed =
      image.color_space == OPJ_CLRSPC_UNKNOWN || image.color_space == OPJ_CLRSPC_UNSPECIFIED;
  return unnamed && image.numcomps >= 3 && image.comps[0].dx == 1 && image.comps[0].dy == 1 &&
         (image.comps[1].dx > 1 || image.comps[1].dy > 1);
}

// Rejects what this reader cannot show before the pixels are decoded.
void CheckLayout(const opj_image_t& image) {
  // The corners are unsigned, so their order is checked before anything subtracts them; a reversed
  // pair would wrap to a huge size.
  if (image.x1 <= image.x0 || image.y1 <= image.y0)
    throw EInvalidGraphic(QStringLiteral("Invalid JPEG 2000 data: the picture has no area"));
  CheckPictureSize(std::int64_t(image.x1) - image.x0, std::int64_t(image.y1) - image.y0);
  if (image.numcomps < 1 || image.numcomps > 4)
    throw EInvalidGraphic(
        QStringLiteral("Unsupported JPEG 2000 picture: %1 components (1 to 4 are read)")
            .arg(image.numcomps));
  if (image.color_space == OPJ_CLRSPC_CMYK || image.color_space == OPJ_CLRSPC_EYCC)
    throw EInvalidGraphic(
        QStringLiteral("Unsupported JPEG 2000 picture: CMYK and e-YCC colours are not read"));
  // ComponentReader relies on these ranges: it shifts by prec - 1 and divides by dx and dy. The
  // 31-bit limit also keeps unsigned samples within the library's signed 32-bit integers.
  for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
    const opj_image_comp_t& comp = image.comps[c];
    if (comp.prec < 1 || comp.prec > 31 || comp.dx < 1 || comp.dy < 1)
      throw EInvalidGraphic(
          QStringLiteral("Invalid JPEG 2000 data: component %1 has %2 bits and sampling %3 x %4")
              .arg(c)
              .arg(comp.prec)
              .arg(comp.dx)
              .arg(comp.dy));
  }
}

// What OpenJPEG takes to decode the picture at most: 32-bit samples of every component over
// the whole picture, and the tile it works on once more, which measured about 5.3 bytes a
// sample for a picture of one tile.
std::int64_t DecoderBytes(opj_codec_t* codec, const opj_image_t& image) {
  opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
  const std::int64_t width = std::int64_t(image.x1) - image.x0,
                     height = std::int64_t(image.y1) - image.y0;
  // The nominal tile size may exceed the picture, so it is cut to the picture's size.
  const std::int64_t tileWidth = info ? std::min<std::int64_t>(info->tdx, width) : width,
                     tileHeight = info ? std::min<std::int64_t>(info->tdy, height) : height;
  opj_destroy_cstr_info(&info);
  // Subsampled extents round up: 5 columns at a step of 2 need 3 samples.
  const auto samples = [](std::int64_t extent, OPJ_UINT32 step) {
    return (extent + step - 1) / step;
  };
  std::int64_t bytes = 0;
  for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
    const opj_image_comp_t& comp = image.comps[c];
    // A picture of one tile comes to 6 bytes a sample, a little above the measured figure: 1000 x
    // 1000 pixels with 3 full-size components give 18,000,000 bytes.
    bytes += 4 * samples(width, comp.dx) * samples(height, comp.dy) +
             2 * samples(tileWidth, comp.dx) * samples(tileHeight, comp.dy);
  }
  return bytes;
}

// One decoded component read as 8-bit samples on the picture's grid: signed samples are
// offset to unsigned, other precisions scaled to 0..255, subsampled ones repeated.
class ComponentReader {
 public:
  // Keeps a reference to the component and reads its samples in place, so the image must outlive
  // the reader. For signed 8-bit samples FOffset is 128 and FMax 255, which moves -128..127 to
  // 0..255.
  ComponentReader(const opj_image_t& image, const opj_image_comp_t& comp)
      : FComp(comp),
        FOffset(comp.sgnd ? std::int64_t(1) << (comp.prec - 1) : 0),
        FMax((std::int64_t(1) << comp.prec) - 1),
        FColumns(image.x1 - image.x0) {
    // SampleIndex clamps to count - 1 and so needs at least one column and one row.
    if (!comp.data || comp.w == 0 || comp.h == 0)
      throw EInvalidGraphic(QStringLiteral("Invalid JPEG 2000 data: a component has no samples"));
    // The column lookup is the same for each row, so it is worked out once here and At needs no
    // division to find its sample.
    for (size_t x = 0; x < FColumns.size(); ++x)
      FColumns[x] = SampleIndex(image.x0 + OPJ_UINT32(x), comp.dx, comp.x0, comp.w);
    FRowOrigin = image.y0;
  }

  // The samples of picture row y.
  const OPJ_INT32* Row(int y) const {
    return FComp.data +
           size_t(SampleIndex(FRowOrigin + OPJ_UINT32(y), FComp.dy, FComp.y0, FComp.h)) * FComp.w;
  }
  uchar At(const OPJ_INT32* row, int x) const {
    // Clamped before scaling, then rounded to the nearest: a 12-bit 2048 gives (2048 * 255 + 2047)
    // / 4095 = 128, and a 1-bit 1 gives 255. The 64-bit type is needed because a 31-bit sample
    // times 255 overflows 32 bits.
    const std::int64_t value =
        std::clamp<std::int64_t>(row[FColumns[size_t(x)]] + FOffset, 0, FMax);
    return FMax == 255 ? uchar(value) : uchar((value * 255 + FMax / 2) / FMax);
  }

 private:
  // Maps a grid position to a sample: with step 2 and first 0, positions 0 and 1 share sample 0,
  // and 2 and 3 share sample 1. The clamp covers the edges: a picture starting at 1 with step 2
  // may have first 1, where 1 / 2 - 1 = -1 becomes 0.
  static OPJ_UINT32 SampleIndex(OPJ_UINT32 grid, OPJ_UINT32 step, OPJ_UINT32 first,
                                OPJ_UINT32 count) {
    const std::int64_t index = std::int64_t(grid / step) - first;
    return OPJ_UINT32(std::clamp<std::int64_t>(index, 0, std::int64_t(count) - 1));
  }

  const opj_image_comp_t& FComp;
  std::int64_t FOffset;
  std::int64_t FMax;
  std::vector<OPJ_UINT32> FColumns;
  OPJ_UINT32 FRowOrigin = 0;
};

uchar ClampByte(double value) { return uchar(std::clamp(std::lround(value), 0L, 255L)); }

// Full-range YCbCr with chroma centred on 128, where cb = cr = 128 gives a grey of level y. For
// example y 100, cb 128, cr 228 gives red 240, green 29, blue 100.
QRgb YccToRgb(int y, int cb, int cr, int alpha) {
  return qRgba(ClampByte(y + 1.402 * (cr - 128)),
               ClampByte(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128)),
               ClampByte(y + 1.772 * (cb - 128)), alpha);
}

// The decoded components as ARGB pixels; returns whether any pixel is not opaque.
bool ToArgb(const opj_image_t& image, QImage& pixels) {
  std::vector<ComponentReader> components;
  for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) components.emplace_back(image, image.comps[c]);
  // The component count alone decides the roles: 1 is grey, 2 grey with alpha, 3 colour, 4 colour
  // with alpha. Alpha is taken from the last component.
  const bool colour = image.numcomps >= 3;
  const bool alpha = image.numcomps == 2 || image.numcomps == 4;
  const bool ycc = IsYcc(image);
  bool translucent = false;
  std::vector<const OPJ_INT32*> rows(components.size());
  for (int y = 0; y < pixels.height(); ++y) {
    for (size_t c = 0; c < components.size(); ++c) rows[c] = components[c].Row(y);
    auto* out = reinterpret_cast<QRgb*>(pixels.scanLine(y));
    for (int x = 0; x < pixels.width(); ++x) {
      auto sample = [&](size_t c) { return components[c].At(rows[c], x); };
      const int a = alpha ? sample(components.size() - 1) : 255;
      translucent |= a != 255;
      if (!colour)
        out[x] = qRgba(sample(0), sample(0), sample(0), a);
      else if (ycc)
        out[x] = YccToRgb(sample(0), sample(1), sample(2), a);
      else
        out[x] = qRgba(sample(0), sample(1), sample(2), a);
    }
  }
  return translucent;
}

// A smallest side of 5 gives 3 levels (5 >> 2 is 1, 5 >> 3 is 0), a side of 1 gives one level, and
// from 32 up the limit of 6 applies.
int ResolutionsFor(int width, int height) {
  // Each further resolution halves the smallest side; the codec rejects more levels than
  // the picture can be halved.
  int levels = 1;
  while (levels < 6 && (std::min(width, height) >> levels) > 0) ++levels;
  return levels;
}

ImagePtr ImageFromBitmap(const TBitmap& source) {
  const bool fourComponents = source.PixelFormat() == pf32bit || source.PixelFormat() == pfDevice;
  // An image already in Format_RGB32 passes through with its fourth bytes untouched, which is what
  // the fourth component is filled from below.
  const QImage pixels = source.Image().convertToFormat(QImage::Format_RGB32);
  if (pixels.isNull()) throw EInvalidOperation(QStringLiteral("Out of memory"));
  const OPJ_UINT32 count = fourComponents ? 4 : 3;
  opj_image_cmptparm_t parameters[4];
  std::memset(parameters, 0, sizeof parameters);
  for (OPJ_UINT32 c = 0; c < count; ++c) {
    parameters[c].dx = parameters[c].dy = 1;
    parameters[c].w = OPJ_UINT32(pixels.width());
    parameters[c].h = OPJ_UINT32(pixels.height());
    parameters[c].prec = 8;
    parameters[c].sgnd = 0;
  }
  ImagePtr image(opj_image_create(count, parameters, OPJ_CLRSPC_SRGB));
  if (!image)
    throw EInvalidOperation(QStringLiteral("Failed to create JPEG 2000 image struct for saving"));
  image->x0 = image->y0 = 0;
  image->x1 = OPJ_UINT32(pixels.width());
  image->y1 = OPJ_UINT32(pixels.height());
  // Marks the fourth component as opacity, so that it is not taken for a further colour.
  if (fourComponents) image->comps[3].alpha = 1;
  // These are copies of the data pointers, advanced by one sample per pixel. The image's own
  // pointers must stay at the start of each plane, because the library encodes from them and frees
  // them.
  OPJ_INT32* planes[4] = {};
  for (OPJ_UINT32 c = 0; c < count; ++c) planes[c] = image->comps[c].data;
  for (int y = 0; y < pixels.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    for (int x = 0; x < pixels.width(); ++x) {
      *planes[0]++ = qRed(row[x]);
      *planes[1]++ = qGreen(row[x]);
      *planes[2]++ = qBlue(row[x]);
      if (fourComponents) *planes[3]++ = OPJ_INT32(row[x] >> 24);  // the raw fourth byte
    }
  }
  return image;
}

// The image starts at 0,0, so x1 and y1 are its width and height. The quality counts only for
// lossy encoding.
opj_cparameters_t EncoderParameters(const opj_image_t& image, bool lossless, int quality) {
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.numresolution = ResolutionsFor(int(image.x1), int(image.y1));
  // The colour transform mixes the first three components for better compression; a fourth is
  // coded by itself.
  parameters.tcp_mct = image.numcomps >= 3 ? 1 : 0;
  if (lossless) {
    parameters.irreversible = 0;  // 5/3 wavelet, every bit kept
    parameters.cp_disto_alloc = 1;
    // A rate of 0 sets no size limit, so no coded bits are cut off.
    parameters.tcp_rates[0] = 0;
  } else {
    parameters.irreversible = 1;  // 9/7 wavelet, one layer cut at the aimed PSNR
    parameters.cp_fixed_quality = 1;
    parameters.tcp_distoratio[0] = TJpeg2000Bitmap::QualityToPsnr(quality);
  }
  return parameters;
}

[[noreturn]] void ThrowEncoding(const QStringList& errors) {
  QString text = QStringLiteral("JPEG 2000 image encoding failed");
  if (!errors.isEmpty()) text += QStringLiteral(": %1").arg(errors.join(QStringLiteral("; ")));
  throw EInvalidOperation(text);
}

}  // namespace

// Values outside 1 to 100 count as the nearer end: 0 gives 20.25 dB and 150 gives 45 dB.
float TJpeg2000Bitmap::QualityToPsnr(int quality) {
  // Linear from 20 dB (quality 1, blocky) to 45 dB (quality 100, hard to tell from the
  // source); quality 90 aims at 42.5 dB.
  return 20.0f + 0.25f * float(std::clamp(quality, 1, 100));
}

void TJpeg2000Bitmap::DecodeFile(const QByteArray& data) {
  const OPJ_CODEC_FORMAT format = DetectFormat(data);
  QStringList errors;
  CodecPtr codec(opj_create_decompress(format));
  if (!codec) throw EInvalidGraphic(QStringLiteral("not enough memory"));
  InstallHandlers(codec.get(), errors);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters)) ThrowInvalid("decoder set-up failed", errors);
  opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);  // a cut stream is an error, not grey
  UseAllCores(codec.get());

  // The stream wants a non-const pointer. The copy shares the bytes of data, and ReadStream only
  // uses constData, so nothing is duplicated.
  QByteArray bytes = data;
  MemoryStream memory{&bytes};
  StreamPtr stream = OpenStream(memory, true);
  opj_image_t* header = nullptr;
  if (!opj_read_header(stream.get(), codec.get(), &header))
    ThrowInvalid("the header is damaged", errors);
  // Owned from here on, so that the checks below can throw without leaking it.
  ImagePtr image(header);
  CheckLayout(*image);
  // Has to come before opj_decode, which allocates the sample memory; the header alone is enough
  // for the estimate.
  CheckDecoderBytes("OpenJPEG", image->x1 - image->x0, image->y1 - image->y0,
                    DecoderBytes(codec.get(), *image));
  if (!opj_decode(codec.get(), stream.get(), image.get()) ||
      !opj_end_decompress(codec.get(), stream.get()))
    ThrowInvalid("the picture data is damaged or cut short", errors);

  QImage pixels = NewImage(image->x1 - image->x0, image->y1 - image->y0, QImage::Format_ARGB32);
  const bool translucent = ToArgb(*image, pixels);
  // Each alpha byte is 255 here, as Format_RGB32 expects, so the format can change without
  // touching the pixels.
  if (!translucent) pixels.reinterpretAsFormat(QImage::Format_RGB32);
  SetImage(std::move(pixels), translucent);
}

void TJpeg2000Bitmap::Encode(const TBitmap& source, bool lossless, int quality, bool codeStream) {
  CheckEncodable(source);
  ImagePtr image = ImageFromBitmap(source);
  opj_cparameters_t parameters = EncoderParameters(*image, lossless, quality);
  QStringList errors;
  CodecPtr codec(opj_create_compress(codeStream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
  // No handler is installed yet, so the list is empty and the message has no details.
  if (!codec) ThrowEncoding(errors);
  InstallHandlers(codec.get(), errors);
  if (!opj_setup_encoder(codec.get(), &parameters, image.get())) ThrowEncoding(errors);
  UseAllCores(codec.get());

  QByteArray bytes;
  MemoryStream memory{&bytes};
  StreamPtr stream = OpenStream(memory, false);
  if (!opj_start_compress(codec.get(), image.get(), stream.get()) ||
      !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get()))
    ThrowEncoding(errors);
  stream.reset();  // hands over what the stream still buffers
  // Reached only when all steps succeeded; an encoder failure throws before the object's data is
  // replaced.
  SetData(bytes);
  // The picture comes from the source, not from the encoded bytes, so losses of a lossy encoding
  // do not show in it. It counts as opaque even when a fourth component was written.
  SetImage(source.Image().convertToFormat(QImage::Format_RGB32), false);
}
