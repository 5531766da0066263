/*
 * Refuses all PNG data with EInvalidGraphic; Encode and SaveToFile do nothing.
 */
#include "codec_png.h"

DEFINE_GRAPHIC_CLASS(TPNGObject)

void TPNGObject::Decode(const QByteArray&) { throw EInvalidGraphic(QStringLiteral("reader not built yet")); }
void TPNGObject::Encode(const TBitmap&, int) {}
void TPNGObject::SaveToFile(const QString&) const {}
