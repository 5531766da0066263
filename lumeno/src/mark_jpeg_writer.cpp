#include "mark_jpeg_writer.h"

#include "bitmapstuff.h"
#include "file_io.h"
#include "format_registry.h"
#include "jpeg_lossless_mark.h"

namespace {

// Past this share of a photo's MCUs, coding the marked ones one by one takes longer than
// libjpeg's decode and encode of the whole photo (lumeno/bench/marked_share_ab.sh).
constexpr double kMostMarkedShare = 0.15;

bool IsJpegName(const QString& fileName) {
  return GraphicClassForFile(fileName) == TJPEGImage::Class();
}

}  // namespace

TMarkedPictureWriter LosslessJpegWriter(std::function<void(const QString& note)> onFallBack) {
  return [onFallBack = std::move(onFallBack)](const QString& source, const QString& target,
                                              const TMarkJob& job) {
    if (!IsJpegName(source) || !IsJpegName(target)) return WriteMarkedPicture(source, target, job);
    TJpegMarkResult result;
    try {
      result = MarkJpegLosslessly(
          ReadFileBytes(source), [&](QSize picture) { return MarkLayer(job, source, picture); },
          TRowCopy::Allowed, kMostMarkedShare);
    } catch (const EInvalidGraphic& error) {
      // The full decoder tolerates more damage, or names the file with what is wrong.
      result.Refusal = error.Message();
    }
    if (result.Done()) {
      SaveBytesToFile(target, result.Jpeg);
      return TMarkRoute::Lossless;
    }
    const TMarkRoute route = WriteMarkedPicture(source, target, job);
    // Said once the copy is written: one whose full decode fails is only a failure.
    if (onFallBack)
      onFallBack(
          QStringLiteral("%1: %2, written by %3").arg(source, result.Refusal, FullReencodeName()));
    return route;
  };
}
