/*
 * Turns WebP bytes into a QImage and a bitmap back into WebP bytes. Decoding reads the features
 * first, fills an image of that size either straight from the decoder or from an animation's first
 * composed frame, then passes it through the colour and orientation steps with the container's
 * profile and EXIF chunks. Encoding compresses opaque pixels and, where the bitmap has a profile,
 * wraps the result in a container that carries it. Decoder and encoder failures leave as
 * EInvalidGraphic, and the unique_ptr deleters free the library's handles on the way out.
 */
#include "codec_webp.h"

#include "codec_support.h"
#include "colour_profile.h"
#include "orientation.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <memory>

DEFINE_GRAPHIC_CLASS(TWebPImage)

namespace {

constexpr int kMaxSide = WEBP_MAX_DIMENSION;

struct DemuxFreer {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

// A chunk of the container ("ICCP", "EXIF"); empty without one.
QByteArray Chunk(WebPDemuxer* demux, const char* fourcc) {
  WebPChunkIterator chunk;
  // The 1 asks for the first chunk of that name, since libwebp counts them from 1. The iterator
  // only points at the chunk's bytes, so they are copied before it is released.
  if (!WebPDemuxGetChunk(demux, fourcc, 1, &chunk)) return {};
  QByteArray bytes(reinterpret_cast<const char*>(chunk.chunk.bytes), qsizetype(chunk.chunk.size));
  WebPDemuxReleaseChunkIterator(&chunk);
  return bytes;
}

const char* StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "not enough memory";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "a WebP feature that is not supported";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "the file is truncated";
    default:
      return "the WebP data is damaged";
  }
}

[[noreturn]] void Fail(VP8StatusCode status) {
  throw EInvalidGraphic(QString::fromLatin1(StatusText(status)));
}

// A still picture, decoded straight into the image.
void DecodeStill(const WebPData& bytes, QImage& image) {
  WebPDecoderConfig config;
  // Sets every field to its default, so it has to come before the assignments below.
  if (!WebPInitDecoderConfig(&config)) Fail(VP8_STATUS_INVALID_PARAM);
  config.output.colorspace = MODE_BGRA;
  // With external memory the decoder writes into the image's own rows, and WebPFreeDecBuffer
  // leaves those pixels alone. MODE_BGRA is the byte order of Qt's 32-bit formats on a
  // little-endian machine.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.bits();
  config.output.u.RGBA.stride = int(image.bytesPerLine());
  config.output.u.RGBA.size = size_t(image.sizeInBytes());
  const VP8StatusCode status = WebPDecode(bytes.bytes, bytes.size, &config);
  // Released before the status is looked at, because Fail throws.
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) Fail(status);
}

struct AnimationFreer {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The canvas after an animation's first frame, as a viewer shows it before playing.
void DecodeFirstFrame(const WebPData& bytes, QImage& image) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) Fail(VP8_STATUS_INVALID_PARAM);
  options.color_mode = MODE_BGRA;
  options.use_threads = 0;
  const std::unique_ptr<WebPAnimDecoder, AnimationFreer> decoder(
      WebPAnimDecoderNew(&bytes, &options));
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!decoder || !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp))
    Fail(VP8_STATUS_BITSTREAM_ERROR);
  // The canvas belongs to the decoder and dies with it, so its rows are copied out here. They are
  // packed at four bytes a pixel: at a width of 100, row 3 starts at byte 1200.
  const qsizetype rowBytes = qsizetype(image.width()) * 4;
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(image.scanLine(y), canvas + y * rowBytes, size_t(rowBytes));
}

struct MuxFreer {
  void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

// The encoded still with the ICC profile added as its ICCP chunk; unchanged without one.
QByteArray WithProfile(const WebPData& still, const QByteArray& profile) {
  if (profile.isEmpty())
    return QByteArray(reinterpret_cast<const char*>(still.bytes), qsizetype(still.size));
  // The 0 here and in WebPMuxSetChunk makes the mux borrow the bytes instead of copying them, so
  // still and profile must outlive the assembly.
  const std::unique_ptr<WebPMux, MuxFreer> mux(WebPMuxCreate(&still, 0));
  const WebPData chunk{reinterpret_cast<const uint8_t*>(profile.constData()),
                       size_t(profile.size())};
  WebPData assembled{};
  if (!mux || WebPMuxSetChunk(mux.get(), "ICCP", &chunk, 0) != WEBP_MUX_OK ||
      WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK)
    throw EInvalidGraphic(QStringLiteral("the WebP encoder failed to add the colour profile"));
  QByteArray file(reinterpret_cast<const char*>(assembled.bytes), qsizetype(assembled.size));
  WebPDataClear(&assembled);
  return file;
}

}  // namespace

void TWebPImage::DecodeFile(const QByteArray& data) {
  const WebPData bytes{reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())};
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(bytes.bytes, bytes.size, &features);
  if (status != VP8_STATUS_OK) Fail(status);
  const std::unique_ptr<WebPDemuxer, DemuxFreer> demux(WebPDemux(&bytes));
  if (!demux) Fail(VP8_STATUS_BITSTREAM_ERROR);
  // The size is checked before an image of it is asked for. For an animation it is the canvas
  // size, which DecodeFirstFrame relies on when it copies whole rows.
  CheckPictureSize(features.width, features.height);
  QImage image = NewImage(features.width, features.height,
                          features.has_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (features.has_animation)
    DecodeFirstFrame(bytes, image);
  else
    DecodeStill(bytes, image);
  image = InColoursToLoad(std::move(image), Chunk(demux.get(), "ICCP"));
  image = UprightImage(image, ExifOrientation(Chunk(demux.get(), "EXIF")));
  const bool transparent = image.format() == QImage::Format_ARGB32;
  SetImage(std::move(image), transparent);
}

void TWebPImage::Encode(const TBitmap& source, int quality) {
  CheckEncodable(source, kMaxSide);
  const QImage pixels = source.Image().convertToFormat(QImage::Format_RGB32);
  uint8_t* output = nullptr;
  // The fourth byte of every pixel is 255, so the encoder writes no alpha.
  const size_t size = WebPEncodeBGRA(pixels.constBits(), pixels.width(), pixels.height(),
                                     int(pixels.bytesPerLine()), float(quality), &output);
  // Takes ownership before the size check, so the buffer is freed when this throws and when
  // WithProfile does. WithProfile returns its own copy of the bytes.
  const std::unique_ptr<uint8_t, void (*)(void*)> owned(output, WebPFree);
  if (size == 0) throw EInvalidGraphic(QStringLiteral("the WebP encoder failed"));
  SetData(WithProfile({output, size}, source.PixelProfile()));
  // The image kept is the one given to the encoder, not the lossy result decoded again.
  SetImage(pixels, false);
}
