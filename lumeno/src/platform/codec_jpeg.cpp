#include "codec_jpeg.h"

DEFINE_GRAPHIC_CLASS(TJPEGImage)

void TJPEGImage::Decode(const QByteArray&) { throw EInvalidGraphic(QStringLiteral("reader not built yet")); }
void TJPEGImage::Compress(const TBitmap&, int) {}
void TJPEGImage::SaveToFile(const QString&) const {}
