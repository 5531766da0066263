#include "mark_jpeg_writer.h"

#include "bitmapstuff.h"
#include "file_io.h"
#include "format_registry.h"
#include "jpeg_lossless_mark.h"
#include "jpeg_markers.h"
#include "save_by_extension.h"

namespace {

// Past this share of a photo's MCUs, coding the marked ones one by one takes longer than
// libjpeg's decode and encode of the whole photo (lumeno/bench/marked_share_ab.sh).
constexpr double kMostMarkedShare = 0.15;

bool IsJpegName(const QString& fileName) {
  return GraphicClassForFile(fileName) == TJPEGImage::Class();
}

// The JPEG file marked without being decoded and encoded as a whole, or the reason why not:
// a copy in another format or shrunk, a mark over most of it, or a photo the engine refuses.
TJpegMarkResult MarkedInPlace(const QString& source, const QString& target, const TMarkJob& job) {
  TJpegMarkResult result;
  if (!IsJpegName(target)) {
    result.Refusal = QStringLiteral("converted to %1").arg(FormatWrittenFor(target)->DialogName);
    return result;
  }
  const QByteArray file = ReadFileBytes(source);
  const QSize stored = FrameHeaderOf(file).Size;
  if (SizeWithin(stored, job.Copy.MaxSize) != stored) {
    result.Refusal =
        QStringLiteral("shrunk to %1 pixels on its longest side").arg(job.Copy.MaxSize);
    return result;
  }
  try {
    return MarkJpegLosslessly(
        file, [&](QSize picture) { return MarkLayer(job, source, picture); }, TRowCopy::Allowed,
        kMostMarkedShare);
  } catch (const EInvalidGraphic& error) {
    // The full decoder tolerates more damage, or names the file with what is wrong.
    result.Refusal = error.Message();
  }
  return result;
}

}  // namespace

TMarkedPictureWriter LosslessJpegWriter(std::function<void(const QString& note)> onReencode) {
  return [onReencode = std::move(onReencode)](const QString& source, const QString& target,
                                              const TMarkJob& job) {
    if (!IsJpegName(source)) return WriteMarkedPicture(source, target, job);
    const TJpegMarkResult result = MarkedInPlace(source, target, job);
    if (result.Done()) {
      SaveBytesToFile(target, result.Jpeg);
      return TMarkRoute::Lossless;
    }
    const TMarkRoute route = WriteMarkedPicture(source, target, job);
    const QString how = IsJpegName(target) ? FullReencodeName(job.Copy.Encoding)
                                           : QStringLiteral("a full decode and encode");
    // Said once the copy is written: one whose full decode fails is only a failure.
    if (onReencode)
      onReencode(QStringLiteral("%1: %2, written by %3").arg(source, result.Refusal, how));
    return route;
  };
}
