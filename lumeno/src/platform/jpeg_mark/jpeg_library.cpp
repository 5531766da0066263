#include "jpeg_library.h"

#include "coefficient_memory.h"
#include "jpeg_markers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

[[noreturn]] void FailWithLibraryMessage(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  info->err->format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// libjpeg pads a file that ends too early with grey and only warns; a cut-off file must
// not load as a picture, so that warning is fatal here. Other warnings (stray bytes
// between segments, common in camera files) are ignored, and nothing is printed.
void HandleMessage(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) FailWithLibraryMessage(info);
}

void InstallErrors(JpegErrors& errors) {
  jpeg_std_error(&errors.manager);
  errors.manager.error_exit = FailWithLibraryMessage;
  errors.manager.emit_message = HandleMessage;
  errors.message[0] = '\0';
}

// The bound lets the largest picture have 16 scans (libjpeg writes 10, camera files fewer) and a
// 24-megapixel photo more than 150.
constexpr std::int64_t MaxScanPixels = MaxPicturePixels * 16;
// Each scan costs at least its segment's parsing, however small the picture.
constexpr std::int64_t MinScanPixels = 256 * 256;

// The scans a JPEG file's first picture declares, found by walking its marker segments and
// the entropy-coded data behind each start of scan up to the end of the picture.
std::int64_t CountScans(const QByteArray& data) {
  const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
  const qsizetype size = data.size();
  std::int64_t scans = 0;
  // Up to damaged bytes, of which libjpeg says what is wrong, or the end of image.
  for (std::optional<TJpegMarkerSegment> segment = SegmentAt(data, 2, size);
       segment && segment->Marker != kJpegEoi; segment = SegmentAt(data, segment->End, size)) {
    if (segment->Marker != kJpegSos) continue;
    ++scans;
    // Entropy-coded data: 0xFF is followed by a stuffed 0 or a restart marker inside it.
    qsizetype at = segment->End;
    while (at + 1 < size &&
           !(bytes[at] == 0xFF && bytes[at + 1] != 0 && !IsRestartMarker(bytes[at + 1]))) {
      const void* next = std::memchr(bytes + at + 1, 0xFF, std::size_t(size - at - 1));
      at = next ? static_cast<const uchar*>(next) - bytes : size;
    }
    // The segment after it begins there.
    segment->End = at;
  }
  return scans;
}

// Every scan of a progressive file is a pass over the whole picture, so the work grows with
// scans x pixels: more than a picture is allowed, as a forged file of many tiny scans would
// declare, is refused.
void CheckScanWork(const QByteArray& data, const jpeg_decompress_struct& info) {
  const std::int64_t pixels =
      std::max(std::int64_t(info.image_width) * info.image_height, MinScanPixels);
  const std::int64_t scans = CountScans(data);
  if (scans * pixels > MaxScanPixels)
    throw EInvalidGraphic(
        QStringLiteral("%1 scans over %2 x %3 pixels are more decoding work than a JPEG "
                       "picture is allowed (%4 scans at this size)")
            .arg(scans)
            .arg(info.image_width)
            .arg(info.image_height)
            .arg(MaxScanPixels / pixels));
}

// The whole picture's coefficients of every object go to memory of our own; the object is
// destroyed again when that cannot be set up, since its owner's destructor will not run.
void KeepCoefficientsOf(JpegErrors& errors, j_common_ptr info) {
  try {
    Guarded(errors, [&] { KeepCoefficientsInOwnMemory(info); });
  } catch (...) {
    jpeg_destroy(info);
    throw;
  }
}

constexpr qsizetype InitialDestinationSize = 64 * 1024;

void PointAtFreeSpace(ByteArrayDestination& destination, qsizetype used) {
  destination.manager.next_output_byte =
      reinterpret_cast<JOCTET*>(destination.bytes->data()) + used;
  destination.manager.free_in_buffer = size_t(destination.bytes->size() - used);
}

void GrowDestinationTo(j_compress_ptr info, qsizetype used, qsizetype size) {
  auto* destination = reinterpret_cast<ByteArrayDestination*>(info->dest);
  bool grown = true;
  try {
    destination->bytes->resize(size);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  if (!grown) FailWithText(reinterpret_cast<j_common_ptr>(info), "Not enough memory");
  PointAtFreeSpace(*destination, used);
}

void StartDestination(j_compress_ptr info) { GrowDestinationTo(info, 0, InitialDestinationSize); }

boolean EmptyDestination(j_compress_ptr info) {
  const qsizetype size = reinterpret_cast<ByteArrayDestination*>(info->dest)->bytes->size();
  GrowDestinationTo(info, size, size * 2);
  return TRUE;
}

void TerminateDestination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<ByteArrayDestination*>(info->dest);
  destination->bytes->resize(destination->bytes->size() -
                             qsizetype(destination->manager.free_in_buffer));
}

}  // namespace

void FailWithText(j_common_ptr info, const char* text) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  std::snprintf(errors->message, sizeof errors->message, "%s", text);
  std::longjmp(errors->jump, 1);
}

JpegDecompressor::JpegDecompressor() {
  InstallErrors(FErrors);
  FInfo.err = &FErrors.manager;
  Guarded(FErrors, [&] { jpeg_create_decompress(&FInfo); });
  KeepCoefficientsOf(FErrors, reinterpret_cast<j_common_ptr>(&FInfo));
  FCreated = true;
}

JpegDecompressor::~JpegDecompressor() {
  if (FCreated) jpeg_destroy_decompress(&FInfo);
}

void JpegDecompressor::ReadHeader(const unsigned char* data, std::size_t size) {
  Guarded(FErrors, [&] {
    jpeg_mem_src(&FInfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&FInfo, TRUE);
  });
}

void JpegDecompressor::ReadCheckedHeader(const QByteArray& data) {
  Run([&] {
    jpeg_save_markers(&FInfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&FInfo, JPEG_APP0 + 2, 0xFFFF);
  });
  ReadHeader(reinterpret_cast<const unsigned char*>(data.constData()), std::size_t(data.size()));
  CheckPictureSize(FInfo.image_width, FInfo.image_height);
  CheckScanWork(data, FInfo);
}

QByteArray JpegDecompressor::IccProfile() {
  JOCTET* bytes = nullptr;
  unsigned int length = 0;
  Guarded(FErrors, [&] { jpeg_read_icc_profile(&FInfo, &bytes, &length); });
  QByteArray profile(reinterpret_cast<const char*>(bytes), qsizetype(bytes ? length : 0));
  std::free(bytes);
  return profile;
}

QByteArray SavedMarker(const jpeg_decompress_struct& info, int type, const char* signature) {
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
    QByteArray payload = QByteArray::fromRawData(reinterpret_cast<const char*>(marker->data),
                                                 qsizetype(marker->data_length));
    if (marker->marker == type && payload.startsWith(signature)) return payload;
  }
  return {};
}

JpegCompressor::JpegCompressor(jpeg_destination_mgr& destination) {
  InstallErrors(FErrors);
  FInfo.err = &FErrors.manager;
  Guarded(FErrors, [&] { jpeg_create_compress(&FInfo); });
  KeepCoefficientsOf(FErrors, reinterpret_cast<j_common_ptr>(&FInfo));
  FCreated = true;
  FInfo.dest = &destination;
}

JpegCompressor::JpegCompressor(QByteArray& output) : JpegCompressor(FDestination.manager) {
  FDestination.manager.init_destination = StartDestination;
  FDestination.manager.empty_output_buffer = EmptyDestination;
  FDestination.manager.term_destination = TerminateDestination;
  FDestination.bytes = &output;
}

JpegCompressor::~JpegCompressor() {
  if (FCreated) jpeg_destroy_compress(&FInfo);
}
