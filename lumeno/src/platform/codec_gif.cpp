/*
 * Refuses all GIF data with EInvalidGraphic; Encode and SaveToFile do nothing.
 */
#include "codec_gif.h"

DEFINE_GRAPHIC_CLASS(TGIFImage)

void TGIFImage::Decode(const QByteArray&) { throw EInvalidGraphic(QStringLiteral("reader not built yet")); }
void TGIFImage::Encode(const TBitmap&) {}
void TGIFImage::SaveToFile(const QString&) const {}
