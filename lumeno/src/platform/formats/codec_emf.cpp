/*
 * Keeps a metafile as its original bytes and replays the records at each draw, with the header
 * parsed anew for the bounds and scale; loading and encoding both replace the bytes and then
 * refresh the cached size.
 */
#include "codec_emf.h"

#include "codec_support.h"
#include "emf_header.h"
#include "emf_record_player.h"
#include "emf_writer.h"
#include "encoded_graphic.h"

#include <QPainter>

DEFINE_GRAPHIC_CLASS(TMetafile)

void TMetafile::ReadHeader(const QByteArray& data) {
  const TEmfHeader header = ParseEmfHeader(data);
  FWidth = header.Picture.width();
  FHeight = header.Picture.height();
}

void TMetafile::LoadFromStream(QIODevice& stream) {
  const QByteArray data = RemainingBytes(stream);
  const TEmfHeader header = ParseEmfHeader(data);
  const TByteReader bytes(data);
  // The null painter makes this a trial run. FData is assigned only afterwards, so a throw keeps
  // the previous metafile.
  PlayEmfRecords(bytes, header.Size, nullptr, QTransform(), header.PixelsPerMm);
  FData = data;
  ReadHeader(data);
}

void TMetafile::Draw(QPainter& painter, int x, int y) const {
  if (FData.isEmpty()) return;
  const TEmfHeader header = ParseEmfHeader(FData);
  const TByteReader bytes(FData);
  painter.save();
  // Applied left to right: device units to picture pixels, then the offset, then the painter's own
  // transform.
  const QTransform base =
      header.DeviceToPicture * QTransform::fromTranslate(x, y) * painter.worldTransform();
  try {
    PlayEmfRecords(bytes, header.Size, &painter, base, header.PixelsPerMm);
  } catch (const Exception&) {
    // Checked when loaded; a metafile that fails now draws what came before the fault.
  }
  painter.restore();
}

void TMetafile::Encode(const TBitmap& source) {
  FData = EmfOfBitmap(source);
  ReadHeader(FData);
}

void TMetafile::SaveToFile(const QString& fileName) const {
  SaveEncodedBytes(fileName, FData, "EMF");
}
