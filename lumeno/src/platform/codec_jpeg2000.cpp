/*
 * Refuses all JPEG 2000 data with EInvalidGraphic; Encode and SaveToFile leave everything
 * unchanged.
 */
#include "codec_jpeg2000.h"

DEFINE_GRAPHIC_CLASS(TJpeg2000Bitmap)

void TJpeg2000Bitmap::Decode(const QByteArray&) { throw EInvalidGraphic(QStringLiteral("reader not built yet")); }
void TJpeg2000Bitmap::Encode(const TBitmap&, bool, int) {}
void TJpeg2000Bitmap::SaveToFile(const QString&) const {}
