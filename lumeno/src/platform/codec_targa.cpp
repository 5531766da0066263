/*
 * Decode rejects any data with EInvalidGraphic; Encode and SaveToFile have empty bodies.
 */
#include "codec_targa.h"

DEFINE_GRAPHIC_CLASS(TTargaGraphic)

void TTargaGraphic::Decode(const QByteArray&) { throw EInvalidGraphic(QStringLiteral("reader not built yet")); }
void TTargaGraphic::Encode(const TBitmap&) {}
void TTargaGraphic::SaveToFile(const QString&) const {}
