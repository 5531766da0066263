/*
 * Decodes the primary picture of a HEIF file held in memory into a 32-bit bitmap through libheif.
 * Decode passes the results of its reading and decoding calls to Check, which throws a libheif
 * error as EInvalidGraphic. What libheif hands out goes into a unique_ptr, so a later throw still
 * frees it. The pixels are copied first, then freed of premultiplied alpha, and converted to sRGB
 * last.
 */
#include "codec_heif.h"

#include "codec_support.h"
#include "colour_profile.h"

#include <cstring>
#include <memory>

#include <libheif/heif.h>

DEFINE_GRAPHIC_CLASS(THEIFImage)

namespace {

struct ContextFreer {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleFreer {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageFreer {
  void operator()(heif_image* image) const { heif_image_release(image); }
};

void Check(const heif_error& error) {
  if (error.code != heif_error_Ok)
    throw EInvalidGraphic(QString::fromUtf8(error.message ? error.message : "damaged HEIF data"));
}

// The embedded ICC profile; empty when the picture has none or describes its colours by
// code points (nclx), which are sRGB's in practice.
QByteArray IccProfile(const heif_image_handle* handle) {
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
  if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return {};
  QByteArray profile(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)), '\0');
  // A profile that cannot be read counts as none instead of failing the whole picture.
  if (profile.isEmpty() ||
      heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
    return {};
  return profile;
}

}  // namespace

void THEIFImage::Decode(const QByteArray& data) {
  const std::unique_ptr<heif_context, ContextFreer> context(heif_context_alloc());
  if (!context) throw std::bad_alloc();
  // libheif keeps a pointer into data here, so the bytes must outlive the context.
  Check(heif_context_read_from_memory_without_copy(context.get(), data.constData(),
                                                   size_t(data.size()), nullptr));
  heif_image_handle* primary = nullptr;
  Check(heif_context_get_primary_image_handle(context.get(), &primary));
  const std::unique_ptr<heif_image_handle, HandleFreer> handle(primary);
  CheckPictureSize(heif_image_handle_get_width(primary), heif_image_handle_get_height(primary));
  const bool alpha = heif_image_handle_has_alpha_channel(primary) != 0;
  heif_image* decoded = nullptr;
  Check(heif_decode_image(primary, &decoded, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                          nullptr));
  const std::unique_ptr<heif_image, ImageFreer> pixels(decoded);
  const int width = heif_image_get_width(decoded, heif_channel_interleaved);
  const int height = heif_image_get_height(decoded, heif_channel_interleaved);
  // The decoded size is checked too, because it, not the handle's, sets the allocation and the
  // loop bounds.
  CheckPictureSize(width, height);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
  if (!plane) throw EInvalidGraphic(QStringLiteral("the HEIF picture has no pixels"));
  // The decoded rows are red, green, blue (and alpha); the bitmap's bytes are the reverse.
  QImage image = NewImage(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  const int step = alpha ? 4 : 3;
  for (int y = 0; y < height; ++y) {
    // Rows start stride bytes apart, which padding can make more than width * step: 3 RGB pixels
    // take 9 bytes, yet the stride may be 16. The ptrdiff_t keeps the product from overflowing
    // int.
    const uint8_t* in = plane + std::ptrdiff_t(y) * stride;
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x, in += step)
      out[x] = qRgba(in[0], in[1], in[2], alpha ? in[3] : 255);
  }
  // The loop stored premultiplied values unchanged, so the image is first relabelled without
  // touching its bytes; the conversion then divides the colours by alpha, making 64 at alpha 128
  // about 128.
  if (alpha && heif_image_handle_is_premultiplied_alpha(primary))
    image = image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied)
                ? image.convertToFormat(QImage::Format_ARGB32)
                : image;
  image = ConvertedToSrgb(std::move(image), IccProfile(primary));
  SetImage(std::move(image), alpha);
}
