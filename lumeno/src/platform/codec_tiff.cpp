#include "codec_tiff.h"

DEFINE_GRAPHIC_CLASS(TTIFFGraphic)

void TTIFFGraphic::Decode(const QByteArray&) { throw EInvalidGraphic(QStringLiteral("reader not built yet")); }
