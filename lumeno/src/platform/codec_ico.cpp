/*
 * Gives an icon the size 0 x 0 and refuses every stream with EInvalidGraphic; neither draw method
 * paints.
 */
#include "codec_ico.h"

DEFINE_GRAPHIC_CLASS(TIcon)

int TIcon::Width() const { return 0; }
int TIcon::Height() const { return 0; }
void TIcon::LoadFromStream(QIODevice&) { throw EInvalidGraphic(QStringLiteral("reader not built yet")); }
void TIcon::Draw(QPainter&, int, int) const {}
void TIcon::DrawScaled(QPainter&, const QRect&) const {}
