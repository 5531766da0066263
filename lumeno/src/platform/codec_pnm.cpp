/*
 * Rejects any data handed to Decode with EInvalidGraphic, without looking at it.
 */
#include "codec_pnm.h"

DEFINE_GRAPHIC_CLASS(TPPMGraphic)

void TPPMGraphic::Decode(const QByteArray&) { throw EInvalidGraphic(QStringLiteral("reader not built yet")); }
