/*
 * Gives a metafile the size 0 x 0 and refuses every stream with EInvalidGraphic; drawing, encoding
 * and saving have no effect.
 */
#include "codec_emf.h"

DEFINE_GRAPHIC_CLASS(TMetafile)

int TMetafile::Width() const { return 0; }
int TMetafile::Height() const { return 0; }
void TMetafile::LoadFromStream(QIODevice&) { throw EInvalidGraphic(QStringLiteral("reader not built yet")); }
void TMetafile::Draw(QPainter&, int, int) const {}
void TMetafile::Encode(const TBitmap&) {}
void TMetafile::SaveToFile(const QString&) const {}
