#pragma once
// The way a JPEG's marked copy is written as a JPEG: only the MCUs under the mark coded anew,
// the rest of the photo and its metadata carried over (MarkJpegLosslessly). Where a photo
// cannot be marked that way, where the mark covers so much of it that coding the whole photo
// anew is faster, or where the copy is shrunk or written in another format, the full decode
// and encode of WriteMarkedPicture does it.

#include "format_registry.h"
#include "mark_batch.h"

#include <QString>

#include <functional>

// A writer for TBatchOptions::Writer; onReencode hears, for each JPEG written by the full
// re-encode instead, the file and the reason. It may be called from several threads at once.
TMarkedPictureWriter LosslessJpegWriter(std::function<void(const QString& note)> onReencode);
// What the full re-encode into a JPEG is, in words: "a full decode and quality-90 encode".
// Inline, for the usage, which is told without the writers.
inline QString FullReencodeName(const TWriteSettings& settings = {}) {
  return QStringLiteral("a full decode and quality-%1 encode")
      .arg(settings.Quality.value_or(kJpegQuality));
}
