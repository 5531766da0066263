#include "codec_heif.h"

#include "codec_support.h"
#include "colour_profile.h"
#include "file_head.h"
#include "file_name.h"
#include "heif_composition.h"
#include "loaded_library.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

DEFINE_GRAPHIC_CLASS(THEIFImage)

namespace {

#define HEIF_FUNCTIONS(X)                             \
  X(heif_context_alloc)                               \
  X(heif_context_free)                                \
  X(heif_context_get_primary_image_handle)            \
  X(heif_context_read_from_file)                      \
  X(heif_context_read_from_memory_without_copy)       \
  X(heif_decode_image)                                \
  X(heif_image_get_height)                            \
  X(heif_image_get_plane_readonly)                    \
  X(heif_image_get_width)                             \
  X(heif_image_handle_get_color_profile_type)         \
  X(heif_image_handle_get_height)                     \
  X(heif_image_handle_get_list_of_metadata_block_IDs) \
  X(heif_image_handle_get_metadata)                   \
  X(heif_image_handle_get_metadata_content_type)      \
  X(heif_image_handle_get_metadata_size)              \
  X(heif_image_handle_get_nclx_color_profile)         \
  X(heif_image_handle_get_number_of_metadata_blocks)  \
  X(heif_image_handle_get_raw_color_profile)          \
  X(heif_image_handle_get_raw_color_profile_size)     \
  X(heif_image_handle_get_width)                      \
  X(heif_image_handle_has_alpha_channel)              \
  X(heif_image_handle_is_premultiplied_alpha)         \
  X(heif_image_handle_release)                        \
  X(heif_image_release)                               \
  X(heif_nclx_color_profile_free)

struct THeifFunctions {
  HEIF_FUNCTIONS(LUMENO_FUNCTION)
};

// libheif and the decoders it brings (libde265, x265, aom, dav1d) would take a fifth of the
// start of every run: they are opened when the first HEIF file is read.
const THeifFunctions& Heif() {
  return FunctionTable<THeifFunctions>(LUMENO_HEIF_LIBRARY, "reading HEIF pictures",
                                       [](const TLoadedLibrary& library, THeifFunctions& table) {
                                         HEIF_FUNCTIONS(LUMENO_FIND_FUNCTION)
                                       });
}

// Whether the file is an ISO base media file, the only kind that libheif reads: one that
// begins with its file type box.
bool IsIsoMediaFile(const QString& fileName) { return FileHead(fileName, 8).mid(4) == "ftyp"; }

struct ContextFreer {
  void operator()(heif_context* context) const { Heif().heif_context_free(context); }
};
struct HandleFreer {
  void operator()(heif_image_handle* handle) const { Heif().heif_image_handle_release(handle); }
};
struct ImageFreer {
  void operator()(heif_image* image) const { Heif().heif_image_release(image); }
};

void Check(const heif_error& error) {
  if (error.code != heif_error_Ok)
    throw EInvalidGraphic(QString::fromUtf8(error.message ? error.message : "damaged HEIF data"));
}

struct NclxFreer {
  void operator()(heif_color_profile_nclx* nclx) const {
    Heif().heif_nclx_color_profile_free(nclx);
  }
};

// The curve of a transfer code point; nothing for the curves left as stored (PQ and HLG,
// which need tone mapping, the logarithmic and the rarer ones). Unspecified is taken as sRGB's.
std::optional<TTransferCurve> TransferCurve(heif_transfer_characteristics transfer) {
  switch (transfer) {
    case heif_transfer_characteristic_IEC_61966_2_1:
    case heif_transfer_characteristic_unspecified:
      return TTransferCurve::Srgb;
    case heif_transfer_characteristic_ITU_R_BT_709_5:
    case heif_transfer_characteristic_ITU_R_BT_601_6:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit:
      return TTransferCurve::Bt709;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_M:
      return TTransferCurve::Gamma22;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G:
      return TTransferCurve::Gamma28;
    case heif_transfer_characteristic_linear:
      return TTransferCurve::Linear;
    default:
      return std::nullopt;
  }
}

// A profile of the colour space that nclx code points give, when it is not sRGB's: BT.709's
// primaries with sRGB's or BT.709's curve are what a screen shows as they are. libheif gives
// the chromaticities of the primaries' code point.
QByteArray NclxProfile(const heif_image_handle* handle) {
  heif_color_profile_nclx* read = nullptr;
  const heif_error error = Heif().heif_image_handle_get_nclx_color_profile(handle, &read);
  // libheif hands over the profile it made also when it then refuses the code points.
  const std::unique_ptr<heif_color_profile_nclx, NclxFreer> nclx(read);
  if (error.code != heif_error_Ok || !nclx) return {};
  const std::optional<TTransferCurve> curve = TransferCurve(nclx->transfer_characteristics);
  const bool bt709 = nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
                     nclx->color_primaries == heif_color_primaries_unspecified;
  if (!curve || (bt709 && (*curve == TTransferCurve::Srgb || *curve == TTransferCurve::Bt709)))
    return {};
  return RgbProfile(
      {nclx->color_primary_red_x, nclx->color_primary_red_y, nclx->color_primary_green_x,
       nclx->color_primary_green_y, nclx->color_primary_blue_x, nclx->color_primary_blue_y,
       nclx->color_primary_white_x, nclx->color_primary_white_y},
      *curve);
}

// The profile that the picture's colours are converted to sRGB by: the embedded ICC profile,
// else one built from nclx code points; empty for pictures to be shown as stored.
QByteArray ColourProfile(const heif_image_handle* handle) {
  const heif_color_profile_type type = Heif().heif_image_handle_get_color_profile_type(handle);
  if (type == heif_color_profile_type_nclx) return NclxProfile(handle);
  if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return {};
  QByteArray profile(qsizetype(Heif().heif_image_handle_get_raw_color_profile_size(handle)), '\0');
  if (profile.isEmpty() ||
      Heif().heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
    return {};
  return profile;
}

// The first metadata block of the item type ("Exif", or "mime" with XMP's content type)
// attached to the picture, as the file stores it; empty when there is none. One block each
// is taken: two TIFF structures or two XMP packets do not join into one.
QByteArray FirstMetadataBlock(const heif_image_handle* handle, const char* type,
                              const char* contentType) {
  const int count = Heif().heif_image_handle_get_number_of_metadata_blocks(handle, type);
  if (count <= 0) return {};
  std::vector<heif_item_id> ids(static_cast<size_t>(count));
  const int listed =
      Heif().heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count);
  for (int i = 0; i < listed; ++i) {
    const heif_item_id id = ids[size_t(i)];
    const char* content = Heif().heif_image_handle_get_metadata_content_type(handle, id);
    if (contentType && (!content || std::strcmp(content, contentType) != 0)) continue;
    QByteArray block(qsizetype(Heif().heif_image_handle_get_metadata_size(handle, id)), '\0');
    if (!block.isEmpty() &&
        Heif().heif_image_handle_get_metadata(handle, id, block.data()).code == heif_error_Ok)
      return block;
  }
  return {};
}

// The TIFF-structured EXIF of a HEIF EXIF block, which begins with the big-endian offset from
// its fourth byte to the TIFF header (0, or 6 past an "Exif\0\0" that some writers keep).
QByteArray TiffExif(const QByteArray& block) {
  if (block.size() < 4) return {};
  const auto* bytes = reinterpret_cast<const uchar*>(block.constData());
  const quint32 offset =
      quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3];
  if (offset >= quint32(block.size() - 4)) return {};
  return block.mid(4 + qsizetype(offset));
}

// libheif composes a grid of tiles or an overlay of layers on a canvas of the size it
// declares, from pictures that it decodes whole, and bounds only each side of the canvas: the
// memory is bounded here before it allocates any. It holds the canvas and each picture in
// planes and the canvas once more as the interleaved samples it gives: about 4 bytes a pixel.
void CheckComposition(const QByteArray& data) {
  const std::optional<THeifComposition> composition = HeifPrimaryComposition(data);
  if (!composition) return;
  CheckPictureSize(composition->Width, composition->Height);
  CheckDecoderBytes("libheif", composition->Width, composition->Height,
                    4 * (composition->Width * composition->Height + composition->InputPixels));
}

}  // namespace

std::optional<THeifMetadata> HeifMetadata(const QString& fileName) {
  if (!IsIsoMediaFile(fileName)) return std::nullopt;
  const std::unique_ptr<heif_context, ContextFreer> context(Heif().heif_context_alloc());
  if (!context || Heif().heif_context_read_from_file(context.get(),
                                                     FileNameBytes(fileName).constData(), nullptr)
                          .code != heif_error_Ok)
    return std::nullopt;
  heif_image_handle* primary = nullptr;
  if (Heif().heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok)
    return std::nullopt;
  const std::unique_ptr<heif_image_handle, HandleFreer> handle(primary);
  return THeifMetadata{TiffExif(FirstMetadataBlock(primary, "Exif", nullptr)),
                       FirstMetadataBlock(primary, "mime", "application/rdf+xml")};
}

void THEIFImage::Decode(const QByteArray& data) {
  CheckComposition(data);
  const std::unique_ptr<heif_context, ContextFreer> context(Heif().heif_context_alloc());
  if (!context) throw std::bad_alloc();
  Check(Heif().heif_context_read_from_memory_without_copy(context.get(), data.constData(),
                                                          size_t(data.size()), nullptr));
  heif_image_handle* primary = nullptr;
  Check(Heif().heif_context_get_primary_image_handle(context.get(), &primary));
  const std::unique_ptr<heif_image_handle, HandleFreer> handle(primary);
  CheckPictureSize(Heif().heif_image_handle_get_width(primary),
                   Heif().heif_image_handle_get_height(primary));
  const bool alpha = Heif().heif_image_handle_has_alpha_channel(primary) != 0;
  heif_image* decoded = nullptr;
  Check(Heif().heif_decode_image(primary, &decoded, heif_colorspace_RGB,
                                 alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                 nullptr));
  const std::unique_ptr<heif_image, ImageFreer> pixels(decoded);
  const int width = Heif().heif_image_get_width(decoded, heif_channel_interleaved);
  const int height = Heif().heif_image_get_height(decoded, heif_channel_interleaved);
  CheckPictureSize(width, height);
  int stride = 0;
  const uint8_t* plane =
      Heif().heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
  if (!plane) throw EInvalidGraphic(QStringLiteral("the HEIF picture has no pixels"));
  // The decoded rows are red, green, blue (and alpha) bytes; Qt turns them into the bitmap's.
  const QImage::Format stored = !alpha ? QImage::Format_RGB888
                                : Heif().heif_image_handle_is_premultiplied_alpha(primary)
                                    ? QImage::Format_RGBA8888_Premultiplied
                                    : QImage::Format_RGBA8888;
  QImage image = QImage(plane, width, height, stride, stored)
                     .convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (image.isNull()) throw std::bad_alloc();
  image = InColoursToLoad(std::move(image), ColourProfile(primary));
  SetImage(std::move(image), alpha);
}
