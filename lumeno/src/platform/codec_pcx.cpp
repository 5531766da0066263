/*
 * Refuses all PCX data by throwing EInvalidGraphic from Decode.
 */
#include "codec_pcx.h"

DEFINE_GRAPHIC_CLASS(TPCXGraphic)

void TPCXGraphic::Decode(const QByteArray&) { throw EInvalidGraphic(QStringLiteral("reader not built yet")); }
